// Starting the program creates and shows the window; its first activation starts the
// animation, which ends only through Escape, a double click or a close request.
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/x11/x11_toolkit.h"

int main() {
  osmindel::X11Toolkit toolkit(osmindel::frames::DrawAllFrames());
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
