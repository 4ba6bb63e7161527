/*
 * Builds a kind's node with its rig and supplies the index lookup and test signals that feed it,
 * where an input's index is its place among the input ports alone.
 */
#include "rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vesk::nodes::test {

KindRig rig_for(const ModuleSpec& spec, size_t extra_inputs, size_t extra_outputs,
                float sample_rate) {
  KindRig k;
  k.node = spec.make();
  // The rig takes the node by reference; the heap node keeps its address when the pair is
  // returned.
  k.rig = std::make_unique<Rig>(*k.node, spec.input_count() + extra_inputs,
                                spec.output_count() + extra_outputs, sample_rate);
  size_t input = 0;
  for (const PortSpec& p : spec.ports) {
    if (p.dir != PortDir::Input) continue;
    if (p.knob) k.rig->constant(input, p.knob->default_value);
    ++input;
  }
  return k;
}

size_t input_index(const ModuleSpec& spec, std::string_view name) {
  size_t input = 0;
  for (const PortSpec& p : spec.ports) {
    if (p.dir != PortDir::Input) continue;
    if (p.name == name) return input;
    ++input;
  }
  // Marks the test failed but lets it run on, with input 0 as the answer.
  ADD_FAILURE() << spec.id << " has no input " << name;
  return 0;
}

Source sine(float hz, float amplitude, float sample_rate) {
  return [=](size_t frame, size_t) {
    return amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * frame / sample_rate));
  };
}

Source stereo(float left, float right) {
  return [=](size_t, size_t c) { return c == 0 ? left : right; };
}

}  // namespace vesk::nodes::test
