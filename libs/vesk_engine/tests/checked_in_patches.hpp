#pragma once
// The patches checked into the source tree, built as documents: the demonstration patch the main
// job renders, and the patches the engine is compared on with other engines (an empty patch; 16
// and 64 voices of saw → resonant lowpass swept by an envelope → vca with its own envelope → pan,
// gated every half second, staggered across the voices; one such voice through eight serial comb
// lines; 256 summed sines).

#include <cmath>
#include <string>
#include <vector>

#include "graph_fixture.hpp"

namespace vesk::test {

struct CheckedInPatch {
  std::string path;  // from the source tree's root
  std::string name;
  Document doc;
};

// The constant the compared voices' cutoffs start from: an unpatched `bias` at 1, cabled × 200 Hz.
inline NodeId peer_floor(Patch& p) {
  const NodeId one = p.add("bias", "one");
  p.set_param(one, "offset", 1.0f);
  return one;
}

// One voice of the compared patches, voice i of n: a gate high 0.25 s every 0.5 s from i/n · 0.5 s
// (a square `lfo` locked to the transport, one cycle per beat at 120 BPM, offset by the voice) into
// two envelopes; a saw through the svf, whose cutoff is 200 + 4000 · envelope Hz (the sum turned into
// octaves from 440 Hz by `freq_to_pitch` and cabled into the key input), then the vca and the pan,
// into `to` with `gain`. Returns the vca's output node (before the pan) for chains.
inline NodeId peer_voice(Patch& p, NodeId floor, int i, int n, float freq, float place, float gain, NodeId to,
                         bool panned = true) {
  const std::string tag = std::to_string(i);
  const NodeId gate = p.add("lfo", "gate " + tag);
  p.set_param(gate, "shape", 3);  // square
  p.set_param(gate, "sync", 1);
  p.set_param(gate, "rate", 1.0f);  // one cycle per beat: high 0.25 s every 0.5 s
  p.set_param(gate, "offset", static_cast<float>((n - i) % n) / static_cast<float>(n));  // rises at i/n of a cycle
  p.set_param(gate, "bipolar", 0);
  const NodeId saw = p.add("saw_osc", "saw " + tag);
  p.set_param(saw, "freq", freq);
  const NodeId fenv = p.add("adsr_env", "filter env " + tag);
  p.set_param(fenv, "attack", 0.005f);
  p.set_param(fenv, "decay", 0.15f);
  p.set_param(fenv, "sustain", 0.3f);
  p.set_param(fenv, "release", 0.1f);
  const NodeId aenv = p.add("adsr_env", "amp env " + tag);
  p.set_param(aenv, "attack", 0.005f);
  p.set_param(aenv, "decay", 0.1f);
  p.set_param(aenv, "sustain", 0.5f);
  p.set_param(aenv, "release", 0.1f);
  const NodeId hz = p.add("freq_to_pitch", "cutoff " + tag);
  const NodeId filter = p.add("svf", "filter " + tag);
  p.set_param(filter, "cutoff", 440.0f);  // the key's 0: freq_to_pitch counts octaves from A4
  p.set_param(filter, "resonance", 0.9f);  // k = 0.2: Q 5
  p.set_param(filter, "track", 1.0f);  // the key at full weight: 2^key, one octave per unit
  const NodeId vca = p.add("vca", "vca " + tag);
  p.set_param(vca, "curve", 0);  // linear
  p.wire(gate, fenv, "out", "gate");
  p.wire(gate, aenv, "out", "gate");
  p.wire(saw, filter);
  p.wire(floor, hz, "out", "in", 200.0f);
  p.wire(fenv, hz, "out", "in", 4000.0f);
  p.wire(hz, filter, "out", "key");
  p.wire(filter, vca, "lp", "in");
  p.wire(aenv, vca, "out", "cv");
  if (!panned) return vca;
  const NodeId pan = p.add("pan", "pan " + tag);
  p.set_param(pan, "pan", place);
  p.wire(vca, pan);
  p.wire(pan, to, "out", "in", gain);
  return vca;
}

inline float peer_freq(int i) { return 440.0f * std::pow(2.0f, static_cast<float>(36 + (7 * i) % 24 - 69) / 12.0f); }

inline std::vector<CheckedInPatch> checked_in_patches() {
  std::vector<CheckedInPatch> out;
  {  // The demonstration: a clocked saw bass through a swept, resonant filter.
    Patch p;
    const NodeId main = p.output();
    const NodeId clock = p.add("clock", "clock");
    p.set_param(clock, "div", 10);  // eighths
    const NodeId saw = p.add("saw_osc", "saw");
    p.set_param(saw, "freq", 55.0f);
    const NodeId env = p.add("adsr_env", "env");
    p.set_param(env, "decay", 0.2f);
    p.set_param(env, "sustain", 0.2f);
    const NodeId filter = p.add("svf", "filter");
    p.set_param(filter, "cutoff", 300.0f);
    p.set_param(filter, "resonance", 0.7f);
    const NodeId vca = p.add("vca", "vca");
    p.wire(clock, env, "out", "gate");
    p.wire(saw, filter);
    p.wire(env, filter, "out", "cutoff", 0.6f);
    p.wire(filter, vca, "lp", "in");
    p.wire(env, vca, "out", "cv");
    p.wire(vca, main, "out", "in", 0.5f);
    out.push_back({"apps/vesk_demo/demo.veskpatch", "Clocked bass", std::move(p.doc)});
  }
  {
    Patch p;
    p.output();
    out.push_back({"bench/patches/Z.veskpatch", "Empty", std::move(p.doc)});
  }
  for (int n : {16, 64}) {
    Patch p;
    const NodeId main = p.output();
    const NodeId floor = peer_floor(p);
    for (int i = 0; i < n; ++i)
      peer_voice(p, floor, i, n, peer_freq(i), -0.8f + 1.6f * static_cast<float>(i) / static_cast<float>(n - 1),
                 2.0f / static_cast<float>(n), main);
    out.push_back({"bench/patches/A" + std::to_string(n) + ".veskpatch", "Voices " + std::to_string(n),
                   std::move(p.doc)});
  }
  {
    Patch p;
    const NodeId main = p.output();
    NodeId last = peer_voice(p, peer_floor(p), 0, 1, 110.0f, 0, 0, main, false);
    const float times[] = {23.1f, 29.7f, 37.1f, 41.1f, 43.7f, 53.3f, 61.1f, 71.3f};
    float amount = 0.25f;
    for (int k = 0; k < 8; ++k) {
      const NodeId comb = p.add("comb", "comb " + std::to_string(k));
      p.set_param(comb, "time", times[k]);
      p.set_param(comb, "feedback", 0.5f);
      p.wire(last, comb, "out", "in", amount);
      amount = 1.0f;
      last = comb;
    }
    p.wire(last, main, "out", "in", 0.1f);
    out.push_back({"bench/patches/B.veskpatch", "Comb chain", std::move(p.doc)});
  }
  {
    Patch p;
    const NodeId main = p.output();
    for (int k = 0; k < 256; ++k) {
      const NodeId s = p.add("sine_osc", "sine " + std::to_string(k));
      p.set_param(s, "freq", 60.0f * std::pow(2.0f, static_cast<float>(k) / 48.0f));
      p.wire(s, main, "out", "in", 1.0f / 256.0f);
    }
    out.push_back({"bench/patches/C.veskpatch", "Sines", std::move(p.doc)});
  }
  return out;
}

}  // namespace vesk::test
