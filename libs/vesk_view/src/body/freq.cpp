// The frequency-response body.

#include "vesk_view/body/freq.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "vesk_view/paint/theme.hpp"
#include "vesk_engine/analysis/response.hpp"

namespace vesk::editor::body::freq {

using paint::Color32;
using paint::Stroke;

namespace {

// The natural log of 20000 / 20, the span of the frequency axis.
constexpr float kLn1000 = 6.9077554f;

Stroke ink_stroke(float width, Color32 ink) { return {ink.transparent() ? 0.0f : width, ink}; }

}  // namespace

// The count of 64 must not exceed the points array in draw, which has the same size.
const std::vector<float> FREQS = analysis::log_freqs(64, 20.0f, 20000.0f);

const FreqBody freq_body{};

// Logarithmic: 20 Hz falls on the left edge, 200 Hz a third of the way along and 20 kHz on the
// right. The floor keeps the log finite for 0 or less.
float freq_x(const Rect& r, float hz) {
  return r.x0 + r.width() * std::log(std::max(hz / 20.0f, 0.000001f)) / kLn1000;
}

// The height covers −30 to +24 dB, so a magnitude of 1 sits at 30 / 54. Zero, negative and
// non-finite magnitudes go to the bottom.
float magnitude_y(const Rect& r, float magnitude) {
  const float db = std::isfinite(magnitude) && magnitude > 0.0f ? 20.0f * std::log10(magnitude) + 30.0f : 0.0f;
  return r.y1 - r.height() * std::clamp(db / 54.0f, 0.0f, 1.0f);
}

ResponseKey response_key(const Cx& cx) {
  ResponseKey key;
  key.params.reserve(cx.spec.params.size());
  // Values are keyed by their bits, so equality is exact and a NaN can still match itself.
  for (const ParamSpec& p : cx.spec.params)
    key.params.push_back(std::bit_cast<uint32_t>(cx.param(ControlId{p.control}).value_or(p.default_value)));
  key.kind = std::string(cx.spec.id);
  key.rate = std::bit_cast<uint32_t>(cx.sample_rate);
  return key;
}

Magnitudes response(const Cx& cx) {
  const auto compute = [&]() -> Magnitudes {
    std::optional<std::vector<float>> m = analysis::magnitude_response(cx.spec, cx.node, FREQS, cx.sample_rate);
    if (!m) return nullptr;
    return std::make_shared<const std::vector<float>>(std::move(*m));
  };
  if (cx.responses == nullptr) return compute();
  ResponseKey key = response_key(cx);
  if (Magnitudes kept = cx.responses->find(key)) return kept;
  // Computed with the cache free; kept only when the analysis answered.
  Magnitudes computed = compute();
  // A null answer is not kept, so the next call asks the analysis again.
  if (computed) cx.responses->insert(std::move(key), computed);
  return computed;
}

void FreqBody::draw(const Cx& cx) const {
  const Rect& r = cx.rect;
  paint::Painter& p = cx.painter;
  const Stroke grid{1.0f, paint::theme::kText.times(0.1f)};
  // The places of 100 Hz, 1 kHz and 10 kHz on freq_x's axis, for example ln 50 / ln 1000 for 1
  // kHz.
  for (const float f : {0.23299f, 3.912023f / kLn1000, 6.214608f / kLn1000})
    p.line({r.x0 + r.width() * f, r.y0}, {r.x0 + r.width() * f, r.y1}, grid);
  // Has to agree with magnitude_y at 1, which is 30 / 54 of the height.
  const float zero_db = r.y1 - 0.5555556f * r.height();
  p.line({r.x0, zero_db}, {r.x1, zero_db}, {1.0f, paint::theme::kText.times(0.18f)});
  const Magnitudes m = response(cx);
  if (!m) return;
  const size_t n = std::min(FREQS.size(), m->size());
  if (n < 2) return;
  std::array<Pt, 64> points;
  for (size_t i = 0; i < n; ++i) points[i] = {freq_x(r, FREQS[i]), magnitude_y(r, (*m)[i])};
  p.polyline(std::span<const Pt>(points.data(), n), false, ink_stroke(1.6f, cx.ink));
}

}  // namespace vesk::editor::body::freq
