// The window program's command line: what runs, what ends at once, and what each message says.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace osmindel {
namespace {

// Matched literally: it must open the help text as a line of its own, and close each error line
// after "; ". A change to the usage wording has to be made here too.
constexpr char kSynopsis[] = "usage: osmindel [--help | --version | --scale N | --backend wayland|x11]";

struct CommandLineRow {
  const char* name;
  // What ParseCommandLine is given: the options alone, without the program's name in front.
  std::vector<std::string> arguments;
  bool run;
  int exit_status;
  // 0 when no --scale was given, since the accepted numbers run from 1 to 8. In rows that end with
  // an error it is only a filler and is not compared.
  int scale;
  const char* err_names;  // the fault the one line on stderr must name; "" for no line
  // Last and with a default, so that rows which leave it out expect kAuto.
  Backend backend = Backend::kAuto;
};

const CommandLineRow kRows[] = {
    {"Nothing", {}, true, 0, 0, ""},
    {"ScaleSeparate", {"--scale", "3"}, true, 0, 3, ""},
    {"ScaleJoined", {"--scale=2"}, true, 0, 2, ""},
    {"ScaleSmallest", {"--scale", "1"}, true, 0, 1, ""},
    {"ScaleLargest", {"--scale=8"}, true, 0, 8, ""},
    {"LaterScaleWins", {"--scale", "2", "--scale=5"}, true, 0, 5, ""},
    {"ScaleZero", {"--scale", "0"}, false, 2, 0, "not '0'"},
    {"ScaleNine", {"--scale=9"}, false, 2, 0, "not '9'"},
    {"ScaleNegative", {"--scale", "-2"}, false, 2, 0, "not '-2'"},
    {"ScalePlusSign", {"--scale", "+2"}, false, 2, 0, "not '+2'"},
    {"ScaleFraction", {"--scale", "1.5"}, false, 2, 0, "not '1.5'"},
    {"ScaleTrailingText", {"--scale=2x"}, false, 2, 0, "not '2x'"},
    {"ScaleHuge", {"--scale", "99999999999999999999"}, false, 2, 0, "not '9999"},
    {"ScaleEmpty", {"--scale="}, false, 2, 0, "not ''"},
    {"ScaleWithoutNumber", {"--scale"}, false, 2, 0, "--scale needs a number"},
    {"ScaleTakesTheNextArgumentEvenAnOption", {"--scale", "--help"}, false, 2, 0, "not '--help'"},
    {"UnknownOption", {"--fullscreen"}, false, 2, 0, "unknown option '--fullscreen'"},
    {"ShortOption", {"-h"}, false, 2, 0, "unknown option '-h'"},
    {"HelpWithValue", {"--help=1"}, false, 2, 0, "unknown option '--help=1'"},
    {"StrayArgument", {"frames"}, false, 2, 0, "unexpected argument 'frames'"},
    {"StrayArgumentAfterScale", {"--scale", "2", "3"}, false, 2, 0, "unexpected argument '3'"},
    {"ErrorBeforeHelp", {"--bogus", "--help"}, false, 2, 0, "unknown option '--bogus'"},
    {"BackendWaylandSeparate", {"--backend", "wayland"}, true, 0, 0, "", Backend::kWayland},
    {"BackendX11Joined", {"--backend=x11"}, true, 0, 0, "", Backend::kX11},
    {"BackendWithScale", {"--scale=2", "--backend=wayland"}, true, 0, 2, "", Backend::kWayland},
    {"LaterBackendWins", {"--backend=wayland", "--backend", "x11"}, true, 0, 0, "", Backend::kX11},
    {"BackendUnknown", {"--backend=windows"}, false, 2, 0, "not 'windows'"},
    {"BackendCaseMatters", {"--backend", "Wayland"}, false, 2, 0, "not 'Wayland'"},
    {"BackendEmpty", {"--backend="}, false, 2, 0, "not ''"},
    {"BackendWithoutName", {"--backend"}, false, 2, 0, "--backend needs a name"},
    {"BackendPrefixIsNoOption", {"--backends=x11"}, false, 2, 0, "unknown option '--backends=x11'"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const CommandLineRow& row, std::ostream* out) { *out << row.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineRow> {};

TEST_P(CommandLineTest, RunsOrEndsWithTheRightStatusAndMessage) {
  const CommandLineRow& row = GetParam();
  const CommandLine line = ParseCommandLine(row.arguments);
  EXPECT_EQ(line.run, row.run);
  EXPECT_EQ(line.exit_status, row.exit_status);
  // Only a run uses the scale and backend, so rows that end leave both unchecked.
  if (row.run) {
    EXPECT_EQ(line.scale, row.scale);
    EXPECT_EQ(line.backend, row.backend);
  }
  EXPECT_EQ(line.out, "");
  if (std::string(row.err_names).empty()) {
    EXPECT_EQ(line.err, "");
  } else {
    // One line: "osmindel: <the fault>; <the usage>".
    EXPECT_EQ(line.err.rfind("osmindel: ", 0), 0u) << line.err;
    EXPECT_NE(line.err.find(row.err_names), std::string::npos) << line.err;
    // The first newline must also be the last character, which makes it exactly one line. With an
    // empty err both sides would be npos and agree; the prefix check above is what fails then.
    EXPECT_EQ(line.err.find('\n'), line.err.size() - 1) << line.err;
    EXPECT_NE(line.err.find(std::string("; ") + kSynopsis + "\n"), std::string::npos) << line.err;
  }
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineAnswers, HelpPrintsTheUsageAndTheOptionsOnStdout) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--scale", "2", "--help"}, {"--help", "--bogus"}}) {
    const CommandLine line = ParseCommandLine(arguments);
    EXPECT_FALSE(line.run);
    EXPECT_EQ(line.exit_status, 0);
    EXPECT_EQ(line.out.rfind(std::string(kSynopsis) + "\n", 0), 0u) << line.out;
    for (const char* mentioned :
         {"--scale N", "--backend wayland|x11", "WAYLAND_DISPLAY", "--version", "Escape", "Exit status"})
      EXPECT_NE(line.out.find(mentioned), std::string::npos) << mentioned;
    EXPECT_EQ(line.err, "");
  }
}

// Windows has one display system: its help names none, and --backend is no option there.
TEST(CommandLineAnswers, WindowsHelpAndUsageNameNoLinuxDisplaySystem) {
  const char windows_synopsis[] = "usage: osmindel [--help | --version | --scale N]";
  const CommandLine help = ParseCommandLine({"--help"}, HelpSystem::kWindows);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind(std::string(windows_synopsis) + "\n", 0), 0u) << help.out;
  std::string lower = help.out;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* unnamed : {"wayland", "x11", "backend", "display is lost"})
    EXPECT_EQ(lower.find(unnamed), std::string::npos) << unnamed;
  for (const char* mentioned : {"--scale N", "/?", "--version", "Escape", "Exit status"})
    EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--backend", "x11"}, {"--backend=wayland"}, {"--scale", "2", "--backend"}}) {
    const CommandLine line = ParseCommandLine(arguments, HelpSystem::kWindows);
    EXPECT_FALSE(line.run);
    EXPECT_EQ(line.exit_status, 2);
    EXPECT_EQ(line.err.rfind("osmindel: unknown option '--backend", 0), 0u) << line.err;
    EXPECT_NE(line.err.find(std::string("; ") + windows_synopsis + "\n"), std::string::npos) << line.err;
  }
  EXPECT_EQ(ParseCommandLine({"--scale=3"}, HelpSystem::kWindows).scale, 3);
}

TEST(CommandLineAnswers, VersionPrintsTheNameAndTheBuildsVersion) {
  const CommandLine line = ParseCommandLine({"--version"});
  EXPECT_FALSE(line.run);
  EXPECT_EQ(line.exit_status, 0);
  // The macro must expand to a string literal, as it is joined to its neighbours at compile time.
  EXPECT_EQ(line.out, "osmindel " OSMINDEL_TEST_VERSION "\n");
  EXPECT_EQ(line.err, "");
}

}  // namespace
}  // namespace osmindel
