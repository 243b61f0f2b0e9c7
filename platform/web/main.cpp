// Starting the page's program draws the frames and takes over the page's form; the page's
// first focus starts the animation, which ends only through Escape or a double click.
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/web/web_toolkit.h"

int main() {
  osmindel::WebToolkit toolkit(osmindel::frames::DrawAllFrames());
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
