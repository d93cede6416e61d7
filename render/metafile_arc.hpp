#pragma once
// The part of an ellipse that a metafile's arc, chord or pie draws, shared by
// the WMF and EMF converters: the box's ellipse from the ray through the
// start point to the ray through the end point.

#include <optional>
#include <vector>

namespace tavix_render::metafile {

struct ArcPoint {
  double x = 0, y = 0;
};

struct EllipseArc {
  double cx = 0, cy = 0, rx = 0, ry = 0;
  double start = 0;  // the start ray's angle on the ellipse
  double span = 0;   // signed; a whole turn when the rays coincide

  bool whole() const;
  ArcPoint at(double t) const;
  ArcPoint first() const { return at(start); }
  ArcPoint last() const { return at(start + span); }
  // Cubic Bezier pieces of at most a quarter turn each, three points a piece
  // from first() on.
  std::vector<ArcPoint> curves() const;
};

// The arc of the ellipse in the box [left, right] x [top, bottom] (either
// order); `increasing` runs it the way the angle grows in these coordinates.
// None when the box has no width or height (NaN too).
std::optional<EllipseArc> ellipse_arc(double left, double top, double right, double bottom,
                                      ArcPoint from, ArcPoint to, bool increasing);

}  // namespace tavix_render::metafile
