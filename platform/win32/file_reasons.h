// Why a file call failed on Windows, in the words the Linux tool uses where it has them
// (a full disk is "No space left on device" on both), so that the export tool says the same
// on both systems. platform/win32/files.cpp asks it after each failed call.
#pragma once

#include <filesystem>
#include <string>

#include "platform/win32/windows_api.h"

namespace osmindel {

// The reason for `error` (GetLastError after a call on `path` failed). A path through a
// name Windows keeps for a device (CON, NUL, COM1, ...) says that, whatever the error:
// Windows answers such a name with errors that name something else.
std::string FileErrorReason(DWORD error, const std::filesystem::path& path);

}  // namespace osmindel
