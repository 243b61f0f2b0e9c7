// Text on its way out of the Windows programs: UTF-8 to and from the system's UTF-16, the
// system's words for an error code, and text written to a standard handle as a console or
// a file wants it. Kernel32 only: the export tool writes with it as well as report.cpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/windows_api.h"

namespace osmindel {

std::string Utf8(const std::wstring& text);
std::wstring Wide(std::string_view utf8);

// The system's text for an error code, without its closing full stop and line break.
std::string SystemMessage(DWORD code);

// Writes UTF-8 `text` to `handle` with Windows' line ends: to a console in UTF-16, so that
// every character shows whatever the console's code page; to a file or a pipe as UTF-8.
// False when there is no such handle or the text could not be written (GetLastError says
// why).
bool WriteToHandle(HANDLE handle, std::string_view text);

}  // namespace osmindel
