#pragma once
// Which body a block shows: one fixed rule over the kind's description and the block's content,
// the first test that holds deciding (curve lanes, pitch keyboard, clip, notes, sampler, steps,
// envelope, transfer, frequency response, wave, then a symbol or a portrait outside the Display
// category, and the display bodies inside it). `body_for` is pure and allocates nothing, cheap
// enough to be asked several times per block per frame; it hands out one of the sixteen shared
// body objects, or none.
//
// Also here: what the layout reports about a node (`content_of`) and the live seam's `probes`
// over the body choice (`BodyLive`), which the canvas installs as the editor's `bodies`.
//
// GUI thread (any thread for the pure functions).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_editor/body/body.hpp"
#include "vesk_editor/body/lookups.hpp"
#include "vesk_editor/editor/live.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::body {

// The kind's body for the block, or none (the block shows no body).
const Body* body_for(const ModuleSpec& spec, const BlockContent& content);

// An Envelope kind with a knob port "attack" and a knob port "decay".
bool is_envelope(const ModuleSpec& spec);
// A kind with a primary input and a primary output that is a Shaper, or a Phase kind whose
// primary output port carries phase.
bool plots_response(const ModuleSpec& spec);

// Where a wave body's wave comes from: a knob port whose value labels are wave names, or a wave
// the kind's id or keywords fix.
struct WaveSource {
  struct Knob {
    std::string_view port;
    bool operator==(const Knob&) const = default;
  };
  struct Fixed {
    wave::Wave wave = wave::Wave::Sine;
    bool operator==(const Fixed&) const = default;
  };
  std::variant<Knob, Fixed> source;
  bool operator==(const WaveSource&) const = default;
};
// The first rule that answers: a knob with at least two labels, all wave names; "phasor" (the
// ramp); an Oscillator "{wave}_osc", else its first keyword naming a wave; a Phase or Random id,
// without a leading "phase_to_" when longer than nine characters, naming a wave.
std::optional<WaveSource> wave_source(const ModuleSpec& spec);

// What the layout reports about a node: the kind's tail when the node's ports match it (its
// element count raised to the tail's minimum), the kind's array declarations, and whether the
// kind has sample slots none of which holds a sample. A kind the registry lacks: empty content.
BlockContent content_of(const Registry& registry, const NodeRecord& node);

// The live seam's probes answered by the block's body (none without a body); traces and display
// states as the plain seam keeps them. The registry must outlive it.
class BodyLive : public LiveBodies {
 public:
  explicit BodyLive(const Registry& registry) : registry_(&registry) {}
  std::vector<std::string> probes(const ModuleSpec& spec, const NodeRecord& node) const override;

 private:
  const Registry* registry_;
};

}  // namespace vesk::editor::body
