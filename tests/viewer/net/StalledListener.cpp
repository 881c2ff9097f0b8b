#include "StalledListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace circuitcast::testing {

StalledListener::StalledListener() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // A backlog of 0 leaves room for one connection that nobody accepts.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 0) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind/listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // A blocking connect returns once the connection sits in the queue; the
  // queue is then full.
  fillerFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fillerFd_ < 0 || ::connect(fillerFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fillerFd_ >= 0) ::close(fillerFd_);
    ::close(listenFd_);
    throw std::runtime_error("filler connect");
  }
}

StalledListener::~StalledListener() {
  ::close(fillerFd_);
  ::close(listenFd_);
}

}  // namespace circuitcast::testing
