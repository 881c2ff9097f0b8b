#pragma once
// Platform seam: the number of files (sockets) the process may open. Raised
// at start so the relay can hold thousands of viewers. Main thread, at start.
namespace circuitcast {

class FileLimit {
 public:
  /// Raises the soft limit to the hard one; returns the limit now in force
  /// (-1 where the platform has no such limit).
  static long Raise();
};

}  // namespace circuitcast
