// A long seeded random run: every kind of input the window can deliver, and a good deal it
// never would, handed to Form1 in the loop's reads and over to the handlers at once, with the loop turning through
// the fake toolkit. Whatever arrives, each turn must leave the state within its bounds and
// show an entry of the frame table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "app/form1.h"
#include "app/pointer.h"
#include "fake_toolkit.h"
#include "input/input.h"

namespace osmindel {
namespace {

using testing::FakeToolkit;
using testing::ProcessEnded;

constexpr std::uint64_t kDefaultSeed = 20240611;
constexpr long kInputs = 1'000'000;
constexpr int kMaxInputsPerYield = 8;

// What is wrong with the state the loop has just advanced to, or "" if nothing is.
std::string Violation(const AnimationState& s, int shown_holder) {
  std::ostringstream out;
  if (s.l < 0 || s.l >= kPositions) out << "l = " << s.l << "; ";
  if (s.hl != 0 && s.hl != 1) out << "hl = " << s.hl << "; ";
  if (s.nm != 0 && s.nm != 1) out << "nm = " << s.nm << "; ";
  if ((s.m != 0 && s.m != 1) || (s.mm != 0 && s.mm != 1) || (s.m == 1 && s.mm == 1))
    out << "m = " << s.m << ", mm = " << s.mm << "; ";
  if (s.n != command::kIdle && s.n != command::kRunning) out << "n = " << s.n << "; ";
  if (s.n == command::kIdle && (s.m != 0 || s.mm != 0)) out << "idle with m or mm set; ";
  const int index = FrameIndex(s);
  if (index < 0 || index >= kFrameTableSize) out << "frame index " << index << "; ";
  if (shown_holder != index + 1) out << "showed holder " << shown_holder << " for index " << index;
  return out.str();
}

// One input as generated, kept for the report of a failure.
struct Input {
  enum Kind { kKey, kClick, kDblClick, kMove, kPress, kRelease, kMotion } kind;
  int a = 0, b = 0, c = 0;  // key code; or client x, y and button
  float x = 0, y = 0;       // MouseMove
  std::uint32_t time = 0;   // Press
};

std::ostream& operator<<(std::ostream& out, const Input& in) {
  switch (in.kind) {
    case Input::kKey: return out << "KeyPress(" << in.a << ")";
    case Input::kClick: return out << "Click()";
    case Input::kDblClick: return out << "DblClick()";
    case Input::kMove: return out << "MouseMove(" << in.x << ", " << in.y << ")";
    case Input::kPress: return out << "Press(" << in.a << ", " << in.b << ", " << in.c << ", t " << in.time << ")";
    case Input::kRelease: return out << "Release(" << in.a << ", " << in.b << ", " << in.c << ")";
    case Input::kMotion: return out << "Motion(" << in.a << ", " << in.b << ")";
  }
  return out;
}

// The events the pointer translator hands on, checked on their way to Form1: with no button
// held a move is only reported over the inner area, and no coordinate is ever unbounded.
class CheckedEvents : public WindowEvents {
 public:
  explicit CheckedEvents(Form1& form) : form_(form) {}
  void Activate() override { ADD_FAILURE() << "the translator never activates"; }
  void CloseRequested() override { ADD_FAILURE() << "the translator never closes"; }
  void KeyPress(std::int16_t code) override { form_.KeyPress(code); }
  void Click() override {
    ++clicks;
    form_.Click();
  }
  void DblClick() override {
    ++double_clicks;
    form_.DblClick();
  }
  void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) override {
    ++moves;
    if (!std::isfinite(x) || !std::isfinite(y)) bad = "a move with an unbounded coordinate";
    if (!buttons_held && (x < 0 || x > UserX(kInnerWidth - 1) || y < 0 || y > UserY(kVisibleInnerRows - 1)))
      bad = "a move off the inner area reported with no button held";
    form_.MouseMove(button, shift, x, y);
  }

  bool buttons_held = false;  // kept by the generator
  long clicks = 0, double_clicks = 0, moves = 0;
  std::string bad;

 private:
  Form1& form_;
};

struct PauseCut {};  // thrown by FuzzToolkit::Sleep: the turn ends there

class FuzzToolkit : public FakeToolkit {
 public:
  FuzzToolkit() { refresh = 0; }  // every picture presented: a read after each turn's advance

  std::function<void()> on_take;
  int shown_holder = 0;

  void ShowPicture(const Picture* picture) override { shown_holder = picture->holder; }
  void TakeEvents() override {
    ++takes;
    on_take();
  }
  bool Sleep(std::int64_t wake) override {
    if (wake < now) went_back = true;
    // A pause that long (a wild k): an input comes first, and the turn ends with its read,
    // so that the next inputs meet a turn of their own rather than all crowd into this one.
    if (wake - now > 1'000'000'000 && inputs_left()) {
      now += 1'000'000;
      TakeEvents();
      throw PauseCut{};
    }
    now = wake;
    return true;
  }
  std::function<bool()> inputs_left;
  bool went_back = false;
};

class Fuzzer {
 public:
  explicit Fuzzer(std::uint64_t seed) : random_(seed), form_(toolkit_), checked_(form_), pointer_(checked_) {
    for (int code = std::numeric_limits<std::int16_t>::min(); code <= std::numeric_limits<std::int16_t>::max(); ++code)
      if (code != input::kEscape) deck_.push_back(static_cast<std::int16_t>(code));
    seen_codes_.assign(65536, false);
    toolkit_.inputs_left = [this] { return inputs_ < kInputs && failure_.empty(); };
    toolkit_.on_take = [this] {
      CheckTurn();
      InputsOfOneRead();
    };
  }

  // Runs the start-up and then turns until kInputs inputs have been handed over or a
  // check fails; returns the first failure, or "".
  std::string Run() {
    Animation& animation = form_.animation();
    animation.StartUp();
    while (inputs_ < kInputs && failure_.empty()) {
      try {
        animation.Turn();
      } catch (const PauseCut&) {
      } catch (const std::exception& error) {
        failure_ = "turn " + std::to_string(turns_ + 1) + " threw: " + error.what();
      }
    }
    return failure_;
  }

  long inputs() const { return inputs_; }
  long turns() const { return turns_; }
  long endings() const { return endings_; }
  const CheckedEvents& pointer_events() const { return checked_; }
  long count(Input::Kind kind) const { return counts_[kind]; }
  long codes_seen() const { return std::count(seen_codes_.begin(), seen_codes_.end(), true); }
  long escapes() const { return escapes_; }

  std::string Recent() const {
    std::ostringstream out;
    const long first = inputs_ > static_cast<long>(recent_.size()) ? inputs_ - static_cast<long>(recent_.size()) : 0;
    for (long i = first; i < inputs_; ++i) out << "  #" << i << " " << recent_[i % recent_.size()] << "\n";
    return out.str();
  }

 private:
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

  // Between a turn's advance and its yield, where its reads come.
  void CheckTurn() {
    if (form_.animation().turns() == turns_) return;  // the start-up, or a turn read twice
    const int holder = toolkit_.shown_holder;
    turns_ = form_.animation().turns();
    if (failure_.empty()) {
      const std::string what = Violation(form_.animation().state(), holder);
      if (!what.empty()) failure_ = "after turn " + std::to_string(turns_) + ": " + what;
    }
  }

  void InputsOfOneRead() {
    if (toolkit_.went_back && failure_.empty()) failure_ = "a pause ended before it began";
    for (int i = Uniform(0, kMaxInputsPerYield); i > 0 && inputs_ < kInputs && failure_.empty(); --i) OneInput();
  }

  // A float for MouseMove: over the picture, far off it either way, at the ends of the
  // float range, or any bit pattern at all (infinities and not-a-numbers among them).
  float AnyFloat() {
    switch (Uniform(0, 5)) {
      case 0: return std::uniform_real_distribution<float>(-1, 16)(random_);
      case 1: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(random_);
      case 2: return Chance(0.5) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
      case 3: return Chance(0.5) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      case 4: return std::numeric_limits<float>::denorm_min() * static_cast<float>(Uniform(-3, 3));
      default: return std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
    }
  }

  // A client coordinate: over the window and its border, just off it, or anywhere the
  // display's 16-bit coordinates reach.
  int AnyPixel(int size) {
    switch (Uniform(0, 3)) {
      case 0: return Uniform(-3, size + 3);
      case 1: return Uniform(0, size);
      case 2: return Chance(0.5) ? -32768 : 32767;
      default: return Uniform(-32768, 32767);
    }
  }

  void Hand(const Input& in) {
    recent_[inputs_ % recent_.size()] = in;
    ++inputs_;
    ++counts_[in.kind];
    try {
      switch (in.kind) {
        case Input::kKey: form_.KeyPress(static_cast<std::int16_t>(in.a)); break;
        case Input::kClick: form_.Click(); break;
        case Input::kDblClick: form_.DblClick(); break;
        case Input::kMove: form_.MouseMove(0, 0, in.x, in.y); break;
        case Input::kPress: pointer_.Press(in.a, in.b, in.c, in.time); break;
        case Input::kRelease: pointer_.Release(in.a, in.b, in.c, checked_.buttons_held); break;
        case Input::kMotion: pointer_.Motion(in.a, in.b, (held_ & 2) != 0 ? 1 : 0, 0); break;
      }
      form_.animation().HandOverHeld();  // as the yield of the read's turn does
    } catch (const ProcessEnded&) {
      // Escape and double clicks end the program; anything else must not.
      const bool ends = (in.kind == Input::kKey && in.a == input::kEscape) || in.kind == Input::kDblClick ||
                        (in.kind == Input::kPress && checked_.double_clicks > double_clicks_so_far_);
      if (!ends) failure_ = "the program ended on an input that does not end it";
      if (!toolkit_.cleared) failure_ = "ended without clearing the window";
      toolkit_.cleared = false;
      ++endings_;
      return;
    }
    if (!checked_.bad.empty()) failure_ = checked_.bad;
    if (in.kind == Input::kKey && in.a == input::kEscape) failure_ = "Escape did not end the program";
    if (in.kind == Input::kDblClick) failure_ = "a double click did not end the program";
  }

  void OneInput() {
    double_clicks_so_far_ = checked_.double_clicks;
    Input in{Input::kKey};
    const int pick = Uniform(0, 999);
    if (pick < 300) {  // any character code but Escape, every one of them in turn
      if (next_card_ == deck_.size()) {
        std::shuffle(deck_.begin(), deck_.end(), random_);
        next_card_ = 0;
      }
      in.a = deck_[next_card_++];
      seen_codes_[static_cast<std::size_t>(in.a + 32768)] = true;
    } else if (pick < 520) {
      static constexpr char kCommands[] = {'-', '+', ',', '/', '*', '.', ' '};
      in.a = kCommands[Uniform(0, 6)];
    } else if (pick < 521) {
      in.a = input::kEscape;
      ++escapes_;
    } else if (pick < 522) {
      in.kind = Input::kDblClick;
    } else if (pick < 600) {
      in.kind = Input::kClick;
    } else if (pick < 620) {
      Spell();
      return;
    } else if (pick < 800) {
      in.kind = Input::kMove;
      in.x = AnyFloat();
      in.y = AnyFloat();
    } else {
      PointerInput();
      return;
    }
    Hand(in);
  }

  // Mouse mode on, the pointer moved up and down over the picture, mouse mode off.
  void Spell() {
    Hand(Input{Input::kClick});
    for (int i = Uniform(1, 20); i > 0; --i) {
      Input move{Input::kMove};
      move.x = std::uniform_real_distribution<float>(0, 15)(random_);
      move.y = std::uniform_real_distribution<float>(0, 11)(random_);
      Hand(move);
    }
    Hand(Input{Input::kClick});
  }

  // Raw pointer input through the translator. The server's clock runs on, sometimes by
  // less than a double click's time, sometimes wrapping; a press now and then lands where
  // the one before did.
  void PointerInput() {
    Input in{Input::kMotion};
    in.a = AnyPixel(kClientWidth);
    in.b = AnyPixel(kClientHeight);
    const int pick = Uniform(0, 9);
    if (pick < 2) {
      in.kind = Input::kPress;
      in.c = Uniform(1, 5);
      if (Chance(0.3)) in.a = last_press_x_ + Uniform(-5, 5), in.b = last_press_y_ + Uniform(-5, 5);
      server_time_ += Chance(0.5) ? static_cast<std::uint32_t>(Uniform(0, 600)) : static_cast<std::uint32_t>(random_());
      in.time = server_time_;
      last_press_x_ = in.a, last_press_y_ = in.b;
      if (in.c <= 3) held_ |= 1 << in.c;
    } else if (pick < 4) {
      in.kind = Input::kRelease;
      in.c = Uniform(1, 5);
      if (in.c <= 3) held_ &= ~(1 << in.c);
    }
    checked_.buttons_held = held_ != 0;
    Hand(in);
  }

  std::mt19937_64 random_;
  FuzzToolkit toolkit_;
  Form1 form_;
  CheckedEvents checked_;
  PointerTranslator pointer_;

  std::vector<std::int16_t> deck_;
  std::size_t next_card_ = 65535;  // the deck is shuffled before the first card
  std::vector<bool> seen_codes_;
  std::array<Input, 24> recent_{};
  std::array<long, 7> counts_{};
  long inputs_ = 0, turns_ = 0, endings_ = 0, escapes_ = 0;
  long double_clicks_so_far_{0};
  int held_ = 0;
  int last_press_x_ = 0, last_press_y_ = 0;
  std::uint32_t server_time_ = 0;
  std::string failure_;
};

std::uint64_t Seed() {
  const char* given = std::getenv("OSMINDEL_FUZZ_SEED");
  return given != nullptr ? std::strtoull(given, nullptr, 0) : kDefaultSeed;
}

TEST(FuzzTest, AMillionRandomInputsBetweenTurnsKeepTheStateInBounds) {
  const std::uint64_t seed = Seed();
  Fuzzer fuzzer(seed);
  const std::string failure = fuzzer.Run();
  ASSERT_EQ(failure, "") << "seed " << seed << " (OSMINDEL_FUZZ_SEED), input " << fuzzer.inputs()
                         << "; the last inputs:\n"
                         << fuzzer.Recent();
  EXPECT_EQ(fuzzer.inputs(), kInputs);
  // The run reached what it is meant to: every character code but Escape, both endings,
  // and the translator's clicks, double clicks and moves.
  EXPECT_EQ(fuzzer.codes_seen(), 65535);
  EXPECT_GT(fuzzer.escapes(), 0);
  EXPECT_GT(fuzzer.pointer_events().clicks, 0);
  EXPECT_GT(fuzzer.pointer_events().double_clicks, 0);
  EXPECT_GT(fuzzer.pointer_events().moves, 0);
  std::printf(
      "seed %llu: %ld inputs (%ld keys, %ld clicks, %ld handler moves, %ld presses, %ld releases, "
      "%ld motions; %ld ended the program) over %ld turns\n",
      static_cast<unsigned long long>(seed), fuzzer.inputs(), fuzzer.count(Input::kKey), fuzzer.count(Input::kClick),
      fuzzer.count(Input::kMove), fuzzer.count(Input::kPress), fuzzer.count(Input::kRelease),
      fuzzer.count(Input::kMotion), fuzzer.endings(), fuzzer.turns());
}

}  // namespace
}  // namespace osmindel
