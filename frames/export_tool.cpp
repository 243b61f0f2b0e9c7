// osmindel-frames DIR: writes the 36 frame bitmaps to DIR as Image1.bmp ... Image36.bmp,
// byte for byte what DrawFrame returns, creating DIR and its missing parents; with --gif
// the two frame sets as animated GIFs, with --png the frames as PNG files instead. Each
// file appears under its name only when complete.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frames/canvas.h"
#include "frames/files.h"
#include "frames/frames.h"
#include "frames/gif.h"
#include "frames/png.h"

#ifndef OSMINDEL_VERSION
#error "OSMINDEL_VERSION must be defined by the build"
#endif

namespace {

constexpr char kSynopsis[] = "usage: osmindel-frames [--help | --version] [--gif] [--png] DIR";
constexpr char kHelp[] =
    "\n"
    "Writes the 36 frames of the valve-train animation to DIR as Image1.bmp ... Image36.bmp,\n"
    "250 x 280 monochrome BMP files: Image1-18 show the cycle with the control block level,\n"
    "Image19-36 with it turned 50 degrees.\n"
    "DIR and its missing parents are created. Each file appears under its name only once\n"
    "complete; files of those names already in DIR are replaced.\n"
    "\n"
    "  --gif      write the two frame sets as looping animated GIFs instead, 4 frames a\n"
    "             second: valve-train-block-level.gif (Image1-18) and\n"
    "             valve-train-block-turned-50.gif (Image19-36)\n"
    "  --png      write the frames as Image1.png ... Image36.png instead, 1-bit PNG files\n"
    "             (with --gif: both)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of options: the next argument is DIR even if it starts with '-'\n"
    "\n"
    "Exit status: 0 when all files are written, 1 when DIR cannot be created or written,\n"
    "2 for a usage error.\n";

// The animated GIF of each frame set, named for what it shows.
constexpr const char* kGifNames[] = {"valve-train-block-level.gif", "valve-train-block-turned-50.gif"};

// A file to write: its name in DIR and its bytes.
struct Output {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Output> Outputs(bool gif, bool png) {
  const std::vector<osmindel::frames::BmpFile> frames = osmindel::frames::DrawAllFrames();
  std::vector<Output> outputs;
  const auto name = [](int holder, const char* extension) { return "Image" + std::to_string(holder) + extension; };
  if (!gif && !png) {
    for (int holder = 1; holder <= osmindel::frames::kFrameCount; ++holder)
      outputs.push_back({name(holder, ".bmp"), {frames[holder - 1].begin(), frames[holder - 1].end()}});
  }
  if (gif) {
    for (int set = 0; set < 2; ++set) outputs.push_back({kGifNames[set], osmindel::frames::EncodeSetGif(frames, set)});
  }
  if (png) {
    for (int holder = 1; holder <= osmindel::frames::kFrameCount; ++holder)
      outputs.push_back({name(holder, ".png"), osmindel::frames::EncodeFramePng(frames[holder - 1])});
  }
  return outputs;
}

// A name as the user typed it, in UTF-8 (on Windows the arguments come as UTF-16).
std::string Shown(const std::filesystem::path& name) {
  const std::u8string text = name.u8string();
  return std::string(text.begin(), text.end());
}

bool Is(const std::filesystem::path& argument, const char* option) {
  return argument.native() == std::filesystem::path(option).native();
}

// "/?" asks for help on Windows, as the system's own programs take it.
bool IsWindowsHelp([[maybe_unused]] const std::filesystem::path& argument) {
#ifdef _WIN32
  return Is(argument, "/?");
#else
  return false;
#endif
}

// One line on the standard error.
void SayError(const std::string& line) {
  std::string ignored;
  osmindel::frames::Print("osmindel-frames: " + line + "\n", true, ignored);
}

// The help or the version is the whole answer: one that cannot be written is a failure.
int Answer(const std::string& text) {
  std::string why;
  if (!osmindel::frames::Print(text, false, why)) {
    SayError("cannot write to standard output: " + why);
    return 1;
  }
  return 0;
}

int UsageError(const std::string& what) {
  SayError(what + "; " + kSynopsis);
  return 2;
}

// Each argument as a path of the system's own characters: any folder name passes through
// unchanged, whatever the code page.
int Run(const std::vector<std::filesystem::path>& arguments) {
  std::vector<std::filesystem::path> operands;
  bool options_ended = false;
  bool gif = false, png = false;
  for (const std::filesystem::path& argument : arguments) {
    const auto& text = argument.native();
    if (options_ended || ((text.size() < 2 || text[0] != '-') && !IsWindowsHelp(argument))) {
      operands.push_back(argument);
    } else if (Is(argument, "--")) {
      options_ended = true;
    } else if (Is(argument, "--help") || IsWindowsHelp(argument)) {
      return Answer(std::string(kSynopsis) + "\n" + kHelp);
    } else if (Is(argument, "--version")) {
      return Answer(std::string("osmindel-frames ") + OSMINDEL_VERSION + "\n");
    } else if (Is(argument, "--gif")) {
      gif = true;
    } else if (Is(argument, "--png")) {
      png = true;
    } else {
      return UsageError("unknown option '" + Shown(argument) + "'");
    }
  }
  if (operands.empty()) return UsageError("no DIR given");
  if (operands.size() > 1) return UsageError("one DIR only, not also '" + Shown(operands[1]) + "'");

  const std::filesystem::path& dir = operands[0];
  std::string why;
  if (!osmindel::frames::MakeFolders(dir, why)) {
    SayError("cannot create " + Shown(dir) + ": " + why);
    return 1;
  }
  for (const Output& output : Outputs(gif, png)) {
    const std::filesystem::path path = dir / output.name;
    std::string error;
    if (!osmindel::frames::WriteFileAtomically(path, output.bytes, error)) {
      SayError(error);
      return 1;
    }
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
// The UTF-16 command line: char** would hold the ANSI code page's "?" for other characters.
int wmain(int argc, wchar_t** argv) { return Run({argv + 1, argv + argc}); }
#else
int main(int argc, char** argv) { return Run({argv + 1, argv + argc}); }
#endif
