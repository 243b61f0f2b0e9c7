#include "input/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/form1.h"
#include "app/pointer.h"
#include "fake_toolkit.h"

namespace osmindel {
namespace {

using testing::FakeToolkit;
using testing::ProcessEnded;

struct KeyRow {
  const char* name;
  int code;
  std::int16_t n_after;   // n starts at 1
  std::int16_t hl_after;  // hl starts at 0
};

// GoogleTest finds this overload through the row's namespace and prints the name in failure
// messages; without it a row would appear as raw bytes. It has to stay in the struct's namespace.
void PrintTo(const KeyRow& row, std::ostream* out) { *out << row.name; }

const KeyRow kKeyTable[] = {
    {"Minus", '-', -1, 0},    {"Plus", '+', 3, 0},      {"Comma", ',', 3, 0},  {"Slash", '/', -2, 0},
    {"Asterisk", '*', 2, 0},  {"Period", '.', 2, 0},    {"Space", ' ', 1, 1},  {"LetterA", 'a', 1, 0},
    {"LetterP", 'P', 1, 0},   {"Digit", '7', 1, 0},     {"Enter", 13, 1, 0},   {"Backspace", 8, 1, 0},
    {"Equals", '=', 1, 0},    {"Nul", 0, 1, 0},         {"Delete", 127, 1, 0}, {"NonAscii", 0x2D2D, 1, 0},
    {"Negative", -211, 1, 0}, {"Highest", 32767, 1, 0},
};

class KeyTableTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyTableTest, SetsOnlyItsOwnField) {
  const KeyRow& row = GetParam();
  FakeToolkit toolkit;
  AnimationState s;
  // Start values that make a stray write visible: 1 differs from each command the table expects,
  // and 1234.5 is exact in binary, so it can be compared with EXPECT_EQ.
  s.n = 1;
  s.k = 1234.5;
  s.l = 7;
  input::KeyPress(s, toolkit, static_cast<std::int16_t>(row.code));
  EXPECT_EQ(s.n, row.n_after);
  EXPECT_EQ(s.hl, row.hl_after);
  EXPECT_EQ(s.k, 1234.5);
  EXPECT_EQ(s.l, 7);
  EXPECT_EQ(s.m + s.mm + s.nm + s.n1 + s.m1 + s.mm1, 0);
  EXPECT_FALSE(toolkit.cleared);
}

// The returned names become part of the test names, so within a table they have to be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllKeys, KeyTableTest, ::testing::ValuesIn(kKeyTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyPressTest, EscapeClearsTheWindowAndEndsTheProcess) {
  FakeToolkit toolkit;
  AnimationState s;
  EXPECT_THROW(input::KeyPress(s, toolkit, 27), ProcessEnded);
  // The end of the process arrives as an exception, which leaves KeyPress at once, so a true value
  // here shows that the window was cleared first.
  EXPECT_TRUE(toolkit.cleared);
}

TEST(KeyPressTest, SpaceTogglesTheFrameSetBackAndForth) {
  FakeToolkit toolkit;
  AnimationState s;
  std::vector<int> sets;
  // Four presses, because a single one could not tell a toggle from a plain assignment of 1.
  for (int i = 0; i < 4; ++i) {
    input::KeyPress(s, toolkit, ' ');
    sets.push_back(s.hl);
  }
  EXPECT_EQ(sets, (std::vector<int>{1, 0, 1, 0}));
}

struct PaceRow {
  const char* name;
  int xi, yi;  // inner pixel
  float x, y;
  // x * 70 * y, rounded. MiddleOfTheFrame: 7.4114934 * 70 * 5.46875 = 2837.21. A zero in either
  // coordinate gives 0.
  double k;
};

void PrintTo(const PaceRow& row, std::ostream* out) { *out << row.name; }

const PaceRow kPaceTable[] = {
    {"TopLeft", 0, 0, 0.0f, 0.0f, 0},
    {"TopRow", 200, 0, 11.954021f, 0.0f, 0},
    {"LeftColumn", 0, 200, 0.0f, 7.8125f, 0},
    {"NextDiagonal", 1, 1, 0.0597701f, 0.0390625f, 0.163434},
    {"Pixel62_70", 62, 70, 3.705747f, 2.734375f, 709.30},
    {"MiddleOfTheFrame", 124, 140, 7.4114934f, 5.46875f, 2837.21},
    {"RightEdgeHalfHeight", 248, 140, 14.822987f, 5.46875f, 5674.42},
    {"BottomRightVisible", 248, 279, 14.822987f, 10.8984375f, 11308.32},
};

class PaceTest : public ::testing::TestWithParam<PaceRow> {};

TEST_P(PaceTest, PointerOverThePixelSetsThePace) {
  const PaceRow& row = GetParam();
  EXPECT_NEAR(UserX(row.xi), row.x, 1e-6);
  // Exact, unlike X: one row is 0.0390625, a power of two divided by a whole power of two, so its
  // multiples have no rounding error in a float.
  EXPECT_EQ(UserY(row.yi), row.y);
  AnimationState s;
  s.n = 1;
  input::MouseMove(s, UserX(row.xi), UserY(row.yi));
  // Half a unit of the second decimal, the precision of the larger values in the table.
  EXPECT_NEAR(s.k, row.k, 0.005);
  EXPECT_EQ(s.k, static_cast<double>(static_cast<float>(s.k))) << "k is a 32-bit real";
  EXPECT_EQ(s.n, 1) << "normal mode changes nothing but k";
  EXPECT_EQ(s.yyy, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Pixels, PaceTest, ::testing::ValuesIn(kPaceTable),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing is clamped to the picture. One negative coordinate gives a negative pace and two give a
// positive one: -1 * 70 * 2 = -140, 3 * 70 * -1 = -210, -2 * 70 * -0.5 = 70.
TEST(MouseMoveTest, DraggedOutsideThePictureGivesSignedPaces) {
  AnimationState s;
  input::MouseMove(s, -1.0f, 2.0f);
  EXPECT_EQ(s.k, -140.0);
  input::MouseMove(s, 3.0f, -1.0f);
  EXPECT_EQ(s.k, -210.0);
  input::MouseMove(s, -2.0f, -0.5f);
  EXPECT_EQ(s.k, 70.0);
  // The product is formed in double precision before it is rounded.
  EXPECT_EQ(input::PaceAt(0.1f, 0.1f),
            static_cast<float>(static_cast<double>(0.1f) * 70.0 * static_cast<double>(0.1f)));
}

struct MouseModeMoveRow {
  const char* name;
  float yyy_before, y;
  std::int16_t n_after;
};

void PrintTo(const MouseModeMoveRow& row, std::ostream* out) { *out << row.name; }

// The differences are one pixel row, 0.0390625. Only a Y below the remembered one gives -2; an
// equal Y counts as down and gives 2, which is why a first move at 0 does too.
const MouseModeMoveRow kMouseModeMoves[] = {
    {"Down", 2.0f, 2.0390625f, 2},
    {"Level", 2.0f, 2.0f, 2},
    {"Up", 2.0f, 1.9609375f, -2},
    {"FirstMoveEverComparesWithZero", 0.0f, 0.0f, 2},
    {"AboveThePicture", 0.0f, -0.0390625f, -2},
};

class MouseModeMoveTest : public ::testing::TestWithParam<MouseModeMoveRow> {};

TEST_P(MouseModeMoveTest, CommandsOneStepAndRemembersY) {
  const MouseModeMoveRow& row = GetParam();
  AnimationState s;
  s.nm = 1;
  s.n = 3;  // a key's command waiting: the move replaces it
  s.k = 1000;
  s.yyy = row.yyy_before;
  input::MouseMove(s, 5.0f, row.y);
  EXPECT_EQ(s.n, row.n_after);
  // Fixed, whatever the position: outside mouse mode, x = 5 and y = 2 would give 5 * 70 * 2 = 700.
  EXPECT_EQ(s.k, 80'000);
  EXPECT_EQ(s.yyy, row.y);
}

INSTANTIATE_TEST_SUITE_P(Moves, MouseModeMoveTest, ::testing::ValuesIn(kMouseModeMoves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClickTest, ClickMovesClickRestoresTheRunStateButNotPositionPaceOrY) {
  AnimationState s;
  s.n = 1;
  s.m = 1;  // running backwards
  s.l = 4;
  s.k = 500;
  input::Click(s);
  EXPECT_EQ(s.nm, 1);
  EXPECT_EQ(s.n, 1) << "switching on does not stop the run by itself";
  // Y goes from 0 to 3 and then to 2, so the first move gives 2 and the second -2. AdvancePosition
  // has to run after each move, or the second would replace the first before it took effect. The
  // position stays at 4, then drops to 3.
  input::MouseMove(s, 1.0f, 3.0f);
  AdvancePosition(s);
  input::MouseMove(s, 1.0f, 2.0f);
  AdvancePosition(s);
  input::Click(s);
  EXPECT_EQ(s.nm, 0);
  EXPECT_EQ(s.n, 1);
  EXPECT_EQ(s.m, 1);
  EXPECT_EQ(s.mm, 0);
  EXPECT_EQ(s.l, 4 - 0 - 1) << "first move stops the backwards run, the second steps back";
  EXPECT_EQ(s.k, 80'000);
  EXPECT_EQ(s.yyy, 2.0f);

  // The next spell's first move compares with the last Y of this one.
  input::Click(s);
  // 1 is below the 2 left by the previous spell, so this counts as a move up. Had the remembered Y
  // been reset to 0, it would count as a move down.
  input::MouseMove(s, 1.0f, 1.0f);
  EXPECT_EQ(s.n, command::kStopOrStepBack);
}

TEST(ClickTest, TwoClicksWithNoMoveChangeNothing) {
  AnimationState s;
  s.n = 1;
  s.mm = 1;
  s.k = 42;
  const AnimationState before = s;
  input::Click(s);
  input::Click(s);
  EXPECT_EQ(s.nm, 0);
  EXPECT_EQ(s.n, before.n);
  EXPECT_EQ(s.mm, before.mm);
  EXPECT_EQ(s.m, before.m);
  EXPECT_EQ(s.k, before.k);
}

TEST(ClickTest, ACommandWaitingWhenMouseModeBeginsRunsAgainAfterIt) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  // A reference into the form, so that AdvancePosition works on the same state that the form's
  // handlers change.
  AnimationState& s = form.animation().state();
  s.n = 1;
  form.KeyPress('+');
  form.Click();  // saves the waiting 3
  // The click saves the 3 but also leaves it in place, so this call already jumps from 0 to 2. The
  // second click puts the saved 3 back, and the next call jumps to 4.
  AdvancePosition(s);
  EXPECT_EQ(s.l, 2);
  form.Click();
  AdvancePosition(s);
  EXPECT_EQ(s.l, 4) << "the restored command is carried out once more";
}

TEST(InterplayTest, OnlyTheLastCommandOfAYieldIsCarriedOut) {
  FakeToolkit toolkit;
  Form1 form(toolkit);
  // The yield of turn `turn` at the start-up pace.
  const auto turn = [](int turn) { return std::int64_t{1'000'000} + turn * std::int64_t{250'000'250}; };
  toolkit.At(turn(1) + 1, [&] {
    form.KeyPress('-');
    form.KeyPress('-');
    form.KeyPress('*');  // forwards from start-up: one step forward, then stopped
  });
  toolkit.At(turn(4) + 1, [&] {
    form.Click();
    form.KeyPress('+');  // keys act in mouse mode too...
  });
  toolkit.At(turn(7) + 1, [&] { form.MouseMove(0, 0, 1.0f, 1.0f); });  // ...until a move
  toolkit.StopAt(turn(9));
  EXPECT_THROW(form.Activate(), testing::RunStopped);
  // Frame 0 of the start-up; turns 1, 2 run; 3 steps once and stops; the loop sleeps
  // until the click; 5 jumps two, 6 and 7 run; the move stops the run without a step,
  // on the frame already on the screen, and the loop sleeps again.
  const std::vector<int> expected{0, 1, 2, 3, 5, 6, 7};
  std::vector<int> positions;
  for (int holder : toolkit.shown) positions.push_back(holder - 1);
  EXPECT_EQ(positions, expected);
  EXPECT_EQ(toolkit.sleeps.back(), Toolkit::kNever);
}

// The pointer as the toolkit reports it, in client pixels and server milliseconds.
class PointerTest : public ::testing::Test {
 protected:
  struct Recorder : WindowEvents {
    void Activate() override {}
    void KeyPress(std::int16_t) override {}
    void Click() override { log.push_back("click"); }
    void DblClick() override { log.push_back("dblclick"); }
    void MouseMove(std::int16_t, std::int16_t, float x, float y) override {
      log.push_back("move " + std::to_string(x) + " " + std::to_string(y));
    }
    void CloseRequested() override {}
    std::vector<std::string> log;
  };

  void ClickAt(int x, int y, std::uint32_t time) {
    pointer_.Press(x, y, 1, time);
    pointer_.Release(x, y, 1, false);
  }

  // Has to be declared before pointer_, which is constructed from it; members are initialised in
  // order of declaration.
  Recorder events_;
  PointerTranslator pointer_{events_};
};

TEST_F(PointerTest, MovesOverTheBorderAreHiddenUnlessAButtonIsHeld) {
  pointer_.Motion(1, 100, 0, 0);    // left border
  pointer_.Motion(251, 100, 0, 0);  // right border
  pointer_.Motion(100, 0, 0, 0);    // top border
  EXPECT_TRUE(events_.log.empty());
  pointer_.Motion(2, 2, 0, 0);
  pointer_.Motion(250, 281, 0, 0);
  pointer_.Press(10, 10, 1, 0);
  pointer_.Motion(-40, -3, 1, 0);  // dragged out to the left and above
  pointer_.Release(-40, -3, 1, false);
  pointer_.Motion(-41, -3, 0, 0);  // released: no longer reported
  EXPECT_EQ(events_.log, (std::vector<std::string>{"move 0.000000 0.000000", "move 14.822987 10.898438",
                                                   "move -2.510345 -0.195312"}));
}

TEST_F(PointerTest, ReleasingOneOfTwoHeldButtonsKeepsTheOtherReportingMoves) {
  pointer_.Press(10, 10, 3, 0);
  pointer_.Press(12, 10, 1, 100);
  pointer_.Release(12, 10, 1, true);  // a click; the secondary button is still down
  pointer_.Motion(-40, -3, 2, 0);     // so a move off the picture is still reported
  pointer_.Release(-40, -3, 3, false);
  pointer_.Motion(-41, -3, 0, 0);  // both up: no longer
  EXPECT_EQ(events_.log, (std::vector<std::string>{"click", "move -2.510345 -0.195312"}));
}

// Records the X and Y of every MouseMove it gets, and nothing else.
struct MoveRecorder : WindowEvents {
  void Activate() override {}
  void KeyPress(std::int16_t) override {}
  void Click() override {}
  void DblClick() override {}
  void MouseMove(std::int16_t, std::int16_t, float x, float y) override {
    xs.push_back(x);
    ys.push_back(y);
    seen.push_back({x, y});
  }
  void CloseRequested() override {}
  std::vector<float> xs, ys;
  std::vector<std::pair<float, float>> seen;
};

TEST(PointerCaptureTest, EveryButtonPressedOverThePictureKeepsReportingMoves) {
  for (const int button : {1, 2, 3}) {
    MoveRecorder moves;
    PointerTranslator pointer(moves);
    pointer.Press(50, 50, button, 0);
    // The third argument stays 0 although a button is down, so the report depends on the earlier
    // Press alone.
    pointer.Motion(400, 50, 0, 0);  // beyond the window's right edge
    pointer.Release(400, 50, button, false);
    pointer.Motion(401, 50, 0, 0);  // released: no longer
    EXPECT_EQ(moves.xs, std::vector<float>{UserX(400 - kBorder)}) << "button " << button;
  }
}

TEST(PointerCaptureTest, AWindowMadeTallerReportsEveryInnerRowOnShow) {
  MoveRecorder moves;
  PointerTranslator pointer(moves, 2);
  pointer.Motion(100, 2 * (kBorder + 400), 0, 0);  // below the window as made: silent
  pointer.SetClientHeight(2 * 600);
  pointer.Motion(100, 2 * (kBorder + 400), 0, 0);
  pointer.Motion(100, 2 * (kBorder + 597), 0, 0);  // the last inner row on show
  pointer.Motion(100, 2 * (kBorder + 598), 0, 0);  // beyond the client area
  pointer.SetClientHeight(2 * 2000);               // taller than Picture1: its bottom edge
  pointer.Motion(100, 2 * (kBorder + kInnerHeight), 0, 0);
  EXPECT_EQ(moves.ys, (std::vector<float>{UserY(400), UserY(597)}));
}

TEST_F(PointerTest, PressAndReleaseOverThePictureIsAClick) {
  // Successive presses are 2000 ms apart, so no two of them can pair up as a double click.
  ClickAt(50, 50, 1000);
  pointer_.Press(50, 50, 1, 3000);
  pointer_.Release(300, 50, 1, false);  // released beyond the window
  pointer_.Press(1, 50, 1, 5000);       // on the border
  pointer_.Release(1, 50, 1, false);
  pointer_.Press(60, 60, 3, 7000);  // not the primary button
  pointer_.Release(60, 60, 3, false);
  EXPECT_EQ(events_.log, std::vector<std::string>{"click"});
}

struct SecondPressRow {
  const char* name;
  int dx, dy;
  std::uint32_t first, second;  // server times
  bool double_click;
};

void PrintTo(const SecondPressRow& row, std::ostream* out) { *out << row.name; }

const SecondPressRow kSecondPresses[] = {
    {"Quick", 0, 0, 1000, 1200, true},           {"AtTheLimit", 4, -4, 1000, 1500, true},
    {"JustTooLate", 0, 0, 1000, 1501, false},    {"ASecondApart", 0, 0, 1000, 2000, false},
    {"TooFarAcross", 5, 0, 1000, 1100, false},   {"TooFarDown", 0, 5, 1000, 1100, false},
    {"TooFarUp", 0, -5, 1000, 1100, false},      {"AcrossTheClockWrap", 1, 1, 0xFFFFFF00u, 0x40u, true},
    {"ClockBackwards", 0, 0, 2000, 1000, false},
};

// PointerTest is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DoubleClickTest : public PointerTest, public ::testing::WithParamInterface<SecondPressRow> {};

TEST_P(DoubleClickTest, TimedByTheServerClockWithTheSlopInPicturePixels) {
  const SecondPressRow& row = GetParam();
  const std::vector<std::string> expected =
      row.double_click ? std::vector<std::string>{"click", "dblclick"} : std::vector<std::string>{"click", "click"};
  for (const int scale : {1, 2, 3}) {
    Recorder events;
    PointerTranslator pointer(events, scale);
    pointer.Press(100, 100, 1, row.first);
    pointer.Release(100, 100, 1, false);
    const int x = 100 + row.dx * scale, y = 100 + row.dy * scale;
    pointer.Press(x, y, 1, row.second);
    pointer.Release(x, y, 1, false);
    EXPECT_EQ(events.log, expected) << "at scale " << scale;
  }
}

INSTANTIATE_TEST_SUITE_P(SecondPresses, DoubleClickTest, ::testing::ValuesIn(kSecondPresses),
                         [](const auto& info) { return std::string(info.param.name); });

// A change of density between the presses, or with a button held, loses neither.
TEST_F(PointerTest, ANewScaleKeepsAHeldButtonAndAFirstPress) {
  pointer_.Press(100, 100, 1, 1000);
  pointer_.SetScale(2);
  pointer_.Motion(1000, 200, 0, 0);  // beyond the window, still held
  pointer_.Release(1000, 200, 1, false);
  // 200, 200 at scale 2 is picture pixel 100, 100 again, 100 ms later. The first press gave no
  // click, since its release was outside, so the dblclick stands without one before it.
  pointer_.Press(200, 200, 1, 1100);  // the first press's spot at the new scale
  pointer_.Release(200, 200, 1, false);
  EXPECT_EQ(events_.log, (std::vector<std::string>{"move " + std::to_string(UserX(500 - kBorder)) + " " +
                                                       std::to_string(UserY(100 - kBorder)),
                                                   "dblclick"}));
}

}  // namespace
}  // namespace osmindel

namespace osmindel {
namespace {

struct ScaledPointerRow {
  const char* name;
  int client_x, client_y;  // at scale 2
  bool reported;
  // Not read when reported is false.
  int xi, yi;  // the picture pixel it stands for
};

void PrintTo(const ScaledPointerRow& row, std::ostream* out) { *out << row.name; }

// 4 is the 2-pixel border at scale 2, and each picture pixel covers two client pixels: 4 and 5
// give column 0, 6 gives column 1. A trailing + 1 picks the second half of a pixel. 4 + 2 * 249 =
// 502 is where the right border starts.
const ScaledPointerRow kScaledPointer[] = {
    {"FirstInnerPixel", 4, 4, true, 0, 0},
    {"SameInnerPixel", 5, 5, true, 0, 0},
    {"NextInnerPixel", 6, 7, true, 1, 1},
    {"MiddleOfTheFrame", 4 + 2 * 124, 4 + 2 * 140 + 1, true, 124, 140},
    {"BottomRightVisible", 4 + 2 * 248 + 1, 4 + 2 * 279 + 1, true, 248, 279},
    {"LeftBorder", 3, 100, false, 0, 0},
    {"RightBorder", 4 + 2 * 249, 100, false, 0, 0},
    {"TopBorder", 100, 0, false, 0, 0},
};

class ScaledPointerTest : public ::testing::TestWithParam<ScaledPointerRow> {};

TEST_P(ScaledPointerTest, TheSameSpotOfTheDrawingGivesTheSameXAndY) {
  const ScaledPointerRow& row = GetParam();
  MoveRecorder moves;
  PointerTranslator pointer(moves, 2);
  pointer.Motion(row.client_x, row.client_y, 0, 0);
  // An ASSERT, because the lines below read the first element and must not run on an empty list.
  ASSERT_EQ(moves.seen.size(), row.reported ? 1u : 0u);
  if (row.reported) {
    EXPECT_EQ(moves.seen[0].first, UserX(row.xi));
    EXPECT_EQ(moves.seen[0].second, UserY(row.yi));
  }
}

INSTANTIATE_TEST_SUITE_P(AtScaleTwo, ScaledPointerTest, ::testing::ValuesIn(kScaledPointer),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaledPointerTest, DraggedLeftOfThePictureStaysNegative) {
  MoveRecorder moves;
  PointerTranslator pointer(moves, 2);
  pointer.Press(50, 50, 1, 0);
  // The expected columns are rounded down, not towards zero: (3 - 4) / 2 = -0.5 gives -1 and (-1 -
  // 4) / 2 = -2.5 gives -3. Truncation would give 0 and -2, and the first would look like a spot
  // inside the picture.
  pointer.Motion(3, 50, 1, 0);   // half a picture pixel left of the inner area
  pointer.Motion(-1, 50, 1, 0);  // five screen pixels left: three picture pixels
  EXPECT_EQ(moves.xs, (std::vector<float>{UserX(-1), UserX(-3)}));
}

}  // namespace
}  // namespace osmindel
