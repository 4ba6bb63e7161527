#pragma once
// The typed value field, the part that needs no GUI toolkit: what an open entry edits (`Target`),
// the editor's one open entry (`OpenEntry`, kept in `Editor::entry`), what a draw of it reports
// (`FieldOutcome`), and the commit operations that turn the typed text into a number. The field
// knows nothing of edit commands: a commit only parses, converts units and clamps, and the owner
// of the value applies it as its own edit. The text edit itself is the GUI library's
// (vesk_ui/controls/field.hpp).
//
// How an owner uses it, each frame: an opener fills the entry slot (text seeded with
// `seed_number`, `units::format`, a note name or a text of its own; focus request set); the owner
// draws the entry where its value display would be; on `Commit` or `CommitTab` it calls a commit
// operation and either applies the value and empties the slot, or keeps the entry (the commit has
// set its focus request again) and shows the message; on `Cancel` it empties the slot.
//
// Refusals read "{label}: {reason}"; values out of range are clamped, never refused. A range
// whose minimum is above its maximum (or not a number) and a rate or time knob whose target range
// is in another unit are programming faults.
//
// GUI thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_node/port.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::controls::field {

// Which value an open entry edits; two targets are equal when their variants and every payload
// field are equal.
struct Target {
  struct Knob {  // a knob's value (the knob shelf)
    ControlId control;
    auto operator<=>(const Knob&) const = default;
  };
  struct ModDepth {  // a modulation cable's depth at a knob, in percent (the knob shelf)
    ControlId control;
    Edge cable;
    auto operator<=>(const ModDepth&) const = default;
  };
  struct ArrayStep {  // one step of an array (the step lanes body)
    ControlId control;
    size_t step = 0;
    auto operator<=>(const ArrayStep&) const = default;
  };
  struct CableAmount {  // a cable's amount, in percent (the block frame)
    Edge cable;
    auto operator<=>(const CableAmount&) const = default;
  };
  struct ExprValue {  // one point of a note's expression lane (the notes body)
    ExprDest dest = ExprDest::Pressure;
    ControlId lane;
    size_t note = 0;
    size_t point = 0;
    auto operator<=>(const ExprValue&) const = default;
  };
  struct CurveValue {  // one curve point (the curve body)
    ControlId control;
    size_t point = 0;
    auto operator<=>(const CurveValue&) const = default;
  };
  struct Tempo {  // the transport cell's three
    auto operator<=>(const Tempo&) const = default;
  };
  struct Signature {
    auto operator<=>(const Signature&) const = default;
  };
  struct Position {
    auto operator<=>(const Position&) const = default;
  };
  struct Macro {  // a macro slot's value (the macros row)
    size_t slot = 0;
    auto operator<=>(const Macro&) const = default;
  };
  struct ArmOn {  // the record-arm cell's three
    auto operator<=>(const ArmOn&) const = default;
  };
  struct ArmGrid {
    auto operator<=>(const ArmGrid&) const = default;
  };
  struct ArmBars {
    auto operator<=>(const ArmBars&) const = default;
  };
  struct MuteOn {  // the mute-launch cell's grid
    auto operator<=>(const MuteOn&) const = default;
  };
  struct ClipVelocity {  // a clip note's velocity, in percent (the clip editor)
    ControlId lane;
    size_t note = 0;
    auto operator<=>(const ClipVelocity&) const = default;
  };
  struct NodeName {  // a block's name
    auto operator<=>(const NodeName&) const = default;
  };
  struct BindingSpan {  // one end of a binding row's range, or its scale (the bindings panel)
    bool high = false;
    auto operator<=>(const BindingSpan&) const = default;
  };
  struct BindingSource {  // a binding row's controller or OSC address
    auto operator<=>(const BindingSource&) const = default;
  };

  std::variant<Knob, ModDepth, ArrayStep, CableAmount, ExprValue, CurveValue, Tempo, Signature, Position,
               Macro, ArmOn, ArmGrid, ArmBars, MuteOn, ClipVelocity, NodeName, BindingSpan, BindingSource>
      what;

  // The variant and its fields: "Knob(ControlId(3))", "BindingSpan(high)", "Tempo". Equal targets
  // and only they have equal texts; the text edit's identity is made from it.
  std::string debug() const;
  bool operator==(const Target&) const = default;
};

// The editor's one open entry.
struct OpenEntry {
  std::string text;  // edited in place by the field
  Target target;
  NodeId node;  // the block whose value is edited; the zero id for the strip and the bindings panel
  // When set, the next draw takes keyboard focus and selects the whole text, then clears it.
  // Openers set it; every refused commit sets it again.
  bool focus_request = true;
};

// How `commit` reads a number.
struct FieldSpec {
  std::string label;                              // the prefix of every refusal
  std::optional<std::pair<float, float>> range;  // minimum, maximum
  Unit unit = Unit::None;
};

// What a draw of the field reports.
enum class FieldOutcome : uint8_t {
  Commit = 0,     // Enter, or the field lost focus
  CommitTab = 1,  // Tab
  Editing = 2,
  Cancel = 3,  // Escape
};

// The result of a knob commit: the writes to apply in order (the knob's value, then its sync
// switch when the mode changes), and the kind of quantity typed (none for a knob whose unit is
// not a rate or a time).
struct KnobCommit {
  std::vector<std::pair<ControlId, float>> writes;
  std::optional<units::Quantity::Kind> typed;
  bool operator==(const KnobCommit&) const = default;
};

// The text a fresh entry shows for a plain number: the fewest decimals, 1 to 6, that read back as
// exactly the value ("1.0", "0.5", "0.1"), else the shortest text that does; "0" for a value that
// is not finite.
std::string seed_number(float value);

// The entry's text read in the field's unit at the tempo and clamped into the field's range.
dorvek::Result<float, std::string> commit(OpenEntry& entry, const FieldSpec& spec, float tempo_bpm);

// The entry's text as a percentage ("50" reads as 50 percent) turned into a fraction clamped to 0 … 1.
dorvek::Result<float, std::string> commit_percent(OpenEntry& entry, std::string_view label);

// A knob value typed with units. A knob whose range (the synced one while `synced` and the knob
// has one, else the main one) is not in a rate or time unit commits as `commit` does. Otherwise a
// rate or a time typed lands in the main range, in free mode; beats typed land in the synced range
// when the knob has one (synced mode), else in the main range; the sync switch is written when
// the mode changes. The beat lasts 60 / max(tempo, 1) seconds.
dorvek::Result<KnobCommit, std::string> commit_knob(OpenEntry& entry, const KnobSpec& knob, bool synced,
                                                    float tempo_bpm);

}  // namespace vesk::editor::controls::field
