#pragma once
// Helpers for the kind tests that run a kind through the node rig: the registry, streaming a signal through a rig block by block, and
// measuring responses.

#include <cmath>
#include <complex>
#include <string_view>
#include <vector>

#include "vesk_node/registry.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::nodes::kind_test {

inline const Registry& registry() { return shared_registry(); }

// Two channels of a signal.
struct Stereo {
  std::vector<float> left, right;
};

// Streams `left`/`right` (right = left when empty) into `input` block by block and returns what
// `output` produced.
inline Stereo stream(rig::NodeRig& rig, std::string_view input, const std::vector<float>& left,
                     std::string_view output, size_t block = 256, std::vector<float> right = {}) {
  if (right.empty()) right = left;
  Stereo out;
  for (size_t at = 0; at < left.size(); at += block) {
    const size_t n = std::min(block, left.size() - at);
    rig.clear_cables(input);
    rig.cable(input, std::vector<float>(left.begin() + at, left.begin() + at + n),
              std::vector<float>(right.begin() + at, right.begin() + at + n));
    rig.process(n);
    out.left.insert(out.left.end(), rig.left(output).begin(), rig.left(output).end());
    out.right.insert(out.right.end(), rig.right(output).begin(), rig.right(output).end());
  }
  return out;
}

inline std::vector<float> impulse(size_t n) {
  std::vector<float> x(n, 0.0f);
  x[0] = 1.0f;
  return x;
}

inline std::vector<float> sine(float hz, float amp, size_t n, float sr = 48000) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = amp * static_cast<float>(std::sin(2.0 * M_PI * hz * double(i) / sr));
  return x;
}

// |H(f)| in dB from an impulse response (its DFT at one frequency).
inline double response_db(const std::vector<float>& ir, double hz, double sr = 48000) {
  std::complex<double> acc = 0;
  const double w = -2.0 * M_PI * hz / sr;
  for (size_t n = 0; n < ir.size(); ++n) acc += double(ir[n]) * std::polar(1.0, w * double(n));
  return 20.0 * std::log10(std::abs(acc));
}

// |H(e^jw)| in dB of a normalised biquad.
inline double biquad_db(double b0, double b1, double b2, double a1, double a2, double hz, double sr = 48000) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / sr);
  const std::complex<double> z2 = z1 * z1;
  return 20.0 * std::log10(std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)));
}

// Log-spaced frequencies from 20 Hz to 20 kHz.
inline std::vector<double> audio_band(size_t points = 48) {
  std::vector<double> f;
  for (size_t i = 0; i < points; ++i) f.push_back(20.0 * std::pow(1000.0, double(i) / double(points - 1)));
  return f;
}

inline float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

}  // namespace vesk::nodes::kind_test
