#pragma once
// The standings as texts, without any toolkit: the header block (track,
// session, session clock, leader, laps, best lap) and one row per car in place
// order with its name, gap, interval, lap and sector times with their best
// states, pit stops and stint laps, built from the newest sample of a timing
// history (one consistent order and set of gaps) and, when given, the race
// analytics that follow it. With the server's race context each row also has
// its class and its place, gap and interval within the class (ClassStandings,
// the page's rule), so one class can be shown alone. The standings window only
// draws what this holds.
// Built on the user-interface thread while the caller holds the history's busy
// flag; a built model is a plain value. Texts are UTF-8, names and session
// names read by WireText's rule.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "RaceAnalytics.h"

namespace circuitcast {

class TimingHistory;

class StandingsModel {
 public:
  /// Race mode for session number 7, practice mode for every other.
  enum class Mode { kPractice, kRace };

  /// What a row's gap says.
  enum class GapState {
    kNone,          // nothing to measure against: the first row, or the one after an empty place
    kTime,          // a time: race, behind the leader; practice, best lap against the leader's
    kLapsDown,      // race: a lap or more behind the leader
    kDidNotFinish,  // race
    kDisqualified,  // race
    kNoBestLap,     // practice: no best lap yet
  };

  /// Columns of a row: the nine timing columns, then pit stops, stint laps and class.
  static constexpr std::size_t kColumnCount = 12;
  /// The class column: empty without the race context.
  static constexpr std::size_t kClassColumn = 11;
  using CellTexts = std::array<std::string, kColumnCount>;

  /// A lap or sector time: its text, whether a time is known at all, and its
  /// colour (session best purple, personal best green).
  struct TimeCell {
    std::string text;
    bool known = false;
    BestState state = BestState::kNone;
  };

  struct Row {
    int place = 0;           // 1-based, the place-table entry this row stands for
    std::uint8_t slot = 0;   // the car; a selected row follows it
    bool inPits = false;     // the whole row is drawn grey
    std::string name;        // empty when the car has no identity record
    GapState gapState = GapState::kNone;
    std::string gap;         // race: Gap column; practice: Gap column
    std::string interval;    // race only: to the car in the row above
    TimeCell best;           // race: Best column ("" when none); practice: Time column
    TimeCell last;
    TimeCell sector1;
    TimeCell sector2;
    TimeCell sector3;        // known only while the car is in sector 1
    std::string pitStops;    // "" without analytics
    std::string stintLaps;   // laps in the current stint; "" without analytics
    std::string carClass;    // "" without the race context or when the server names none
    // Within the class (race context only): place, and what the gap and
    // interval cells say when the class is shown alone.
    int classPlace = 0;
    GapState classGapState = GapState::kNone;
    std::string classGap;
    std::string classInterval;

    /// The cells in the column order of `mode`.
    CellTexts Cells(Mode mode) const;
    /// Colour state of the cell in column `column` of `mode` (kNone for untimed columns).
    BestState CellState(Mode mode, std::size_t column) const;
  };

  /// The standings of `history` at display time `clock` (seconds of session
  /// time), with best states, pit stops and stints from `analytics` when given
  /// (it should have observed the same history).
  static StandingsModel Build(const TimingHistory& history, double clock, const RaceAnalytics* analytics = nullptr);

  /// Only the rows of class `carClass`, each with its place, gap and interval
  /// within the class; a copy of the whole when `carClass` is "" or no row
  /// is of that class (a remembered class the server does not have now).
  StandingsModel OfClass(const std::string& carClass) const;
  /// Whether some row is of class `carClass` (never for "").
  bool HasClass(const std::string& carClass) const;

  /// Column headings for `mode` (columns 2 to 4 are what changes with it).
  static const std::array<const char*, kColumnCount>& Headings(Mode mode);

  Mode mode = Mode::kPractice;
  std::string track;
  std::string session;
  std::string clock;    // time left (or run), TimeText::kNoClock when not known
  std::string leader;   // "--" without a leader
  std::string laps;     // race: "12 / 30", "12" or "??"; practice "--"
  std::string bestLap;  // race: "1:23.456   Name"; otherwise "--"
  std::vector<Row> rows;
  /// The server sent the race context (classes can be shown).
  bool classesKnown = false;
  /// The named classes of the rows, sorted, each once.
  std::vector<std::string> classes;
};

}  // namespace circuitcast
