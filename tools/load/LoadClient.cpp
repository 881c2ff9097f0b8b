#include "LoadClient.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

#include "MessageBuilder.h"
#include "MessageDecoder.h"
#include "MessageReader.h"
#include "SendAll.h"
#include "Socket.h"

namespace circuitcast {

namespace {

using Clock = std::chrono::steady_clock;

struct Viewer {
  net::SocketHandle socket = net::kInvalidSocket;
  MessageReader reader;
  bool handshakeDone = false;
  bool alive = false;
  Clock::time_point nextSend;
  std::deque<Clock::time_point> sent;  // send times of unanswered requests
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

double LoadResult::Percentile(double fraction) const {
  if (latencies.empty()) return 0.0;
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

LoadResult LoadClient::Run(const volatile bool* stop) {
  LoadResult result;
  std::uint32_t address = 0;
  if (!net::ResolveHost(settings_.host.c_str(), address)) {
    result.connectFailures = settings_.viewers;
    return result;
  }
  std::vector<std::unique_ptr<Viewer>> viewers;
  const auto handshake = MessageBuilder::HandshakeRequest();
  for (int i = 0; i < settings_.viewers; ++i) {
    auto v = std::make_unique<Viewer>();
    v->socket = net::CreateTcpSocket();
    if (v->socket == net::kInvalidSocket ||
        !net::ConnectSocket(v->socket, address, static_cast<std::uint16_t>(settings_.port), 5000) ||
        !net::SendAll(v->socket, handshake.data(), handshake.size())) {
      ++result.connectFailures;
      net::CloseSocket(v->socket);
      continue;
    }
    net::SetNoDelay(v->socket);
    v->alive = true;
    ++result.connected;
    viewers.push_back(std::move(v));
  }

  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings_.rate));
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(settings_.duration));
  // Spread the viewers over one period so requests arrive evenly, like independent viewers.
  for (std::size_t i = 0; i < viewers.size(); ++i)
    viewers[i]->nextSend = start + period * static_cast<long>(i) / static_cast<long>(std::max<std::size_t>(1, viewers.size()));

  const auto request = MessageBuilder::Request(kUpdateData);
  std::vector<net::SocketHandle> sockets;
  std::vector<Viewer*> polled;
  std::vector<bool> readable;
  bool draining = false;
  Clock::time_point drainEnd{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!draining && (now >= end || (stop && *stop))) {
      draining = true;
      drainEnd = now + std::chrono::seconds(2);
    }
    if (draining) {
      bool outstanding = false;
      for (const auto& v : viewers) outstanding |= v->alive && !v->sent.empty();
      if (!outstanding || now >= drainEnd) break;
    }

    // Send what is due.
    Clock::time_point nextDue = draining ? drainEnd : end;
    for (const auto& v : viewers) {
      if (!v->alive || !v->handshakeDone || draining) continue;
      if (v->nextSend <= now) {
        if (!net::SendAll(v->socket, request.data(), request.size())) {
          v->alive = false;
          ++result.closedByServer;
          continue;
        }
        v->sent.push_back(Clock::now());
        ++result.requests;
        v->nextSend += period;
        if (v->nextSend < now) v->nextSend = now + period;  // fell behind: do not burst
      }
      nextDue = std::min(nextDue, v->nextSend);
    }

    sockets.clear();
    polled.clear();
    for (const auto& v : viewers) {
      if (!v->alive) continue;
      sockets.push_back(v->socket);
      polled.push_back(v.get());
    }
    if (sockets.empty()) break;
    const auto waitMs = std::clamp<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(nextDue - Clock::now()).count(), 0, 10);
    if (net::WaitAnyReadable(sockets, static_cast<int>(waitMs), readable) <= 0) continue;
    const Clock::time_point arrived = Clock::now();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (!readable[i]) continue;
      Viewer& v = *polled[i];
      std::uint8_t buffer[65536];
      const int got = net::ReceiveSome(v.socket, buffer, sizeof buffer);
      if (got <= 0) {
        v.alive = false;
        ++result.closedByServer;
        continue;
      }
      v.reader.Append(buffer, static_cast<std::size_t>(got));
      MessageHeader header;
      const std::uint8_t* body;
      std::size_t length;
      MessageReader::Result r;
      while ((r = v.reader.Next(header, body, length)) != MessageReader::Result::kNeedMore) {
        if (r != MessageReader::Result::kMessage) {
          ++result.malformedReplies;
          v.alive = false;
          break;
        }
        if (header.type == kHandshakeInfo) {
          if (MessageDecoder::Handshake(header, body, length).outcome != HandshakeOutcome::kAccepted) {
            ++result.handshakesRefused;
            v.alive = false;
            break;
          }
          v.handshakeDone = true;
          if (v.nextSend < arrived) v.nextSend = arrived;
        } else if (header.type == kUpdateData) {
          UpdateDataFields fields;
          if (!MessageDecoder::UpdateData(body, length, fields) || v.sent.empty()) {
            ++result.malformedReplies;
            continue;
          }
          result.latencies.push_back(Ms(arrived - v.sent.front()));
          v.sent.pop_front();
          ++result.replies;
          result.replyBytes = header.length;
        }
      }
    }
  }
  result.seconds = std::chrono::duration<double>(std::min(Clock::now(), end) - start).count();
  for (const auto& v : viewers) {
    if (v->alive) result.unanswered += static_cast<long long>(v->sent.size());
    if (v->alive && !v->handshakeDone) ++result.handshakesRefused;
    net::CloseSocket(v->socket);
  }
  return result;
}

}  // namespace circuitcast
