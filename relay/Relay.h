#pragma once
// The headless relay as one object: its data, its upstream client, its binary
// server and its web server, all on one io_context. It turns what the upstream
// delivers into what the web side is told (samples, outline, live or stale).
//
// Created by main (or a test) with the io_context that runs it; every member
// runs on that context's one thread. Stop closes everything; the context's
// run then returns once the last handlers have finished.
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "BinaryServer.h"
#ifndef CIRCUITCAST_NO_PUBLISH
#include "IngestServer.h"
#include "NchanPublisher.h"
#include "Publisher.h"
#endif
#include "RaceControlFeed.h"
#include "RelayData.h"
#include "RelayOptions.h"
#include "ReplaySource.h"
#include "SessionRecorder.h"
#include "UpstreamClient.h"
#include "WebServer.h"

namespace circuitcast {

class RelayLog;

class Relay : private UpstreamClient::Observer {
 public:
  Relay(boost::asio::io_context& io, const RelayOptions& options, RelayLog& log);
  ~Relay() override;
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  /// Opens the recording to replay (if any) and both ports, then starts
  /// following the upstream or replaying. False with the reason in `error`
  /// when the recording or a port cannot be opened; nothing is left open then.
  bool Start(std::string& error);
  void Stop();

  std::uint16_t BinaryPort() const { return binary_.Port(); }
  std::uint16_t HttpPort() const { return web_.Port(); }
  RelayData& Data() { return data_; }
  const SessionRecorder& Recorder() const { return recorder_; }
  /// The replay, or null when following an upstream.
  const ReplaySource* Replay() const { return replay_.get(); }
  /// The ingest port when taking a publisher, else 0.
  std::uint16_t IngestPort() const;

 private:
  // UpstreamClient::Observer
  void SampleArrived() override;
  void SessionChanged() override;
  void TrackReady() override;
  void UpstreamLost() override;

  RelayLog& log_;
  RelayData data_;
  SessionRecorder recorder_;
  BinaryServer binary_;
  WebServer web_;
  RaceControlFeed feed_;  // fed after each new sample, once the web side's analytics took it
  // Exactly one of the three is made.
  std::unique_ptr<UpstreamClient> upstream_;
  std::unique_ptr<ReplaySource> replay_;
#ifndef CIRCUITCAST_NO_PUBLISH
  std::unique_ptr<IngestServer> ingest_;
  // Made when publishing to a public relay.
  std::unique_ptr<Publisher> publisher_;
  // Made when a fan-out tier takes the push messages.
  std::unique_ptr<NchanPublisher> nchan_;
#else
  // A build without publishing refuses its options at the start.
  bool publishAsked_ = false;
#endif
  std::string tokenPath_;
  bool started_ = false;
};

}  // namespace circuitcast
