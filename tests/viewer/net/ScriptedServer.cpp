/*
 * Runs a loopback test server whose socket work happens on a background thread started by the
 * constructor. That thread alternates between draining queued send and close actions under the
 * mutex and polling the listening and connected sockets for 5 ms. Send and CloseConnection queue
 * an action, take a ticket from submitted_, and wait on done_ until performed_ reaches it.
 * Incoming bytes go to reader_, and each whole message's type is appended to types_, which the
 * getters copy out under the same mutex.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace circuitcast::testing {

namespace {
// Bounds how long Send and CloseConnection wait for the thread; on expiry Send returns false and
// CloseConnection returns without any result.
constexpr auto kActionTimeout = std::chrono::seconds(10);
}

ScriptedServer::ScriptedServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port, so parallel runs never clash
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 4) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  // getsockname reports the port the system picked for port 0; it is read before the thread
  // starts, so Port needs no lock.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The thread must end before the sockets below are closed, since Run uses connectionFd_ until it
  // returns.
  thread_.join();
  if (connectionFd_ >= 0) ::close(connectionFd_);
  ::close(listenFd_);
}

int ScriptedServer::Accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

std::vector<std::uint8_t> ScriptedServer::RequestTypes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_;
}

std::size_t ScriptedServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_.size();
}

std::uint64_t ScriptedServer::BytesReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytesReceived_;
}

void ScriptedServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  types_.clear();
}

bool ScriptedServer::Send(const std::vector<std::uint8_t>& bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  actions_.push_back(Action{false, bytes});
  // Actions are performed first in, first out, so performed_ >= ticket means this action is done;
  // e.g. the second submission gets ticket 2, which is satisfied after two performs.
  const std::uint64_t ticket = ++submitted_;
  if (!done_.wait_for(lock, kActionTimeout, [&] { return performed_ >= ticket; })) return false;
  return lastResult_;
}

void ScriptedServer::CloseConnection() {
  std::unique_lock<std::mutex> lock(mutex_);
  actions_.push_back(Action{true, {}});
  const std::uint64_t ticket = ++submitted_;
  done_.wait_for(lock, kActionTimeout, [&] { return performed_ >= ticket; });
}

bool ScriptedServer::Perform(const Action& action) {
  // With no connection both kinds of action fail; CloseConnection ignores the result.
  if (connectionFd_ < 0) return false;
  if (action.close) {
    ::shutdown(connectionFd_, SHUT_RDWR);
    ::close(connectionFd_);
    connectionFd_ = -1;
    return true;
  }
  std::size_t sent = 0;
  while (sent < action.bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return here instead of a SIGPIPE that would
    // end the test process.
    const ssize_t n = ::send(connectionFd_, action.bytes.data() + sent, action.bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero return or any error other than EINTR abandons the rest of the bytes.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void ScriptedServer::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) return;
      while (!actions_.empty()) {
        const Action action = std::move(actions_.front());
        actions_.pop_front();
        lastResult_ = Perform(action);
        if (action.close) {
          // Bytes from a later connection must not be parsed after a partial message left by the
          // closed one.
          reader_.Clear();
        }
        ++performed_;
        done_.notify_all();
      }
    }
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {connectionFd_, POLLIN, 0}};
    // Only the listening socket is polled while no connection is open.
    const int count = connectionFd_ >= 0 ? 2 : 1;
    // Short waits keep queued actions and the stop request prompt.
    if (::poll(fds, count, 5) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        // One connection is served at a time; a newer one replaces it and the counters restart, so
        // RequestTypes and BytesReceived describe the latest connection.
        if (connectionFd_ >= 0) ::close(connectionFd_);
        connectionFd_ = fd;
        reader_.Clear();
        types_.clear();
        bytesReceived_ = 0;
        ++accepted_;
      }
    }
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::recv(connectionFd_, buffer, sizeof buffer, 0);
      std::lock_guard<std::mutex> lock(mutex_);
      // A zero return means the peer closed; the socket is dropped and polling resumes with the
      // listener alone.
      if (n <= 0) {
        ::close(connectionFd_);
        connectionFd_ = -1;
        continue;
      }
      bytesReceived_ += static_cast<std::uint64_t>(n);
      reader_.Append(buffer, static_cast<std::size_t>(n));
      MessageHeader header{};
      const std::uint8_t* body = nullptr;
      std::size_t bodyLength = 0;
      // Drains every whole message now buffered, recording only kMessage results, until the reader
      // needs more bytes.
      for (;;) {
        const auto result = reader_.Next(header, body, bodyLength);
        if (result == MessageReader::Result::kNeedMore) break;
        if (result == MessageReader::Result::kMessage) types_.push_back(header.type);
      }
    }
  }
}

}  // namespace circuitcast::testing
