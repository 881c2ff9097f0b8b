// circuitcast-cli results FILE [--csv]: the results of a recording printed as
// JSON or CSV; a file that is not a recording, truncated or missing gives the
// reader's message naming it and exit status 5; the server usage is unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "RecordingWriter.h"
#include "TempDirectory.h"

namespace circuitcast {
namespace {

// Each test gets its own scratch directory holding a fresh recording of two cars, written in the
// constructor before the test body runs.
class CliResultsTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT records a failed create or append here, since a constructor cannot
  // return early through ASSERT.
  CliResultsTest() {
    recording = scratch.Path("race.sqlite");
    SessionInfoRecord info{};
    std::strcpy(info.trackName, "Test Ring");
    info.sessionNumber = 7;
    std::string error;
    auto writer = RecordingWriter::Create(recording, info, 1'765'955'700'000, error);
    EXPECT_TRUE(writer) << error;
    std::vector<VehicleInfoRecord> identities(2);
    // The first name holds a comma and double quotes, so its CSV field must come out quoted with
    // the inner quotes doubled.
    const char* names[] = {"Lee, \"Rocket\"", "Anna Almeida"};
    RecordedSample sample;
    sample.status.valid = 1;
    sample.status.vehicleCount = 2;
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
      identities[slot].slot = slot;
      // strlen leaves the terminator out; the name relies on the rest of the field staying zero
      // from the vector's value-initialized records.
      std::memcpy(identities[slot].driverName, names[slot], std::strlen(names[slot]));
      VehicleUpdateRecord r{};
      r.slot = slot;
      // Slot 0 gets place 2 and slot 1 place 1, so the JSON classification lists Anna Almeida
      // first and the CSV number column shows the slot.
      r.place = static_cast<std::uint8_t>(2 - slot);  // slot 1 leads
      r.laps = 4;
      r.lapDistance = 500.0f;
      // Only the second-placed car has a gap; the leader's stays 0 and is printed as an empty
      // field.
      r.timeBehindLeader = slot == 0 ? 1.25f : 0.0f;
      sample.records.push_back(r);
    }
    // One sample is appended three times, one second apart: receivedMs steps 800'000, 801'000,
    // 802'000 past the same base and currentTime 300, 301, 302.
    for (int i = 0; i < 3; ++i) {
      sample.receivedMs = 1'765'955'800'000 + i * 1000;
      sample.status.currentTime = 300.0f + static_cast<float>(i);
      EXPECT_TRUE(writer->Append(sample, identities));
    }
    // Closed before any test runs the client, so the file it reads is complete.
    writer->Close();
  }

  // Runs the client; its exit status, its output in `output`.
  int Run(std::vector<std::string> args, std::string& output) {
    args.insert(args.begin(), CIRCUITCAST_CLI_PATH);
    testing::ChildProcess child;
    const std::string out = scratch.Path("out.txt");
    if (!child.Start(args, out)) return -2;
    const int status = child.Wait(std::chrono::seconds(60));
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    output = text.str();
    return status;
  }

  // Declared before recording, so the scratch directory exists when the constructor body asks it
  // for a path.
  testing::ScratchDirectory scratch;
  std::string recording;
};

TEST_F(CliResultsTest, PrintsARecordingAsJsonOrCsv) {
  std::string output;
  // The JSON run must exit 0; parse throws on anything that is not JSON, which fails the test.
  ASSERT_EQ(Run({"results", recording}, output), 0) << output;
  const nlohmann::json json = nlohmann::json::parse(output);
  EXPECT_EQ(json["session"]["track"], "Test Ring");
  ASSERT_EQ(json["classification"].size(), 2u);
  EXPECT_EQ(json["classification"][0]["driver"], "Anna Almeida");
  EXPECT_EQ(json["classification"][1]["gap"], 1.25);

  ASSERT_EQ(Run({"results", recording, "--csv"}, output), 0) << output;
  // The header is everything before the first CRLF, so this also checks that lines end in CRLF.
  EXPECT_EQ(output.substr(0, output.find("\r\n")),
            "place,number,driver,laps,total_time,gap,best_lap,best_lap_number,pit_stops,status");
  // The leader's total_time, gap, best_lap and best_lap_number are empty fields, and pit_stops is
  // 0.
  EXPECT_NE(output.find("\r\n1,1,Anna Almeida,4,,,,,0,running\r\n"), std::string::npos) << output;
  // Gap 1.25 is printed with three decimals as 1.250.
  EXPECT_NE(output.find("\r\n2,0,\"Lee, \"\"Rocket\"\"\",4,,1.250,,,0,running\r\n"), std::string::npos) << output;
}

TEST_F(CliResultsTest, ABadFileIsNamedWithWhatIsWrong) {
  std::ifstream in(recording, std::ios::binary);
  // The whole recording is read so a copy of its first third can stand for a truncated file.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* label;
    std::string path;
    const char* what;
  };
  // For the truncated and missing cases `what` is empty, and find("") returns 0, so only the exit
  // status and the prefix are checked for them.
  const Case cases[] = {
      {"not a recording", scratch.Write("notes.sqlite", "just some text, long enough to look like a file\n"),
       "not a recording"},
      {"truncated", scratch.Write("cut.sqlite", bytes.substr(0, bytes.size() / 3)), ""},
      {"missing", scratch.Path("nowhere.sqlite"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string output;
    EXPECT_EQ(Run({"results", c.path}, output), 5) << output;
    // rfind with start 0 matches only at the beginning, so the message must begin with the tool's
    // name and the path.
    EXPECT_EQ(output.rfind("circuitcast-cli: " + c.path + ": ", 0), 0u) << output;
    EXPECT_NE(output.find(c.what), std::string::npos) << output;
  }
}

TEST_F(CliResultsTest, TheServerUsageStays) {
  std::string output;
  // The help text must name the results subcommand and its exit status 5.
  ASSERT_EQ(Run({"--help"}, output), 0);
  EXPECT_NE(output.find("results"), std::string::npos) << output;
  EXPECT_NE(output.find("5 (results)"), std::string::npos) << output;
  // Without its FILE the subcommand is bad usage; so is a bad server address.
  EXPECT_EQ(Run({"results"}, output), 1) << output;
  EXPECT_EQ(Run({"host:notaport"}, output), 1) << output;
  // A server still is the first positional: nothing listens there.
  EXPECT_EQ(Run({"127.0.0.1:1", "--timeout", "2000"}, output), 2) << output;
}

}  // namespace
}  // namespace circuitcast
