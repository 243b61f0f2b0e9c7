// The program itself in a real window: geometry, hints, caption and the frames on show.
#include <gtest/gtest.h>

#include <thread>

#include "program_fixture.h"

#include <X11/keysym.h>

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;

using WindowTest = ProgramTest;

TEST_F(WindowTest, HasTheFixedClientSizeCaptionAndNoCloseBox) {
  EXPECT_EQ(client_->ClientWidth(), 253);
  EXPECT_EQ(client_->ClientHeight(), 282);
  EXPECT_EQ(client_->Caption(), kCaption);
  const WindowHints hints = client_->Hints();
  EXPECT_EQ(hints.min_width, 253);
  EXPECT_EQ(hints.max_width, 253);
  EXPECT_EQ(hints.min_height, 282);
  EXPECT_EQ(hints.max_height, 282);
  // Functions and decorations given; move as the only function; border and title only.
  const std::vector<long> motif{1 | 2, 4, 2 | 8, 0, 0};
  EXPECT_EQ(hints.motif, motif);
  // Task bars find the launcher by the class and show the window's icon.
  EXPECT_EQ(hints.class_name, "Osmindel");
  EXPECT_EQ(hints.instance_name, "osmindel");
  EXPECT_EQ(client_->IconSize(), 2 + 128 * 128) << "width, height, then the pixels";
}

TEST_F(WindowTest, TakesTheFocusAndShowsTheFramesOneAfterAnother) {
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(client_->HasFocus());
  // At the start-up pace a frame every quarter second: 2, 3, 4, 5 of frame set 0, each
  // exactly the bitmap at client (2, 2).
  std::vector<int> seen = WatchFrames(5, 3s);
  if (!seen.empty() && seen.front() == 1) seen.erase(seen.begin());  // frame 0 of the start-up
  ASSERT_GE(seen.size(), 3u) << "frames seen: " << seen.size();
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1);

  // Picture1's sunken border around the frame.
  const std::vector<std::uint32_t> pixels = client_->ClientPixels();
  EXPECT_EQ(pixels[0 * 253 + 100], 0x808080u);
  EXPECT_EQ(pixels[1 * 253 + 100], 0x404040u);
  EXPECT_EQ(pixels[100 * 253 + 0], 0x808080u);
  EXPECT_EQ(pixels[100 * 253 + 251], 0xC0C0C0u);
  EXPECT_EQ(pixels[100 * 253 + 252], 0xFFFFFFu);
  EXPECT_EQ(program_->Stderr(), "");
}

TEST_F(WindowTest, EscapeEndsTheProgramWithStatusZero) {
  client_->TypeKeysym(XK_Escape);
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

struct NoDisplayRow {
  const char* name;
  std::optional<std::string> display;
};

void PrintTo(const NoDisplayRow& row, std::ostream* out) { *out << row.name; }

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayRow> {};

TEST_P(NoDisplayTest, PrintsOneLineAndExitsWithStatusOne) {
  Process program(ProgramCommand(), GetParam().display);
  EXPECT_EQ(program.Wait(5s), std::optional<int>(1));
  const std::string error = program.Stderr();
  EXPECT_EQ(error.rfind("osmindel: cannot open the window: ", 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplayTest,
                         ::testing::Values(NoDisplayRow{"Unset", std::nullopt}, NoDisplayRow{"NoServer", ":4711"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel::window_testing
