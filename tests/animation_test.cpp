#include "animation/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/form1.h"
#include "fake_toolkit.h"

namespace osmindel {
namespace {

using testing::FakeToolkit;
using testing::RunStopped;

constexpr int kStartUpYields = 35;

struct RunningState {
  std::int16_t n, m, mm;
};
constexpr RunningState kStopped{0, 0, 0};
constexpr RunningState kForwardsFromStartUp{1, 0, 0};
constexpr RunningState kForwardsByCommand{1, 0, 1};
constexpr RunningState kBackwards{1, 1, 0};

struct TurnRow {
  const char* name;
  RunningState before;
  std::int16_t command;  // 0: none waiting
  int change;            // of l, modulo 18
  RunningState after;
};

// Every cell of the turn table: the command found in n against the running state before.
const TurnRow kTurnTable[] = {
    {"NoneWhileStopped", kStopped, 0, 0, kStopped},
    {"NoneWhileForwardsFromStartUp", kForwardsFromStartUp, 0, +1, kForwardsFromStartUp},
    {"NoneWhileForwardsByCommand", kForwardsByCommand, 0, +1, kForwardsByCommand},
    {"NoneWhileBackwards", kBackwards, 0, -1, kBackwards},
    {"RunBackwardsWhileStopped", kStopped, -1, -2, kBackwards},
    {"RunBackwardsWhileForwardsFromStartUp", kForwardsFromStartUp, -1, -2, kBackwards},
    {"RunBackwardsWhileForwardsByCommand", kForwardsByCommand, -1, -2, kBackwards},
    {"RunBackwardsWhileBackwards", kBackwards, -1, -2, kBackwards},
    {"RunForwardsWhileStopped", kStopped, 3, +2, kForwardsByCommand},
    {"RunForwardsWhileForwardsFromStartUp", kForwardsFromStartUp, 3, +2, kForwardsByCommand},
    {"RunForwardsWhileForwardsByCommand", kForwardsByCommand, 3, +2, kForwardsByCommand},
    {"RunForwardsWhileBackwards", kBackwards, 3, +2, kForwardsByCommand},
    {"StepBackWhileStopped", kStopped, -2, -1, kStopped},
    {"StepBackWhileForwardsFromStartUp", kForwardsFromStartUp, -2, -1, kStopped},
    {"StepBackWhileForwardsByCommand", kForwardsByCommand, -2, 0, kStopped},
    {"StepBackWhileBackwards", kBackwards, -2, 0, kStopped},
    {"StepForwardWhileStopped", kStopped, 2, +1, kStopped},
    {"StepForwardWhileForwardsFromStartUp", kForwardsFromStartUp, 2, +1, kStopped},
    {"StepForwardWhileForwardsByCommand", kForwardsByCommand, 2, 0, kStopped},
    {"StepForwardWhileBackwards", kBackwards, 2, 0, kStopped},
};

void PrintTo(const TurnRow& row, std::ostream* out) { *out << row.name; }

class TurnTableTest : public ::testing::TestWithParam<TurnRow> {};

TEST_P(TurnTableTest, ChangesPositionAndRunningState) {
  const TurnRow& row = GetParam();
  // Every position, so that the wrap at both ends of the cycle is covered.
  for (std::int16_t l = 0; l < kPositions; ++l) {
    AnimationState s;
    s.l = l;
    s.n = row.command != 0 ? row.command : row.before.n;
    s.m = row.before.m;
    s.mm = row.before.mm;
    AdvancePosition(s);
    EXPECT_EQ(s.l, ((l + row.change) % kPositions + kPositions) % kPositions) << "from l = " << l;
    EXPECT_EQ(s.n, row.after.n) << "from l = " << l;
    EXPECT_EQ(s.m, row.after.m) << "from l = " << l;
    EXPECT_EQ(s.mm, row.after.mm) << "from l = " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(AllCells, TurnTableTest, ::testing::ValuesIn(kTurnTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartUpTest, ShowsFrameZeroThenYields35TimesThenTurnsForwards) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.StopAfterYield(kStartUpYields + 19);  // the yield of turn 20 stops the run
  EXPECT_THROW(form.Activate(), RunStopped);

  // Holder 1 before any yield; then one frame per turn: 2, 3, ..., 18, 1, 2, ...
  ASSERT_EQ(toolkit.shown.size(), 21u);
  EXPECT_EQ(toolkit.shown[0], 1);
  EXPECT_EQ(toolkit.shown_at_yield[0], 0);
  for (int turn = 1; turn <= 20; ++turn) {
    EXPECT_EQ(toolkit.shown[turn], turn % kPositions + 1) << "turn " << turn;
    EXPECT_EQ(toolkit.shown_at_yield[turn], kStartUpYields + turn - 1) << "one yield per turn";
  }
  for (int i = 0; i < kFrameTableSize; ++i) EXPECT_EQ(form.animation().pic()[i]->holder, i + 1);
}

TEST(StartUpTest, InputDuringTheYieldsIsOverwrittenExceptMouseMode) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.During(3, [&] { form.KeyPress('+'); });
  toolkit.During(10, [&] {
    form.Click();  // saves n, mm, m while still unset
    form.KeyPress(' ');
    form.MouseMove(0, 0, 1.0f, 2.0f);  // mouse mode: k 80,000, n stop-or-step-forward
  });
  form.animation().StartUp();  // the start-up alone: its values, before any turn reads them
  EXPECT_EQ(toolkit.yields, kStartUpYields);
  const AnimationState& s = form.animation().state();
  EXPECT_EQ(s.n, command::kRunning);
  EXPECT_EQ(s.k, kStartUpPace);
  EXPECT_EQ(s.hl, 0);
  EXPECT_EQ(s.nm, 1);
  EXPECT_EQ(s.n1, 3) << "the '+' given before the click is saved";
  EXPECT_EQ(s.yyy, 2.0f);
}

TEST(StartUpTest, MouseModeSwitchedOnInTheStartUpRestoresAStoppedCycle) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.During(1, [&] { form.Click(); });
  toolkit.During(kStartUpYields + 2, [&] { form.Click(); });
  toolkit.StopAfterYield(kStartUpYields + 6);
  EXPECT_THROW(form.Activate(), RunStopped);
  // Runs at 2, 3 (first two turns), then stops at 3, the copies having been taken while
  // unset: the loop sleeps from then on and shows nothing more.
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(toolkit.event_waits, 5);
}

TEST(StartUpTest, StartedStoppedShowsFrameZeroUntilAKeyRunsIt) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  form.animation().StartStopped();
  toolkit.During(3, [&] { form.KeyPress('+'); });  // overwritten, as in any start-up
  toolkit.During(kStartUpYields + 2, [&] { form.KeyPress('*'); });
  toolkit.During(kStartUpYields + 4, [&] { form.KeyPress('+'); });
  toolkit.StopAfterYield(kStartUpYields + 5);
  EXPECT_THROW(form.Activate(), RunStopped);
  // Holder 1 through the start-up and the first turn, then asleep until the '*' steps to
  // 2; the '+' runs on from there, its first turn two frames.
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 1, 2, 4, 5}));
  EXPECT_EQ(toolkit.event_waits, 2);
}

TEST(StartUpTest, EscapeDuringTheStartUpEndsBeforeAnyTurn) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.During(7, [&] { form.KeyPress(27); });
  EXPECT_THROW(form.Activate(), testing::ProcessEnded);
  EXPECT_TRUE(toolkit.cleared);
  EXPECT_EQ(toolkit.shown, std::vector<int>{1});
  EXPECT_EQ(toolkit.yields, 7);
}

struct DelayRow {
  const char* name;
  double k;
  std::int64_t steps;
};

const DelayRow kDelayRows[] = {
    {"Negative", -1, 0},
    {"JustBelowZero", -0.5, 0},
    {"NotANumber", std::nan(""), 0},
    {"Zero", 0, 1},
    {"Fraction", 2.5, 3},
    {"StartUpPace", 1'000'000, 1'000'001},
    {"MouseModePace", 80'000, 80'001},
    {"PointerPace", 2837.2136f, 2838},
    {"Infinite", std::numeric_limits<double>::infinity(), 4'000'000'000'000'000'000},
};

void PrintTo(const DelayRow& row, std::ostream* out) { *out << row.name; }

class DelayTest : public ::testing::TestWithParam<DelayRow> {};

TEST_P(DelayTest, WaitsStepsTimesTheStepThenYieldsOnce) {
  const DelayRow& row = GetParam();
  EXPECT_EQ(CountingSteps(row.k), row.steps);

  FakeToolkit toolkit;
  Animation animation(toolkit);
  animation.state().k = row.k;
  const std::int64_t start = toolkit.now;
  animation.Delay();
  EXPECT_EQ(toolkit.yields, 1);
  if (row.steps == 0) {
    EXPECT_TRUE(toolkit.waits.empty()) << "a negative k makes no pause at all";
  } else {
    ASSERT_EQ(toolkit.waits.size(), 1u);
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t expected =
        row.steps > max / kNanosPerCountingStep ? max - start : row.steps * kNanosPerCountingStep;
    EXPECT_EQ(toolkit.waits[0], expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, DelayTest, ::testing::ValuesIn(kDelayRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopTest, SpaceBetweenTwoTurnsShowsTheNextPositionOfTheOtherSet) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.During(kStartUpYields + 3, [&] { form.KeyPress(' '); });
  toolkit.StopAfterYield(kStartUpYields + 5);
  EXPECT_THROW(form.Activate(), RunStopped);
  const std::vector<int> expected{1, 2, 3, 4, 23, 24, 25};  // positions 1, 2, 3, then set 1 at 4, 5, 6
  EXPECT_EQ(toolkit.shown, expected);
}

}  // namespace
}  // namespace osmindel

namespace osmindel {
namespace {

using testing::FakeToolkit;
using testing::RunStopped;

// The calls made after the start-up: S show, W pause, Y yield, E sleep until an event.
std::string CallsAfterStartUp(const FakeToolkit& toolkit) {
  const std::size_t start_up = toolkit.calls.find('W');
  return start_up == std::string::npos ? std::string() : toolkit.calls.substr(start_up - 1);
}

TEST(PacingTest, EachTurnShowsPausesAQuarterSecondThenYieldsOnce) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.StopAfterYield(kStartUpYields + 3);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(CallsAfterStartUp(toolkit), "SWYSWYSWYSW");  // the last yield stops the run
  // 1,000,001 counting steps of 250 ns: the start-up pace is four frames a second.
  EXPECT_EQ(toolkit.waits, (std::vector<std::int64_t>(4, 250'000'250)));
}

struct SleepRow {
  const char* name;
  double k;                    // the pace when the loop stops
  std::int64_t event_after;    // how long after the last pause's end the event comes
  std::int64_t wait_on;        // how much longer the loop waits before it yields
};

void PrintTo(const SleepRow& row, std::ostream* out) { *out << row.name; }

const SleepRow kSleepRows[] = {
    // 250,000,250 ns a pause: the event is handled where the next skipped pause would end.
    {"WithinThePause", 1'000'000, 100'000'000, 150'000'250},
    {"TwoPausesLater", 1'000'000, 600'000'000, 150'000'750},
    {"RightAtAPauseEnd", 1'000'000, 500'000'500, 0},
    {"PointerAtTheCorner", 0, 3'100, 150},
    {"NoPause", -5, 1'000'000, -1},  // no pause: yields at once
};

class SleepTest : public ::testing::TestWithParam<SleepRow> {};

TEST_P(SleepTest, AStoppedLoopSleepsAndHandlesTheEventWhenItsTurnWouldHave) {
  const SleepRow& row = GetParam();
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.During(kStartUpYields + 1, [&] {
    form.KeyPress('*');  // one step forward, then stopped
  });
  toolkit.During(kStartUpYields + 2, [&] {
    form.animation().state().k = row.k;
    toolkit.event_arrives_after = row.event_after;
  });
  toolkit.During(kStartUpYields + 4, [&] { form.KeyPress('+'); });
  toolkit.StopAfterYield(kStartUpYields + 5);
  EXPECT_THROW(form.Activate(), RunStopped);
  const bool paused = row.wait_on >= 0;
  // Turn 1 runs, turn 2 steps and stops; two sleeps; the "+" runs two frames, then one
  // (whose yield stops the run).
  const std::string sleep = paused ? "EWY" : "EY", turn = paused ? "SWY" : "SY";
  EXPECT_EQ(CallsAfterStartUp(toolkit), "SWYSWY" + sleep + sleep + turn + (paused ? "SW" : "S"));
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 2, 3, 5, 6}));
  if (paused) {
    ASSERT_EQ(toolkit.waits.size(), 6u);
    EXPECT_EQ(toolkit.waits[2], row.wait_on) << "the first sleep";
  }
}

INSTANTIATE_TEST_SUITE_P(Paces, SleepTest, ::testing::ValuesIn(kSleepRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SleepTest, ASpaceWhileStoppedShowsTheOtherSetThenSleepsAgain) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.During(kStartUpYields + 1, [&] { form.KeyPress('*'); });
  toolkit.During(kStartUpYields + 3, [&] { form.KeyPress(' '); });
  toolkit.StopAfterYield(kStartUpYields + 6);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 2, 3, 21}));
  EXPECT_EQ(CallsAfterStartUp(toolkit), "SWYSWYEWYSWYEWYEWYEW");  // the last yield stops the run
}

TEST(SleepTest, ARunningLoopNeverSleeps) {
  for (const char key : {'+', '-', ',', ' '}) {
    FakeToolkit toolkit;
    Form1 form(toolkit);
    toolkit.During(kStartUpYields + 1, [&] { form.KeyPress(key); });
    toolkit.StopAfterYield(kStartUpYields + 20);
    EXPECT_THROW(form.Activate(), RunStopped);
    EXPECT_EQ(toolkit.event_waits, 0) << key;
  }
}

}  // namespace
}  // namespace osmindel
