#pragma once
// The edits behind the Bindings panel's rows: unbind a row, set an OSC row's range or a MIDI row's
// scale, move a row to another address or controller, keep a row made in another patch for this
// one, drop all such rows; and opening a row's range, scale, controller or address for typing.
//
// Each edit runs on the binding set in force inside `Editor::with_bindings` (the bookkeeping of
// editor/bindings.hpp: the patch identity minted once, the set's name followed, the reload event
// queued, failures included), then queues its outcome's text as the status and returns it. The
// one exception is a controller text that does not read: its refusal is queued as the status and
// nothing else happens, no identity minted, no reload. Binding edits are not undoable.
//
// GUI thread, inside the editor frame.

#include <string_view>

#include "vesk_midi/overview.hpp"

namespace vesk::editor {

class Editor;

// "Unbound cc74", or the set's refusal.
midi::Line remove_binding(Editor& e, std::string_view key);
// An OSC knob or macro row's input range.
midi::Line set_binding_range(Editor& e, std::string_view key, float low, float high);
// A MIDI knob row's scale, above 0 and at most 1.
midi::Line set_binding_scale(Editor& e, std::string_view key, float scale);
// Moves an OSC row to another address.
midi::Line set_binding_address(Editor& e, std::string_view key, std::string_view address);
// Moves a MIDI row to the controller the text names: "cc74", "74", "CC74@Keys", "pitch_bend"; a
// text without a device makes the row listen to every device again.
midi::Line set_binding_controller(Editor& e, std::string_view key, std::string_view text);
// "Kept cc2 for this patch".
midi::Line keep_binding_for_patch(Editor& e, std::string_view key);
// "Cleared 2 binding(s) from other patches".
midi::Line clear_unscoped_bindings(Editor& e);

// Opens the entry on the row's high end (`high`), low end or scale, seeded with the value's text,
// and marks the row as being typed; false (nothing changed) for a row that is gone or has no span.
bool begin_binding_range_edit(Editor& e, std::string_view key, bool high);
// Opens the entry on a MIDI row's controller ("cc74@Keys") or an OSC row's address; false for a
// row that is gone or of the other kind.
bool begin_binding_source_edit(Editor& e, std::string_view key, bool midi);

}  // namespace vesk::editor
