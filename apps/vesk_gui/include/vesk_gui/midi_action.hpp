#pragma once
// `MidiAction`: what a controller input (the MIDI input, the OSC input) asks of the running plan,
// carried to the output callback through one of the two MIDI-action rings: a note (on, off, an
// expression, every note off), a knob value, or a launch. A plain copyable record of fixed size.

#include <cstdint>

#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace vesk::gui {

struct MidiAction {
  enum class Kind : uint8_t { Note, SetParam, Launch };
  Kind kind = Kind::Note;
  NoteCommand note;       // Note
  ParamWrite param;       // SetParam
  LaunchCommand launch;   // Launch

  static MidiAction of_note(const NoteCommand& n) { return {Kind::Note, n, {}, {}}; }
  static MidiAction of_param(const ParamWrite& p) { return {Kind::SetParam, {}, p, {}}; }
  static MidiAction of_launch(const LaunchCommand& l) { return {Kind::Launch, {}, {}, l}; }

  // Plays the action on the running plan. audio thread: no lock, no allocation
  void apply(Plan& plan) const noexcept;
};

}  // namespace vesk::gui
