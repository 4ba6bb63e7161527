#pragma once
// `MidiAction`: what a controller input (the MIDI input, the OSC input, a host's MIDI) asks of the
// running plan, carried to the audio thread through a MIDI-action ring: a note (on, off, an
// expression, every note off), a knob value, or a launch, either as a command with its grid worked
// out or in the controller form, whose grid the running plan works out from its own bar length
// (a count of bars plus a number of beats). A plain copyable record of fixed size.

#include <cstdint>

#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace vesk::session {

// A launch in the controller form: the grid is `bars` bars of the running plan plus `beats`.
struct ControllerLaunch {
  NodeId node;
  uint32_t kind = 4;
  uint32_t pattern = 0;
  double bars = 0;
  double beats = 0;
  bool from_top = false;
};

struct MidiAction {
  enum class Kind : uint8_t { Note, SetParam, Launch, LaunchIn };
  Kind kind = Kind::Note;
  NoteCommand note;       // Note
  ParamWrite param;       // SetParam
  LaunchCommand launch;   // Launch
  ControllerLaunch controller;  // LaunchIn

  static MidiAction of_note(const NoteCommand& n) { return {Kind::Note, n, {}, {}, {}}; }
  static MidiAction of_param(const ParamWrite& p) { return {Kind::SetParam, {}, p, {}, {}}; }
  static MidiAction of_launch(const LaunchCommand& l) { return {Kind::Launch, {}, {}, l, {}}; }
  static MidiAction of_launch_in(const ControllerLaunch& l) { return {Kind::LaunchIn, {}, {}, {}, l}; }

  // Plays the action on the running plan. audio thread: no lock, no allocation
  void apply(Plan& plan) const noexcept;
};

}  // namespace vesk::session
