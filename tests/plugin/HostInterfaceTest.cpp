// The host finds every operation by its position in the virtual table, so the
// order of the interface's functions is its binary interface.
#include <gtest/gtest.h>

#include <cstring>

#include "ResultsServerPlugin.h"
#include "ResultsServerPluginInfo.h"
#include "host/InternalsPluginV3.h"
#include "host/PluginObjectInfo.h"

namespace circuitcast {
namespace {

// Slot index of a virtual member function under the Itanium C++ ABI, where a
// pointer to a virtual member holds 1 + the byte offset of its slot.
template <typename F>
std::ptrdiff_t Slot(F function) {
  // Starts at zero so any bytes memcpy does not overwrite stay zero.
  std::ptrdiff_t raw = 0;
  // A pointer to a member function under this ABI is wider than one word (the word read below plus
  // an adjustment), so reading its first ptrdiff_t stays inside the object.
  static_assert(sizeof(F) >= sizeof raw);
  std::memcpy(&raw, &function, sizeof raw);
  // Turns the stored value back into a slot number. For example, slot 3 on a 64-bit build is
  // stored as 1 + 24 = 25, and (25 - 1) / 8 gives 3.
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Each expected number is the function's fixed position in the host's table. Inserting, removing
// or reordering a virtual function shifts every later slot and fails these checks.
TEST(HostInterfaceTest, PluginObjectSlotsFollowTheHostsTable) {
  using P = InternalsPluginV3;
  EXPECT_EQ(Slot(&P::DeletingDestructor), 0);
  EXPECT_EQ(Slot(&P::DestroyRequest), 1);
  EXPECT_EQ(Slot(&P::GetInfo), 2);
  EXPECT_EQ(Slot(&P::GetPropertyCount), 3);
  EXPECT_EQ(Slot(&P::GetPropertyByName), 4);
  EXPECT_EQ(Slot(&P::GetPropertyByIndex), 5);
  EXPECT_EQ(Slot(&P::OnGameStartup), 6);
  EXPECT_EQ(Slot(&P::OnGameShutdown), 7);
  EXPECT_EQ(Slot(&P::OnEnterRealtime), 8);
  EXPECT_EQ(Slot(&P::OnExitRealtime), 9);
  EXPECT_EQ(Slot(&P::WantsTelemetry), 10);
  EXPECT_EQ(Slot(&P::OnTelemetryV1), 11);
  EXPECT_EQ(Slot(&P::WantsGraphics), 12);
  EXPECT_EQ(Slot(&P::OnGraphicsV1), 13);
  EXPECT_EQ(Slot(&P::HasHardwareInputs), 14);
  EXPECT_EQ(Slot(&P::OnHardwareUpdate), 15);
  EXPECT_EQ(Slot(&P::OnEnableHardware), 16);
  EXPECT_EQ(Slot(&P::OnDisableHardware), 17);
  EXPECT_EQ(Slot(&P::QueryHardwareControl), 18);
  EXPECT_EQ(Slot(&P::QueryForceFeedback), 19);
  EXPECT_EQ(Slot(&P::WantsScoring), 20);
  EXPECT_EQ(Slot(&P::OnScoringV1), 21);
  EXPECT_EQ(Slot(&P::OnSessionStarted), 22);
  EXPECT_EQ(Slot(&P::OnSessionEnded), 23);
  EXPECT_EQ(Slot(&P::OnTelemetryV2), 24);
  EXPECT_EQ(Slot(&P::OnGraphicsV2), 25);
  EXPECT_EQ(Slot(&P::OnScoringV2), 26);
  EXPECT_EQ(Slot(&P::RequestCommentary), 27);
}

// The info object's table is checked the same way, from its own slot 0.
TEST(HostInterfaceTest, InfoObjectSlotsFollowTheHostsTable) {
  using I = PluginObjectInfo;
  EXPECT_EQ(Slot(&I::DeletingDestructor), 0);
  EXPECT_EQ(Slot(&I::GetName), 1);
  EXPECT_EQ(Slot(&I::GetFullName), 2);
  EXPECT_EQ(Slot(&I::GetDescription), 3);
  EXPECT_EQ(Slot(&I::GetType), 4);
  EXPECT_EQ(Slot(&I::GetSubType), 5);
  EXPECT_EQ(Slot(&I::GetVersion), 6);
  EXPECT_EQ(Slot(&I::Create), 7);
}

TEST(HostInterfaceTest, InfoObjectDescribesTheResultsServer) {
  PluginObjectInfo& info = ResultsServerPluginInfo::Instance();
  EXPECT_STREQ(info.GetName(), "CircuitcastPlugin");
  EXPECT_STREQ(info.GetFullName(), "CircuitcastPlugin - 2007.09.18 - CircuitcastPlugin");
  EXPECT_STREQ(info.GetDescription(), "Circuitcast Server Plugin");
  EXPECT_EQ(info.GetType(), 9u);
  EXPECT_STREQ(info.GetSubType(), "Internals");
  EXPECT_EQ(info.GetVersion(), 3u);

  // Create gives back the base PluginObject pointer.
  PluginObject* object = info.Create();
  ASSERT_NE(object, nullptr);
  // Casts down one level at a time, through InternalsPlugin, to reach the V3 interface.
  auto* plugin = static_cast<InternalsPluginV3*>(static_cast<InternalsPlugin*>(object));
  EXPECT_EQ(plugin->GetInfo(), &info);
  EXPECT_EQ(plugin->GetPropertyCount(), 0);
  EXPECT_EQ(plugin->GetPropertyByName("anything"), nullptr);
  EXPECT_EQ(plugin->GetPropertyByIndex(0), nullptr);
  EXPECT_TRUE(plugin->WantsScoring());
  EXPECT_FALSE(plugin->WantsTelemetry());
  EXPECT_FALSE(plugin->WantsGraphics());
  EXPECT_FALSE(plugin->HasHardwareInputs());
  // A non-default value shows whether a declined query writes to its out-argument.
  float value = 0.25f;
  EXPECT_FALSE(plugin->QueryHardwareControl("Throttle", value));
  EXPECT_FALSE(plugin->QueryForceFeedback(value));
  // Both queries returned false and left value unchanged.
  EXPECT_FLOAT_EQ(value, 0.25f);
  // Called last. The test only compares the returned pointer with the plugin's own address and
  // does not use plugin again.
  EXPECT_EQ(plugin->DeletingDestructor(1), static_cast<void*>(plugin));
}

}  // namespace
}  // namespace circuitcast
