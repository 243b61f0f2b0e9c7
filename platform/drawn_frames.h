// The 36 frame bitmaps as constant data in the program, drawn by the frames module at
// build time (drawn_frames_tool.cpp writes them out). The Wayland and X11 starts take
// them from there: drawing them at start-up cost every start the maths library (its
// pages, and a library loaded) and a third of a megabyte of heap, for the same bytes.
#pragma once

#include "frames/frames.h"

namespace osmindel {

extern const frames::BmpFile kDrawnFrames[frames::kFrameCount];

}  // namespace osmindel
