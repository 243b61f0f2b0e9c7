// Starting the program creates and shows the window; its first activation starts the
// animation, which ends only through Escape or a double click.
#include "app/form1.h"
#include "app/sdl_toolkit.h"
#include "frames/frames.h"

int main() {
  osmindel::SdlToolkit toolkit(osmindel::frames::DrawAllFrames());
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
