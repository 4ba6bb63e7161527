// The heard OSC addresses and the confirmation of the OSC learn popup's pick.

#include "vesk_view/editor/osc_pick.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vesk_editor/editor.hpp"
#include "vesk_view/controls/osc_pick.hpp"
#include "vesk_view/overlays/bindings_add.hpp"

namespace vesk::editor {

void set_osc_seen(Editor& e, std::vector<midi::OscSeen> heard) { e.osc_seen = std::move(heard); }

bool confirm_osc_pick(Editor& e) {
  // With `false` the popup takes the highlighted row or else the first one, and typed text counts
  // only through its own row.
  const controls::osc_pick::AddressPick pick{e.osc_picker, false};
  const std::optional<controls::osc_pick::Choice> choice = pick.chosen(e.osc_seen);
  if (!choice) {
    const std::optional<std::string> why = midi::osc_address_error(pick.trimmed());
    e.emit(EditorEvent::Status{fmt::format("can't bind OSC: {}", why ? *why : std::string("nothing to bind yet"))});
    return false;
  }
  // Looked up again by address, since the list may hold a value for it even when the choice
  // carries no entry.
  const auto heard = std::find_if(e.osc_seen.begin(), e.osc_seen.end(),
                                  [&](const midi::OscSeen& s) { return s.address == choice->address; });
  const std::optional<float> value = heard != e.osc_seen.end() ? heard->value : std::nullopt;
  // The flag tells an address without a value from one whose value is 0; both pass 0.0 as the
  // number.
  return e.bind_osc_learned(choice->address, value.has_value(), value.value_or(0.0f));
}

bool wants_osc_seen(const Editor& e) {
  return e.osc_learn.has_value() || overlays::bindings_panel::binding_add_listens(e);
}

}  // namespace vesk::editor
