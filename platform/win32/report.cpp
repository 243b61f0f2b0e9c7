#include "platform/win32/report.h"

#include "platform/win32/windows_api.h"

namespace osmindel {

void WriteText(const std::string& text, TextKind kind) {
  if (text.empty()) return;
  // A program of the windows subsystem has standard handles only when it was given them;
  // started from a console, it can still write to that console.
  bool written = WriteToHandle(GetStdHandle(kind == TextKind::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), text);
  if (!written && AttachConsole(ATTACH_PARENT_PROCESS)) {
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    written = WriteToHandle(console, text);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  }
  // Started from a shortcut: a notice (a scale lowered to fit) is not worth a box that
  // holds up the start until it is dismissed.
  if (!written && kind != TextKind::kNotice) {
    std::wstring wide = Wide(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    MessageBoxW(nullptr, wide.c_str(), L"Osmindel",
                MB_OK | MB_SETFOREGROUND | (kind == TextKind::kError ? MB_ICONERROR : 0));
  }
}

void ReportFailure(const char* line, int status) {
  WriteText(std::string(line) + "\n", TextKind::kError);
  ExitProcess(static_cast<UINT>(status));
}

void Fail(const char* what, unsigned long error_code) {
  std::string line = std::string("osmindel: ") + what;
  if (error_code != 0) line += ": " + SystemMessage(error_code);
  ReportFailure(line.c_str(), 1);
}

}  // namespace osmindel
