// osmindel-frames DIR: writes the 36 frame bitmaps to DIR as Image1.bmp ... Image36.bmp,
// byte for byte what DrawFrame returns, creating DIR and its missing parents. Each file
// appears under its name only when complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "frames/canvas.h"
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

// The help or the version is the whole answer: one that cannot be written is a failure.
int Answer(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "osmindel-frames: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

int UsageError(const std::string& what) {
  std::fprintf(stderr, "osmindel-frames: %s; %s\n", what.c_str(), kSynopsis);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      operands.emplace_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      return Answer(std::string(kSynopsis) + "\n" + kHelp);
    } else if (argument == "--version") {
      return Answer(std::string("osmindel-frames ") + OSMINDEL_VERSION + "\n");
    } else {
      return UsageError("unknown option '" + std::string(argument) + "'");
    }
  }
  if (operands.empty()) return UsageError("no DIR given");
  if (operands.size() > 1) return UsageError("one DIR only, not also '" + operands[1] + "'");

  const std::filesystem::path dir = operands[0];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "osmindel-frames: cannot create %s: %s\n", dir.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  const std::vector<osmindel::frames::BmpFile> frames = osmindel::frames::DrawAllFrames();
  for (int holder = 1; holder <= osmindel::frames::kFrameCount; ++holder) {
    const std::filesystem::path path = dir / ("Image" + std::to_string(holder) + ".bmp");
    std::string error;
    if (!osmindel::frames::WriteFileAtomically(path.string(), frames[holder - 1], error)) {
      std::fprintf(stderr, "osmindel-frames: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
