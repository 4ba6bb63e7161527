/*
 * Routes an action to the engine's live functions by kind, reading just the payload that kind
 * names.
 */
#include "vesk_session/midi_action.hpp"

#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk::session {

void MidiAction::apply(Plan& plan) const noexcept {
  switch (kind) {
    case Kind::Note:
      switch (note.kind) {
        case NoteCommand::Kind::On: start_note(plan, note.note); break;
        case NoteCommand::Kind::Off: end_note(plan, note.note.key, note.note.channel); break;
        // An expression finds its notes through match, not through the note payload the other
        // kinds use.
        case NoteCommand::Kind::Expression: note_expression(plan, note.match, note.expression, note.value); break;
        case NoteCommand::Kind::AllOff: all_notes_off(plan); break;
      }
      break;
    case Kind::SetParam: set_param(plan, param.param, param.value); break;
    // The qualifier is needed: in this member function a plain launch names the LaunchCommand
    // field, which hides the free function.
    case Kind::Launch: vesk::launch(plan, launch); break;
    case Kind::LaunchIn:
      vesk::launch_in(plan, controller.node, controller.kind, controller.pattern, controller.from_top, controller.bars,
                      controller.beats);
      break;
  }
}

}  // namespace vesk::session
