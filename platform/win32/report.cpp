/*
 * Sends a failure down one path: Fail builds the line from the caller's words and the system's
 * text, ReportFailure adds the line break and WriteText delivers it before the process ends.
 * WriteText tries its routes in turn and moves on only when one reports that it did not take the
 * whole text. Text is UTF-8 here and turns into UTF-16 only for the message box.
 */
#include "platform/win32/report.h"

#include "platform/win32/windows_api.h"

namespace osmindel {

namespace {

// The system's text for an error code, without its closing full stop and line break.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone, as
  // no arguments are given for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? Utf8(std::wstring(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  // A code without system text still gives a usable line, "error 1234" for 1234.
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

bool WriteLine(HANDLE handle, const std::string& line) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN) return false;
  DWORD written = 0;
  // A partial write counts as failure, so the next route gets the whole text again.
  return WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) != 0 &&
         written == line.size();
}

}  // namespace

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures. The explicit size keeps a terminating null out of the result; a
  // size of 0 would be an error, hence the early return.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

void WriteText(const std::string& text, bool error) {
  if (text.empty()) return;
  // A program of the windows subsystem has standard handles only when it was given them;
  // started from a console, it can still write to that console.
  bool written = WriteLine(GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text);
  if (!written && AttachConsole(ATTACH_PARENT_PROCESS)) {
    // CONOUT$ names the attached console itself, whatever the standard handles are. If opening
    // fails, WriteLine turns the invalid handle down and the message box follows.
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                       nullptr);
    written = WriteLine(console, text);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  }
  if (!written) {
    std::wstring wide = Wide(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    MessageBoxW(nullptr, wide.c_str(), L"Osmindel", MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : 0));
  }
}

void ReportFailure(const char* line, int status) {
  WriteText(std::string(line) + "\n", true);
  ExitProcess(static_cast<UINT>(status));
}

void Fail(const char* what, unsigned long error_code) {
  std::string line = std::string("osmindel: ") + what;
  if (error_code != 0) line += ": " + SystemMessage(error_code);
  ReportFailure(line.c_str(), 1);
}

}  // namespace osmindel
