/*
 * Names the curve body's two probes and sizes it by its lanes.
 */
#include "vesk_editor/body/curve.hpp"

#include <algorithm>
#include <array>

namespace vesk::editor::body::curve {

namespace {

constexpr std::array<std::string_view, 2> kCurveBodyProbes{"phase", "clock"};

}  // namespace

const CurveBody curve_body{};

std::span<const std::string_view> CurveBody::probes() const { return kCurveBodyProbes; }

float CurveBody::height(const BlockContent& content) const {
  const VariadicSpec* tail = content.tail;
  // The reverse of `draws_curve_lanes`: such content gets one lane's height. Otherwise each lane
  // adds 36, so three give 108 and zero still gives 36.
  if (tail == nullptr || !tail->control_base || tail->lane_knob_template) return 36.0f;
  return 36.0f * static_cast<float>(std::max<size_t>(content.tail_count, 1));
}

void CurveBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::curve
