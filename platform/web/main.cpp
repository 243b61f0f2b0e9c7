// Starting the page's program draws the frames and takes over the page's form; the form's
// first coming into sight starts the animation, which ends only through Escape or a double
// click (the page then offers a fresh start, a new instance of the program).
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/web/web_toolkit.h"

int main() {
  osmindel::web::WebToolkit toolkit(osmindel::frames::DrawAllFrames());
  osmindel::Form1 form(toolkit);
  if (toolkit.StartsStopped()) form.animation().StartStopped();
  toolkit.RunUntilActivated(form);
}
