// Starting the program creates and shows the window; its first activation starts the
// animation, which ends only through Escape, a double click or a close request.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/win32/command_line_split.h"
#include "platform/win32/report.h"
#include "platform/win32/win32_toolkit.h"
#include "platform/win32/windows_api.h"

namespace {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments() {
  const std::vector<std::wstring> words = osmindel::SplitCommandLine(GetCommandLineW());
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i)
    arguments.push_back(words[i] == L"/?" ? "--help" : osmindel::Utf8(words[i]));  // Windows' way to ask
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Libraries loaded at run time come from the system folder, never from the program's
  // (a Downloads folder, say).
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  const osmindel::CommandLine command_line = osmindel::ParseCommandLine(Arguments(), osmindel::HelpSystem::kWindows);
  if (!command_line.run) {
    osmindel::WriteText(command_line.out, osmindel::TextKind::kOutput);
    osmindel::WriteText(command_line.err, osmindel::TextKind::kError);
    return command_line.exit_status;
  }
  osmindel::Win32Toolkit toolkit(osmindel::frames::DrawAllFrames(), command_line.scale);
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
