// osmindel-frames DIR: writes the 36 frame bitmaps to DIR as Image1.bmp ... Image36.bmp,
// byte for byte what DrawFrame returns, creating DIR and its missing parents. Each file
// appears under its name only when complete.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frames/canvas.h"
#include "frames/files.h"
#include "frames/frames.h"

#ifndef OSMINDEL_VERSION
#error "OSMINDEL_VERSION must be defined by the build"
#endif

namespace {

constexpr char kSynopsis[] = "usage: osmindel-frames [--help | --version] DIR";
constexpr char kHelp[] =
    "\n"
    "Writes the 36 frames of the valve-train animation to DIR as Image1.bmp ... Image36.bmp,\n"
    "250 x 280 monochrome BMP files: Image1-18 show the cycle with the control block level,\n"
    "Image19-36 with it turned 50 degrees.\n"
    "DIR and its missing parents are created. Each file appears under its name only once\n"
    "complete; files of those names already in DIR are replaced.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of options: the next argument is DIR even if it starts with '-'\n"
    "\n"
    "Exit status: 0 when all 36 files are written, 1 when DIR cannot be created or written,\n"
    "2 for a usage error.\n";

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
  const std::vector<osmindel::frames::BmpFile> frames = osmindel::frames::DrawAllFrames();
  for (int holder = 1; holder <= osmindel::frames::kFrameCount; ++holder) {
    const std::filesystem::path path = dir / ("Image" + std::to_string(holder) + ".bmp");
    std::string error;
    if (!osmindel::frames::WriteFileAtomically(path, frames[holder - 1], error)) {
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
