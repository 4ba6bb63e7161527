#pragma once
// The rate the kind tests run at, and the strongest frequency of a rendered signal.

#include <vector>

#include "dorvek_signal/spectral.hpp"

namespace vesk::nodes {
namespace {

constexpr float kRate = 48000;

[[maybe_unused]] float dominant_hz(const std::vector<float>& x) {
  const auto s = dorvek::spectral::spectrum(x, dorvek::spectral::kHann, kRate);
  const auto p = dorvek::spectral::peaks(s, 1, 0.0f);
  return p.empty() ? 0.0f : p[0].frequency_hz;
}

}  // namespace
}  // namespace vesk::nodes
