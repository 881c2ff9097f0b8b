// circuitcast-cli: asks a Circuitcast results server (the plug-in or a relay)
// what it serves and prints it as a table or as JSON.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "ProbePrinter.h"
#include "ResultsProbe.h"

namespace {

std::atomic<bool> g_stop{false};
extern "C" void OnSignal(int) { g_stop.store(true); }

const char* const kUsage =
    "Usage: circuitcast-cli [options] [HOST[:PORT]]\n"
    "Connects to a Circuitcast results server (the plug-in, or a viewer's relay), completes\n"
    "the handshake and prints the session, the vehicles and the track strip.\n"
    "\n"
    "  HOST[:PORT]     server address (default 127.0.0.1:34647)\n"
    "  --port N        port, when not given with the host\n"
    "  --json          print one JSON object per fetch instead of a table\n"
    "  --points        with --json, include every point of the track strip\n"
    "  --no-trackstrip do not ask for the track strip\n"
    "  --watch         keep polling once a second, like the viewer, until interrupted\n"
    "  --count N       with --watch, stop after N polls\n"
    "  --timeout MS    how long to wait for the connection and each reply (default 3000)\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, 2 no connection or connection closed,\n"
    "3 handshake refused, 4 malformed reply or no reply in time.\n";

bool ToNumber(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

int ExitCode(circuitcast::ResultsProbe::Status status) {
  using Status = circuitcast::ResultsProbe::Status;
  switch (status) {
    case Status::kOk: return 0;
    case Status::kConnectFailed:
    case Status::kClosed: return 2;
    case Status::kHandshakeFailed: return 3;
    default: return 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace circuitcast;
  std::string host = "127.0.0.1";
  long port = 34647;
  bool json = false, points = false, strip = true, watch = false;
  long count = 0, timeout = 3000;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](long low, long high, long& target) {
      if (i + 1 >= argc || !ToNumber(argv[i + 1], low, high, target)) {
        std::cerr << "circuitcast-cli: " << arg << " needs a number from " << low << " to " << high << "\n";
        std::exit(1);
      }
      ++i;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--points") {
      points = true;
    } else if (arg == "--no-trackstrip") {
      strip = false;
    } else if (arg == "--watch") {
      watch = true;
    } else if (arg == "--port") {
      value(1, 65535, port);
    } else if (arg == "--count") {
      value(1, 1000000000, count);
    } else if (arg == "--timeout") {
      value(1, 600000, timeout);
    } else if (arg.rfind("--", 0) == 0) {
      std::cerr << "circuitcast-cli: unknown option " << arg << "\n" << kUsage;
      return 1;
    } else {
      const auto colon = arg.rfind(':');
      host = arg.substr(0, colon);
      if (colon != std::string::npos && !ToNumber(arg.substr(colon + 1), 1, 65535, port)) {
        std::cerr << "circuitcast-cli: bad port in " << arg << "\n";
        return 1;
      }
      if (host.empty()) host = "127.0.0.1";
    }
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const std::string server = host + ":" + std::to_string(port);
  ResultsProbe probe(static_cast<int>(timeout));
  auto print = [&] {
    if (json)
      ProbePrinter::PrintJson(std::cout, server, probe, points);
    else
      ProbePrinter::PrintTable(std::cout, server, probe);
    std::cout.flush();
  };
  auto fail = [&](ResultsProbe::Status status) {
    std::cerr << "circuitcast-cli: " << probe.Error() << "\n";
    return ExitCode(status);
  };

  ResultsProbe::Status status = probe.Connect(host, static_cast<std::uint16_t>(port));
  if (status != ResultsProbe::Status::kOk) return fail(status);
  status = probe.FetchAll(strip);
  if (status != ResultsProbe::Status::kOk) return fail(status);
  print();
  if (!watch) return 0;

  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now();
  for (long polls = 1; count == 0 || polls < count; ++polls) {
    next += std::chrono::seconds(1);
    while (!g_stop.load() && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (g_stop.load()) break;
    status = probe.Poll(strip);
    if (status != ResultsProbe::Status::kOk) return fail(status);
    if (!json) std::cout << "\n";
    print();
  }
  return 0;
}
