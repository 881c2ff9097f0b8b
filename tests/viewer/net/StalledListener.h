#pragma once
// A loopback port where a connect stays under way for good: it listens with
// the smallest accept queue, never accepts, and one connection of its own fills
// that queue, so the system drops every later connect's SYN instead of
// answering or refusing it.
#include <cstdint>

namespace circuitcast::testing {

class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  int listenFd_ = -1;
  int fillerFd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace circuitcast::testing
