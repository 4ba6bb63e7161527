// Handle texts.

#include "vesk_editor/body/edit.hpp"

namespace vesk::editor::body {

std::string_view handle_kind_name(HandleId::Kind kind) {
  switch (kind) {
    case HandleId::Kind::Knob: return "Knob";
    case HandleId::Kind::Step: return "Step";
    case HandleId::Kind::Length: return "Length";
    case HandleId::Kind::Note: return "Note";
    case HandleId::Kind::NoteEnd: return "NoteEnd";
    case HandleId::Kind::ExprPick: return "ExprPick";
    case HandleId::Kind::ExprPoint: return "ExprPoint";
    case HandleId::Kind::ExprField: return "ExprField";
    case HandleId::Kind::NoteField: return "NoteField";
    case HandleId::Kind::CurvePoint: return "CurvePoint";
    case HandleId::Kind::ClipFace: return "ClipFace";
    case HandleId::Kind::CurveField: return "CurveField";
  }
  // Reached only by a value outside the enumerators, since the switch covers each one listed and
  // has no default.
  return "Knob";
}

// `debug` prints the index only for the kinds listed here; a new kind that uses `index` must be
// added, or its handles would read alike in the text.
bool HandleId::has_index() const {
  switch (kind) {
    case Kind::Step:
    case Kind::Note:
    case Kind::NoteEnd:
    case Kind::ExprPoint:
    case Kind::CurvePoint: return true;
    default: return false;
  }
}

// A Step handle with index 3 reads "Step(", the control's own debug text, then ", 3)"; a Knob
// handle leaves the index out whatever its value.
std::string HandleId::debug() const {
  std::string out(handle_kind_name(kind));
  out += '(';
  out += control.debug();
  if (has_index()) {
    out += ", ";
    out += std::to_string(index);
  }
  out += ')';
  return out;
}

}  // namespace vesk::editor::body
