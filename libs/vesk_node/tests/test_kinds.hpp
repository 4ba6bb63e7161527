#pragma once
// A small set of kinds shaped like the built-in ones, for testing the registry, search and swap
// without the real kind table.

#include "vesk_node/node.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::test {

// A node that does nothing but exist.
class SilentNode : public Node {
 public:
  void process(NodeIo&, const BlockContext&) noexcept override {}
};

extern const ModuleSpec kSvf;        // Filter: in, cutoff, resonance, key, track → lp, hp, bp
extern const ModuleSpec kVca;        // Level: in, cv → out
extern const ModuleSpec kPulseOsc;   // Oscillator: pitch ("freq"), duty (alias "width") → out
extern const ModuleSpec kSawOsc;     // Oscillator: pitch ("freq") → out
extern const ModuleSpec kMixer;      // Mix: level → out, with an "in n" tail of faders
extern const ModuleSpec kLfo;        // Lfo: rate (syncs to beats), phase, sync → out
extern const ModuleSpec kAdsrEnv;    // Envelope: gate, attack, release → out
extern const ModuleSpec kBlockDelay; // Delay
extern const ModuleSpec kUnitDelay;  // Delay
extern const ModuleSpec kIntegrator; // Math
extern const ModuleSpec kDelay;      // Delay: in, time → out
extern const ModuleSpec kKeyboard;   // NoteIo
extern const ModuleSpec kClip;       // NoteIo, plays a note lane
extern const ModuleSpec kCvSteps;    // Logic, a steps array
extern const ModuleSpec kPitchIn;    // NoteIo, retired
extern const ModuleSpec kGateIn;     // NoteIo, retired
extern const ModuleSpec kFolder;     // Shaper: found only by its description
extern const VariadicSpec kMixerTail;
extern const ArraySpec kCvStepsArrays[1];
extern const ArraySpec kClipArrays[1];

// The registry of the kinds above, built once.
const Registry& test_registry();

}  // namespace vesk::test
