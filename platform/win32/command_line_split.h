// The words of a Windows command line, split by the rules the C runtime and the shell use
// for a program's arguments: blanks between words, double quotes around blanks, and
// backslashes that escape a quote only where one follows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace osmindel::win32 {

// Word 0 is the program as it was named: up to the first blank, or between the quotes
// that open the line, taken literally.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

}  // namespace osmindel::win32
