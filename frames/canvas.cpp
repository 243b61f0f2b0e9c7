#include "frames/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace osmindel::frames {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Outlines are walked in steps this short; any step up to a pixel lands consecutive samples
// on the same or an 8-adjacent pixel.
constexpr double kSampleStep = 0.5;
// Arcs are cut into chords no longer than this before the walk; the chord's sag is far below
// a pixel even on the largest circle.
constexpr double kArcChord = 0.5;

struct Pixel {
  int x;
  int y;
  bool operator==(const Pixel&) const = default;
};

// Rounds half up. Truncating a value made positive is a floor without a call to the maths
// library; every coordinate drawn lies well within the offset.
int Nearest(double v) {
  constexpr int kOffset = 4096;
  return static_cast<int>(v + 0.5 + kOffset) - kOffset;
}

Pixel NearestPixel(Point p) { return {Nearest(p.x), Nearest(p.y)}; }

bool Touching(Pixel a, Pixel b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

// Collects the pixels of an outline in order and keeps it one pixel thin: a pixel that only
// turns a corner between two pixels that already touch (the inside of an L) is dropped, and
// so is a step that is at once walked back. A pixel pinned as a corner of the outline stays,
// so that tips and square corners keep their point.
class PixelPath {
 public:
  explicit PixelPath(std::size_t expected) { pixels_.reserve(expected); }

  void Add(Pixel p, bool pinned = false) {
    if (!pixels_.empty() && pixels_.back().at == p) {
      pixels_.back().pinned |= pinned;
      return;
    }
    if (pixels_.size() >= 2 && !pixels_.back().pinned) {
      const Pixel before_last = pixels_[pixels_.size() - 2].at;
      if (before_last == p) {
        pixels_.pop_back();
        pixels_.back().pinned |= pinned;
        return;
      }
      if (Touching(before_last, p)) pixels_.pop_back();
    }
    pixels_.push_back({p, pinned});
  }

  // Applies the same thinning across the seam of a closed outline.
  void Close() {
    while (pixels_.size() > 2 && pixels_.back().at == pixels_.front().at) {
      pixels_.front().pinned |= pixels_.back().pinned;
      pixels_.pop_back();
    }
    if (pixels_.size() > 3 && !pixels_.front().pinned && Touching(pixels_.back().at, pixels_[1].at))
      pixels_.erase(pixels_.begin());
    if (pixels_.size() > 3 && !pixels_.back().pinned && Touching(pixels_[pixels_.size() - 2].at, pixels_.front().at))
      pixels_.pop_back();
  }

  void Paint(Canvas& canvas) const {
    for (const PathPixel& p : pixels_) canvas.SetBlack(p.at.x, p.at.y);
  }

 private:
  struct PathPixel {
    Pixel at;
    bool pinned;
  };
  std::vector<PathPixel> pixels_;
};

// Whether the outline turns at `at` by more than a gentle bend: a corner to keep sharp. The
// points of arcs and curves turn far less.
bool IsCorner(Point before, Point at, Point after) {
  constexpr double kCosOfGentlestCorner = 0.866;  // 30 degrees
  const double ax = at.x - before.x;
  const double ay = at.y - before.y;
  const double bx = after.x - at.x;
  const double by = after.y - at.y;
  const double lengths = std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
  return lengths > 0 && (ax * bx + ay * by) < kCosOfGentlestCorner * lengths;
}

void WalkSegment(PixelPath& path, Point from, Point to, bool to_is_corner) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double length_squared = dx * dx + dy * dy;
  if (length_squared <= kSampleStep * kSampleStep) {  // the chords of arcs and curves
    path.Add(NearestPixel(to), to_is_corner);
    return;
  }
  const int steps = static_cast<int>(std::sqrt(length_squared) / kSampleStep) + 1;
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    path.Add(NearestPixel({from.x + dx * t, from.y + dy * t}), i == steps && to_is_corner);
  }
}

// Whether `a` and `b` are one point: the outline builders append a piece's end point again
// as the next piece's first, up to rounding.
bool SamePoint(Point a, Point b) {
  constexpr double kSame = 1e-9;
  return std::abs(a.x - b.x) <= kSame && std::abs(a.y - b.y) <= kSame;
}

}  // namespace

Point TurnAbout(Point p, Point centre, double degrees) {
  const double c = std::cos(degrees * kRadiansPerDegree);
  const double s = std::sin(degrees * kRadiansPerDegree);
  const double dx = p.x - centre.x;
  const double dy = p.y - centre.y;
  // y grows downwards, so an anticlockwise turn on screen is a clockwise one in (x, y).
  return {centre.x + dx * c + dy * s, centre.y - dx * s + dy * c};
}

Canvas::Canvas() {
  for (int y = 0; y < kFrameHeight; ++y) {
    std::uint8_t* row = bits_.data() + y * kBmpRowBytes;
    std::fill(row, row + kBmpRowBytes - 1, 0xFF);
    row[kBmpRowBytes - 1] = 0xC0;  // pixels 248 and 249; the 6 padding bits stay 0
  }
}

bool Canvas::IsBlack(int x, int y) const {
  if (x < 0 || x >= kFrameWidth || y < 0 || y >= kFrameHeight) return false;
  return (Row(y)[x / 8] & (0x80 >> (x % 8))) == 0;
}

void Canvas::SetBlack(int x, int y) {
  if (x < 0 || x >= kFrameWidth || y < 0 || y >= kFrameHeight) return;
  bits_[y * kBmpRowBytes + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
}

void Canvas::Overlay(const Canvas& layer) {
  for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] &= layer.bits_[i];
}

void DrawPolyline(Canvas& canvas, std::span<const Point> given, bool closed) {
  // A repeated point makes a segment of no length, which has no direction: the corner test
  // would find no corner on either side of it and thinning could cut the corner's pixel.
  // So a point repeated in a row counts once, and a closed outline that ends on its first
  // point again does not close through a second copy of it.
  std::vector<Point> points;
  points.reserve(given.size());
  for (const Point p : given)
    if (points.empty() || !SamePoint(points.back(), p)) points.push_back(p);
  if (closed)
    while (points.size() > 1 && SamePoint(points.back(), points.front())) points.pop_back();
  const std::size_t n = points.size();
  if (n == 0) return;
  auto corner_at = [&](std::size_t i) {
    if (!closed && (i == 0 || i == n - 1)) return true;  // the ends of an open outline
    return IsCorner(points[(i + n - 1) % n], points[i], points[(i + 1) % n]);
  };
  PixelPath path(n * 2);
  path.Add(NearestPixel(points[0]), corner_at(0));
  for (std::size_t i = 1; i < n; ++i) WalkSegment(path, points[i - 1], points[i], corner_at(i));
  if (closed) {
    WalkSegment(path, points[n - 1], points[0], corner_at(0));
    path.Close();
  }
  path.Paint(canvas);
}

void DrawLine(Canvas& canvas, Point from, Point to) {
  const Point ends[] = {from, to};
  DrawPolyline(canvas, ends, false);
}

void DrawCircle(Canvas& canvas, Point centre, double radius) {
  std::vector<Point> path;
  AppendArc(path, centre, radius, 0, 360);
  path.pop_back();  // the same point as the first
  DrawPolyline(canvas, path, true);
}

void AppendArc(std::vector<Point>& path, Point centre, double radius, double from_degrees, double to_degrees) {
  const double sweep = (to_degrees - from_degrees) * kRadiansPerDegree;
  const int chords = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) * radius / kArcChord)));
  // Each point is the one before turned by the same small angle (no sine per point).
  const double step_cos = std::cos(sweep / chords);
  const double step_sin = std::sin(sweep / chords);
  double dx = radius * std::cos(from_degrees * kRadiansPerDegree);
  double dy = radius * std::sin(from_degrees * kRadiansPerDegree);  // upwards
  path.reserve(path.size() + chords + 1);
  for (int i = 0; i <= chords; ++i) {
    path.push_back({centre.x + dx, centre.y - dy});
    const double next_dx = dx * step_cos - dy * step_sin;
    dy = dx * step_sin + dy * step_cos;
    dx = next_dx;
  }
}

void AppendRoundedCorner(std::vector<Point>& path, Point previous, Point corner, Point next, double radius) {
  const double in_length = std::hypot(previous.x - corner.x, previous.y - corner.y);
  const double out_length = std::hypot(next.x - corner.x, next.y - corner.y);
  const Point to_previous{(previous.x - corner.x) / in_length, (previous.y - corner.y) / in_length};
  const Point to_next{(next.x - corner.x) / out_length, (next.y - corner.y) / out_length};
  const double half_angle = std::acos(std::clamp(to_previous.x * to_next.x + to_previous.y * to_next.y, -1.0, 1.0)) / 2;
  const double tangent_distance = radius / std::tan(half_angle);
  Point bisector{to_previous.x + to_next.x, to_previous.y + to_next.y};
  const double bisector_length = std::hypot(bisector.x, bisector.y);
  const double centre_distance = radius / std::sin(half_angle);
  const Point centre{corner.x + bisector.x / bisector_length * centre_distance,
                     corner.y + bisector.y / bisector_length * centre_distance};
  const Point start{corner.x + to_previous.x * tangent_distance, corner.y + to_previous.y * tangent_distance};
  const Point end{corner.x + to_next.x * tangent_distance, corner.y + to_next.y * tangent_distance};
  // Directions in the on-screen sense (y up), and the short way round from start to end.
  const double from = std::atan2(centre.y - start.y, start.x - centre.x) / kRadiansPerDegree;
  double to = std::atan2(centre.y - end.y, end.x - centre.x) / kRadiansPerDegree;
  if (to - from > 180) to -= 360;
  if (to - from < -180) to += 360;
  AppendArc(path, centre, radius, from, to);
}

void AppendSmoothCurve(std::vector<Point>& path, std::span<const Point> knots) {
  const std::size_t n = knots.size();
  if (n < 2) {
    if (n == 1) path.push_back(knots[0]);
    return;
  }
  std::vector<double> secant(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) secant[i] = (knots[i + 1].y - knots[i].y) / (knots[i + 1].x - knots[i].x);
  // Slopes at the knots: zero where the knots turn, else a weighted harmonic mean of the two
  // secants, which keeps each piece between its knots' heights.
  std::vector<double> slope(n);
  slope[0] = secant[0];
  slope[n - 1] = secant[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double a = secant[i - 1];
    const double b = secant[i];
    if (a * b <= 0) {
      slope[i] = 0;
    } else {
      const double wa = 2 * (knots[i + 1].x - knots[i].x) + (knots[i].x - knots[i - 1].x);
      const double wb = (knots[i + 1].x - knots[i].x) + 2 * (knots[i].x - knots[i - 1].x);
      slope[i] = (wa + wb) / (wa / a + wb / b);
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Point p0 = knots[i];
    const Point p1 = knots[i + 1];
    const double h = p1.x - p0.x;
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(h) / kArcChord)));
    for (int j = (i == 0 ? 0 : 1); j <= pieces; ++j) {
      const double t = static_cast<double>(j) / pieces;
      const double h00 = (1 + 2 * t) * (1 - t) * (1 - t);
      const double h10 = t * (1 - t) * (1 - t);
      const double h01 = t * t * (3 - 2 * t);
      const double h11 = t * t * (t - 1);
      path.push_back({p0.x + h * t, h00 * p0.y + h10 * h * slope[i] + h01 * p1.y + h11 * h * slope[i + 1]});
    }
  }
}

}  // namespace osmindel::frames
