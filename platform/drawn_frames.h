// The 36 frame bitmaps as constant data in the program, drawn by the frames module at
// build time (drawn_frames_tool.cpp writes them out). The Wayland start shows them from
// there: drawing them at start-up would touch the maths library's pages and a third of a
// megabyte of heap on every start, for the same bytes.
#pragma once

#include "frames/frames.h"

namespace osmindel::wayland {

extern const frames::BmpFile kDrawnFrames[frames::kFrameCount];

}  // namespace osmindel::wayland
