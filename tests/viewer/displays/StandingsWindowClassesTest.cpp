// The standings' class column and class filter: each car's class in its
// class colour (the page's rule), one class alone with its places, gaps and
// intervals within the class (the shared table tests/rules/class-standings.json),
// and, against a server without the race context, the standings as before.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClassStandings.h"
#include "HistoryBuilder.h"
#include "RaceContext.h"
#include "StandingsWindow.h"
#include "TestHost.h"
#include "TimeText.h"
#include "ViewerSession.h"

namespace circuitcast {
namespace {

using testing::AddCar;
using testing::IndexPlaces;
using testing::StartSession;

constexpr long kClass = static_cast<long>(StandingsModel::kClassColumn);

/// Gives `history` a race context in which record i is of class `classes[i]`.
void GiveClasses(TimingHistory& history, const std::vector<std::string>& classes) {
  history.raceContext = std::make_unique<RaceContext>();
  history.raceContext->vehicles.assign(classes.size(), VehicleContextRecord{});
  for (std::size_t i = 0; i < classes.size(); ++i) {
    VehicleContextRecord& record = history.raceContext->vehicles[i];
    record.slot = history.vehicleUpdates.at(i).slot;
    std::memcpy(record.vehicleClass, classes[i].data(), std::min(classes[i].size(), sizeof record.vehicleClass));
  }
}

class StandingsClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = new StandingsWindow(testing::TestHost(), session, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL, "panel");
  }
  void TearDown() override { delete window; }

  /// Picks `name` in the class choice as a user does.
  void ChooseClass(const wxString& name) {
    wxChoice& choice = window->ClassChoice();
    const int index = choice.FindString(name);
    ASSERT_NE(index, wxNOT_FOUND) << name;
    choice.SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
    event.SetEventObject(&choice);
    event.SetInt(index);
    event.SetString(name);
    choice.GetEventHandler()->ProcessEvent(event);
  }
  void TickClassColumn(bool shown) {
    wxCheckBox& box = window->ClassColumnBox();
    box.SetValue(shown);
    wxCommandEvent event(wxEVT_CHECKBOX, box.GetId());
    event.SetEventObject(&box);
    event.SetInt(shown ? 1 : 0);
    box.GetEventHandler()->ProcessEvent(event);
  }
  std::vector<wxString> Choices() const {
    std::vector<wxString> items;
    for (const wxString& item : window->ClassChoice().GetStrings()) items.push_back(item);
    return items;
  }
  std::vector<wxString> Column(long column) const {
    std::vector<wxString> cells;
    for (long row = 0; row < window->List().GetItemCount(); ++row)
      cells.push_back(window->List().GetItemText(row, column));
    return cells;
  }

  /// A race of six cars in three classes, interleaved.
  void BuildRace() {
    StartSession(history, 6, 7);
    const struct {
      std::uint8_t slot;
      const char* name;
      float gap;
    } cars[] = {{20, "Ann", 0.0f}, {21, "Ben", 1.5f}, {22, "Cid", 3.25f},
                {23, "Dan", 4.0f}, {24, "Eve", 6.5f}, {25, "Fay", 9.0f}};
    std::uint8_t place = 1;
    for (const auto& car : cars) {
      VehicleUpdateRecord& record = AddCar(history, car.slot, car.name, place++);
      record.laps = 10;
      record.lapDistance = 500.0f;
      record.timeBehindLeader = car.gap;
    }
    IndexPlaces(history);
    GiveClasses(history, {"LMP2", "GT3", "LMP2", "GT3", "GT4", "GT3"});
  }

  ViewerSession session;
  TimingHistory history;
  StandingsWindow* window = nullptr;
};

TEST_F(StandingsClassesTest, ClassColumnShowsEachCarsClassInItsColour) {
  BuildRace();
  window->UpdateTimings(history, 1000.0);

  EXPECT_EQ(Choices(), (std::vector<wxString>{"All classes", "GT3", "GT4", "LMP2"}));
  EXPECT_TRUE(window->ClassChoice().IsEnabled());
  EXPECT_EQ(window->ClassChoice().GetSelection(), 0);
  EXPECT_TRUE(window->ClassColumnBox().GetValue());
  wxListItem heading;
  heading.SetMask(wxLIST_MASK_TEXT);
  window->List().GetColumn(kClass, heading);
  EXPECT_EQ(heading.GetText(), "Class");
  EXPECT_GT(window->List().GetColumnWidth(kClass), 0);

  const std::vector<wxString> classes = {"LMP2", "GT3", "LMP2", "GT3", "GT4", "GT3"};
  ASSERT_EQ(Column(kClass), classes);
  for (long row = 0; row < static_cast<long>(classes.size()); ++row)
    EXPECT_EQ(window->List().ClassColourAt(row), wxColour(ClassStandings::Colour(classes[row].ToStdString())))
        << "row " << row;
  // The three classes are told apart by colour.
  EXPECT_NE(window->List().ClassColourAt(0), window->List().ClassColourAt(1));
  EXPECT_NE(window->List().ClassColourAt(1), window->List().ClassColourAt(4));
  EXPECT_NE(window->List().ClassColourAt(0), window->List().ClassColourAt(4));

  // Unticked, the column takes no room; the rows stay.
  TickClassColumn(false);
  EXPECT_FALSE(window->ClassColumn());
  EXPECT_EQ(window->List().GetColumnWidth(kClass), 0);
  EXPECT_EQ(window->List().GetItemCount(), 6);
  TickClassColumn(true);
  EXPECT_GT(window->List().GetColumnWidth(kClass), 0);
}

TEST_F(StandingsClassesTest, FilterListsOneClassAndAllClassesBringsTheFieldBack) {
  BuildRace();
  window->UpdateTimings(history, 1000.0);
  ChooseClass("GT3");
  EXPECT_EQ(window->ClassFilter(), "GT3");
  EXPECT_EQ(Column(1), (std::vector<wxString>{"Ben", "Dan", "Fay"}));
  EXPECT_EQ(Column(0), (std::vector<wxString>{"1", "2", "3"}));
  EXPECT_EQ(Column(2), (std::vector<wxString>{"", "2.500", "7.500"}));  // to Ben, not to Ann
  EXPECT_EQ(Column(3), (std::vector<wxString>{"", "2.500", "5.000"}));
  // The header stays the field's.
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLeader), "Ann");
  // A row still follows its own car.
  EXPECT_EQ(window->List().SlotAt(1), 23);

  // The next sample keeps the filter.
  history.vehicleUpdates[3].timeBehindLeader = 5.0f;
  window->UpdateTimings(history, 1001.0);
  EXPECT_EQ(Column(2), (std::vector<wxString>{"", "3.500", "7.500"}));
  EXPECT_EQ(window->ClassChoice().GetStringSelection(), "GT3");

  ChooseClass("All classes");
  EXPECT_EQ(window->ClassFilter(), "");
  EXPECT_EQ(Column(1), (std::vector<wxString>{"Ann", "Ben", "Cid", "Dan", "Eve", "Fay"}));
  EXPECT_EQ(Column(2), (std::vector<wxString>{"", "1.500", "3.250", "5.000", "6.500", "9.000"}));
}

// Without the race context (a server built before it) nothing of classes
// shows and the standings are as they always were; a class remembered from
// an earlier run waits for a server that has it.
TEST_F(StandingsClassesTest, WithoutContextOrWithoutTheChosenClassEveryCarShows) {
  window->SetClassChoice("GT3", true);
  BuildRace();
  const std::unique_ptr<RaceContext> context = std::move(history.raceContext);
  window->UpdateTimings(history, 1000.0);
  EXPECT_EQ(Choices(), std::vector<wxString>{"Classes not available"});
  EXPECT_FALSE(window->ClassChoice().IsEnabled());
  EXPECT_FALSE(window->ClassColumnBox().IsEnabled());
  EXPECT_EQ(window->List().GetColumnWidth(kClass), 0);
  EXPECT_EQ(Column(1), (std::vector<wxString>{"Ann", "Ben", "Cid", "Dan", "Eve", "Fay"}));
  EXPECT_EQ(Column(2), (std::vector<wxString>{"", "1.500", "3.250", "4.000", "6.500", "9.000"}));
  EXPECT_EQ(Column(kClass), std::vector<wxString>(6, ""));
  EXPECT_EQ(window->ClassFilter(), "GT3") << "kept for a server that names classes";

  // The context arrives: the remembered class applies.
  history.raceContext = std::make_unique<RaceContext>(*context);
  window->UpdateTimings(history, 1001.0);
  EXPECT_EQ(Column(1), (std::vector<wxString>{"Ben", "Dan", "Fay"}));
  EXPECT_EQ(window->ClassChoice().GetStringSelection(), "GT3");

  // A field without that class: every car, "All classes" shown, the choice kept.
  GiveClasses(history, {"LMP2", "GT4", "LMP2", "GT4", "GT4", "GT4"});
  window->UpdateTimings(history, 1002.0);
  EXPECT_EQ(window->List().GetItemCount(), 6);
  EXPECT_EQ(window->ClassChoice().GetStringSelection(), "All classes");
  EXPECT_EQ(window->ClassFilter(), "GT3");
}

// ----------------------------------------------------------------------------
// the shared table: each class alone shows the ClassStandings rule's places,
// gaps and intervals, worded as the page words them
// ----------------------------------------------------------------------------

std::string Seconds(const nlohmann::json& value) {
  if (value.is_null()) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value.get<double>());
  return text;
}

TEST_F(StandingsClassesTest, EachClassAloneFollowsTheSharedTable) {
  std::ifstream in(CIRCUITCAST_RULES_DIR "/class-standings.json");
  const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(table.is_object()) << "tests/rules/class-standings.json is missing or not JSON";
  for (const nlohmann::json& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const bool race = c["race"].get<bool>();
    TimingHistory caseHistory;
    StartSession(caseHistory, static_cast<int>(c["cars"].size()), race ? 7 : 5);
    std::vector<std::string> classes;
    std::map<int, const nlohmann::json*> cars;
    for (const nlohmann::json& car : c["cars"]) {
      const std::string finish = car.value("finish", "");
      const std::uint8_t status = finish == "dnf"        ? VehicleFlags::kDidNotFinish
                                  : finish == "dq"       ? VehicleFlags::kDisqualified
                                  : finish == "finished" ? VehicleFlags::kFinished
                                                         : VehicleFlags::kFinishNone;
      VehicleUpdateRecord& r = AddCar(caseHistory, car["slot"].get<std::uint8_t>(), "Driver",
                                      car["place"].get<std::uint8_t>(), VehicleFlags::Make(1, status, false, false));
      r.laps = car["laps"].get<std::int16_t>();
      r.lapDistance = car["lapDistance"].get<float>();
      r.timeBehindLeader = car["gap"].get<float>();
      r.bestLapTime = car.value("bestLap", -1.0f);
      classes.push_back(car["class"].get<std::string>());
      cars[car["slot"].get<int>()] = &car;
    }
    IndexPlaces(caseHistory);
    GiveClasses(caseHistory, classes);
    window->SetClassChoice("", true);
    window->UpdateTimings(caseHistory, 1000.0);

    std::map<std::string, std::vector<const nlohmann::json*>> byClass;  // the table's rows of each class, in order
    for (const nlohmann::json& row : c["rows"]) {
      const nlohmann::json& car = *cars.at(row[0].get<int>());
      // A car without a place has no row in the standings, overall or in a class.
      if (car["place"].get<int>() >= 1) byClass[car["class"].get<std::string>()].push_back(&row);
    }
    for (const auto& [name, rows] : byClass) {
      if (name.empty()) continue;  // no class to choose: the overall standings are its table
      SCOPED_TRACE("class " + name);
      ChooseClass(wxString::FromUTF8(name));
      ASSERT_EQ(window->List().GetItemCount(), static_cast<int>(rows.size()));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const nlohmann::json& want = *rows[i];
        const nlohmann::json& car = *cars.at(want[0].get<int>());
        const long row = static_cast<long>(i);
        SCOPED_TRACE("slot " + std::to_string(want[0].get<int>()));
        EXPECT_EQ(window->List().SlotAt(row), want[0].get<int>());
        EXPECT_EQ(window->List().GetItemText(row, 0), std::to_string(want[1].get<int>()));
        const std::string finish = car.value("finish", "");
        std::string gap = Seconds(want[2]);
        std::string interval = Seconds(want[3]);
        if (finish == "dnf" || finish == "dq") {
          gap = finish == "dnf" ? "DNF" : "DQ";
        } else if (want[4].get<int>() >= 1) {
          gap = std::to_string(-want[4].get<int>()) + " Laps";
        }
        if (race) {
          EXPECT_EQ(window->List().GetItemText(row, 2), gap);
          EXPECT_EQ(window->List().GetItemText(row, 3), interval);
        } else {
          // Outside a race the Gap column is the third: best lap against the class leader's.
          const bool timed = car.value("bestLap", -1.0f) > 0.0f;
          const std::string expected =
              !timed ? TimeText::kNoLapTime
                     : (want[2].is_null() ? "" : TimeText::Format(want[2].get<float>(), false, false));
          EXPECT_EQ(window->List().GetItemText(row, 3), expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace circuitcast
