#pragma once
// Controller resolution: the MIDI rows of the binding set in force, read against the open patch,
// become one `CcTable` per MIDI input port, which the port's callback acts on without touching the
// document: which knob a source writes and over what range, which launches it fires, which step
// arrays it re-rolls, which sources arm the take. Every row that cannot be resolved gives one
// sentence beginning with the row's label, a colon and a blank; the other rows are still bound.
//
// The per-row resolvers are pure functions of a row, the document and the registry; the OSC table
// reuses the node, knob, launch, state and randomise look-ups.
//
// Finding a node: knob rows name their node by id text only ("3:0"); launch and randomize rows by
// id text or block name, and a text that two nodes answer to (either way) is ambiguous.
//
// A `CcTable` is a snapshot (ids and ranges copied out); it is rebuilt whenever the patch, its
// structure or the bindings change. Between rebuilds only the `held` flags change, written by the
// port's callback under the port's mutex. `CcTable::apply` plays one controller message on the
// table into a `CcSink` (the program's port handler; a plug-in's processor). Nothing on the message
// path allocates: a message is a compare of 16-bit sources over short lists and `CcTarget::value` a
// few float operations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_midi/map.hpp"

namespace dorvek::midi {
struct MidiMessage;
}

namespace vesk {
class Document;
class Registry;
struct NodeRecord;
}  // namespace vesk

namespace vesk::midi {

// A launch state as the running plan takes it: the `kind` and `pattern` words of a launch command.
struct ResolvedState {
  static constexpr std::uint32_t On = 0;
  static constexpr std::uint32_t Off = 1;
  static constexpr std::uint32_t Toggle = 2;
  static constexpr std::uint32_t Pattern = 3;

  std::uint32_t kind = On;
  std::uint32_t pattern = 0;  // the pattern slot on the node; Pattern only
  bool operator==(const ResolvedState&) const = default;
};

// One controller source writing one knob.
struct CcTarget {
  NodeId node;
  ControlId control;
  float min = 0;  // the knob's range in its natural unit
  float max = 1;
  float scale = 1;  // the row's scale
  std::uint16_t cc = 0;
  bool invert = false;
  bool stepped = false;  // whole steps only

  // The knob value at position x (the caller normalises: cc and aftertouch / 127, bend / 16383):
  // x and scale held to [0, 1], inverted when asked, min + scale × x × (max − min), rounded half
  // away from zero when stepped. Linear in the natural value whatever the taper. No allocation.
  float value(float x) const noexcept;
  bool operator==(const CcTarget&) const = default;
};

// One node launch fired by a source; a scene or a subgrid block gives several.
struct CcLaunch {
  LaunchQuantize quantize;
  ResolvedState state;
  NodeId node;
  double bars = 0;        // the count for Bar, else 0
  double grid_beats = 0;  // the interval for Grid (4 beats to the bar), else 0
  std::uint16_t cc = 0;
  bool from_top = false;
  bool held = false;  // the consumer's press edge
  bool operator==(const CcLaunch&) const = default;
};

// One source re-rolling a block's step pattern (one array, or every one when absent).
struct CcRandomize {
  std::optional<std::uint16_t> array;
  NodeId node;
  std::uint16_t cc = 0;
  bool full_range = false;
  bool held = false;
  bool operator==(const CcRandomize&) const = default;
};

// One source arming the take.
struct CcTake {
  std::uint16_t cc = 0;
  bool held = false;
  bool operator==(const CcTake&) const = default;
};

// The press rule of button-like entries: fires when the normalised value reaches 0.5 while not
// held; the flag then follows the value, so one press fires once. No allocation.
inline bool press(bool& held, float value) noexcept {
  const bool down = value >= 0.5f;
  const bool fire = down && !held;
  held = down;
  return fire;
}

// A controller-type message as a source and a position: a control change is its controller number
// and value / 127, pitch bend `kPitchBendSource` and bend / 16383, channel pressure
// `kAftertouchSource` and pressure / 127.
struct CcInput {
  std::uint16_t source = 0;
  float x = 0;

  // The source and position of a message; nothing for any other kind of message. No allocation.
  static std::optional<CcInput> of(const dorvek::midi::MidiMessage& message) noexcept;
};

// Where the rows a controller message reaches send it; the shell implements it.
class CcSink {
 public:
  virtual ~CcSink() = default;
  // A knob row: `value` is the row's knob value for the message (`CcTarget::value`).
  virtual void knob(const CcTarget& row, float value) = 0;
  // A launch, randomize or take row whose press fired.
  virtual void launch(const CcLaunch& row) = 0;
  virtual void randomize(const CcRandomize& row) = 0;
  virtual void take(const CcTake& row) = 0;
};

// The rows of one MIDI input port, resolved.
struct CcTable {
  std::vector<CcTarget> targets;
  std::vector<CcLaunch> launches;
  std::vector<CcRandomize> randomizers;
  std::vector<CcTake> takes;
  std::vector<std::string> errors;  // one sentence per refused row, in visiting order

  // Mapping, launch, randomize and take rows in that order, each list in file order. With a
  // device (the port's name) only the rows that hear it take part; the rest are left out without
  // a sentence.
  static CcTable build(const MidiMap& rows, std::optional<std::string_view> device, const Document& doc,
                       const Registry& registry);

  // Applies one controller message to every row listening to its source (`CcInput::of`): each knob
  // row's value, in table order, then each launch, randomize and take row whose press fires
  // (`press`), in that order; any other kind of message does nothing. True when the sink was told
  // anything. No allocation beyond the sink's own.
  bool apply(const dorvek::midi::MidiMessage& message, CcSink& sink);
};

// A knob found for a row.
struct KnobFound {
  NodeId node;
  ControlId control;
  float min = 0;
  float max = 1;
  bool stepped = false;
};

// A launch's node and grid.
struct LaunchSpec {
  LaunchQuantize quantize;
  NodeId node;
  double bars = 0;
  double grid_beats = 0;
};

// A randomiser's node and optional array.
struct RandomizeSpec {
  NodeId node;
  std::optional<std::uint16_t> array;
};

using NodeStates = std::vector<std::pair<NodeId, ResolvedState>>;

dorvek::Result<CcTarget, std::string> resolve(const CcMapping& row, const Document& doc, const Registry& registry);
// The knob a node id text and a control name denote: its range from the knob as it stands on the
// node, else the kind's declared param, else 0 to 1. Structural settings are refused.
dorvek::Result<KnobFound, std::string> knob_spec(std::string_view label, std::string_view node,
                                                 std::string_view control, const Document& doc,
                                                 const Registry& registry);
// The sentence refusing a controller on a structural setting ("Ladder's \"mode\" is a setting, …"),
// or nothing for a missing node or a performance control.
std::optional<std::string> refusal(const Document& doc, const ParamRef& param, const Registry& registry);

dorvek::Result<std::vector<CcLaunch>, std::string> resolve_launch(const LaunchMapping& row, const Document& doc);
// Without a quantise text: the next bar.
dorvek::Result<LaunchSpec, std::string> launch_spec(std::string_view label, std::string_view node,
                                                    std::optional<std::string_view> quantize, const Document& doc);
// A plain state without a pattern: one entry; otherwise one Pattern entry per banked member of the
// node holding the pattern (a subgrid's inner blocks), in document order.
dorvek::Result<NodeStates, std::string> resolve_states(std::string_view label, NodeId node, const LaunchState& state,
                                                       std::optional<std::string_view> pattern,
                                                       const Document& doc);

dorvek::Result<CcRandomize, std::string> resolve_randomize(const RandomizeMapping& row, const Document& doc,
                                                          const Registry& registry);
dorvek::Result<RandomizeSpec, std::string> randomize_spec(std::string_view label, std::string_view node,
                                                          std::optional<std::string_view> array,
                                                          const Document& doc, const Registry& registry);
dorvek::Result<CcTake, std::string> resolve_take(const TakeMapping& row);

// "7:0": the form a row's `node` is written in.
std::string node_id_str(NodeId id);
// The live node whose id text is `text` byte for byte ("7:0", not "07:0"), or nothing.
std::optional<std::pair<NodeId, const NodeRecord*>> node_by_text(const Document& doc, std::string_view text);
// The id whose text is `text` byte for byte, live or not; nothing for any other text.
std::optional<NodeId> id_of_text(std::string_view text);

}  // namespace vesk::midi
