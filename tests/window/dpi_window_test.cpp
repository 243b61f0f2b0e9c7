// On a dense desktop the window, its border and the frames are shown at a whole-number
// scale, every frame pixel a sharp square block; below 144 dpi nothing changes.
#include <gtest/gtest.h>

#include <thread>

#include "frames/frames.h"
#include "program_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;

// Publishes the desktop's density the way desktops do, in the root window's resources.
bool PublishDpi(const std::string& display_name, int dpi) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XCloseDisplay(display);
  return true;
}

struct ScaledDifference {
  int count = 0, first_x = -1, first_y = -1;
};

// Compares the client area's frame with `holder`'s bitmap at `scale` screen pixels per pixel.
ScaledDifference CompareScaled(const std::vector<std::uint32_t>& pixels, int width, int holder, int scale) {
  const frames::BmpFile bmp = frames::DrawFrame(holder);
  ScaledDifference difference;
  for (int y = 0; y < frames::kFrameHeight; ++y)
    for (int x = 0; x < 249; ++x)
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) {
          const std::size_t at = static_cast<std::size_t>((2 + y) * scale + dy) * width + (2 + x) * scale + dx;
          const std::uint32_t expected = frames::IsWhite(bmp, x, y) ? 0xFFFFFF : 0;
          if (at >= pixels.size() || pixels[at] != expected) {
            if (difference.count++ == 0) difference.first_x = x, difference.first_y = y;
          }
        }
  return difference;
}

// The image holder on show at `scale`, or 0 while none matches exactly.
int ScaledHolder(XClient& client, int scale) {
  const std::vector<std::uint32_t> pixels = client.ClientPixels();
  for (int holder = 1; holder <= frames::kFrameCount; ++holder)
    if (CompareScaled(pixels, client.ClientWidth(), holder, scale).count == 0) return holder;
  return 0;
}

// The holder on show once it has stayed the same for `quiet`, or 0.
int SettledScaledHolder(XClient& client, int scale, std::chrono::milliseconds quiet) {
  return SettledHolder([&] { return ScaledHolder(client, scale); }, quiet, 3s, 5ms);
}

struct DpiRow {
  const char* name;
  int dpi;
  int scale;                                // screen pixels per picture pixel
  std::vector<std::string> arguments = {};  // --scale, for a projector, decides over the density
};

void PrintTo(const DpiRow& row, std::ostream* out) { *out << row.name; }

class DpiWindowTest : public ::testing::TestWithParam<DpiRow> {};

TEST_P(DpiWindowTest, ShowsWindowBorderAndFrameAtTheWholeNumberScale) {
  const DpiRow& row = GetParam();
  XvfbServer server(1280, 1024, {"-dpi", std::to_string(row.dpi)});
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(PublishDpi(server.display(), row.dpi));
  Process program(ProgramCommand(row.arguments), server.display());
  XClient client(server.display());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();
  const int width = client.ClientWidth();
  EXPECT_EQ(width, row.scale * 253);
  EXPECT_EQ(client.ClientHeight(), row.scale * 282);
  const WindowHints hints = client.Hints();
  EXPECT_EQ(hints.max_width, row.scale * 253);
  EXPECT_EQ(hints.max_height, row.scale * 282);

  // Some frame of set 0 is on show, each of its pixels a block of scale × scale.
  int best_holder = 0;
  ScaledDifference best{1 << 30};
  for (int attempt = 0; attempt < 20 && best.count != 0; ++attempt) {
    const std::vector<std::uint32_t> pixels = client.ClientPixels();
    for (int holder = 1; holder <= 18; ++holder) {
      const ScaledDifference difference = CompareScaled(pixels, width, holder, row.scale);
      if (difference.count < best.count) best = difference, best_holder = holder;
    }
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_EQ(best.count, 0) << "closest frame, holder " << best_holder << ": " << best.count
                           << " pixels differ, the first at (" << best.first_x << ", " << best.first_y << ")";
  const std::vector<std::uint32_t> pixels = client.ClientPixels();
  EXPECT_EQ(pixels[(row.scale - 1) * width + 200], 0x808080u) << "the border's outer line";
  EXPECT_EQ(pixels[(2 * row.scale - 1) * width + 200], 0x404040u) << "the border's inner line";
}

INSTANTIATE_TEST_SUITE_P(Densities, DpiWindowTest,
                         ::testing::Values(DpiRow{"Dpi120StaysAtOne", 120, 1}, DpiRow{"Dpi144RoundsUpToTwo", 144, 2},
                                           DpiRow{"Dpi192IsTwo", 192, 2},
                                           DpiRow{"ScaleThreeAt96Dpi", 96, 3, {"--scale", "3"}},
                                           DpiRow{"ScaleOneAt192Dpi", 192, 1, {"--scale=1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// In mouse mode a move steps forwards unless the pointer's Y, in the picture's scale, went
// up: at 192 dpi two screen rows make one picture row, and the 4-pixel border hides moves.
TEST(DpiPointerTest, At192DpiThePointerCountsPicturePixels) {
  constexpr int kScale = 2;
  XvfbServer server(1280, 1024, {"-dpi", "192"});
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(PublishDpi(server.display(), 192));
  Process program(ProgramCommand(), server.display());
  XClient client(server.display());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();
  const int first = SettledScaledHolder(client, kScale, 1ms);
  ASSERT_GT(first, 0) << "no frame on show matches a bitmap";
  const auto running_by = std::chrono::steady_clock::now() + 3s;
  while (SettledScaledHolder(client, kScale, 1ms) == first) {
    ASSERT_LT(std::chrono::steady_clock::now(), running_by) << "the cycle does not run";
    std::this_thread::sleep_for(10ms);
  }
  // The pointer over the picture first: a fast pace, so that each step shows at once.
  client.MovePointerToClient(200, 300);
  client.TypeKeysym(XK_asterisk);
  const int stopped = SettledScaledHolder(client, kScale, 400ms);
  ASSERT_GT(stopped, 0);
  client.Button(1, true);
  client.Button(1, false);  // mouse mode on

  const int row100 = 2 * kScale + 2 * 100;  // the upper of picture row 100's two screen rows
  const struct {
    const char* what;
    int x, y, steps;
  } moves[] = {
      {"down to picture row 100", 200, row100, +1},       {"down within row 100", 200, row100 + 1, +2},
      {"up within row 100: the same Y", 200, row100, +3}, {"up to row 99", 200, row100 - 1, +2},
      {"onto the left border", 3, row100 - 1, +2},        {"into the first inner column", 4, row100 - 1, +3},
  };
  for (const auto& move : moves) {
    client.MovePointerToClient(move.x, move.y);
    EXPECT_EQ(SettledScaledHolder(client, kScale, 150ms), HolderAt(0, PositionOf(stopped) + move.steps)) << move.what;
  }
  client.TypeKeysym(XK_Escape);
  EXPECT_EQ(program.Wait(2s), std::optional<int>(0));
}

}  // namespace
}  // namespace osmindel::window_testing
