// What the Windows programs say to the user: text to the standard handles, the parent
// console or a message box; one line for a failure and the exit. main.cpp and the toolkit
// call it.
#pragma once

#include <string>

#include "platform/win32/console.h"

namespace osmindel {

// What a text is: asked for (the help), a notice that needs no answer, or an error.
enum class TextKind { kOutput, kNotice, kError };

// Writes text the way a Windows program without a console of its own can: to the standard
// output (errors and notices: the standard error) when it was given one (redirected, or
// under Wine), else to the console it was started from, else, but for a notice, in one
// message box (an error's with the error sign). A notice never waits for the user.
void WriteText(const std::string& text, TextKind kind);

// One line for a failure, written so, then the exit with `status`.
[[noreturn]] void ReportFailure(const char* line, int status);

// "osmindel: <what>", and the system's text for `error_code` (a GetLastError value, read
// right after the call that failed: `what` is a plain pointer so that making the call's
// arguments runs nothing that could change it) unless it is 0; then the exit with status 1.
[[noreturn]] void Fail(const char* what, unsigned long error_code);

}  // namespace osmindel
