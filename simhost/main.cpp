// circuitcast-simhost: the simulator stand-in. See SimHostOptions.cpp for the options.
#include <csignal>
#include <iostream>

#include "SimHost.h"

namespace {
std::atomic<bool> g_stop{false};
extern "C" void OnSignal(int) { g_stop.store(true); }
}  // namespace

int main(int argc, char** argv) {
  using namespace circuitcast;
  SimHostOptions options;
  std::string error;
  if (!ParseSimHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "circuitcast-simhost: " << error << "\n" << SimHostUsage();
    return 2;
  }
  if (options.help) {
    std::cout << SimHostUsage();
    return 0;
  }
  if (options.pluginPath.empty()) options.pluginPath = SimHost::DefaultPluginPath(argv[0]);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Output is line by line, so a terminal or a pipe sees each session as it starts.
  std::cout.setf(std::ios::unitbuf);
  return SimHost(options, std::cout, std::cerr).Run(g_stop);
}
