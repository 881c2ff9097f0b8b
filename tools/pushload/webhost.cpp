// circuitcast-webhost: the relay's web server alone, publishing a made-up race
// once a second, for load runs of the push channel and for working on the
// page without a simulator.
#include <iostream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "SyntheticSession.h"
#include "ToolOptions.h"
#include "WebServer.h"

int main(int argc, char** argv) {
  using namespace circuitcast;
  WebServer::Options options;
  int cars = 40;
  int periodMs = 1000;
  CLI::App app("Serves the live-timing page, its JSON and the push channel for a made-up race\n"
               "of N cars, one sample a second; no upstream.",
               "circuitcast-webhost");
  app.add_option("--http", options.port, "HTTP port (default 8080, 0: any)");
  app.add_option("--bind", options.bind, "address to listen on (default 0.0.0.0)");
  app.add_option("--max-web", options.maxClients, "open connections at most (default 10000)")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--cars", cars, "cars in the race (default 40)")->check(CLI::Range(1, 255));
  app.add_option("--period-ms", periodMs, "milliseconds between samples (default 1000)")->check(CLI::Range(10, 60000));
  if (const int status = ToolOptions::Parse(app, argc, argv, 1); status >= 0) return status;

  boost::asio::io_context io;
  // Each log line goes to standard output, flushed.
  WebServer server(io, options, [](const std::string& line) { std::cout << line << "\n" << std::flush; });
  std::string error;
  // The reason Start returns goes to standard error, with status 2.
  if (!server.Start(error)) {
    std::cerr << "circuitcast-webhost: " << error << "\n";
    return 2;
  }
  // Printed so a caller learns the port actually bound when --http is 0.
  std::cout << "port " << server.Port() << "\n" << std::flush;

  SyntheticSession session(cars);
  // The outline is published once, before the first sample.
  const auto outline = session.Outline();
  server.PublishTrack(*outline);
  boost::asio::steady_timer timer(io);
  const auto period = std::chrono::milliseconds(periodMs);
  // Each tick steps the session by the period in seconds (1000 ms gives 1.0), publishes, then
  // re-arms from the previous expiry rather than from now, so time spent in a tick does not make
  // the schedule drift.
  std::function<void()> tick = [&] {
    session.Step(static_cast<float>(periodMs) / 1000.0f);
    server.PublishSample(session.View(), UpstreamState::kLive);
    timer.expires_at(timer.expiry() + period);
    timer.async_wait([&](boost::system::error_code ec) {
      // Cancelling the timer makes ec non-zero, which ends the chain.
      if (!ec) tick();
    });
  };
  // Gives the first expires_at a base of now.
  timer.expires_after(std::chrono::milliseconds(0));
  // The first sample is published before io.run starts.
  tick();

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // Cancelling the timer and stopping the server lets io.run return once no work is left.
  signals.async_wait([&](boost::system::error_code, int) {
    timer.cancel();
    server.Stop();
  });
  io.run();
  return 0;
}
