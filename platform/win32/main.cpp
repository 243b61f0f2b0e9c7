// Starting the program creates and shows the window; its first activation starts the
// animation, which ends only through Escape, a double click or a close request.
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/win32/win32_toolkit.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  osmindel::Win32Toolkit toolkit(osmindel::frames::DrawAllFrames());
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
