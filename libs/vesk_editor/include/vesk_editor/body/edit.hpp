#pragma once
// What a pointer can grab inside a block's body (`HandleId`, `BodyHandle`) and the edits a body
// hands back (`BodyEdit`, with the note, expression-point and breakpoint edit records): the
// commands a body gesture turns into, which the canvas applies to the document. Also the note and
// expression destination a notes body shows (`ExprPick`). The bodies that make them are the view's.
//
// Plain values; any thread.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vesk_contract/id.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_editor/paint/geometry.hpp"

namespace vesk::editor::body {

using paint::Pt;
using paint::Rect;

// ---- What a pointer can grab ----

struct HandleId {
  // In tag order.
  enum class Kind : uint16_t {
    Knob = 0,         // control: a point standing for a knob's value
    Step = 1,         // control, index: one element of an array control
    Length = 2,       // control: the length grip of an array control
    Note = 3,         // control, index: one note of a note lane
    NoteEnd = 4,      // control, index: the end of one note
    ExprPick = 5,     // control: the chooser of the expression lane under a note lane
    ExprPoint = 6,    // control, index: one point of an expression lane
    ExprField = 7,    // control: the open area of the expression lane
    NoteField = 8,    // control: the open area of a note lane
    CurvePoint = 9,   // control, index: one breakpoint of a curve lane
    ClipFace = 10,    // control: the face of a clip
    CurveField = 11,  // control: the open area of a curve lane
  };
  Kind kind = Kind::Knob;
  ControlId control;
  size_t index = 0;  // 0 for the kinds without an index

  static HandleId knob(ControlId c) { return {Kind::Knob, c, 0}; }
  static HandleId step(ControlId c, size_t i) { return {Kind::Step, c, i}; }
  static HandleId length(ControlId c) { return {Kind::Length, c, 0}; }
  static HandleId note(ControlId c, size_t i) { return {Kind::Note, c, i}; }
  static HandleId note_end(ControlId c, size_t i) { return {Kind::NoteEnd, c, i}; }
  static HandleId expr_pick(ControlId c) { return {Kind::ExprPick, c, 0}; }
  static HandleId expr_point(ControlId c, size_t i) { return {Kind::ExprPoint, c, i}; }
  static HandleId expr_field(ControlId c) { return {Kind::ExprField, c, 0}; }
  static HandleId note_field(ControlId c) { return {Kind::NoteField, c, 0}; }
  static HandleId curve_point(ControlId c, size_t i) { return {Kind::CurvePoint, c, i}; }
  static HandleId clip_face(ControlId c) { return {Kind::ClipFace, c, 0}; }
  static HandleId curve_field(ControlId c) { return {Kind::CurveField, c, 0}; }

  // Whether the kind carries an index.
  bool has_index() const;
  // The variant's name and its fields: "Step(ControlId(3), 4)", "ClipFace(ControlId(0))". The
  // canvas makes each handle's widget identity from it.
  std::string debug() const;
  auto operator<=>(const HandleId&) const = default;
};

// The variant's name: "Step", "ClipFace".
std::string_view handle_kind_name(HandleId::Kind kind);

// One grab point of a body.
struct BodyHandle {
  HandleId id;
  Pt anchor;  // canvas coordinates
  bool operator==(const BodyHandle&) const = default;
};

// ---- The edits a body hands back ----

// A note edit: a note index to change that note, none to add one.
struct NoteEdit {
  std::optional<size_t> note;
  std::optional<float> velocity;
  float at = 0;
  float len = 0;
  float pitch = 0;  // octaves, 0 at A4
  bool operator==(const NoteEdit&) const = default;
};

// An expression-point edit: a point index to move that point, none to add one, on the note's
// expression lane of the destination.
struct ExprEdit {
  std::optional<size_t> point;
  size_t note = 0;
  float t = 0;
  float value = 0;
  ExprDest dest = ExprDest::Pressure;
  bool operator==(const ExprEdit&) const = default;
};

// A breakpoint edit of a curve lane: a breakpoint index to move it, none to add one.
struct CurveEdit {
  std::optional<size_t> point;
  float t = 0;
  float value = 0;
  bool operator==(const CurveEdit&) const = default;
};

struct BodyEdit {
  // In tag order; every variant but `None` names the control it edits.
  struct SetKnob {  // the knob's value, live while the drag lasts
    ControlId control;
    float value = 0;
    bool operator==(const SetKnob&) const = default;
  };
  struct SetStep {  // one element of the array control in the drag's working copy
    ControlId control;
    float value = 0;
    size_t index = 0;
    bool operator==(const SetStep&) const = default;
  };
  struct Resize {  // the array control's working copy resized
    ControlId control;
    float length_value = 0;
    size_t length = 0;
    bool operator==(const Resize&) const = default;
  };
  struct EditNote {
    ControlId control;
    NoteEdit edit;
    bool operator==(const EditNote&) const = default;
  };
  struct PickExpr {  // which note's expression and which destination the note body shows
    ControlId control;
    size_t note = 0;
    ExprDest dest = ExprDest::Pressure;
    bool operator==(const PickExpr&) const = default;
  };
  struct Ramp {  // the lane's values replaced by the straight ramp from `from` to `to`
    ControlId control;
    float from = 0;
    float to = 0;
    bool operator==(const Ramp&) const = default;
  };
  struct EditExpr {
    ControlId control;
    ExprEdit edit;
    bool operator==(const EditExpr&) const = default;
  };
  struct EditCurve {
    ControlId control;
    CurveEdit edit;
    bool operator==(const EditCurve&) const = default;
  };
  struct MoveMarker {  // a sampler marker to a fraction of the sample
    ControlId control;
    float position = 0;
    size_t marker = 0;
    bool operator==(const MoveMarker&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };

  std::variant<SetKnob, SetStep, Resize, EditNote, PickExpr, Ramp, EditExpr, EditCurve, MoveMarker, None> what =
      None{};

  // The variant's tag, 0 for `SetKnob` … 9 for `None`.
  uint16_t tag() const { return static_cast<uint16_t>(what.index()); }
  bool none() const { return std::holds_alternative<None>(what); }
  bool operator==(const BodyEdit&) const = default;
};

// The note and expression destination a block's last `PickExpr` chose.
struct ExprPick {
  size_t note = 0;
  ExprDest dest = ExprDest::Pressure;
  bool operator==(const ExprPick&) const = default;
};

}  // namespace vesk::editor::body
