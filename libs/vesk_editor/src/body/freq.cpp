/*
 * Decides which modules get the frequency body, and gives that body its fixed height of 34 and an
 * empty probe list. `body_for` asks `selects` after the array, envelope and response tests have
 * failed.
 */
#include "vesk_editor/body/freq.hpp"

#include <array>

namespace vesk::editor::body::freq {

namespace {

constexpr std::array<std::string_view, 0> kFreqBodyProbes{};

}  // namespace

const FreqBody freq_body{};

namespace {

// The fixed port of that name and direction carries audio.
bool carries_audio(const ModuleSpec& spec, std::string_view name, PortDir dir) {
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.dir == dir) return port.signal == Signal::Audio;
  return false;
}

}  // namespace

bool FreqBody::selects(const ModuleSpec& spec) {
  // Leaving here when a primary port is unset is what allows both to be dereferenced below.
  if (spec.category != Category::Filter || !spec.primary_in || !spec.primary_out || spec.params.empty())
    return false;
  return carries_audio(spec, *spec.primary_in, PortDir::Input) && carries_audio(spec, *spec.primary_out, PortDir::Output);
}

std::span<const std::string_view> FreqBody::probes() const { return kFreqBodyProbes; }

float FreqBody::height(const BlockContent&) const { return 34.0f; }

void FreqBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::freq
