// The keyboard and mouse handlers of the picture. The window object (app/form1.h) calls
// them for each event the toolkit delivers; they only write fields of the animation state
// (the loop acts on them at its next turn), except the two gestures that end the program.
#pragma once

#include <cstdint>

#include "animation/animation.h"
#include "animation/toolkit.h"

namespace osmindel::input {

constexpr std::int16_t kEscape = 27;
constexpr double kMouseModePace = 80'000;

// A typed character: Escape ends the program; - + , / * . set a command; space switches
// the frame set; any other character does nothing.
void KeyPress(AnimationState& s, Toolkit& toolkit, std::int16_t character_code);

// The pace for a pointer at (x, y) in normal mode: x × 70 × y formed in double precision,
// rounded to a 32-bit real.
float PaceAt(float x, float y);

// Normal mode: sets the pace. Mouse mode: pace 80,000 and one step forward (y not above
// the previous move's) or back.
void MouseMove(AnimationState& s, float x, float y);

// Toggles mouse mode, saving the run state on the way in and restoring it on the way out.
void Click(AnimationState& s);

// Ends the program.
void DblClick(Toolkit& toolkit);

// How the program ends, by Escape, a double click or a close request: the window cleared,
// then the process ended.
[[noreturn]] void End(Toolkit& toolkit);

}  // namespace osmindel::input
