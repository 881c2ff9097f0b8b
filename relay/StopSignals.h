#pragma once
// Platform seam: what asks the relay to stop. On Linux SIGINT and SIGTERM; on
// Windows Ctrl+C, Ctrl+Break and the console window closing (or the user
// logging off, or the system shutting down), where the system ends the process
// as soon as the handler returns, so that handler waits until main has closed
// everything (destroying this object says so). The stop itself runs on the
// io_context's thread.
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

namespace circuitcast {

class StopSignals {
 public:
  explicit StopSignals(boost::asio::io_context& io);
  /// Releases a console-close handler still waiting: everything is closed by
  /// then when this object is destroyed after the relay.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// Calls `stop` once, on the io_context's thread, with what asked for it
  /// ("SIGINT", "Ctrl+C", "console close", ...).
  void AsyncWait(std::function<void(const std::string& why)> stop);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace circuitcast
