/*
 * Checks the TimingData snapshot and its VehicleFlags helpers. A default snapshot is empty, and
 * Grow only ever raises capacity, keeping the old records and zero-filling the new ones. The two
 * finders search only the first vehicleCount records. Lock and Unlock nest on one thread and make
 * any other thread wait.
 */
#include "TimingData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

namespace circuitcast {
namespace {

// With capacity 0 there are no records to search, so both finders return null even for slot 0.
TEST(TimingDataTest, NewSnapshotIsEmpty) {
  TimingData data;
  EXPECT_EQ(data.sessionStatus.valid, 0);
  EXPECT_FLOAT_EQ(data.sessionStatus.bestLapTime, -1.0f);
  EXPECT_EQ(data.sessionStatus.vehicleCount, 0);
  EXPECT_EQ(data.capacity, 0);
  EXPECT_TRUE(data.vehicleInfo.empty());
  EXPECT_EQ(data.FindVehicleInfo(0), nullptr);
  EXPECT_EQ(data.FindVehicleUpdate(0), nullptr);
}

// Grow(5) after Grow(10) changes nothing, not even the slots written in between. Grow(12) keeps
// indices 0 to 9 and adds two records whose bytes all match a value-initialised record.
TEST(TimingDataTest, GrowNeverShrinksAndZeroesNewRecords) {
  TimingData data;
  data.Grow(10);
  for (int i = 0; i < 10; ++i) data.vehicleUpdates[i].slot = static_cast<std::uint8_t>(i + 1);
  data.Grow(5);
  EXPECT_EQ(data.capacity, 10);
  EXPECT_EQ(data.vehicleUpdates[9].slot, 10);
  data.Grow(12);
  EXPECT_EQ(data.capacity, 12);
  ASSERT_EQ(data.vehicleInfo.size(), 12u);
  EXPECT_EQ(data.vehicleUpdates[9].slot, 10);
  const VehicleUpdateRecord zero{};
  EXPECT_EQ(std::memcmp(&data.vehicleUpdates[10], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&data.vehicleUpdates[11], &zero, sizeof zero), 0);
}

// vehicleCount 3 limits the search to indices 0 to 2, so slot 7 at index 5 is not found although
// it lies within capacity; with slot 4 at indices 1 and 2, index 1 is returned.
TEST(TimingDataTest, FindersLookOnlyAtCountedRecordsAndTakeTheFirstMatch) {
  TimingData data;
  data.Grow(6);
  data.sessionStatus.vehicleCount = 3;
  data.vehicleInfo[5].slot = 7;
  data.vehicleUpdates[5].slot = 7;
  EXPECT_EQ(data.FindVehicleInfo(7), nullptr);
  EXPECT_EQ(data.FindVehicleUpdate(7), nullptr);

  data.vehicleInfo[1].slot = 4;
  data.vehicleInfo[2].slot = 4;
  data.vehicleUpdates[1].slot = 4;
  data.vehicleUpdates[2].slot = 4;
  EXPECT_EQ(data.FindVehicleInfo(4), &data.vehicleInfo[1]);
  EXPECT_EQ(data.FindVehicleUpdate(4), &data.vehicleUpdates[1]);
}

// Thirty-two characters fill the field with no NUL after them, so only a length bounded by the
// field's size gives 32.
TEST(TimingDataTest, FullLengthDriverNameHasNoTerminator) {
  VehicleInfoRecord record{};
  std::memcpy(record.driverName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
  EXPECT_EQ(std::string(record.driverName, strnlen(record.driverName, sizeof record.driverName)).size(), 32u);
}

// Each getter gives back the value Make packed, so packing and reading agree.
TEST(TimingDataTest, FlagsPackAsOnTheWire) {
  // In the pit lane, computer-driven, disqualified, in sector 2.
  const std::uint8_t flags = VehicleFlags::Make(2, VehicleFlags::kDisqualified, true, true);
  EXPECT_EQ(flags, 0x3E);
  EXPECT_EQ(VehicleFlags::Sector(flags), 2);
  EXPECT_EQ(VehicleFlags::FinishStatus(flags), VehicleFlags::kDisqualified);
  EXPECT_TRUE(VehicleFlags::InPits(flags));
  EXPECT_TRUE(VehicleFlags::ComputerDriven(flags));
}

// A second Lock on the holding thread returns at once; the flag stays set until there have been as
// many Unlocks as Locks.
TEST(TimingDataTest, BusyFlagReentersOnTheHoldingThread) {
  TimingData data;
  data.Lock();
  data.Lock();  // must not wait for ever
  data.Unlock();
  EXPECT_TRUE(data.IsBusy());
  data.Unlock();
  EXPECT_FALSE(data.IsBusy());
}

// A 50 ms timeout on the future shows the other thread is still waiting in Lock. Joining before
// IsBusy makes sure its own Unlock has run.
TEST(TimingDataTest, BusyFlagMakesAnotherThreadWait) {
  TimingData data;
  data.Lock();
  std::promise<void> took;
  std::thread other([&] {
    data.Lock();
    took.set_value();
    data.Unlock();
  });
  auto future = took.get_future();
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  data.Unlock();
  future.wait();
  other.join();
  EXPECT_FALSE(data.IsBusy());
}

}  // namespace
}  // namespace circuitcast
