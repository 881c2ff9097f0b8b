#pragma once
// What the WebHub needs of every open HTTP or push connection: a way to end it.
// Connections register themselves with the hub and unregister when destroyed.
namespace circuitcast {

class WebConnection {
 public:
  virtual ~WebConnection() = default;
  /// Closes the socket at once; pending operations finish with an error and
  /// the connection is freed when the last of them returns. I/O thread only.
  virtual void Close() = 0;
};

}  // namespace circuitcast
