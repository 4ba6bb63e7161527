// The display bodies.

#include "vesk_view/body/display.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "vesk_view/paint/meter.hpp"
#include "vesk_view/paint/spectrum.hpp"
#include "vesk_view/paint/theme.hpp"

namespace vesk::editor::body::display {

using paint::Color32;
using paint::Stroke;

namespace {

constexpr Color32 kDisplayCentreLine = Color32::rgb(0x2d3238);

// A sample value within −1 … 1; 0 for one that is not a number.
float within_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f); }

// A transparent ink brings the width down to 0 as well, so the stroke has neither colour nor
// extent.
Stroke display_ink_stroke(float width, Color32 ink) { return {ink.transparent() ? 0.0f : width, ink}; }

}  // namespace

// ---- VU ----

const VuBody vu_body{};

void VuBody::draw(const Cx& cx) const {
  const Rect& r = cx.rect;
  paint::Painter& p = cx.painter;
  const float h = r.height();
  const float cx_mid = (r.x0 + r.x1) * 0.5f;
  // Both meters sit at fixed offsets from the middle whatever the body's width: 10 wide each, with
  // 22 between them for the ticks and figures.
  const Rect left{cx_mid - 21.0f, r.y0, cx_mid - 11.0f, r.y1};
  const Rect right{cx_mid + 11.0f, r.y0, cx_mid + 21.0f, r.y1};
  const paint::spectrum::StereoLevels* levels = cx.display ? cx.display->levels_data() : nullptr;
  // Both sides take the same branch, so a level never stands beside an empty meter. Without a
  // display, without levels or with sticky unset, both get std::nullopt.
  if (levels != nullptr && levels->sticky) {
    paint::meter::draw(p, left, levels->left);
    paint::meter::draw(p, right, levels->right);
  } else {
    paint::meter::draw(p, left, std::nullopt);
    paint::meter::draw(p, right, std::nullopt);
  }
  const Color32 scale = paint::theme::kText.times(0.55f);
  const Stroke tick{1.0f, scale};
  // Linear in decibels over the full height: 0 lands on r.y0, −60 on r.y1, and −12 in a body 100
  // tall at 80 above the bottom.
  for (int db = 0; db >= -60; db -= 12) {
    const float y = r.y1 - h * float(db + 60) / 60.0f;
    p.line({left.x1, y}, {left.x1 + 2.0f, y}, tick);
    p.line({right.x0, y}, {right.x0 - 2.0f, y}, tick);
    p.text({cx_mid, y}, paint::kCentre, paint::proportional(9.0f), std::to_string(db), scale);
  }
}

// ---- XY ----

const XyBody xy_body{};

void XyBody::draw(const Cx& cx) const {
  const Rect& b = cx.rect;
  paint::Painter& p = cx.painter;
  // The plot is the largest square that fits, centred: a 120 × 80 body gives s = 80 and starts 20
  // in from the left. The outer max keeps an inverted rectangle from giving a negative side.
  const float s = std::max(std::min(b.width(), b.height()), 0.0f);
  const float qx0 = b.x0 + (b.width() - s) * 0.5f, qy0 = b.y0 + (b.height() - s) * 0.5f;
  const float qx1 = qx0 + s, qy1 = qy0 + s;
  const float mx = (qx0 + qx1) * 0.5f, my = (qy0 + qy1) * 0.5f;
  // One short of the half side, so a dot at full scale, 0.9 in radius, still ends inside the
  // square.
  const float radius = s * 0.5f - 1.0f;
  const Stroke grid{1.0f, paint::theme::kText.times(0.1f)};
  p.line({mx, qy0}, {mx, qy1}, grid);
  p.line({qx0, my}, {qx1, my}, grid);
  p.line({qx0, qy1}, {qx1, qy0}, {0.6f, kDisplayCentreLine});
  p.line({qx0, qy0}, {qx1, qy1}, grid);
  const telemetry::XyFrame* xy = cx.display ? cx.display->xy() : nullptr;
  if (xy == nullptr) return;
  const Color32 dot = cx.ink.times(0.45f);
  for (const telemetry::XyPoint& pt : xy->points()) {
    // std::clamp hands a NaN back unchanged, so such points must be dropped before the mapping;
    // infinities are pinned to the edge.
    if (std::isnan(pt.x) || std::isnan(pt.y)) continue;
    p.circle_filled({mx + std::clamp(pt.x, -1.0f, 1.0f) * radius, my - std::clamp(pt.y, -1.0f, 1.0f) * radius}, 0.9f,
                    dot);
  }
}

// ---- Scope ----

const ScopeBody scope_body{};

void ScopeBody::draw(const Cx& cx) const {
  const Rect& r = cx.rect;
  paint::Painter& p = cx.painter;
  const float w = r.width();
  const float yc = (r.y0 + r.y1) * 0.5f;
  const float a = (r.y1 - r.y0) * 0.5f - 1.0f;
  const Stroke grid{1.0f, paint::theme::kText.times(0.1f)};
  for (const float f : {0.25f, 0.5f, 0.75f}) p.line({r.x0 + f * w, r.y0}, {r.x0 + f * w, r.y1}, grid);
  p.line({r.x0, yc + a * 0.5f}, {r.x1, yc + a * 0.5f}, grid);
  p.line({r.x0, yc}, {r.x1, yc}, {0.6f, kDisplayCentreLine});
  p.line({r.x0, yc - a * 0.5f}, {r.x1, yc - a * 0.5f}, grid);
  const telemetry::ScopeFrame* scope = cx.display ? cx.display->scope() : nullptr;
  if (scope == nullptr || scope->count == 0) return;
  constexpr size_t kColumns = telemetry::kScopeColumns;
  const Stroke column{std::max(w / float(kColumns), 1.0f), cx.ink};
  std::array<Pt, kColumns> mids;
  for (size_t i = 0; i < kColumns; ++i) {
    const telemetry::ScopeColumn& c = scope->columns[i];
    const telemetry::ScopeColumn& prev = scope->columns[i == 0 ? 0 : i - 1];
    const float lo_i = within_unit(c.min), hi_i = within_unit(c.max);
    // Stretches the column to meet the one before it where their ranges don't overlap: after −0.2
    // … 0.1, a column of 0.4 … 0.6 is drawn from 0.1 to 0.6, leaving no gap in a steep trace.
    // Column 0 is compared with itself.
    const float lo = std::min(lo_i, within_unit(prev.max));
    const float hi = std::max(hi_i, within_unit(prev.min));
    const float x = r.x0 + (float(i) + 0.5f) * w / float(kColumns);
    const float top = yc - hi * a;
    // At least 0.8 tall, or a stretch with min equal to max would be a line of no length.
    p.line({x, top}, {x, std::max(yc - lo * a, top + 0.8f)}, column);
    mids[i] = {x, yc - within_unit((c.min + c.max) * 0.5f) * a};
  }
  p.polyline(mids, false, display_ink_stroke(1.2f, cx.ink));
}

// ---- Spectrum ----

const SpectrumBody spectrum_body{};

void SpectrumBody::draw(const Cx& cx) const {
  paint::spectrum::draw(cx.painter, cx.rect, cx.display ? cx.display->spectrum_data() : nullptr, cx.ink);
}

}  // namespace vesk::editor::body::display
