// The race context kept beside the samples: each change read back at the
// times it held (nothing before the first, nothing learnt later), the
// race-control lines a relay keeps (the newest, back to where the numbering
// started again), a continued file storing only what changed, a kill keeping
// what was stored, and older files reading with no context.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordingReader.h"
#include "RecordingWriter.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "TempDirectory.h"

namespace circuitcast::testing {
namespace {

SessionInfoRecord Header() {
  SessionInfoRecord header{};
  std::strcpy(header.trackName, "Ring");
  header.sessionNumber = 7;
  return header;
}

RecordedSample Sample(int k) {
  RecordedSample sample;
  sample.receivedMs = 1765912345000 + 1000LL * k;
  sample.status.valid = 1;
  sample.status.currentTime = 10.0f + static_cast<float>(k);
  sample.status.vehicleCount = 2;
  sample.records.resize(2);
  sample.records[1].slot = 1;
  return sample;
}

/// The context a relay holds, as its reply handling keeps it: a full field of
/// car records, cleared past the cars.
RaceContext Context(std::int8_t phase, std::int16_t pitStops) {
  RaceContext context;
  context.session.valid = 1;
  context.session.gamePhase = phase;
  context.session.rain = 0.25f;
  context.vehicles.assign(TimingData::kMaxVehicles, VehicleContextRecord{});
  for (std::uint8_t c = 0; c < 2; ++c) {
    context.vehicles[c].slot = c;
    std::strcpy(context.vehicles[c].vehicleClass, c == 0 ? "GT3" : "LMP2");
    context.vehicles[c].pitStops = static_cast<std::int16_t>(pitStops + c);
  }
  return context;
}

void AddLine(RaceContext& context, std::uint32_t sequence, const std::string& text) {
  context.messages.push_back({sequence, 10.0f + static_cast<float>(sequence), text});
  if (context.messages.size() > RaceContext::kMaxMessagesKept) context.messages.pop_front();
}

std::vector<std::string> Texts(const RaceContext& context) {
  std::vector<std::string> texts;
  for (const RaceControlMessage& m : context.messages) texts.push_back(m.text);
  return texts;
}

class ContextRowsTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  std::string path = dir.Path("context.sqlite");
};

TEST_F(ContextRowsTest, EachChangeReadsBackAtTheTimesItHeld) {
  std::string error;
  {
    auto writer = RecordingWriter::Create(path, Header(), 0, error);
    ASSERT_TRUE(writer) << error;
    // The context as a relay held it after each sample (10 s to 29 s),
    // stored at that sample's time: answered from 12 s, a pit stop and the
    // upstream's numbering starting again at 15 s, green and two lines at 20 s.
    for (int k = 0; k < 20; ++k) {
      ASSERT_TRUE(writer->Append(Sample(k), {}));
      RaceContext context = Context(k < 10 ? GamePhase::kFormationLap : GamePhase::kGreen, k < 5 ? 0 : 1);
      if (k < 5) {
        AddLine(context, 7, "Formation lap");
      } else {
        AddLine(context, 0, "Car 1 pits");
        if (k >= 10) AddLine(context, 1, "Green flag"), AddLine(context, 2, "Track clear");
      }
      if (k >= 2) {
        ASSERT_TRUE(writer->StoreContext(10.0 + k, Sample(k).receivedMs, context)) << writer->Error();
      }
    }
    writer->Close();
  }
  {
    // Only the changes are rows: two session records, two car lists, four lines.
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(path, SqliteDatabase::Mode::kReadOnly, error)) << error;
    SqliteStatement count;
    ASSERT_TRUE(count.Prepare(db,
                              "SELECT (SELECT COUNT(*) FROM session_context), (SELECT COUNT(*) FROM vehicle_context), "
                              "(SELECT COUNT(*) FROM race_control), (SELECT MAX(count) FROM vehicle_context)",
                              error));
    ASSERT_EQ(count.Next(), SqliteStatement::Step::kRow);
    EXPECT_EQ(count.Int(0), 2);
    EXPECT_EQ(count.Int(1), 2);
    EXPECT_EQ(count.Int(2), 4);
    EXPECT_EQ(count.Int(3), 2);  // the empty records after the cars are not kept
  }

  auto reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(reader->Info().context);
  struct Case {
    double time;
    bool any;
    std::int8_t phase;
    std::int16_t pitStops;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {5.0, false, 0, 0, {}},                     // before the first sample
      {11.9, false, 0, 0, {}},                    // before the first context
      {12.0, true, GamePhase::kFormationLap, 0, {"Formation lap"}},
      {14.5, true, GamePhase::kFormationLap, 0, {"Formation lap"}},
      // The numbering started again at 15 s: the lines before it are dropped,
      // as a relay drops them.
      {15.0, true, GamePhase::kFormationLap, 1, {"Car 1 pits"}},
      {19.99, true, GamePhase::kFormationLap, 1, {"Car 1 pits"}},
      {20.0, true, GamePhase::kGreen, 1, {"Car 1 pits", "Green flag", "Track clear"}},
      {1e6, true, GamePhase::kGreen, 1, {"Car 1 pits", "Green flag", "Track clear"}},
  };
  for (const Case& c : cases) {
    RaceContext context;
    const bool any = reader->ContextAt(c.time, context, error);
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(any, c.any) << "at " << c.time;
    if (!any) continue;
    EXPECT_EQ(context.session.gamePhase, c.phase) << "at " << c.time;
    EXPECT_FLOAT_EQ(context.session.rain, 0.25f);
    ASSERT_EQ(context.vehicles.size(), static_cast<std::size_t>(TimingData::kMaxVehicles));
    // Byte for byte what the relay held.
    const RaceContext held = Context(c.phase, c.pitStops);
    EXPECT_EQ(std::memcmp(context.vehicles.data(), held.vehicles.data(), held.vehicles.size() * sizeof held.vehicles[0]),
              0)
        << "at " << c.time;
    EXPECT_EQ(Texts(context), c.lines) << "at " << c.time;
    if (!context.messages.empty()) {
      EXPECT_EQ(context.nextSequence, context.messages.back().sequence + 1);
    }
  }
}

TEST_F(ContextRowsTest, AKilledWriterKeepsItsContextAndAContinuedOneStoresOnlyWhatChanged) {
  std::string error;
  auto writer = RecordingWriter::Create(path, Header(), 0, error);
  ASSERT_TRUE(writer) << error;
  RaceContext context = Context(GamePhase::kGreen, 0);
  for (std::uint32_t line = 0; line < 40; ++line) AddLine(context, line, "line " + std::to_string(line));
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(writer->Append(Sample(k), {}));
    ASSERT_TRUE(writer->StoreContext(10.0 + k, 0, context));
  }
  // A changed list of cars waits for the writer's thread, so the context
  // rows before it are stored; then the files copied as a kill leaves them.
  VehicleInfoRecord ids[2] = {};
  ids[0].driverName[0] = 'A';
  ids[1].slot = 1;
  ASSERT_TRUE(writer->Append(Sample(5), ids));
  const std::string crashed = dir.Path("crashed.sqlite");
  std::filesystem::copy_file(path, crashed);
  for (const char* side : {"-wal", "-samples", "-samples2"})
    if (std::filesystem::exists(path + side)) std::filesystem::copy_file(path + side, crashed + side);
  writer.reset();

  // Continued with the same context plus a line and a stop: the 32 lines a
  // relay holds are not stored again.
  auto resumed = RecordingWriter::Continue(crashed, error);
  ASSERT_TRUE(resumed) << error;
  ASSERT_DOUBLE_EQ(resumed->LastTime(), 15.0);
  context.vehicles[1].pitStops = 4;
  AddLine(context, 40, "line 40");
  ASSERT_TRUE(resumed->StoreContext(resumed->LastTime(), 0, context));
  ASSERT_TRUE(resumed->Append(Sample(6), ids));
  resumed->Close();

  auto reader = RecordingReader::Open(crashed, error);
  ASSERT_TRUE(reader) << error;
  const RecordingReader::ContextRows* rows = reader->Context(error);
  ASSERT_TRUE(rows) << error;
  EXPECT_EQ(rows->sessions.size(), 1u);
  EXPECT_EQ(rows->vehicles.size(), 2u);
  ASSERT_EQ(rows->lines.size(), 33u);  // the 32 the relay held at first, then line 40
  EXPECT_EQ(rows->lines.front().message.text, "line 8");
  EXPECT_EQ(rows->lines.back().message.text, "line 40");
  EXPECT_DOUBLE_EQ(rows->lines.back().time, 15.0);
  RaceContext at;
  ASSERT_TRUE(reader->ContextAt(14.5, at, error)) << error;
  EXPECT_EQ(static_cast<int>(at.vehicles[1].pitStops), 1);
  EXPECT_EQ(at.messages.size(), RaceContext::kMaxMessagesKept);
  ASSERT_TRUE(reader->ContextAt(15.0, at, error)) << error;
  EXPECT_EQ(static_cast<int>(at.vehicles[1].pitStops), 4);
  EXPECT_EQ(at.messages.back().text, "line 40");
  EXPECT_EQ(at.messages.front().text, "line 9");
}

TEST_F(ContextRowsTest, AnOlderFileReadsWithoutContextAndIsGivenItsTablesWhenContinued) {
  std::string error;
  {
    auto writer = RecordingWriter::Create(path, Header(), 0, error);
    ASSERT_TRUE(writer) << error;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(writer->Append(Sample(k), {}));
    writer->Close();
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(path, SqliteDatabase::Mode::kReadWrite, error));
    ASSERT_TRUE(db.Exec("DROP TABLE session_context; DROP TABLE vehicle_context; DROP TABLE race_control; "
                        "PRAGMA user_version = 3; UPDATE meta SET value = '3' WHERE key = 'schema';",
                        error))
        << error;
  }
  auto reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_FALSE(reader->Info().context);
  RaceContext context;
  EXPECT_FALSE(reader->ContextAt(1e6, context, error));
  EXPECT_TRUE(error.empty()) << error;
  ASSERT_TRUE(reader->Context(error));
  EXPECT_TRUE(reader->Context(error)->sessions.empty());
  reader.reset();

  auto writer = RecordingWriter::Continue(path, error);
  ASSERT_TRUE(writer) << error;
  ASSERT_TRUE(writer->StoreContext(writer->LastTime(), 0, Context(GamePhase::kGreen, 2)));
  writer->Close();
  reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(reader->Info().context);
  ASSERT_TRUE(reader->ContextAt(1e6, context, error)) << error;
  EXPECT_EQ(static_cast<int>(context.vehicles[0].pitStops), 2);  // a packed field: compared by value
}

TEST_F(ContextRowsTest, RowsThatDoNotAddUpAreDamage) {
  std::string error;
  {
    auto writer = RecordingWriter::Create(path, Header(), 0, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->Append(Sample(0), {}));
    ASSERT_TRUE(writer->StoreContext(10.0, 0, Context(GamePhase::kGreen, 0)));
    writer->Close();
  }
  const char* damages[] = {
      "UPDATE session_context SET record = x'0102'",
      "UPDATE vehicle_context SET count = 3",
      "UPDATE vehicle_context SET count = 100000",
      "INSERT INTO race_control(time, received_unix_ms, sequence, session_time, text) VALUES (5, 0, -1, 1, x'41')",
      "INSERT INTO race_control(time, received_unix_ms, sequence, session_time, text) VALUES (5, 0, 1, 1, zeroblob(201))",
      "INSERT INTO session_context(time, received_unix_ms, record) VALUES (1, 0, zeroblob(32))",  // out of order
  };
  for (const char* damage : damages) {
    const std::string copy = dir.Path("damaged.sqlite");
    std::filesystem::remove(copy);
    std::filesystem::copy_file(path, copy);
    {
      SqliteDatabase db;
      ASSERT_TRUE(db.Open(copy, SqliteDatabase::Mode::kReadWrite, error));
      ASSERT_TRUE(db.Exec(damage, error)) << damage << ": " << error;
    }
    auto reader = RecordingReader::Open(copy, error);
    ASSERT_TRUE(reader) << error;
    RaceContext context;
    EXPECT_FALSE(reader->ContextAt(1e6, context, error)) << damage;
    EXPECT_NE(error.find("damaged recording"), std::string::npos) << damage << ": " << error;
    EXPECT_NE(error.find(copy), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace circuitcast::testing
