#pragma once
// Which body a block shows, and what the layout and the live readings need of it: the sixteen body
// kinds (`BodyKind`), one fixed rule choosing a block's (`body_kind`: the first test that holds
// deciding — curve lanes, pitch keyboard, clip, notes, sampler, steps, envelope, transfer,
// frequency response, wave, then a symbol or a portrait outside the Display category, and the
// display bodies inside it), each kind's height, the ports it reads and the array lanes it rolls
// and randomises, and what the layout reports about a node (`content_of`). The seats, the
// placement and the agent's grid size blocks from here; the view draws each kind (its `Body`,
// body/choice.hpp there) in the rectangle these heights give.
//
// `body_kind` is pure and allocates nothing, cheap enough to be asked several times per block per
// frame. Also here: the live seam's `probes` over the body choice (`BodyLive`), which the canvas
// installs as the editor's `bodies`.
//
// Pure functions of their arguments, any thread; `BodyLive` on the GUI thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_contract/node_record.hpp"
#include "vesk_editor/body/lookups.hpp"
#include "vesk_editor/editor/live.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor::body {

// What the layout reports about a block.
struct BlockContent {
  // The kind's growable tail when it declares one and the block's ports match it.
  const VariadicSpec* tail = nullptr;
  // The block's tail elements, raised to the tail's declared minimum.
  size_t tail_count = 0;
  std::span<const ArraySpec> arrays;  // the kind's array declarations
  uint8_t reserved = 0;               // always zero
  // The kind declares sample slots and none of them holds a sample.
  bool samples_missing = false;
  bool operator==(const BlockContent& o) const {
    return tail == o.tail && tail_count == o.tail_count && arrays.data() == o.arrays.data() &&
           arrays.size() == o.arrays.size() && reserved == o.reserved && samples_missing == o.samples_missing;
  }
};

// The sixteen kinds, in the order the choice tries them (the four display kinds last).
enum class BodyKind : uint8_t {
  Curve, Keyboard, Clip, Notes, Sampler, Steps, Envelope, Transfer, Freq, Wave, Schematic, Portrait,
  Vu, Xy, Scope, Spectrum,
};

// The kind's body for the block, or none (the block shows no body).
std::optional<BodyKind> body_kind(const ModuleSpec& spec, const BlockContent& content);

// The names of the ports whose live readings the kind's body reads.
std::span<const std::string_view> probes(BodyKind kind);
// The body's height in points: 36 per lane of drawn curve lanes (36 with none), for steps 67 with
// at most one lane of two or more elements else 37 per such lane, and a fixed height for each other
// kind (keyboard 36, clip 55, notes 71, sampler 112, envelope, transfer, frequency response, wave
// and portrait 34, schematic 22, level meter and XY 88, scope and spectrum 68).
float height(BodyKind kind, const BlockContent& content);
// The body fills the whole block; no kind does.
bool fills_block(BodyKind kind, const BlockContent& content);
// The array declarations that act as step lanes (rolled and randomised by the editor): a steps
// body's arrays of more than one element; none for the other kinds.
std::vector<const ArraySpec*> step_lanes(BodyKind kind, const BlockContent& content);

// An array declaration of more than one element: a lane a steps body draws, and one the editor
// rolls and randomises.
bool is_step_lane(const ArraySpec& a);
// A tail of drawn curve lanes: a tail whose elements are controls and carry no lane knob.
bool draws_curve_lanes(const BlockContent& content);
// A sampler: a knob port `begin` and a knob port `length` both carrying phase, and an input `scan`
// without a knob carrying phase.
bool shows_sample(const ModuleSpec& spec);
// A Filter kind with a primary input and output that both exist and carry audio, and at least one
// param.
bool plots_frequency(const ModuleSpec& spec);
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
