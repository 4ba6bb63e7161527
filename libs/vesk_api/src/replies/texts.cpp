/*
 * Builds the one-line sentences that tell what an edit did. Each function only formats its
 * arguments into a new string and keeps no state, so calls can come in any order. Cable ends and
 * node parts go through shared helpers and floats through `display_f32`, which keeps the wording
 * and the number format alike across the messages.
 */
#include "vesk_api/replies/texts.hpp"

#include "dorvek_serial/text.hpp"

namespace vesk::api {
namespace {

// Gives `osc.out -> filter.in` for the four parts osc, out, filter and in.
std::string cable(std::string_view from_node, std::string_view from_port, std::string_view to_node,
                  std::string_view to_port) {
  std::string s;
  s.append(from_node).append(".").append(from_port).append(" -> ");
  s.append(to_node).append(".").append(to_port);
  return s;
}

std::string at(std::string_view node, std::string_view part) {
  return std::string(node) + "." + std::string(part);
}

// Returns a view into the caller's text, not a copy, so the result must not outlive that text.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const size_t a = s.find_first_not_of(ws);
  // Blank or empty text has no first character to start from, and `substr` would throw on `npos`.
  if (a == std::string_view::npos) return {};
  // For two spaces, `a b` and one space, the first kept index is 2 and the last is 4, so the
  // length is 4 - 2 + 1 = 3 and the inner space stays.
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace

using dorvek::serial::display_f32;

std::string connected_text(std::string_view from_node, std::string_view from_port,
                           std::string_view to_node, std::string_view to_port,
                           std::optional<float> amount) {
  std::string s = "connected " + cable(from_node, from_port, to_node, to_port);
  // Tests whether an amount was given, not its value, so an amount of 0 is still printed.
  if (amount) s += " (amount " + display_f32(*amount) + ")";
  return s;
}

std::string modulation_amount_text(std::string_view from_node, std::string_view from_port,
                                   std::string_view to_node, std::string_view to_port, float amount) {
  return cable(from_node, from_port, to_node, to_port) + " amount = " + display_f32(amount);
}

std::string disconnected_text(std::string_view from_node, std::string_view from_port,
                              std::string_view to_node, std::string_view to_port) {
  return "disconnected " + cable(from_node, from_port, to_node, to_port);
}

std::string set_param_text(std::string_view node, std::string_view control, float value) {
  return "set " + at(node, control) + " = " + display_f32(value);
}

std::string set_array_text(std::string_view node, std::string_view array, size_t values) {
  return "set " + at(node, array) + " to " + std::to_string(values) + " value(s)";
}

// `resolution` is worded by mode: with 3 notes and 16, a free cycle ends in `3 note(s) over a free
// cycle on a 16 grid`, otherwise in `3 note(s) over 16 tick(s)`.
std::string set_notes_text(std::string_view node, std::string_view array, size_t notes,
                           uint32_t resolution, bool free) {
  std::string s = "set " + at(node, array) + " to " + std::to_string(notes) + " note(s) over ";
  if (free) return s + "a free cycle on a " + std::to_string(resolution) + " grid";
  return s + std::to_string(resolution) + " tick(s)";
}

// `unit` is passed in the singular, because `(s)` is added here: `step` becomes `step(s)`.
std::string set_sequence_text(std::string_view node, std::string_view array, size_t length,
                              std::string_view unit) {
  return "set " + at(node, array) + " to a sequence over " + std::to_string(length) + " " +
         std::string(unit) + "(s)";
}

std::string set_enum_text(std::string_view node, std::string_view control, std::string_view label,
                          float value) {
  return "set " + at(node, control) + " = " + std::string(label) + " (" + display_f32(value) + ")";
}

std::string removed_text(std::string_view name, std::string_view node) {
  return "removed " + std::string(name) + " (" + std::string(node) + ")";
}

// Only the new name is trimmed; the old name is shown as passed.
std::string renamed_text(std::string_view old_name, std::string_view node, std::string_view new_name) {
  return "renamed " + std::string(old_name) + " (" + std::string(node) + ") to " +
         std::string(trimmed(new_name));
}

std::string modulation_wires_text(bool shown) {
  return shown ? "modulation wires shown" : "modulation wires hidden \u2014 depths read off the knob rings";
}

}  // namespace vesk::api
