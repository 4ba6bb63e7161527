/*
 * Supplies the wave body through one shared constant object, with two probe names and one height
 * for every block.
 */
#include "vesk_editor/body/wave.hpp"

#include <array>

namespace vesk::editor::body::wave {

namespace {

constexpr std::array<std::string_view, 2> kWaveBodyProbes{"phase", "out"};

}  // namespace

const WaveBody wave_body{};

std::span<const std::string_view> WaveBody::probes() const { return kWaveBodyProbes; }

float WaveBody::height(const BlockContent&) const { return 34.0f; }

void WaveBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::wave
