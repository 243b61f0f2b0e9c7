// The 1-bit canvas the frames are drawn on, its rasteriser (1-pixel black outlines on
// white, nothing filled) and the BMP writer. Internal to frames/: the valve-train drawing,
// the export tool and the frame tests use it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "frames/frames.h"

namespace osmindel::frames {

// A point in bitmap coordinates: x to the right, y downwards, pixel (i, j) at (i, j).
struct Point {
  double x = 0;
  double y = 0;
};

// `p` turned anticlockwise on screen by `degrees` about `centre`.
Point TurnAbout(Point p, Point centre, double degrees);

// A 250 x 280 bitmap, all white when made. The pixels are kept in the BMP's own row layout
// (32 bytes a row, leftmost pixel in the top bit, 1 = white, padding bits 0), top row first.
class Canvas {
 public:
  Canvas();
  bool IsBlack(int x, int y) const;
  void SetBlack(int x, int y);  // points off the canvas are ignored
  // Adds the black pixels of `layer`: the same as drawing its outlines here too.
  void Overlay(const Canvas& layer);
  const std::uint8_t* Row(int y) const { return bits_.data() + y * kBmpRowBytes; }

 private:
  std::array<std::uint8_t, kBmpRowBytes * kFrameHeight> bits_;
};

// Draws the outline through `points` in order as one 8-connected, 1-pixel black path, back to
// the first point when `closed`. Each point goes to its nearest pixel; a point repeated in a
// row counts once, so a corner keeps its pixel whichever of its edges repeats it.
void DrawPolyline(Canvas& canvas, std::span<const Point> points, bool closed);
void DrawLine(Canvas& canvas, Point from, Point to);
void DrawCircle(Canvas& canvas, Point centre, double radius);

// Outline builders: they append points to `path` for DrawPolyline.
// An arc from direction `from_degrees` to `to_degrees` (anticlockwise when to > from).
void AppendArc(std::vector<Point>& path, Point centre, double radius, double from_degrees, double to_degrees);
// The corner at `corner`, between the straight edges from `previous` and to `next`,
// rounded with `radius`: the arc tangent to both edges.
void AppendRoundedCorner(std::vector<Point>& path, Point previous, Point corner, Point next, double radius);
// A smooth curve through `knots`, whose x must strictly increase (or strictly decrease):
// a piecewise cubic y(x) that never overshoots, so a knot higher or lower than both its
// neighbours is where the curve turns, with a level tangent there.
void AppendSmoothCurve(std::vector<Point>& path, std::span<const Point> knots);

// The canvas as a 9022-byte BMP file: 62 bytes of headers and palette (black first), then
// the rows bottom-up.
BmpFile EncodeBmp(const Canvas& canvas);

// Writes `bytes` to `path` so that the final name only ever holds a complete file: a temp
// file beside it, flushed to disk, then renamed. On failure returns false, removes the temp
// file and puts a one-line reason in `error`.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace osmindel::frames
