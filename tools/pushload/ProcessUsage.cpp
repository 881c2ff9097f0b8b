#include "ProcessUsage.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace circuitcast {

std::optional<ProcessUsage::Sample> ProcessUsage::Read(int pid) {
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(statFile, stat)) return std::nullopt;
  // The command name in parentheses may hold spaces: fields are counted after
  // its closing parenthesis; utime and stime are fields 14 and 15.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  Sample sample;
  sample.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));

  std::ifstream statusFile("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(statusFile, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      sample.rssBytes = std::stoull(line.substr(6)) * 1024;  // in kB
      break;
    }
  }
  return sample;
}

}  // namespace circuitcast
