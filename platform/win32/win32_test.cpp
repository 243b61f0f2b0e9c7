// The Windows layer's plain parts: the words of a command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/command_line_split.h"
#include "platform/win32/win32_toolkit.h"

namespace osmindel {
namespace {

struct SplitRow {
  const char* name;
  std::wstring line;
  std::vector<std::wstring> words;
};

void PrintTo(const SplitRow& row, std::ostream* out) { *out << row.name; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitCommandLineTest, GivesTheRuntimesWords) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    ::testing::Values(
        SplitRow{"ProgramAlone", L"osmindel.exe", {L"osmindel.exe"}},
        SplitRow{"QuotedProgramKeepsBlanksAndBackslashes",
                 L"\"C:\\Program Files\\Osmindel\\osmindel.exe\" --scale 2",
                 {L"C:\\Program Files\\Osmindel\\osmindel.exe", L"--scale", L"2"}},
        SplitRow{"BlanksAndTabsBetweenWords", L"a.exe  one\t two   ", {L"a.exe", L"one", L"two"}},
        SplitRow{"QuotesJoinBlanks", L"a.exe \"one two\" x\"y z\"w", {L"a.exe", L"one two", L"xy zw"}},
        SplitRow{"EmptyQuotesAreAnEmptyWord", L"a.exe \"\" b", {L"a.exe", L"", L"b"}},
        SplitRow{"BackslashesAloneAreLiteral", L"a.exe C:\\dir\\ x\\\\y", {L"a.exe", L"C:\\dir\\", L"x\\\\y"}},
        SplitRow{"EvenBackslashesThenAQuote", L"a.exe \"x\\\\\" y", {L"a.exe", L"x\\", L"y"}},
        SplitRow{"OddBackslashesThenAQuote", L"a.exe x\\\"y \\\\\\\"z", {L"a.exe", L"x\"y", L"\\\"z"}},
        SplitRow{"DoubledQuoteInsideQuotes", L"a.exe \"say \"\"hi\"\"\"", {L"a.exe", L"say \"hi\""}},
        SplitRow{"UnclosedQuoteRunsToTheEnd", L"a.exe \"open end", {L"a.exe", L"open end"}},
        SplitRow{"NonAsciiPassesThrough", L"a.exe \u00e9t\u00e9", {L"a.exe", L"\u00e9t\u00e9"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel
