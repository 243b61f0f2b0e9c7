// What the Windows programs say to the user, and the text conversions it needs: text to
// the standard handles, the parent console or a message box; one line for a failure and
// the exit. main.cpp and the toolkit call it.
#pragma once

#include <string>

namespace osmindel {

// Writes text the way a Windows program without a console of its own can: to the standard
// output or error when it was given one (redirected, or under Wine), else to the console it
// was started from, else in one message box (an error's with the error sign).
void WriteText(const std::string& text, bool error);

// One line for a failure, written so, then the exit with `status`.
[[noreturn]] void ReportFailure(const char* line, int status);

// "osmindel: <what>", and the system's text for `error_code` (a GetLastError value, read
// right after the call that failed: `what` is a plain pointer so that making the call's
// arguments runs nothing that could change it) unless it is 0; then the exit with status 1.
[[noreturn]] void Fail(const char* what, unsigned long error_code);

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

}  // namespace osmindel
