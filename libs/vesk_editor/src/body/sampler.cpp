/*
 * Recognises sampler modules by the ports they declare rather than by their id, and gives their
 * block body a fixed height and two probe names.
 */
#include "vesk_editor/body/sampler.hpp"

#include <array>

namespace vesk::editor::body::sampler {

namespace {

constexpr std::array<std::string_view, 2> kSamplerBodyProbes{"pos", "scan"};

}  // namespace

const SamplerBody sampler_body{};

// All three Phase ports must be present: "begin" and "length" as knobs, "scan" as an input that is
// not a knob. Ports of other signals are ignored even when the name fits.
bool SamplerBody::selects(const ModuleSpec& spec) {
  bool begin = false, length = false, scan = false;
  for (const PortSpec& port : spec.ports) {
    if (port.signal != Signal::Phase) continue;
    if (port.knob && port.name == "begin") begin = true;
    if (port.knob && port.name == "length") length = true;
    if (!port.knob && port.dir == PortDir::Input && port.name == "scan") scan = true;
  }
  return begin && length && scan;
}

std::span<const std::string_view> SamplerBody::probes() const { return kSamplerBodyProbes; }

float SamplerBody::height(const BlockContent&) const { return 112.0f; }

void SamplerBody::draw(const Cx&) const {}

}  // namespace vesk::editor::body::sampler
