// Class bests from the analytics' personal bests: purple per class, a tie
// kept by the time set first, and the colour a class-filtered table shows.
#include <gtest/gtest.h>

#include <map>

#include "AnalyticsFeed.h"
#include "ClassBests.h"

namespace circuitcast {
namespace {

using test::DrivenCar;
using test::Feed;
using test::PlannedLap;

TEST(ClassBestsTest, EachClassHasItsOwnPurple) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  const PlannedLap out{40, 40, 40};
  // The prototype is quickest overall; the two GT cars tie on their second
  // laps, the first to set it keeping the best.
  DrivenCar proto("Anna Almeida", {out, {28, 29, 30}, {28.5f, 29, 30}});
  DrivenCar first("Bruno Berger", {out, {31, 32, 33}, {31, 31.5f, 33}});
  DrivenCar second("Carla Castro", {out, {31, 32, 34}, {31, 31.5f, 33}}, 1.0f);
  // Carla is listed first, so the tie is not settled by the order of the list.
  feed.Run(0.5f, 330.0f, {&proto, &second, &first});

  const std::map<std::string, std::string> classes = {
      {"Anna Almeida", "LMP2"}, {"Bruno Berger", "GT3"}, {"Carla Castro", "GT3"}};
  ClassBests bests;
  bests.Update(analytics, [&](int car) { return classes.at(analytics.Cars()[static_cast<std::size_t>(car)].name); });
  EXPECT_EQ(bests.Classes(), (std::vector<std::string>{"GT3", "LMP2"}));

  const int anna = analytics.FindCarByName("Anna Almeida");
  const int bruno = analytics.FindCarByName("Bruno Berger");
  const int carla = analytics.FindCarByName("Carla Castro");
  const BestTime& gt = bests.Best("GT3", LapCell::kLap);
  ASSERT_TRUE(gt.Known());
  EXPECT_EQ(gt.car, bruno);
  EXPECT_EQ(gt.lap, 3);
  EXPECT_NEAR(gt.time, 95.5f, 1e-3);
  EXPECT_EQ(bests.Best("LMP2", LapCell::kLap).car, anna);
  EXPECT_FALSE(bests.Best("GT4", LapCell::kLap).Known());
  // Sector 1: the GT cars' 31 s, first set by Bruno on lap 2.
  EXPECT_EQ(bests.Best("GT3", LapCell::kSector1).car, bruno);
  EXPECT_EQ(bests.Best("GT3", LapCell::kSector1).lap, 2);

  // Overall the GT class best is only a personal best; in its class it is purple.
  EXPECT_EQ(analytics.CellState(bruno, 3, LapCell::kLap), BestState::kPersonalBest);
  EXPECT_EQ(bests.CellState(analytics, bruno, 3, LapCell::kLap), BestState::kSessionBest);
  EXPECT_EQ(bests.CellState(analytics, carla, 3, LapCell::kLap), BestState::kPersonalBest);
  EXPECT_EQ(bests.CellState(analytics, carla, 2, LapCell::kLap), BestState::kNone);
  EXPECT_EQ(bests.CellState(analytics, anna, 2, LapCell::kLap), BestState::kSessionBest);
  EXPECT_EQ(bests.ClassOfCar(carla), "GT3");
  EXPECT_EQ(bests.ClassOfCar(99), "");
}

}  // namespace
}  // namespace circuitcast
