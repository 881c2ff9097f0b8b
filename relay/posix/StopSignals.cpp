/*
 * Turns SIGINT or SIGTERM into a call on the I/O thread. The State holds the signal set, and
 * AsyncWait arms one wait, so only the first signal reaches the stop function.
 */
#include "../StopSignals.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>

namespace circuitcast {

struct StopSignals::State {
  explicit State(boost::asio::io_context& io) : signals(io, SIGINT, SIGTERM) {}
  boost::asio::signal_set signals;
};

StopSignals::StopSignals(boost::asio::io_context& io) : state_(std::make_unique<State>(io)) {}

StopSignals::~StopSignals() = default;

void StopSignals::AsyncWait(std::function<void(const std::string& why)> stop) {
  state_->signals.async_wait([stop = std::move(stop)](const boost::system::error_code& ec, int signal) {
    // A cancelled wait, such as when the set is destroyed, arrives as an error and must not be
    // taken for a stop request.
    if (ec) return;
    stop(signal == SIGINT ? "SIGINT" : "SIGTERM");
  });
}

}  // namespace circuitcast
