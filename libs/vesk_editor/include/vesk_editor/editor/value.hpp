#pragma once
// Value edits: what a changed value is for and how it arrives. A knob edit changes the document
// (one undo entry, or live motion that leaves none) and tells the running plan through the outbox:
// a knob that is a setting (`Registry::is_structural`) asks for one recompile, any other knob
// sends its value. A macro slot writes the shared bank and, when it drives the knob morph, moves
// the morph's knobs live. The operations are `Editor` members (editor.hpp).

#include <cstdint>
#include <optional>
#include <variant>

#include "vesk_contract/id.hpp"

namespace vesk::editor {

// What a value is for: one knob, or one of the eight macro slots.
struct ValueTarget {
  struct Param {
    ParamRef param;
  };
  struct Macro {
    uint64_t slot = 0;
  };
  std::variant<Param, Macro> value;

  static ValueTarget knob(ParamRef param) { return {Param{param}}; }
  static ValueTarget macro(uint64_t slot) { return {Macro{slot}}; }
};

// How a value arrives.
struct ValueMode {
  // One finished edit.
  struct Set {};
  // One step of a pointer drag; `done` on release.
  struct Drag {
    bool done = false;
  };
  // A value a controller or the host already gave the engine; the editor only mirrors it.
  // `at_frame`: the engine frame it took effect at, when known.
  struct Controller {
    std::optional<uint64_t> at_frame;
  };
  std::variant<Set, Drag, Controller> value;

  static ValueMode set() { return {Set{}}; }
  static ValueMode drag(bool done) { return {Drag{done}}; }
  static ValueMode controller(std::optional<uint64_t> at_frame = std::nullopt) { return {Controller{at_frame}}; }
};

// Where a knob value came from, for a take being recorded: the editor, or a controller with the
// frame it took effect at when known.
struct CaptureOrigin {
  enum class Kind : uint8_t { Editor, Controller };
  Kind kind = Kind::Editor;
  std::optional<uint64_t> at_frame;

  static CaptureOrigin editor() { return {Kind::Editor, std::nullopt}; }
  static CaptureOrigin controller(std::optional<uint64_t> at_frame) { return {Kind::Controller, at_frame}; }
  // The origin a value mode implies.
  static CaptureOrigin of(const ValueMode& mode) {
    if (const auto* c = std::get_if<ValueMode::Controller>(&mode.value)) return controller(c->at_frame);
    return editor();
  }
};

// One cable-depth drag in flight: written live, one undo entry on release.
struct EdgeDrag {
  bool active = false;
  Edge edge{};
  float start = 0;   // the cable's amount when the drag began
  float latest = 0;  // the latest amount written
};

}  // namespace vesk::editor
