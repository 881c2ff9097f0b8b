#include "SimHostOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace circuitcast {

namespace {

bool ToInt(const std::string& text, long long low, long long high, long long& value) {
  // Empty text must be rejected here. strtoll would parse nothing, leave `end` at the terminator
  // and return 0, which would pass the checks below.
  if (text.empty()) return false;
  char* end = nullptr;
  // errno is cleared first, so only an ERANGE from this call, for a value beyond long long, fails
  // the check.
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  // `end` must reach the terminator, so trailing text such as "12x" fails.
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool ToDouble(const std::string& text, double low, double high, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // isfinite rejects the "inf" and "nan" that strtod accepts.
  return errno == 0 && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

std::string SimHostUsage() {
  return "Usage: circuitcast-simhost [options]\n"
         "Stands in for the racing simulator: loads the Circuitcast plug-in and feeds it a\n"
         "synthetic session (or a recorded one) through the simulator's plug-in interface.\n"
         "\n"
         "  --plugin PATH      plug-in library (default: CircuitcastPlugin.so beside this\n"
         "                     program or in ../plugin)\n"
         "  --dir DIR          working directory, the simulator's current directory:\n"
         "                     CircuitcastPlugin.ini, the plug-in's log, Config.ini and the\n"
         "                     tracks live here (default: the current directory)\n"
         "  --cars N           number of cars, 0 to 1000 (default 20)\n"
         "  --track NAME       track name reported (default \"Circuitcast Park\")\n"
         "  --session N        run only session N (1-4 practice, 5 qualifying, 6 warm-up,\n"
         "                     7 race), repeated; default: practice, qualifying, race\n"
         "  --laps N           lap limit of the race (default 10)\n"
         "  --pit-stint N      laps between each car's pit stops in a race, each stop\n"
         "                     moved by -2 to +1 laps per car (default 0: one stop\n"
         "                     near half distance in races of 6 laps or more)\n"
         "  --session-time S   length of a session without lap limit, seconds (default 900)\n"
         "  --rate HZ          scoring reports per second (default 2)\n"
         "  --speed X          session seconds per real second (default 1)\n"
         "  --duration S       stop after S real seconds; 0 runs until SIGINT or SIGTERM\n"
         "  --seed N           seed of the synthetic session (default 1)\n"
         "  --classes N        N classes (1 to 4: Hypercar, LMP2, GT3, GT4), each slower\n"
         "                     than the one before, and a scripted race: formation lap,\n"
         "                     start lights, local yellows, a penalty, a full-course\n"
         "                     yellow, rain coming and going with the temperatures, a\n"
         "                     retirement and race-control lines, all from the seed\n"
         "                     (default 0: one class, a plain race)\n"
         "  --record FILE      also write every host call to FILE\n"
         "  --replay FILE      feed the calls recorded in FILE instead of a synthetic session\n"
         "  --quiet            print nothing but errors\n"
         "  --help             this text\n";
}

bool ParseSimHostOptions(const std::vector<std::string>& args, SimHostOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // --help only sets a flag and parsing goes on, so a later bad option still fails.
    if (option == "--help" || option == "-h") {
      options.help = true;
      continue;
    }
    if (option == "--quiet") {
      options.quiet = true;
      continue;
    }
    // Any other argument not starting with "--" is an error, including single-dash forms other
    // than -h.
    if (option.rfind("--", 0) != 0) {
      error = "unexpected argument '" + option + "'";
      return false;
    }
    // Covers an option that needs a value but is the last argument.
    if (i + 1 >= args.size()) {
      error = "option " + option + " needs a value";
      return false;
    }
    // Takes the next argument whatever it looks like, so "--plugin --quiet" sets the plug-in path
    // to "--quiet".
    const std::string& value = args[++i];
    long long n = 0;
    double x = 0.0;
    // Sets `error` and returns false, so each check below can simply return bad(...).
    auto bad = [&](const char* expected) {
      error = "bad value '" + value + "' for " + option + " (expected " + expected + ")";
      return false;
    };
    // Path options are stored unchecked; they are made absolute and opened only when the run
    // starts.
    if (option == "--plugin") {
      options.pluginPath = value;
    } else if (option == "--dir") {
      options.directory = value;
    } else if (option == "--track") {
      if (value.empty() || value.size() > 63) return bad("1 to 63 characters");
      options.trackName = value;
    } else if (option == "--record") {
      options.recordPath = value;
    } else if (option == "--replay") {
      options.replayPath = value;
    } else if (option == "--cars") {
      if (!ToInt(value, 0, 1000, n)) return bad("a whole number from 0 to 1000");
      options.cars = static_cast<int>(n);
    } else if (option == "--session") {
      if (!ToInt(value, 0, 127, n)) return bad("a session number from 0 to 127");
      options.session = static_cast<int>(n);
    } else if (option == "--laps") {
      if (!ToInt(value, 1, 10000, n)) return bad("a whole number from 1 to 10000");
      options.laps = static_cast<int>(n);
    } else if (option == "--pit-stint") {
      if (!ToInt(value, 0, 10000, n)) return bad("a whole number from 0 to 10000");
      options.pitStint = static_cast<int>(n);
    } else if (option == "--session-time") {
      if (!ToDouble(value, 10.0, 1e6, x)) return bad("seconds from 10 to 1000000");
      options.sessionTime = x;
    } else if (option == "--rate") {
      if (!ToDouble(value, 0.1, 1000.0, x)) return bad("reports per second from 0.1 to 1000");
      options.rate = x;
    } else if (option == "--speed") {
      if (!ToDouble(value, 0.01, 1000.0, x)) return bad("a multiplier from 0.01 to 1000");
      options.speed = x;
    } else if (option == "--duration") {
      if (!ToDouble(value, 0.0, 1e9, x)) return bad("seconds, 0 or more");
      options.duration = x;
    } else if (option == "--classes") {
      if (!ToInt(value, 0, 4, n)) return bad("a whole number from 0 to 4");
      options.classes = static_cast<int>(n);
    } else if (option == "--seed") {
      // The upper bound is the largest long long, so seeds above it cannot be given even though
      // the field is unsigned.
      if (!ToInt(value, 0, 0x7FFFFFFFFFFFFFFFll, n)) return bad("a whole number, 0 or more");
      options.seed = static_cast<std::uint64_t>(n);
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  // Checked after the loop, so the two options clash whichever order they come in.
  if (!options.recordPath.empty() && !options.replayPath.empty()) {
    error = "--record and --replay cannot be used together";
    return false;
  }
  return true;
}

}  // namespace circuitcast
