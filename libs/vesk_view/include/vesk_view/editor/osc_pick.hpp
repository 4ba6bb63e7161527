#pragma once
// The editor's side of picking OSC addresses: the list of addresses heard lately that the shell
// hands over (`set_osc_seen`), which the canvas's OSC learn popup and the Bindings panel's add form
// both offer, and the confirmation of the learn popup's pick (`confirm_osc_pick`, the canvas
// popups' `confirm_osc_pick` seam).
//
// Heard addresses come from the network: they are data, compared byte for byte, never formatted.
//
// GUI thread, inside the editor frame (the shell calls `set_osc_seen` under the editor's lock).

#include <vector>

#include "vesk_midi/learn.hpp"

namespace vesk::editor {

class Editor;

// Replaces the editor's heard list with `heard`, as it is (the order kept).
void set_osc_seen(Editor& e, std::vector<midi::OscSeen> heard);

// Binds the OSC learn popup's choice (its pick over the heard list, typed text not preferred) to
// what the learn waits for: a heard address passes whether its last message carried a value and
// that value. Gives what `Editor::bind_osc_learned` gives. With no choice it posts "can't bind OSC:
// {}" with the typed text's address error, or "nothing to bind yet", and gives false.
bool confirm_osc_pick(Editor& e);

// Whether the shell should keep the editor's heard list current: an OSC learn is armed, or the
// Bindings panel's add form is open in OSC mode.
bool wants_osc_seen(const Editor& e);

}  // namespace vesk::editor
