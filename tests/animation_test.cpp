#include "animation/animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/pointer.h"
#include "fake_toolkit.h"
#include "input/input.h"

namespace osmindel {
namespace {

using testing::FakeToolkit;
using testing::RunStopped;

constexpr int kStartUpYields = 35;
constexpr std::int64_t kStart = 1'000'000;           // the fake clock when the loop begins
constexpr std::int64_t kStartUpPause = 250'000'250;  // 1,000,001 counting steps
// The time of turn `turn`'s yield at the start-up pace (turn 0: the loop's beginning).
constexpr std::int64_t StartUpTurn(int turn) { return kStart + turn * kStartUpPause; }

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

TEST(StartUpTest, ShowsFrameZeroThenYields35TimesThenTurnsForwardsFourTimesASecond) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.StopAt(StartUpTurn(19) + 1);  // in the pause of turn 20
  EXPECT_THROW(form.Activate(), RunStopped);

  // Holder 1 before any yield; then one frame per turn, each at the end of the pause
  // before: 2, 3, ..., 18, 1, 2, ...
  ASSERT_EQ(toolkit.shown.size(), 21u);
  EXPECT_EQ(toolkit.shown[0], 1);
  EXPECT_EQ(toolkit.shown_at_take[0], 0);
  for (int turn = 1; turn <= 20; ++turn) {
    EXPECT_EQ(toolkit.shown[turn], turn % kPositions + 1) << "turn " << turn;
    EXPECT_EQ(toolkit.shown_at[turn], StartUpTurn(turn - 1)) << "turn " << turn;
  }
  EXPECT_EQ(toolkit.shown_at_take[1], kStartUpYields);
  EXPECT_EQ(form.animation().turns(), 20);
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
  EXPECT_EQ(toolkit.takes, kStartUpYields);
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
  toolkit.At(StartUpTurn(1) + 1, [&] { form.Click(); });  // handled in turn 2's yield
  toolkit.StopAt(StartUpTurn(6));
  EXPECT_THROW(form.Activate(), RunStopped);
  // Runs at 2, 3 (first two turns), then stops at 3, the copies having been taken while
  // unset: the loop sleeps from then on, with no timer, and shows nothing more.
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(toolkit.sleeps.back(), Toolkit::kNever);
}

TEST(StartUpTest, StartedStoppedShowsFrameZeroUntilAKeyRunsIt) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  form.animation().StartStopped();
  toolkit.During(3, [&] { form.KeyPress('+'); });  // overwritten, as in any start-up
  toolkit.At(StartUpTurn(3) + 1, [&] { form.KeyPress('*'); });
  toolkit.At(StartUpTurn(6) + 1, [&] { form.KeyPress('+'); });
  toolkit.StopAt(StartUpTurn(9) + 1);
  EXPECT_THROW(form.Activate(), RunStopped);
  // Holder 1 through the start-up and the first turn, then asleep with no timer until the
  // '*' steps to 2; the '+' runs on from there, its first turn two frames.
  ASSERT_GE(toolkit.shown.size(), 4u);
  EXPECT_EQ(std::vector<int>(toolkit.shown.begin(), toolkit.shown.begin() + 4), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_GT(toolkit.shown_at[1], StartUpTurn(3)) << "moved before the '*'";
  ASSERT_GE(toolkit.sleeps.size(), 2u);
  EXPECT_EQ(toolkit.sleeps[1], Toolkit::kNever) << "after the first turn's pause, asleep with a timer";
}

TEST(StartUpTest, EscapeDuringTheStartUpEndsBeforeAnyTurn) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.During(7, [&] { form.KeyPress(27); });
  EXPECT_THROW(form.Activate(), testing::ProcessEnded);
  EXPECT_TRUE(toolkit.cleared);
  EXPECT_EQ(toolkit.shown, std::vector<int>{1});
  EXPECT_EQ(toolkit.takes, 7);
}

TEST(WindowReportTest, OnlyTheFirstActivationStartsAndACloseRequestEndsAsEscapeDoes) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(StartUpTurn(1) + 5, [&] { form.Activate(); });  // back from another window
  toolkit.At(StartUpTurn(2) + 5, [&] { form.CloseRequested(); });
  EXPECT_THROW(form.Activate(), testing::ProcessEnded);
  EXPECT_TRUE(toolkit.cleared);
  EXPECT_EQ(toolkit.now, StartUpTurn(2) + 5) << "at once, not at the turn's yield";
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 2, 3, 4}));
}

TEST(WindowReportTest, AnEventWaitsForTheYieldOfItsTurn) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  const AnimationState& s = form.animation().state();
  int n_seen = -9;
  toolkit.At(StartUpTurn(1) + 5, [&] {
    form.KeyPress('/');
    n_seen = s.n;
  });
  toolkit.StopAt(StartUpTurn(2) + 5);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(n_seen, command::kRunning) << "held while the pause runs";
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 2, 3, 2})) << "turn 3 steps back";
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

TEST_P(DelayTest, SleepsStepsTimesTheStep) {
  const DelayRow& row = GetParam();
  EXPECT_EQ(CountingSteps(row.k), row.steps);

  FakeToolkit toolkit;
  toolkit.refresh = 0;  // a screen that takes every picture: no turn waits for it
  Form1 form(toolkit);
  form.animation().StartUp();
  form.animation().state().k = row.k;
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  if (row.steps > max / kNanosPerCountingStep) {
    EXPECT_THROW(form.animation().Delay(), RunStopped) << "a sleep that nothing ends";
    EXPECT_EQ(toolkit.sleeps, std::vector<std::int64_t>{Toolkit::kNever});
    return;
  }
  form.animation().Delay();
  if (row.steps == 0) {
    EXPECT_TRUE(toolkit.sleeps.empty()) << "a negative k makes no pause at all";
  } else {
    EXPECT_EQ(toolkit.sleeps, std::vector<std::int64_t>{row.steps * kNanosPerCountingStep});
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, DelayTest, ::testing::ValuesIn(kDelayRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopTest, SpaceBetweenTwoTurnsShowsTheNextPositionOfTheOtherSet) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(StartUpTurn(2) + 1, [&] { form.KeyPress(' '); });
  toolkit.StopAt(StartUpTurn(5) + 1);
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

// The calls made after the start-up: S show, W timer ran out, T read, E woken.
std::string CallsAfterStartUp(const FakeToolkit& toolkit) {
  const std::size_t start_up = toolkit.calls.find('S', 1);
  return start_up == std::string::npos ? std::string() : toolkit.calls.substr(start_up);
}

TEST(PacingTest, EachTurnShowsSleepsAQuarterSecondThenReadsOnce) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.StopAt(StartUpTurn(3));
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(CallsAfterStartUp(toolkit), "SWTSWTSWTS");  // the fourth sleep stops the run
  EXPECT_EQ(toolkit.sleeps, (std::vector<std::int64_t>(3, kStartUpPause)));
}

// The pointer over an inner pixel of the picture, as the layers report it.
void PointAt(Form1& form, int xi, int yi) { form.MouseMove(0, 0, UserX(xi), UserY(yi)); }

struct PaceRow {
  const char* name;
  int xi, yi;             // the pointer's inner pixel; -1: mouse mode
  std::int64_t pause;     // nanoseconds a turn
  std::int64_t turns;     // in one second
  std::int64_t presents;  // at most, in that second
};

void PrintTo(const PaceRow& row, std::ostream* out) { *out << row.name; }

// At 60 Hz. Each turn has its exact time, however fast; the screen gets at most a picture
// a refresh, except in mouse mode, which shows each of its turns.
const PaceRow kPaceRows[] = {
    {"TopLeft", 0, 0, 250, 4'000'000, 60},     {"TopRow", 200, 0, 250, 4'000'000, 60},
    {"Middle", 124, 140, 709'500, 1409, 60},   {"BottomRight", 248, 279, 2'827'250, 353, 60},
    {"MouseMode", -1, -1, 20'000'250, 49, 49},
};

class PointerPaceTest : public ::testing::TestWithParam<PaceRow> {};

TEST_P(PointerPaceTest, TurnsASecondAtThePointersPace) {
  const PaceRow& row = GetParam();
  FakeToolkit toolkit;
  Form1 form(toolkit);
  // Handled in turn 1's yield; from then on the turns are `pause` apart.
  toolkit.At(kStart + 1, [&] {
    if (row.xi < 0) {
      form.Click();
      PointAt(form, 10, 10);  // steps once, at 80,000...
      form.KeyPress('+');     // ...and runs from there
    } else {
      PointAt(form, row.xi, row.yi);
    }
  });
  std::int64_t turns_then = 0;
  std::size_t shown_then = 0;
  toolkit.At(StartUpTurn(1) + 1, [&] {  // turn 2 has begun
    turns_then = form.animation().turns();
    shown_then = toolkit.shown.size();
  });
  toolkit.StopAt(StartUpTurn(1) + 1'000'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(CountingSteps(form.animation().state().k) * kNanosPerCountingStep, row.pause);
  EXPECT_EQ(turns_then, 2);
  EXPECT_EQ(form.animation().turns() - turns_then, row.turns);
  EXPECT_LE(static_cast<std::int64_t>(toolkit.shown.size() - shown_then), row.presents + 1);
  EXPECT_GE(static_cast<std::int64_t>(toolkit.shown.size() - shown_then), row.presents - 1);
  // The loop wakes about once a refresh, or once a turn when its turns are slower.
  EXPECT_LE(static_cast<std::int64_t>(toolkit.sleeps.size()), 66);
}

INSTANTIATE_TEST_SUITE_P(Positions, PointerPaceTest, ::testing::ValuesIn(kPaceRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BatchTest, AKeyIsHandledAtTheTurnItArrivedBeforeEvenAtTheFastestPace) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { PointAt(form, 0, 0); });  // 250 ns a turn from turn 2
  // 1,000 ns into a refresh's batch; turn 80,005's yield is the first at or after it.
  constexpr std::int64_t kArrival = StartUpTurn(1) + 20'000'000 + 1'000;
  toolkit.At(kArrival, [&] { form.KeyPress('/'); });
  toolkit.StopAt(kArrival + 100'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  // Turns 1 .. 80,005 ran forwards, the key came in the last one's yield, and the next
  // stepped back and stopped: l = 80,005 - 1 modulo 18.
  EXPECT_EQ(form.animation().turns(), 80'006);
  EXPECT_EQ(form.animation().state().l, (80'005 - 1) % kPositions);
  EXPECT_EQ(toolkit.shown.back(), (80'005 - 1) % kPositions + 1) << "the stopped frame is on the screen";
}

TEST(BatchTest, AKeyReadBeforeTheLastTurnsOfAWakeIsHandledAtItsOwnTurn) {
  // A timer that rings 30 us early: the read after its wake for a refresh takes a key
  // that arrived before the last 120 turns due by then; the first of them takes its command.
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] {
    PointAt(form, 0, 0);
    toolkit.timer_late = -30'000;
  });
  std::int64_t arrival = 0;
  std::string calls_then;
  toolkit.During(kStartUpYields + 6, [&] {
    arrival = toolkit.now;
    calls_then = toolkit.calls;
    form.KeyPress('/');
  });
  toolkit.StopAt(StartUpTurn(1) + 100'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  ASSERT_EQ(calls_then.substr(calls_then.size() - 3), "SWT") << "read just after the timer for a refresh";
  // Turn j's yield is at turn 1's plus (j - 1) pauses of 250 ns; the key's turn is the
  // first at or after it, and the next steps back and stops.
  const std::int64_t key_turn = 1 + (arrival - StartUpTurn(1) + 249) / 250;
  EXPECT_EQ(form.animation().turns(), key_turn + 1);
  EXPECT_EQ(form.animation().state().l, (key_turn - 1) % kPositions);
}

TEST(BatchTest, APictureTheScreenCannotTakeYetWaitsForItsRefresh) {
  FakeToolkit toolkit;
  toolkit.refresh = 25'000'000;  // a 40 Hz screen
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { PointAt(form, 248, 279); });
  toolkit.StopAt(StartUpTurn(1) + 200'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  // Turn 1's picture at the loop's start, then one a refresh from turn 2 (at turn 1's yield) on.
  ASSERT_GE(toolkit.shown_at.size(), 4u);
  for (std::size_t i = 3; i < toolkit.shown_at.size(); ++i)
    EXPECT_EQ(toolkit.shown_at[i] - toolkit.shown_at[i - 1], 25'000'000) << "show " << i;
}

TEST(BatchTest, AStoppedFrameIsPresentedAtTheNextRefreshThenTheLoopSleeps) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { PointAt(form, 0, 0); });
  constexpr std::int64_t kArrival = StartUpTurn(1) + 1'000'000;  // within the first refresh
  toolkit.At(kArrival, [&] { form.KeyPress('*'); });
  toolkit.StopAt(StartUpTurn(1) + 500'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(toolkit.shown_at.back(), StartUpTurn(1) + 16'666'667);
  EXPECT_EQ(toolkit.sleeps.back(), Toolkit::kNever);
  EXPECT_EQ(toolkit.shown.back(), form.animation().state().l + 1);
}

TEST(BatchTest, WakesEveryTenMillisecondsKeepThePace) {
  // As a modal move loop's timer wakes the loop while the caption is held: every turn
  // that fell due at a tick is made at it, not one a tick.
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { PointAt(form, 248, 279); });  // 2,827,250 ns a turn
  for (std::int64_t tick = StartUpTurn(1) + 10'000'000; tick < StartUpTurn(1) + 2'000'000'000; tick += 10'000'000)
    toolkit.At(tick, [] {});
  toolkit.StopAt(StartUpTurn(1) + 1'000'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(form.animation().turns(), 2 + 353);
}

TEST(BatchTest, TurnsFarBehindTheClockAreGivenUp) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { PointAt(form, 248, 279); });
  // One wake ten seconds late: the process was stopped, say.
  toolkit.At(StartUpTurn(1) + 1'000, [&] { toolkit.timer_late = 10'000'000'000; });
  toolkit.At(StartUpTurn(1) + 10'100'000'000, [&] { toolkit.timer_late = 0; });
  toolkit.StopAt(StartUpTurn(1) + 10'500'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_LT(form.animation().turns(), 400) << "not the 3,537 of the ten seconds";
}

TEST(BatchTest, ATurnWithNoPauseReadsEachTimeAndPresentsOnceARefresh) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { form.MouseMove(1, 0, -1.0f, 1.0f); });  // a negative k
  toolkit.During(kStartUpYields + 6, [&] { toolkit.StopAfterTake(kStartUpYields + 12); });
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(form.animation().turns(), 12) << "turn 1 reads twice (woken, then its timer); 2 to 11 once each";
  EXPECT_EQ(toolkit.shown.size(), 3u) << "the clock stands still: turn 2's at once, then none";
}

struct LatenessRow {
  const char* name;
  std::int64_t late;     // each wake, after the time asked for
  std::int64_t learned;  // after 64 wakes
};

void PrintTo(const LatenessRow& row, std::ostream* out) { *out << row.name; }

const LatenessRow kLatenessRows[] = {
    {"Punctual", 0, 0},         {"Late", 80'000, 79981}, {"JustBelowTheBound", 499'999, 499899},
    {"AtTheBound", 500'000, 0}, {"Early", -20'000, 0},
};

class LatenessTest : public ::testing::TestWithParam<LatenessRow> {};

TEST_P(LatenessTest, TheTimerIsAskedForThatMuchSooner) {
  const LatenessRow& row = GetParam();
  TimerLateness lateness(500'000);
  std::int64_t wake = 1'000'000'000;
  for (int i = 0; i < 64; ++i, wake += 1'000'000) {
    const std::int64_t asked = lateness.Asked(wake);
    lateness.Woke(asked, asked + row.late);
  }
  EXPECT_EQ(lateness.nanos(), row.learned);
  EXPECT_EQ(lateness.Asked(wake), wake - lateness.nanos());
}

INSTANTIATE_TEST_SUITE_P(Wakes, LatenessTest, ::testing::ValuesIn(kLatenessRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LatenessTest, ALateTimerLeavesThePaceExactAndThePicturesOnTime) {
  FakeToolkit toolkit;
  toolkit.timer_late = 60'000;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] {
    form.Click();
    PointAt(form, 10, 10);  // mouse mode: 20,000,250 ns a turn
    form.KeyPress('+');
  });
  constexpr std::int64_t kPause = 20'000'250;
  toolkit.StopAt(StartUpTurn(1) + 49 * kPause + 10'000'000);
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(form.animation().turns(), 51) << "turn 50's yield 49 pauses after turn 1's";
  EXPECT_NEAR(form.animation().lateness().nanos(), 60'000, 100);
  // Each picture at its turn's time, give or take what is still to learn: 51's at 50's yield.
  EXPECT_NEAR(toolkit.shown_at.back(), StartUpTurn(1) + 49 * kPause, 100);
}

TEST(SleepTest, ARunningLoopNeverSleepsWithoutATimer) {
  for (const char key : {'+', '-', ',', ' '}) {
    FakeToolkit toolkit;
    Form1 form(toolkit);
    toolkit.At(kStart + 1, [&] { form.KeyPress(key); });
    toolkit.StopAt(StartUpTurn(20));
    EXPECT_THROW(form.Activate(), RunStopped);
    for (const std::int64_t sleep : toolkit.sleeps) EXPECT_NE(sleep, Toolkit::kNever) << key;
  }
}

struct SleepRow {
  const char* name;
  double k;                  // the pace when the loop stops
  std::int64_t event_after;  // how long after the last pause's end the event comes
  std::int64_t wait_on;      // how much longer the loop waits before it yields
};

void PrintTo(const SleepRow& row, std::ostream* out) { *out << row.name; }

const SleepRow kSleepRows[] = {
    // 250,000,250 ns a pause: the event is handled where the next skipped pause would end.
    {"WithinThePause", 1'000'000, 100'000'000, 150'000'250},
    {"TwoPausesLater", 1'000'000, 600'000'000, 150'000'750},
    {"RightAtAPauseEnd", 1'000'000, 500'000'500, 0},
    {"PointerAtTheCorner", 0, 3'100, 150},
};

class SleepTest : public ::testing::TestWithParam<SleepRow> {};

TEST_P(SleepTest, AStoppedLoopSleepsAndHandlesTheEventWhenItsTurnWouldHave) {
  const SleepRow& row = GetParam();
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { form.KeyPress('*'); });  // turn 2 steps forward and stops
  toolkit.At(StartUpTurn(1) + 1, [&] { form.animation().state().k = row.k; });
  constexpr std::int64_t kStopped = StartUpTurn(2);
  toolkit.At(kStopped + row.event_after, [&] { form.KeyPress('+'); });
  toolkit.StopAt(kStopped + row.event_after + row.wait_on + 1);
  EXPECT_THROW(form.Activate(), RunStopped);
  // Turn 1 runs, turn 2 steps and stops; the loop sleeps with no timer; the "+" runs two
  // frames at the yield where its turn would have come.
  ASSERT_GE(toolkit.shown.size(), 4u);
  EXPECT_EQ(std::vector<int>(toolkit.shown.begin(), toolkit.shown.begin() + 4), (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(toolkit.shown_at[3], kStopped + row.event_after + row.wait_on);
  EXPECT_EQ(std::count(toolkit.sleeps.begin(), toolkit.sleeps.end(), Toolkit::kNever), 1);
}

INSTANTIATE_TEST_SUITE_P(Paces, SleepTest, ::testing::ValuesIn(kSleepRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SleepTest, ASpaceWhileStoppedShowsTheOtherSetThenSleepsAgain) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  toolkit.At(kStart + 1, [&] { form.KeyPress('*'); });
  toolkit.At(StartUpTurn(3) + 7, [&] { form.KeyPress(' '); });
  toolkit.StopAt(StartUpTurn(8));
  EXPECT_THROW(form.Activate(), RunStopped);
  EXPECT_EQ(toolkit.shown, (std::vector<int>{1, 2, 3, 21}));
  EXPECT_EQ(toolkit.shown_at.back(), StartUpTurn(4));
  EXPECT_EQ(CallsAfterStartUp(toolkit), "SETWTSWTETWTSWTET");  // E: woken by an arrival
}

}  // namespace
}  // namespace osmindel
