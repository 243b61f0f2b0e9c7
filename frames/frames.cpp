// The valve train: the geometry of every element and the rules that place the moving ones
// in each of the 36 frames.
#include "frames/frames.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>
#include <vector>

#include "frames/canvas.h"

namespace osmindel::frames {
namespace {

constexpr Point kShaftCentre{156.5, 96.5};
constexpr double kShaftRadius = 43.5;
constexpr Point kSwivelCentre{84, 149};     // the control block's axis and the roller's rest centre
constexpr Point kBallCentre{144.5, 197.5};  // the pivot post's ball; the rocker arm turns about it
constexpr double kBallRadius = 9.5;

constexpr double kCamBaseRadius = 62;
constexpr double kLobeDirectionAtStart = 316;  // degrees, at position 0
constexpr double kCamTurnPerPosition = 20;
constexpr double kControlBlockTurnOfSet1 = 50;
// The roller's circles: the inner runs on the rocker arm, the middle on the guide face, the
// outer on the cam.
constexpr double kRollerRadii[] = {13, 19, 28};

// Where the rules leave the moving parts in each frame, per position 0..17 of a set. Rounding
// the rules to whole pixels can leave a pixel's difference; these values are the ones drawn.
struct Placement {
  Point roller_centre;
  int valve_lift;      // pixels the valve stem moves down
  double rocker_turn;  // degrees anticlockwise about the ball centre
};

// Three positions a row, in columns.
// clang-format off
constexpr Placement kPlacements[2][kPositionsPerSet] = {
    // Frame set 0: guide face level, the roller pushed straight to the left.
    {{{84, 149}, 0, 0},       {{84, 149}, 0, 0},       {{84, 149}, 0, 0},
     {{84, 149}, 0, 0},       {{84, 149}, 0, 0},       {{84, 149}, 0, 0},
     {{84, 149}, 0, 0},       {{84, 149}, 0, 0},       {{84, 149}, 0, 0},
     {{81.5, 149}, 1, 0.5},   {{76.5, 149}, 2, 1.0},   {{67.5, 149}, 4, 1.9},
     {{59, 149}, 5, 2.4},     {{58, 149}, 6, 2.9},     {{64, 149}, 4, 1.9},
     {{72, 149}, 3, 1.4},     {{78, 149}, 2, 1.0},     {{82, 149}, 1, 0.5}},
    // Frame set 1: guide face at 50 degrees, the roller pushed down and to the left.
    {{{84, 149}, 0, 0},       {{84, 149}, 0, 0},       {{84, 149}, 0, 0},
     {{84, 149}, 0, 0},       {{84, 149}, 0, 0},       {{84, 149}, 0, 0},
     {{84, 149}, 0, 0},       {{84, 149}, 0, 0},       {{84, 149}, 0, 0},
     {{83.5, 150}, 2, 1.0},   {{80.5, 153.5}, 7, 3.4}, {{76.5, 158}, 16, 7.8},
     {{72, 164}, 26, 12.7},   {{69.5, 167}, 30, 14.7}, {{71, 165}, 27, 13.2},
     {{76, 159}, 18, 8.8},    {{80.5, 153.5}, 8, 3.9}, {{83, 150.5}, 2, 1.0}},
};
// clang-format on

// ---- Cam outline -------------------------------------------------------------------------

// Distances of the lobe from the shaft centre at 0, 10, ... 90 degrees from its axis.
constexpr double kLobeDistances[] = {84, 83, 80.5, 76, 72.5, 69.5, 66.5, 64.5, 63, 62};
constexpr int kLobeKnots = std::size(kLobeDistances);
constexpr double kLobeKnotSpacing = 10;  // degrees

// A point of the cam in its own frame: u along the lobe axis, v square to it, anticlockwise.
Point LobeKnot(int i, double distance) {
  const double a = i * kLobeKnotSpacing * std::numbers::pi / 180;
  return {distance * std::cos(a), distance * std::sin(a)};
}

// One flank of the lobe, from its tip (0 degrees) to the base circle (90 degrees), in the
// cam's own frame.
//
// The flank is a chain of cubic pieces, one between each pair of neighbouring knots. At a
// knot the tangent points along the line between the knot's two neighbours; the first knot
// takes the square to the axis (so the mirrored flank joins it smoothly) and the last the
// base circle's tangent. Each piece keeps its two inner control points on its end tangents,
// two thirds of the way to where those tangents cross, so its control polygon is convex and
// so is the piece; with the tangent shared at each knot the whole outline is smooth and
// convex.
//
// No convex outline can pass 63 at 80 degrees and still leave the base circle at 90 degrees
// along its tangent: that tangent is a line 62 from the axis, and the outline must stay on
// the cam's side of it, so at 80 degrees it reaches at most 62 / sin 80 = 62.957. The flank
// takes that largest distance instead of 63, and from 80 to 90 degrees therefore runs
// straight along the tangent.
std::vector<Point> LobeFlank() {
  std::vector<Point> knots;
  for (int i = 0; i < kLobeKnots; ++i) knots.push_back(LobeKnot(i, kLobeDistances[i]));
  const int last = kLobeKnots - 1;
  const double tangent_line_height = kCamBaseRadius;
  knots[last - 1] =
      LobeKnot(last - 1, tangent_line_height / std::sin((last - 1) * kLobeKnotSpacing * std::numbers::pi / 180));

  std::vector<Point> tangents(kLobeKnots);
  tangents[0] = {0, 1};
  for (int i = 1; i < last - 1; ++i) tangents[i] = {knots[i + 1].x - knots[i - 1].x, knots[i + 1].y - knots[i - 1].y};
  tangents[last - 1] = {-1, 0};  // on the base circle's tangent line
  tangents[last] = {-1, 0};

  constexpr int kSamplesPerPiece = 24;
  constexpr double kHandle = 2.0 / 3.0;
  std::vector<Point> flank{knots[0]};
  for (int i = 0; i < last; ++i) {
    const Point p0 = knots[i];
    const Point p3 = knots[i + 1];
    const Point t0 = tangents[i];
    const Point t1 = tangents[i + 1];
    const double cross = t0.x * t1.y - t0.y * t1.x;
    Point c1 = p0;
    Point c2 = p3;
    if (std::abs(cross) > 1e-12) {
      // Where the tangent lines p0 + s t0 and p3 + q t1 cross.
      const double s = ((p3.x - p0.x) * t1.y - (p3.y - p0.y) * t1.x) / cross;
      const Point meet{p0.x + s * t0.x, p0.y + s * t0.y};
      c1 = {p0.x + kHandle * (meet.x - p0.x), p0.y + kHandle * (meet.y - p0.y)};
      c2 = {p3.x + kHandle * (meet.x - p3.x), p3.y + kHandle * (meet.y - p3.y)};
    }  // else the piece is straight: both tangents lie along it
    for (int j = 1; j <= kSamplesPerPiece; ++j) {
      const double t = static_cast<double>(j) / kSamplesPerPiece;
      const double a = (1 - t) * (1 - t) * (1 - t);
      const double b = 3 * (1 - t) * (1 - t) * t;
      const double c = 3 * (1 - t) * t * t;
      const double d = t * t * t;
      flank.push_back({a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
    }
  }
  return flank;
}

// The whole outline in the cam's own frame, anticlockwise from the lobe tip.
const std::vector<Point>& CamOutlineAtRest() {
  static const std::vector<Point> outline = [] {
    const std::vector<Point> flank = LobeFlank();
    std::vector<Point> points(flank.begin(), flank.end() - 1);
    for (int degrees = 90; degrees < 270; ++degrees) {
      const double a = degrees * std::numbers::pi / 180;
      points.push_back({kCamBaseRadius * std::cos(a), kCamBaseRadius * std::sin(a)});
    }
    for (auto it = flank.rbegin(); it + 1 != flank.rend(); ++it) points.push_back({it->x, -it->y});
    return points;
  }();
  return outline;
}

void DrawCam(Canvas& canvas, int position) {
  const double lobe = kLobeDirectionAtStart + kCamTurnPerPosition * position;
  const double c = std::cos(lobe * std::numbers::pi / 180);
  const double s = std::sin(lobe * std::numbers::pi / 180);
  std::vector<Point> outline;
  outline.reserve(CamOutlineAtRest().size());
  for (const Point p : CamOutlineAtRest())
    outline.push_back({kShaftCentre.x + p.x * c - p.y * s, kShaftCentre.y - (p.x * s + p.y * c)});
  DrawPolyline(canvas, outline, true);
}

// ---- Fixed elements ----------------------------------------------------------------------

void DrawSwivelMark(Canvas& canvas) {
  DrawCircle(canvas, kSwivelCentre, 4);
  DrawLine(canvas, {76, 149}, {93, 149});
  DrawLine(canvas, {84, 141}, {84, 158});
}

// The ball head is drawn only over the top, from (137, 203) to (152, 203): its lower part lies
// inside the neck and is hidden. The neck flares out from the ball's ends and runs down to
// the body's top edge.
void DrawPivotPost(Canvas& canvas) {
  const Point ball_left{137, 203};
  const Point ball_right{152, 203};
  auto direction_from_ball = [](Point p) {
    return std::atan2(kBallCentre.y - p.y, p.x - kBallCentre.x) * 180 / std::numbers::pi;
  };
  std::vector<Point> head_and_neck{{134, 214}, {134, 207}, ball_left};
  AppendArc(head_and_neck, kBallCentre, kBallRadius, direction_from_ball(ball_left) + 360,
            direction_from_ball(ball_right));
  head_and_neck.insert(head_and_neck.end(), {ball_right, {155, 207}, {155, 214}});
  DrawPolyline(canvas, head_and_neck, false);

  const Point top_left{131, 214};
  const Point top_right{158, 214};
  const Point bottom_right{158, 247};
  const Point bottom_left{131, 247};
  std::vector<Point> body{top_left, top_right};
  AppendRoundedCorner(body, top_right, bottom_right, bottom_left, 3);
  AppendRoundedCorner(body, bottom_right, bottom_left, top_left, 3);
  DrawPolyline(canvas, body, true);
}

void DrawFixedElements(Canvas& canvas) {
  DrawCircle(canvas, kShaftCentre, kShaftRadius);
  DrawSwivelMark(canvas);
  DrawPivotPost(canvas);
}

// ---- Elements fixed within a set, and the moving ones ------------------------------------

std::vector<Point> Turned(std::vector<Point> points, Point centre, double degrees) {
  if (degrees != 0)
    for (Point& p : points) p = TurnAbout(p, centre, degrees);
  return points;
}

// Frame set 0: the guide face (the bottom edge) level; set 1 turns it about the swivel axis.
void DrawControlBlock(Canvas& canvas, int set) {
  const Point bottom_left{44, 130};
  const Point top_left{44, 107};
  const Point top_right{93, 107};
  const Point bottom_right{93, 130};
  std::vector<Point> outline{bottom_left};
  AppendRoundedCorner(outline, bottom_left, top_left, top_right, 3);
  AppendRoundedCorner(outline, top_left, top_right, bottom_right, 3);
  outline.push_back(bottom_right);
  DrawPolyline(canvas, Turned(std::move(outline), kSwivelCentre, set * kControlBlockTurnOfSet1), true);
}

void DrawRoller(Canvas& canvas, Point centre) {
  for (const double radius : kRollerRadii) DrawCircle(canvas, centre, radius);
}

// At rest; the upper face runs from (41, 155) to (124, 169), the lower edge from the nose's
// lower end (157, 199) back to the left tip.
void DrawRockerArm(Canvas& canvas, double turn) {
  std::vector<Point> outline{{8, 176},   {10, 171},  {13, 167},  {15, 166},  {37, 155},  {41, 155},
                             {124, 169}, {128, 170}, {154, 189}, {156, 192}, {157, 195}, {157, 199}};
  DrawPolyline(canvas, Turned(std::move(outline), kBallCentre, turn), true);
}

// At rest its top edge is at y = 179; `lift` moves it all down.
void DrawValveStem(Canvas& canvas, int lift) {
  // Each side steps in at the groove, by 1 pixel at y 194-195 and 200-201, by 2 at 196-199.
  std::vector<Point> outline{{18, 230}, {18, 202}, {19, 201}, {19, 200}, {20, 199},
                             {20, 196}, {19, 195}, {19, 194}, {18, 193}};
  AppendRoundedCorner(outline, {18, 193}, {18, 179}, {38, 179}, 2);
  AppendRoundedCorner(outline, {18, 179}, {38, 179}, {38, 193}, 2);
  outline.insert(outline.end(),
                 {{38, 193}, {37, 194}, {37, 195}, {36, 196}, {36, 199}, {37, 200}, {37, 201}, {38, 202}, {38, 233}});
  // The break line, from the right side's end back to the left side's end.
  const Point break_line[] = {{38, 233}, {32.5, 228}, {28, 231}, {23, 235}, {18, 230}};
  AppendSmoothCurve(outline, break_line);
  for (Point& p : outline) p.y += lift;
  DrawPolyline(canvas, outline, true);
}

// The roller, rocker arm and valve stem: the parts the lobe moves.
void DrawLoadedParts(Canvas& canvas, const Placement& placement) {
  DrawRoller(canvas, placement.roller_centre);
  DrawRockerArm(canvas, placement.rocker_turn);
  DrawValveStem(canvas, placement.valve_lift);
}

bool AtRest(const Placement& placement) {
  const Placement& rest = kPlacements[0][0];
  return placement.roller_centre.x == rest.roller_centre.x && placement.roller_centre.y == rest.roller_centre.y &&
         placement.valve_lift == rest.valve_lift && placement.rocker_turn == rest.rocker_turn;
}

int SetOf(int holder) { return (holder - 1) / kPositionsPerSet; }
int PositionOf(int holder) { return (holder - 1) % kPositionsPerSet; }

}  // namespace

BmpFile DrawFrame(int holder) {
  const int set = SetOf(holder);
  const int position = PositionOf(holder);
  Canvas canvas;
  DrawFixedElements(canvas);
  DrawControlBlock(canvas, set);
  DrawCam(canvas, position);
  DrawLoadedParts(canvas, kPlacements[set][position]);
  return EncodeBmp(canvas);
}

// The same drawings as DrawFrame, each layer drawn once and laid over the frames that share
// it: a frame set's fixed parts, the cam at each position (alike in both sets), and the parts
// at rest (alike at positions 0 to 8).
std::vector<BmpFile> DrawAllFrames() {
  Canvas set_layers[2];
  for (int set = 0; set < 2; ++set) {
    DrawFixedElements(set_layers[set]);
    DrawControlBlock(set_layers[set], set);
  }
  std::vector<Canvas> cam_layers(kPositionsPerSet);
  for (int position = 0; position < kPositionsPerSet; ++position) DrawCam(cam_layers[position], position);
  Canvas at_rest;
  DrawLoadedParts(at_rest, kPlacements[0][0]);

  std::vector<BmpFile> all;
  all.reserve(kFrameCount);
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    const int set = SetOf(holder);
    const int position = PositionOf(holder);
    const Placement& placement = kPlacements[set][position];
    Canvas canvas = set_layers[set];
    canvas.Overlay(cam_layers[position]);
    if (AtRest(placement))
      canvas.Overlay(at_rest);
    else
      DrawLoadedParts(canvas, placement);
    all.push_back(EncodeBmp(canvas));
  }
  return all;
}

double CamDistance(double degrees) {
  degrees = std::abs(std::remainder(degrees, 360.0));
  if (degrees >= 90) return kCamBaseRadius;
  struct FlankPoint {
    double degrees;
    Point at;
  };
  static const std::vector<FlankPoint> flank = [] {
    std::vector<FlankPoint> points;
    for (const Point p : LobeFlank()) points.push_back({std::atan2(p.y, p.x) * 180 / std::numbers::pi, p});
    return points;
  }();
  auto after = std::upper_bound(flank.begin(), flank.end(), degrees,
                                [](double a, const FlankPoint& entry) { return a < entry.degrees; });
  if (after == flank.begin()) ++after;
  if (after == flank.end()) --after;
  // Where the ray from the centre crosses the drawn chord between the two flank points.
  const Point a = (after - 1)->at;
  const Point b = after->at;
  const double c = std::cos(degrees * std::numbers::pi / 180);
  const double s = std::sin(degrees * std::numbers::pi / 180);
  const Point chord{b.x - a.x, b.y - a.y};
  return (a.x * chord.y - a.y * chord.x) / (c * chord.y - s * chord.x);
}

}  // namespace osmindel::frames
