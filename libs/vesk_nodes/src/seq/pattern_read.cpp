/*
 * Turns positions in a shape into times for its sample call, whichever kind the variant holds. A
 * point list steps from point to point, so its steps can differ in duration, while a ramp or
 * generator has one step per unit of time. The cycle reading ignores steps and scales 0..1 over
 * the span from start to end.
 */
#include "seq/pattern_read.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "sig.hpp"

namespace vesk::nodes::seq {

uint32_t shape_steps(const Sequence& s) noexcept {
  if (const auto* p = std::get_if<Sequence::Points>(&s.kind))
    return static_cast<uint32_t>(std::min<size_t>(p->points.size(), std::numeric_limits<uint32_t>::max()));
  float end = 0;
  if (const auto* r = std::get_if<Sequence::Ramp>(&s.kind)) end = r->at.value_or(0.0f) + r->dur;
  if (const auto* l = std::get_if<Sequence::Lfo>(&s.kind)) end = l->at.value_or(0.0f) + l->dur;
  const float r = sig::round_half(end);
  // Written as a negation so that NaN also gives 1. The next test keeps the cast in range.
  if (!(r >= 1.0f)) return 1;
  if (r >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

float shape_at_step(const Sequence& s, uint64_t step, float fraction) noexcept {
  if (const auto* p = std::get_if<Sequence::Points>(&s.kind)) {
    const auto& pts = p->points;
    if (step >= pts.size()) return 0.0f;
    const float t0 = pts[step].t;
    // The last point has no successor, so its step has no width and the fraction changes nothing
    // there.
    const float t1 = step + 1 < pts.size() ? pts[step + 1].t : t0;
    return s.sample(t0 + fraction * (t1 - t0));
  }
  return s.sample(static_cast<float>(step) + fraction);
}

float shape_at_cycle(const Sequence& s, float x) noexcept {
  float start = 0, end = 0;
  if (const auto* p = std::get_if<Sequence::Points>(&s.kind)) {
    if (!p->points.empty()) {
      start = p->points.front().t;
      end = p->points.back().t;
    }
  } else if (const auto* r = std::get_if<Sequence::Ramp>(&s.kind)) {
    start = r->at.value_or(0.0f);
    end = start + r->dur;
  } else if (const auto* l = std::get_if<Sequence::Lfo>(&s.kind)) {
    start = l->at.value_or(0.0f);
    end = start + l->dur;
  }
  return s.sample(start + (end - start) * std::clamp(x, 0.0f, 1.0f));
}

}  // namespace vesk::nodes::seq
