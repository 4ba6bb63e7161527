#include "vesk_view/paint/grid.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::editor::paint::grid {

namespace {

constexpr float kCell = 36.0f;
constexpr double kFar = 1e15;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// One direction's lines: index range from `lo` to `hi` (screen points along the axis), each drawn
// by `line(position, major)`.
template <typename Line>
void lines(float lo, float hi, float pan, float zoom, float offset, const Spacing& s, Line&& line) {
  const auto t = static_cast<int64_t>(s.step);
  // Grid indexes far past any patch are held where an integer holds them.
  auto index = [](double v) { return static_cast<int64_t>(std::clamp(v, -kFar, kFar)); };
  const int64_t i0 = index(std::floor(((lo - pan) / zoom - offset) / kCell));
  const int64_t i1 = index(std::ceil(((hi - pan) / zoom - offset) / kCell));
  const int64_t first = t * floor_div(i0, t);
  const int64_t last = t * (floor_div(i1, t) + 1);
  // Never more lines than the covered length holds and the two past its ends.
  const auto cap = static_cast<int64_t>(std::ceil((hi - lo) / s.points)) + 4;
  int64_t drawn = 0;
  for (int64_t i = first; i <= last && drawn < cap; i += t, ++drawn) {
    const float at = (kCell * static_cast<float>(i) + offset) * zoom + pan;
    line(at, i % (4 * t) == 0);
  }
}

}  // namespace

Spacing spacing_at(float zoom) {
  Spacing s;
  s.step = 1;
  while (kCell * zoom * s.step < 18.0f && s.step < 1e9f) s.step *= 2;
  s.points = kCell * zoom * s.step;
  s.width = std::clamp(0.9f * zoom, 0.6f, 1.4f);
  s.minor = std::min(1.0f, std::max(0.6f, s.points / 18.0f - 1.0f));
  return s;
}

void paint(Painter& painter, const Rect& clip, const Rect& rect, const View& view, float ox, float oy) {
  const float r = view.zoom;
  if (!std::isfinite(r) || r <= 0 || !std::isfinite(view.pan.x) || !std::isfinite(view.pan.y) || !std::isfinite(ox) ||
      !std::isfinite(oy))
    return;
  const Rect cover{std::min(rect.x0, clip.x0), std::min(rect.y0, clip.y0), std::max(rect.x1, clip.x1),
                   std::max(rect.y1, clip.y1)};
  if (!std::isfinite(cover.x0) || !std::isfinite(cover.y0) || !std::isfinite(cover.x1) || !std::isfinite(cover.y1))
    return;
  const Spacing s = spacing_at(r);
  if (!(s.points >= 1.0f)) return;  // a zoom too small to show any cell
  const Stroke minor{s.width, kMinor.times(s.minor)};
  const Stroke major{s.width, kMajor};
  lines(cover.x0, cover.x1, view.pan.x, r, ox, s, [&](float x, bool is_major) {
    painter.line(Pt{x, cover.y0}, Pt{x, cover.y1}, is_major ? major : minor);
  });
  lines(cover.y0, cover.y1, view.pan.y, r, oy, s, [&](float y, bool is_major) {
    painter.line(Pt{cover.x0, y}, Pt{cover.x1, y}, is_major ? major : minor);
  });
}

}  // namespace vesk::editor::paint::grid
