// Where two frames differ, as the few rectangles a window layer repaints and sends when
// the picture on show changes from one frame to the next: bands of rows, each with the
// columns its changed pixels span. Every layer's frame painter calls it.
#pragma once

#include <vector>

#include "frames/frames.h"

namespace osmindel {

// A rectangle of Picture1's inner area, in picture pixels from its top-left.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The whole visible frame: inner columns 0..248, rows 0..279.
PixelRect WholeFrame();

// The rectangles that cover every visible pixel (inner columns 0..248, rows 0..279) in
// which `after` differs from `before`, top to bottom: one per band of `band_rows` rows
// that holds a change, as wide as the changes in that band; with `split_gap` above 0, a
// band's changes are split, left to right, wherever `split_gap` or more unchanged columns
// lie between them. `before` null: the whole frame. Equal frames: none. Each rectangle
// spans only the rows of its band that changed.
std::vector<PixelRect> ChangedRects(const frames::BmpFile* before, const frames::BmpFile& after, int band_rows = 8,
                                    int split_gap = 0);

// `rects` (top to bottom, as ChangedRects gives them) with neighbours joined into their
// bounding box wherever that adds fewer pixels than `pixels_per_rect`: what one more
// rectangle costs to send, counted in pixels, for a layer whose cost per rectangle
// outweighs that of a few hundred pixels.
std::vector<PixelRect> JoinNeighbours(const std::vector<PixelRect>& rects, int pixels_per_rect);

// An X server's put costs the client and the server about as much as 1,100 more screen
// pixels sent (1.7 µs against 1.5 ns a pixel, measured on Xvfb). Joining at this, top to
// bottom, came out cheapest: at scale 1 a frame's 20 bands become 4 or 5 puts, at scale 4
// (this over 16) hardly any are joined.
constexpr int kXPutCostInPixels = 512;

}  // namespace osmindel
