#include "render/metafile_arc.hpp"

#include <cmath>

namespace tavix_render::metafile {

namespace {
constexpr double kTurn = 2 * M_PI;
}

bool EllipseArc::whole() const { return std::fabs(span) >= kTurn - 1e-9; }

ArcPoint EllipseArc::at(double t) const { return {cx + rx * std::cos(t), cy + ry * std::sin(t)}; }

std::vector<ArcPoint> EllipseArc::curves() const {
  const int n = std::max(1, int(std::ceil(std::fabs(span) / (M_PI / 2) - 1e-9)));
  const double step = span / n;
  // The control points' distance along the tangent for a piece of `step`.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  std::vector<ArcPoint> out;
  out.reserve(size_t(3 * n));
  for (int i = 0; i < n; ++i) {
    const double a = start + step * i, b = a + step;
    out.push_back({cx + rx * (std::cos(a) - k * std::sin(a)), cy + ry * (std::sin(a) + k * std::cos(a))});
    out.push_back({cx + rx * (std::cos(b) + k * std::sin(b)), cy + ry * (std::sin(b) - k * std::cos(b))});
    out.push_back(at(b));
  }
  return out;
}

std::optional<EllipseArc> ellipse_arc(double left, double top, double right, double bottom,
                                      ArcPoint from, ArcPoint to, bool increasing) {
  EllipseArc e;
  e.rx = std::fabs(right - left) / 2;
  e.ry = std::fabs(bottom - top) / 2;
  if (!(e.rx > 0) || !(e.ry > 0) || !std::isfinite(e.rx) || !std::isfinite(e.ry)) return std::nullopt;
  e.cx = (left + right) / 2;
  e.cy = (top + bottom) / 2;
  auto angle = [&](ArcPoint p) { return std::atan2((p.y - e.cy) / e.ry, (p.x - e.cx) / e.rx); };
  const double a = angle(from), b = angle(to);
  double span = std::fmod(increasing ? b - a : a - b, kTurn);
  if (!(span >= 0)) span = span < 0 ? span + kTurn : 0;  // NaN: the rays coincide
  if (span < 1e-9) span = kTurn;
  e.start = a;
  e.span = increasing ? span : -span;
  return e;
}

}  // namespace tavix_render::metafile
