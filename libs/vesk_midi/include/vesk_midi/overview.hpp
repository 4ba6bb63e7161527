#pragma once
// The bindings overview: the rows of a `MidiMap` (as a rule the rows in force, active.hpp) read
// against the open patch as the Bindings panel and the agent's bindings tool show them, one
// `BindingRow` per OSC or MIDI row, and the edits those two make by row key.
//
// Keys: an OSC row is its address while it is the only OSC row on that address, else "/x ->
// 3:0.level" (address and `OscBinding::target`); a MIDI row is its table's prefix ("", "launch ",
// "randomize ", "take "), its source name ("cc74", "pitch_bend", "aftertouch") and "@device" when
// it has a device filter: "cc74@MPK", "launch cc36@MPK".
//
// Rows come in this order: the OSC rows in table order, then the `mapping`, `launch`,
// `randomize` and `take` rows, each table in its order. Targets are named as the canvas names
// them ("Bass / Ladder › cutoff", "launch drums", "Macro 3 → Ladder › cutoff"); a row whose node
// the patch lacks keeps its node and control texts ("3:0 › cutoff") and says why it does not play
// in `dangling` (the refusal of resolve.hpp or osc_table.hpp).
//
// Every edit takes the rows of one scope and a key, changes at most one row and answers a status
// line, or refuses with a sentence and changes nothing. None of them writes anything: the binding
// set in force runs them where they belong (active.hpp). Binding changes are not undoable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/pulse.hpp"  // RowInput, RowAction

namespace vesk {
class Document;
class Registry;
}  // namespace vesk

namespace vesk::midi {

// An OSC knob or macro row's range, or a MIDI knob row's scale.
struct RowSpan {
  enum class Kind : std::uint8_t { None, Range, Scale };
  Kind kind = Kind::None;
  float low = 0, high = 1;  // Range
  float fraction = 1;       // Scale

  static RowSpan range(float low, float high) { return {Kind::Range, low, high, 1}; }
  static RowSpan scale(float fraction) { return {Kind::Scale, 0, 1, fraction}; }
  bool operator==(const RowSpan&) const = default;
};

// One panel row.
struct BindingRow {
  std::string key;                     // unique among the rows of one map
  RowInput input = RowInput::Osc;
  std::string source;                  // "/x", "CC 74", "pitch bend", "aftertouch"
  std::optional<std::string> device;   // a MIDI row's device filter
  RowAction action = RowAction::Knob;
  std::string target;                  // as the canvas names it
  std::optional<std::string> detail;   // the shaping, parts joined by " · "
  std::optional<std::string> dangling; // why the row does not play in this patch
  std::optional<NodeId> node;          // the block the panel frames
  std::optional<ParamRef> knob;        // the knob the row moves (a macro row: the slot's knob)
  RowSpan span;
  std::optional<std::uint16_t> cc;     // MIDI rows
  std::size_t drives = 1;              // OSC rows on this row's address, itself included
  bool operator==(const BindingRow&) const = default;
};

// One target a new binding may name.
struct Bindable {
  struct Target {
    enum class Kind : std::uint8_t { Knob, Macro };
    Kind kind = Kind::Knob;
    ParamRef knob;          // Knob
    std::uint8_t slot = 0;  // Macro, 0 to 7
    bool operator==(const Target&) const = default;
  };
  std::string name;
  Target target;
  bool operator==(const Bindable&) const = default;
};

// One MIDI row table reached by key.
class KeyedTable {
 public:
  virtual ~KeyedTable() = default;
  // The key a row of this table with that source has.
  virtual std::string key_on(std::uint16_t cc, const std::optional<std::string>& device) const = 0;
  virtual bool has(std::string_view key) const = 0;
  // Removes the first row with the key; whether one was removed.
  virtual bool take(std::string_view key) = 0;
  // Gives the first row with the key the new source and sorts the table again; whether one was found.
  virtual bool re_source(std::string_view key, std::uint16_t cc, std::optional<std::string> device) = 0;
};

// A table of `MidiMap` with its key prefix.
template <class Row>
class MidiTable final : public KeyedTable {
 public:
  MidiTable(std::string_view prefix, std::vector<Row>& rows) : prefix_(prefix), rows_(rows) {}
  std::string key_on(std::uint16_t cc, const std::optional<std::string>& device) const override;
  bool has(std::string_view key) const override;
  bool take(std::string_view key) override;
  bool re_source(std::string_view key, std::uint16_t cc, std::optional<std::string> device) override;

 private:
  std::string_view prefix_;
  std::vector<Row>& rows_;
};

// ---- Rows and texts ----

std::vector<BindingRow> rows(const MidiMap& map, const Document& doc, const Registry& registry);
BindingRow osc_row(const OscBinding& row, std::size_t drives, const Document& doc, const Registry& registry);

std::string midi_key(std::string_view prefix, std::uint16_t cc, const std::optional<std::string>& device);
// A knob row's key without a device: "cc74".
std::string midi_row_key(std::uint16_t cc);
// The editable source text, the key without its prefix: "cc74@MPK".
std::string midi_source_text(std::uint16_t cc, const std::optional<std::string>& device);
// The address while no other OSC row of the map has it, else "address -> target".
std::string osc_row_key(const MidiMap& map, const OscBinding& row);
// "CC 74", "pitch bend", "aftertouch".
std::string midi_source(std::uint16_t cc);
// Whole numbers without decimals, others in the shortest form that reads back the same.
std::string fmt_num(float v);

// A knob named by a row: its target text, and its node and knob where the patch has them.
struct KnobTarget {
  std::string target;
  std::optional<NodeId> node;
  std::optional<ParamRef> knob;
};
KnobTarget knob_target(const Document& doc, const Registry& registry, std::string_view node,
                       std::string_view control);
// A block named by id text or block name: "launch Bass / Seq" with its node when exactly one block
// answers, else "launch {text}".
std::pair<std::string, std::optional<NodeId>> block_target(const Document& doc, std::string_view verb,
                                                           std::string_view text);
// "Macro 3 → Ladder › cutoff", or "Macro 3 (unassigned)".
std::string macro_target(const Document& doc, std::uint8_t slot);
// "Bass / Ladder › cutoff"; nothing without the block or the param.
std::optional<std::string> knob_name(const Document& doc, const ParamRef& knob);
// The names of the block and its enclosing subgrids, outermost first, joined by " / ".
std::string block_path(const Document& doc, NodeId node);
// "toggle · next bar", "pattern B · from top · 1/8".
std::string launch_detail(const LaunchState& state, const std::optional<std::string>& pattern, bool from_top,
                          const std::optional<std::string>& quantize);
// "inverted", or nothing.
std::optional<std::string> span_detail(bool invert);

// "cc74", " CC74 ", "74", "+007", "pitch_bend", "aftertouch" (up to 129), or the refusal.
dorvek::Result<std::uint16_t, std::string> parse_midi_source(std::string_view text);
// "cc74@MPK": the source and the device after the first "@", trimmed (absent when empty).
dorvek::Result<std::pair<std::uint16_t, std::optional<std::string>>, std::string> parse_midi_source_at(
    std::string_view text);

// The eight macro slots, then every performance knob that has a name, by block path (case
// ignored), each block's knobs in order.
std::vector<Bindable> bindable_targets(const Document& doc, const Registry& registry);

// ---- Look-ups ----

// The OSC row the key names (by "address -> target", else by an address only one row has),
// nothing, or "{key} drives {n} targets — name one: …; …".
dorvek::Result<std::optional<std::size_t>, std::string> find_osc(const MidiMap& map, std::string_view key);
// Whether `remove_row` would succeed.
bool map_has(const MidiMap& map, std::string_view key);

// ---- Edits: a status line, or a refusal that changes nothing ----

using Line = dorvek::Result<std::string, std::string>;

// "Unbound {key}", or "nothing is bound as \"key\"".
Line remove_row(MidiMap& map, std::string_view key);
// The rows `remove_row` removed.
dorvek::Result<MidiMap, std::string> take_row(MidiMap& map, std::string_view key);
Line set_address(MidiMap& map, const Document& doc, const Registry& registry, std::string_view key,
                 std::string_view typed);
// A new source for a MIDI row; an absent device keeps the row's, an empty one clears it.
Line set_midi_source(MidiMap& map, const Document& doc, const Registry& registry, std::string_view key,
                     std::optional<std::uint16_t> cc, std::optional<std::string_view> device);
// An OSC knob or macro row's range; [0, 1] is stored as no range.
Line set_range(MidiMap& map, std::string_view key, float low, float high);
// A MIDI knob row's scale, above 0 and at most 1.
Line set_scale(MidiMap& map, std::string_view key, float fraction);

}  // namespace vesk::midi
