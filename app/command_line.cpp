#include "app/command_line.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "app/window_rules.h"

#ifndef OSMINDEL_VERSION
#error "OSMINDEL_VERSION must be defined by the build"
#endif

namespace osmindel {
namespace {

constexpr char kSynopsis[] = "usage: osmindel [--help | --version | --scale N | --backend wayland|x11]";
constexpr char kWindowsSynopsis[] = "usage: osmindel [--help | --version | --scale N]";
// The lines about the program and --scale, before and after the scale range.
constexpr char kAboutHead[] =
    "\n"
    "An animation of a cam-driven valve train with a swivelling control block.\n"
    "\n"
    "  --scale N  show the window, its edge and the drawing N times as large (";
constexpr char kAboutTail[] =
    "),\n"
    "             every pixel a sharp square block, whatever the desktop's density\n";
constexpr char kBackendHelp[] =
    "  --backend wayland|x11\n"
    "             the display system; without it, Wayland when WAYLAND_DISPLAY names a\n"
    "             compositor that answers, else X11\n";
constexpr char kHelpHelp[] = "  --help     show this help and exit\n";
constexpr char kWindowsHelpHelp[] = "  --help     show this help and exit (so does /?)\n";
constexpr char kOptionsAndKeys[] =
    "  --version  show the version and exit\n"
    "\n"
    "Keys: + or , run forwards; - run backwards; * or . stop, then step forwards;\n"
    "/ stop, then step back; space bar switch between the two frame sets.\n"
    "The pointer over the picture sets the pace; a click switches the mouse mode on or off,\n"
    "in which moving the pointer down turns the mechanism forwards and up turns it back.\n"
    "Escape or a double click ends the program.\n"
    "\n";
constexpr char kExitStatus[] =
    "Exit status: 0 when ended by the user or the desktop, 1 when the window cannot be\n"
    "opened or the display is lost, 2 for a usage error.\n";
constexpr char kWindowsExitStatus[] =
    "Exit status: 0 when ended by the user or the desktop, 1 when the window cannot be\n"
    "opened, 2 for a usage error.\n";

// "1 to 8": the scales the window rules allow.
std::string ScaleRange() { return "1 to " + std::to_string(kLargestScale); }

std::string About() { return kAboutHead + ScaleRange() + kAboutTail; }

std::string Help(HelpSystem system) {
  if (system == HelpSystem::kWindows)
    return std::string(kWindowsSynopsis) + "\n" + About() + kWindowsHelpHelp + kOptionsAndKeys + kWindowsExitStatus;
  return std::string(kSynopsis) + "\n" + About() + kBackendHelp + kHelpHelp + kOptionsAndKeys + kExitStatus;
}

// Builds a fresh result, so scale and backend are back at their defaults even when earlier options
// had set them.
CommandLine Finish(int status, std::string out, std::string err) {
  CommandLine line;
  line.run = false;
  line.exit_status = status;
  line.out = std::move(out);
  line.err = std::move(err);
  return line;
}

CommandLine UsageError(const std::string& what, HelpSystem system) {
  return Finish(2, "",
                "osmindel: " + what + "; " + (system == HelpSystem::kWindows ? kWindowsSynopsis : kSynopsis) + "\n");
}

// N of --scale: a whole number 1..kLargestScale written in digits alone; 0 when it is
// anything else.
int ScaleFrom(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, fault] = std::from_chars(text.data(), end, value);
  // from_chars takes a leading minus but no plus or blanks, stops at the first non-digit and
  // reports overflow. So 08 gives 8, while 4x fails on stop and 99999999999 on fault. The empty
  // test comes first because text[0] is read last.
  if (text.empty() || fault != std::errc{} || stop != end || text[0] == '-') return 0;
  return value >= 1 && value <= kLargestScale ? value : 0;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, HelpSystem system) {
  CommandLine line;
  const auto usage_error = [system](const std::string& what) { return UsageError(what, system); };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") return Finish(0, Help(system), "");
    if (argument == "--version") return Finish(0, "osmindel " OSMINDEL_VERSION "\n", "");
    // Windows has one display system: there --backend is an unknown option.
    if (system == HelpSystem::kLinux && (argument == "--backend" || argument.starts_with("--backend="))) {
      std::string_view name;
      if (argument == "--backend") {
        if (i + 1 == arguments.size()) return usage_error("--backend needs a name, wayland or x11");
        name = arguments[++i];
      } else {
        name = std::string_view(argument).substr(10);
      }
      if (name == "wayland")
        line.backend = Backend::kWayland;
      else if (name == "x11")
        line.backend = Backend::kX11;
      else
        return usage_error("--backend takes wayland or x11, not '" + std::string(name) + "'");
      continue;
    }
    std::string_view value;
    if (argument == "--scale") {
      if (i + 1 == arguments.size()) return usage_error("--scale needs a number N from " + ScaleRange());
      value = arguments[++i];
    } else if (argument.starts_with("--scale=")) {
      value = std::string_view(argument).substr(8);
    } else if (argument.starts_with("-")) {
      return usage_error("unknown option '" + argument + "'");
    } else {
      return usage_error("unexpected argument '" + argument + "'");
    }
    line.scale = ScaleFrom(value);
    if (line.scale == 0)
      return usage_error("--scale takes a whole number from " + ScaleRange() + ", not '" + std::string(value) + "'");
  }
  return line;
}

}  // namespace osmindel
