/*
 * Turns modifier keys and input settings into text and back. The name tables follow the numbering
 * of the enum, so a position found in a table becomes an enumerator and an enumerator picks its
 * name. Writing uses the short names, while reading also takes two long forms. The settings record
 * is read and written through one field table, so both directions agree on the keys.
 */
#include "vesk_editor/shell/input.hpp"

#include <array>

namespace vesk::editor::shell {

namespace {

constexpr std::array<std::string_view, 5> kModifierNames = {"none", "shift", "alt", "cmd", "ctrl"};
// What a settings file may say: the names, then the two long forms.
constexpr std::array<std::string_view, 7> kModifierForms = {"none", "shift", "alt", "cmd", "ctrl", "command", "control"};

}  // namespace

std::string_view modifier_name(Modifier m) { return kModifierNames[static_cast<size_t>(m)]; }

// Matches the whole text exactly, case included. "command" sits at 5 and gives Cmd, which is later
// written as "cmd".
std::optional<Modifier> modifier_named(std::string_view text) {
  for (size_t i = 0; i < kModifierForms.size(); ++i) {
    if (kModifierForms[i] != text) continue;
    // Positions 5 and 6 are not enumerator values, so they must not reach the cast below.
    if (i == 5) return Modifier::Cmd;
    if (i == 6) return Modifier::Ctrl;
    return static_cast<Modifier>(i);
  }
  return std::nullopt;
}

}  // namespace vesk::editor::shell

namespace dorvek::serial {

namespace sh = vesk::editor::shell;

sh::Modifier Serial<sh::Modifier>::read(In in) {
  // The index points into the same table that modifier_named searches, so the dereference has a
  // value.
  const size_t i = read_unit_enum(in, sh::kModifierForms);
  return *sh::modifier_named(sh::kModifierForms[i]);
}

void Serial<sh::Modifier>::write(Writer& w, sh::Modifier m) { w.string(sh::modifier_name(m)); }

namespace {

constexpr auto kInputConfig =
    record<sh::InputConfig>("InputConfig", "", defaulted("zoom_modifier", &sh::InputConfig::zoom_modifier),
                            defaulted("pan_modifier", &sh::InputConfig::pan_modifier),
                            defaulted("select_modifier", &sh::InputConfig::select_modifier),
                            defaulted("invert_zoom", &sh::InputConfig::invert_zoom));

}  // namespace

sh::InputConfig Serial<sh::InputConfig>::read(In in) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "struct InputConfig");
  return read_record(in, kInputConfig);
}

void Serial<sh::InputConfig>::write(Writer& w, const sh::InputConfig& c) { write_record(w, kInputConfig, c); }

}  // namespace dorvek::serial
