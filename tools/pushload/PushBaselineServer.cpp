#include "PushBaselineServer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace circuitcast {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

namespace {

class Client;
using Clients = std::unordered_set<Client*>;

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(tcp::socket socket, Clients& clients) : ws_(std::move(socket)), clients_(clients) {}
  // The set holds raw pointers, so the entry has to go when the last handler holding this client
  // lets go of it.
  ~Client() { clients_.erase(this); }

  // If the handshake fails, the handler returns without inserting or reading, and the client is
  // destroyed when the handler's copy of the pointer is released.
  void Start() {
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->clients_.insert(self.get());
      self->ws_.text(true);
      self->Read();
    });
  }

  // Only one write is in flight per client; a message that arrives while it runs is dropped for
  // that client. message_ keeps the shared string alive until the write ends, because the buffer
  // points into it.
  void Send(const std::shared_ptr<const std::string>& message) {
    if (writing_) return;
    writing_ = true;
    message_ = message;
    ws_.async_write(asio::buffer(*message_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      // Closing the socket makes the pending read fail, which then releases the last reference.
      if (ec) self->Close();
    });
  }

  // Closes the TCP socket directly, with no WebSocket close handshake; pending operations then
  // complete with errors.
  void Close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  // Each frame's content is discarded and the read is re-armed. This loop is what keeps a
  // connected client alive.
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Close();
      self->buffer_.consume(self->buffer_.size());
      self->Read();
    });
  }

  websocket::stream<tcp::socket> ws_;
  Clients& clients_;
  beast::flat_buffer buffer_;
  std::shared_ptr<const std::string> message_;
  bool writing_ = false;
};

}  // namespace

// Each setup step runs only if the step before it left ec clear, so any failure returns false.
// ready gets the port actually bound, which is the one to use when port is 0.
bool PushBaselineServer::Run(std::uint16_t port, void (*ready)(std::uint16_t), const volatile bool* stop) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return false;
  ready(acceptor.local_endpoint().port());

  Clients clients;
  // The accept loop re-arms after each success and ends at the first error, which closing the
  // acceptor causes.
  std::function<void()> accept = [&] {
    acceptor.async_accept([&](beast::error_code acceptError, tcp::socket socket) {
      if (acceptError) return;
      std::make_shared<Client>(std::move(socket), clients)->Start();
      accept();
    });
  };
  accept();

  std::uint64_t seq = 0;
  asio::steady_timer timer(io), watch(io);
  // 80 bytes are allowed for the JSON around the pad, so the message comes to roughly
  // messageBytes. At 80 or below, there is no pad.
  const std::string pad(messageBytes_ > 80 ? messageBytes_ - 80 : 0, 'x');
  // The next wait is set only after the send loop has run, so the real period is periodMs_ plus
  // the time that loop takes.
  std::function<void()> tick = [&] {
    timer.expires_after(std::chrono::milliseconds(periodMs_));
    timer.async_wait([&](beast::error_code waitError) {
      if (waitError) return;
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      auto message = std::make_shared<const std::string>("{\"type\":\"delta\",\"seq\":" + std::to_string(++seq) +
                                                         ",\"receivedAt\":" + std::to_string(now) + ",\"pad\":\"" +
                                                         pad + "\"}");
      // Every client gets the same shared string; clients still busy with the previous write skip
      // it.
      for (Client* client : clients) client->Send(message);
      tick();
    });
  };
  tick();
  std::function<void()> check = [&] {
    watch.expires_after(std::chrono::milliseconds(100));
    watch.async_wait([&](beast::error_code waitError) {
      if (waitError) return;
      if (*stop) {
        acceptor.close();
        timer.cancel();
        // Loops over a copy, so the iteration does not depend on the set staying unchanged while
        // clients close.
        for (Client* client : Clients(clients)) client->Close();
        return;
      }
      check();
    });
  };
  check();
  io.run();
  // Returns true after a stop as well; false comes only from the listen setup.
  return true;
}

}  // namespace circuitcast
