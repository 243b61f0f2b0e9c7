// Starting the program creates and shows the window; its first activation starts the
// animation, which ends only through Escape, a double click or a close request.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/win32/command_line_split.h"
#include "platform/win32/win32_toolkit.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments() {
  const std::vector<std::wstring> words = osmindel::SplitCommandLine(GetCommandLineW());
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::wstring& word = words[i];
    const int length = WideCharToMultiByte(CP_UTF8, 0, word.data(), static_cast<int>(word.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string argument(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, word.data(), static_cast<int>(word.size()), argument.data(), length, nullptr,
                        nullptr);
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const osmindel::CommandLine command_line = osmindel::ParseCommandLine(Arguments());
  if (!command_line.run) {
    osmindel::WriteText(command_line.out, false);
    osmindel::WriteText(command_line.err, true);
    return command_line.exit_status;
  }
  osmindel::Win32Toolkit toolkit(osmindel::frames::DrawAllFrames(), command_line.scale);
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
