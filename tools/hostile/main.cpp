// circuitcast-hostile: plays a misbehaving client against a results server (the
// plug-in or a relay) while a few well-behaved viewers keep polling it, and
// tells for each attack what the server did, whether the good viewers kept
// getting their replies, and which lines the server logged meanwhile.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GoodViewers.h"
#include "HostileClient.h"
#include "LogTail.h"
#include "ResultsProbe.h"
#include "ToolOptions.h"

namespace {

struct Attack {
  std::string name;
  std::string description;
  std::function<circuitcast::HostileClient::Outcome(circuitcast::HostileClient&)> run;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace circuitcast;
  using Clock = std::chrono::steady_clock;
  std::string address, logPath, attackList;
  long good = 4, maxGap = 2000, flood = 1000, seed = 1;
  int rate = 5;
  CLI::App app(
      "Runs each attack against a results server while good viewers poll it; exits 0 when\n"
      "every good viewer was served throughout and a new viewer is still accepted at the end.",
      "circuitcast-hostile");
  app.add_option("server", address, "[HOST:]PORT or [IPv6]:PORT of the server (host default 127.0.0.1)")->required();
  app.add_option("--attacks", attackList,
                 "comma-separated, from: length0,length1,length2,length3,length40963,\n"
                 "length65535,nobody,slow,flood,random (default all)");
  app.add_option("--log", logPath, "the server's log file: the lines it wrote during each attack are shown");
  app.add_option("--good", good, "good viewers (default 4)")->check(CLI::Range(1L, 200L));
  app.add_option("--rate", rate, "polls per second of each good viewer (default 5)")->check(CLI::Range(1, 100));
  app.add_option("--max-gap", maxGap, "longest wait for a reply a good viewer may see, ms (default 2000)")
      ->check(CLI::Range(1L, 600000L));
  app.add_option("--flood", flood, "connections opened and dropped by the flood (default 1000)")
      ->check(CLI::Range(1L, 1000000L));
  app.add_option("--seed", seed, "seed of the random bytes (default 1)")->check(CLI::Range(0L, 0x7FFFFFFFL));
  if (const int status = ToolOptions::Parse(app, argc, argv, 1); status >= 0) return status;
  // The server has no default port here: a lone number is the port.
  const bool portOnly = !address.empty() && address.find_first_not_of("0123456789") == std::string::npos;
  std::string host;
  std::uint16_t port = 0;
  if (!ToolOptions::ServerAddress(app, portOnly ? ":" + address : address, "127.0.0.1", 0, host, port)) return 1;
  if (port == 0) {
    std::cerr << "circuitcast-hostile: no port in " << address << "\n";
    return 1;
  }

  const std::vector<Attack> all = {
      {"length0", "a header of length 0", [](HostileClient& h) { return h.BadLength(0); }},
      {"length1", "a header of length 1", [](HostileClient& h) { return h.BadLength(1); }},
      {"length2", "a header of length 2", [](HostileClient& h) { return h.BadLength(2); }},
      {"length3", "a header of length 3", [](HostileClient& h) { return h.BadLength(3); }},
      {"length40963", "a header of length 40963", [](HostileClient& h) { return h.BadLength(40963); }},
      {"length65535", "a header of length 65535", [](HostileClient& h) { return h.BadLength(65535); }},
      {"nobody", "a header of length 1000 and no body", [](HostileClient& h) { return h.HeaderWithoutBody(5000); }},
      {"slow", "handshake and request at one byte a second", [](HostileClient& h) { return h.OneBytePerSecond(); }},
      {"flood", std::to_string(flood) + " connections opened and dropped",
       [flood](HostileClient& h) { return h.ConnectionFlood(static_cast<int>(flood), 10); }},
      {"random", "random bytes", [](HostileClient& h) { return h.RandomBytes(40, 16384); }},
  };
  std::vector<const Attack*> chosen;
  if (attackList.empty()) {
    for (const auto& a : all) chosen.push_back(&a);
  } else {
    std::stringstream names(attackList);
    for (std::string name; std::getline(names, name, ',');) {
      const Attack* found = nullptr;
      for (const auto& a : all)
        if (a.name == name) found = &a;
      if (!found) {
        std::cerr << "circuitcast-hostile: unknown attack " << name << "\n";
        return 1;
      }
      chosen.push_back(found);
    }
  }

  net::StartupSockets();
  const auto server = static_cast<std::uint16_t>(port);
  GoodViewers viewers(host, server, static_cast<int>(good), rate);
  std::string error;
  if (!viewers.Start(error)) {
    std::cerr << "circuitcast-hostile: " << error << "\n";
    return 2;
  }
  LogTail log(logPath);
  HostileClient hostile(host, server, static_cast<std::uint32_t>(seed));
  // The good viewers settle before the first attack.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  log.Take();

  bool allServed = true;
  for (const Attack* attack : chosen) {
    const auto from = Clock::now();
    const HostileClient::Outcome outcome = attack->run(hostile);
    // Replies held up by the attack would show in the next half second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const GoodViewers::Window w = viewers.Between(from, Clock::now());
    const bool served = outcome.reached && w.errors == 0 && w.fewestReplies > 0 && w.longestGapMs <= maxGap;
    allServed = allServed && served;
    std::cout << (served ? "ok     " : "FAILED ") << attack->name << " (" << attack->description
              << "): " << outcome.text << "\n"
              << "       good viewers: " << w.viewers << " got " << w.replies << " replies (fewest " << w.fewestReplies
              << "), longest wait " << static_cast<long>(w.longestGapMs) << " ms, errors " << w.errors;
    if (w.errors) std::cout << " (first: " << w.firstError << ")";
    std::cout << "\n";
    if (!logPath.empty()) {
      // Lines of one kind differ only in their numbers: counted once each, with
      // the first of them as the sample.
      const std::vector<std::string> lines = log.Take();
      std::vector<std::pair<std::string, std::pair<int, std::string>>> kinds;
      for (const auto& line : lines) {
        std::string kind;
        for (char c : line)
          if (!std::isdigit(static_cast<unsigned char>(c))) kind += c;
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
        if (it == kinds.end())
          kinds.push_back({kind, {1, line}});
        else
          ++it->second.first;
      }
      std::cout << "       server log: " << lines.size() << " line(s)\n";
      for (const auto& [kind, sample] : kinds) std::cout << "         " << sample.first << " x " << sample.second << "\n";
    }
    std::cout.flush();
  }
  viewers.Stop();

  ResultsProbe fresh(5000);
  const bool accepted = fresh.Connect(host, server) == ResultsProbe::Status::kOk &&
                        fresh.FetchAll(false) == ResultsProbe::Status::kOk;
  std::cout << (accepted ? "ok     " : "FAILED ") << "a new viewer afterwards: "
            << (accepted ? "handshake accepted, session fetched" : fresh.Error()) << "\n";
  net::CleanupSockets();
  return allServed && accepted ? 0 : 3;
}
