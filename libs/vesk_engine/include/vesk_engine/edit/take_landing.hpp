#pragma once
// Takes from arming to landing, shared by the editor's record key and the agent's take tool: where
// a take lands and how that reads ("Keys → a new clip", "a new curve block"), which blocks a take
// may be armed on, the arm with its MIDI channel filter, the phase and status line of an armed
// take, and the landings built on the edit layer's recording (edit/take.hpp):
// - no destination: a new `cv_curve` driven by a new `clock`, cabled to every knob that moved;
// - a keyboard: a freeze: the notes played become a `clip` standing where the keyboard stood and
//   taking over its output cables, the keyboard moved to a free cell;
// - a sampler: a recording (analysis/sample_take.hpp, where `land` dispatches every take);
// - any other block with step arrays: the sequencer landing of edit/take.hpp.
// Each landing is one transaction of the builder: committed whole, or rolled back whole with the
// refusal returned as the user's text, the document and its history as they were.
//
// The places of new blocks come from the editor's placement search, handed in as `BlockPlaces`
// (the edit layer stands below the block geometry that sizes blocks).
//
// Nothing here keeps state. Control thread only (the GUI thread or an agent worker, under the
// editor's lock).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_engine/edit/apply.hpp"
#include "vesk_engine/edit/error.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_engine/edit/take.hpp"

namespace vesk {

class GraphBuilder;
class Registry;

// Where new blocks go when nobody chose their place: the one placement search, which the editor
// fills in over its block geometry.
class BlockPlaces {
 public:
  virtual ~BlockPlaces() = default;
  // A free cell in `grid` to the right of or below everything in it; (0, 0) in an empty grid.
  virtual Pos spawn_cell_for(const Document& doc, NodeId grid) const = 0;
  // A free cell beside `block` (beside every block of the grid when `block` is not in it).
  virtual Pos cell_beside(const Document& doc, NodeId grid, NodeId block) const = 0;
};

namespace take {

// The one block of kind `keyboard` that `scope` owns; nothing with none or with two or more.
std::optional<NodeId> lone_keyboard(const Document& doc, NodeId scope);
// The destination is a block still in the patch, of kind `keyboard`.
bool is_freeze(const Document& doc, std::optional<NodeId> destination);
// The destination is a block still in the patch whose kind has sample slots.
bool is_sample_take(const Document& doc, const Registry& registry, std::optional<NodeId> destination);

// Where the take lands, in words: "Keys → a new clip" for a keyboard, the block's name for any
// other block, "a new curve block" with no destination or one no longer in the patch.
std::string destination(const Document& doc, std::optional<NodeId> destination);

// Nothing when a take may be armed on `node` (a keyboard; a sampler with its record cable; a block
// with an array of more than one value), else the refusal the status line shows.
std::optional<std::string> refuse_arm(const Document& doc, const Registry& registry, NodeId node);

// The MIDI channel (0..15) a keyboard listens to: its `channel` knob rounded half away from zero,
// 1..16 giving 0..15; nothing for "any" (0), any other value, a block without the knob or a block
// no longer in the patch.
std::optional<uint8_t> channel_of(const Document& doc, const Registry& registry, NodeId keyboard);

// The arm of a take into `destination` (with the keyboard's channel filter for a keyboard), or a
// curve take's arm without one.
RecordArm arm_for(const Document& doc, const Registry& registry, const RecordArmSetting& setting,
                  std::optional<NodeId> destination);

// The phase of an armed take at a frame of the transport's clock.
struct TakePhase {
  struct CountingIn {
    uint32_t beats = 1;   // whole beats still to go, at least 1
    float seconds = 0;    // seconds still to go
    bool operator==(const CountingIn&) const = default;
  };
  struct Recording {
    uint32_t bar = 1;                     // the bar being recorded, from 1
    std::optional<uint32_t> length_bars;  // the take's length, when it has one
    bool operator==(const Recording&) const = default;
  };
  std::variant<CountingIn, Recording> value;

  static TakePhase at(const ArmedRecord& armed, uint64_t frame);
  bool operator==(const TakePhase&) const = default;
};

// "⌥R again", or "⌥R (or cc20) again" with the label of the controller mapped to the take arm.
std::string punch_out(std::optional<std::string_view> punch_key);
// The status line of an armed take: "armed: recording into {destination} on the next grid line
// (1.5 s) — play through the count-in; " and "it stops itself after 4 bar(s)" for a take with a
// length, else the punch-out hint and "punches out".
std::string armed_line(std::string_view destination, std::optional<uint32_t> length_bars,
                       std::optional<std::string_view> punch_key, float seconds);

// The one wording of a refused landing: "the {what} did not land: " and the note-lane refusal's
// reason, or any other refusal in its debug form.
std::string landing_failed(std::string_view what, const ApplyError& refusal);

// ---- Samplers (the landing of a recording is analysis/sample_take.hpp) ----

// A sampler's `record` inlet and the output cabled into it.
struct RecordSource {
  PortId inlet;
  PortId output;
};
// The inlet of `sampler` (a block still in the patch, with sample slots and an input `record`) and
// the source of the first cable into it whose block stands in the sampler's own grid; nothing else.
std::optional<RecordSource> source_port(const Document& doc, const Registry& registry, NodeId sampler);
// The output whose sound a live take of `sampler` records.
std::optional<PortId> record_tap_port(const Document& doc, const Registry& registry, NodeId sampler);
// The block and the control of its kind's first sample slot; nothing for a block without one.
std::optional<std::pair<NodeId, uint16_t>> sample_control(const Document& doc, const Registry& registry, NodeId node);
// Nothing when something is cabled into the sampler's `record` inlet, else the arming refusal.
std::optional<std::string> refuse(const Document& doc, const Registry& registry, NodeId sampler);
// `destination`, except that a block with sample slots reads "Sampler → a new recording".
std::string destination_with(const Document& doc, const Registry& registry, std::optional<NodeId> destination);

// A new curve block with its clock, cabled to the knobs the capture moved, as one transaction
// "record into cv_curve — {n} lane(s)".
dorvek::Result<RecordOutcome, std::string> land_curve(GraphBuilder& builder, const Registry& registry,
                                                      const BlockPlaces& places, NodeId scope,
                                                      const ArmedRecord& armed, double beats, const Capture& capture);

// The notes played into keyboard `armed.into` frozen into a clip in the keyboard's place, with a
// curve of the moved knobs when `curve_knobs` is set, as one transaction "freeze Keys → clip · …".
dorvek::Result<RecordOutcome, std::string> land_freeze(GraphBuilder& builder, const Registry& registry,
                                                       const BlockPlaces& places, NodeId scope,
                                                       const ArmedRecord& armed, double beats, const Capture& capture,
                                                       bool curve_knobs);

// The limits of a curve block of this registry: 8 lanes, the ranges of the `cv_curve` knobs
// `amount` and `steps` (0..1 when a knob is missing).
CurveLimits curve_limits(const Registry& registry);

// ---- The steps of a landing, each inside the caller's open transaction ----

// One `AddNode` of `kind` at `at` in `scope`; the new block.
NewId add(GraphBuilder& builder, NodeId scope, std::string_view kind, Pos at);

// A clip filled from a sequence document.
struct LandedClip {
  NodeId clip;
  std::vector<std::string> problems;  // the fill's problem lines
};
// Adds a `clip` at `at` and writes the document's note lane (and arrays) into it; a document that
// gives the clip no note lane is the note-lane refusal, its problem lines joined by "; ".
dorvek::Result<LandedClip, ApplyError> land_clip(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                                 const SequenceDoc& sequence, Pos at);

// Builds the curve block at `at` (its clock at the next free cell), sets the clock's `div` to the
// division's index (a label outside the table leaves it), and cables lane i of the block to its
// knob at the lane's depth, the knob set to its value; the curve block.
NewId build(GraphBuilder& builder, const Registry& registry, const BlockPlaces& places, NodeId scope,
            const CurveTake& curve, Pos at, std::string_view division);

// The keyboard's output cables moved to the clip's outputs of the same names.
struct Retargeted {
  size_t moved = 0;
  std::vector<std::string> stayed;  // the keyboard's output names the clip lacks, each once
};
dorvek::Result<Retargeted, ApplyError> retarget_outputs(GraphBuilder& builder, NodeId scope, NodeId keyboard,
                                                        NodeId clip);

}  // namespace take
}  // namespace vesk
