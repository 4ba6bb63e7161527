#pragma once
// The static description of a module kind (`ModuleSpec`): its words, ports, knobs, params, the
// function that makes a node of it, its primary signal path, canvas size and category; beside it
// the array-valued controls (`ArraySpec`) and the growable tail of ports (`VariadicSpec`) that the
// registry holds. All records are immutable and live for the whole process.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_contract/sequence_space.hpp"
#include "vesk_node/port.hpp"
#include "vesk_node/units.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk {

class Node;

// Longest array a steps control may hold (the realtime array-edit payload is sized by it).
inline constexpr size_t MAX_ARRAY_LEN = 64;
// Most sounding notes one note-lane control holds.
inline constexpr size_t MAX_LANE_NOTES = 4096;
// Most notes one note player sounds at once.
inline constexpr size_t MAX_PLAYER_NOTES = 16;
// Expression destinations of a note.
inline constexpr size_t NOTE_DESTINATIONS = 5;
// Most outputs of one node (one bit each in `NodeIo::taken`).
inline constexpr size_t MAX_NODE_OUTPUTS = 32;

// One scalar control of a kind.
struct ParamSpec {
  std::string_view name{};
  float default_value = 0;
  float min = 0;
  float max = 1;
  uint16_t control = 0;
};

// Which verb writes an array control.
enum class ArrayKind : uint8_t {
  Steps,  // one number per step
  Notes,  // a note lane (a score)
};

// An array-valued control of a kind: steps or a note lane.
struct ArraySpec {
  std::string_view name{};
  std::string_view description{};
  std::span<const float> default_values{};  // steps only
  std::span<const NoteEvent> default_notes{};  // note lanes only
  uint64_t min_len = 0;  // steps: length bounds; notes: resolution bounds in ticks per cycle
  uint64_t max_len = 0;
  uint32_t default_resolution = 0;  // notes only
  float min = 0;  // steps: advisory element range; notes: pitch window (octaves from A4)
  float max = 1;
  uint16_t control = 0;
  std::optional<uint16_t> cycle_knob{};  // the knob that sets how many steps a cycle plays
  std::optional<uint16_t> glide_knob{};  // the knob that glides between steps
  ArrayKind kind = ArrayKind::Steps;
  Positions default_positions = Positions::Metrical;  // of a fresh note lane

  // A fresh note lane: the default notes, resolution and positions.
  NoteLane default_lane() const;
  // Why this control cannot play a lane, or nothing when it can.
  std::optional<std::string> note_lane_refusal(const NoteLane& lane) const;
};

// The knob template every lane of a growable tail carries.
struct LaneKnob {
  Taper taper = Taper::Linear;
  float taper_param = 0;
  float default_value = 0;
  float min = 0;
  float max = 1;
  Unit unit = Unit::None;
};

// A kind's growable tail of ports: "in 1", "in 2" … after the fixed ports.
struct VariadicSpec {
  std::optional<LaneKnob> lane_knob_template{};
  std::string_view base{};  // tail ports are named base, a space and a number from 1
  std::string_view description{};
  uint64_t min_count = 0;
  uint64_t max_count = 0;
  std::optional<uint16_t> control_base{};  // lane n owns control base + n
  PortDir dir = PortDir::Input;
  Signal signal = Signal::Any;

  // "in 3" for i = 2.
  std::string port_name(size_t i) const;
  // The lane index of a canonical tail name ("in 1" → 0); nothing for "in 0", "in 01", "in x".
  std::optional<size_t> tail_index(std::string_view name) const;
  // True for the base, a space and digits (no canonical check: "in 0" and "in 01" pass).
  bool names_tail_port(std::string_view name) const;
  // Control of lane i, or nothing without a control base or past the 16-bit range.
  std::optional<uint16_t> control_id(size_t i) const;
  // The knob of lane i, built once per lane and shared for the process; nothing when the tail
  // has no lane knob or no control base, or i is past the range or the max count.
  // Control thread only: it takes a lock and, on a lane's first use, builds its name. Nothing on
  // the audio thread calls it: what a running node or plan needs of a lane knob (its `KnobMap`,
  // its value) is resolved when the plan or the rig is built, and the registry resolves every
  // lane at registration (`Registry::knob_on_kind`).
  const KnobSpec* lane_knob(size_t i) const;
};

// Where a port name and direction lands on a kind: a fixed port, the tail, or nowhere.
struct PortDecl {
  enum class Kind : uint8_t { None, Fixed, Tail };
  Kind kind = Kind::None;
  const PortSpec* fixed = nullptr;
  const VariadicSpec* tail = nullptr;
};

// The static description of one module kind.
struct ModuleSpec {
  std::string_view id{};
  std::string_view description{};
  std::span<const std::string_view> keywords{};
  std::span<const PortSpec> ports{};
  std::span<const ParamSpec> params{};
  std::unique_ptr<Node> (*make)() = nullptr;  // a new node of the kind
  std::optional<std::string_view> primary_in{};
  std::optional<std::string_view> primary_out{};
  uint8_t width = 2;   // grid cells
  uint8_t height = 2;  // minimum grid cells
  Category category = Category::Structure;

  // The knob (and the port carrying it) with this control, first in port order.
  const KnobSpec* knob(uint16_t control) const;
  const PortSpec* knob_port(uint16_t control) const;
  // The param with this control.
  const ParamSpec* param(uint16_t control) const;
  // The knob of the first port named `name`, either direction; nothing when that port has none.
  const KnobSpec* port_knob(std::string_view name) const;
  // A fixed port with this name and direction, else a tail port, else nothing.
  PortDecl port_decl(const VariadicSpec* tail, std::string_view name, PortDir dir) const;
  // The declared signal of a port of a node of this kind; Any when undeclared.
  Signal port_signal(const VariadicSpec* tail, std::string_view name, PortDir dir) const;
  // Position among the inputs of the first input whose knob is the pitch-tracking amount.
  std::optional<size_t> tracking_input() const;
  // How many tail ports a node's port list has, or nothing when the list does not fit the kind.
  std::optional<size_t> tail_len(const VariadicSpec* tail, std::span<const PortEntry> ports) const;
  // When a sync switch flips: the knob whose sync it drives, with its value carried into the new
  // unit (2 Hz at 120 BPM → 1 per beat) and clamped into the new range.
  std::optional<std::pair<uint16_t, float>> carried_across_sync(std::span<const ParamEntry> params,
                                                                uint16_t switch_control,
                                                                float new_switch_value,
                                                                float tempo_bpm) const;

  // The number of input and output ports.
  size_t input_count() const;
  size_t output_count() const;
};

// The lane knobs of a node's tail, one per tail port (none when the ports do not fit the kind).
std::vector<const KnobSpec*> fader_knobs(const ModuleSpec& spec, const VariadicSpec& tail,
                                         std::span<const PortEntry> ports);

// The note capacity to reserve for a note-lane control: the largest count of playable notes in
// any of the node's lanes for it, rounded up to a power of two. `raw` is that power of two;
// `clamped` keeps it within 128..4096.
struct NoteReservation {
  size_t clamped = 128;
  size_t raw = 1;
};
NoteReservation note_reservation_for(size_t largest_playable_count);
// The same over a node's lanes for one control (its live lane and each pattern slot's).
NoteReservation note_reservation_of(std::span<const NoteLane* const> lanes);

}  // namespace vesk
