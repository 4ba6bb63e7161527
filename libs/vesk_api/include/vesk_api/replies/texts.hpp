#pragma once
// The one-line confirmations of the plain-text tools, formed once the service has accepted the
// edit. Node, port and control parts are the caller's own argument texts, unchanged (an id stays as
// written, a control named by its number stays that number); a 32-bit float is written in its
// shortest form that reads back the same, without exponent or ".0" (1, 0.25); counts as integers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::api {

// "connected 3:0.out -> 4:0.in", then " (amount 0.5)" when an amount was given.
std::string connected_text(std::string_view from_node, std::string_view from_port,
                           std::string_view to_node, std::string_view to_port,
                           std::optional<float> amount);
// "3:0.out -> 4:0.in amount = 0.5"
std::string modulation_amount_text(std::string_view from_node, std::string_view from_port,
                                   std::string_view to_node, std::string_view to_port, float amount);
// "disconnected 3:0.out -> 4:0.in"
std::string disconnected_text(std::string_view from_node, std::string_view from_port,
                              std::string_view to_node, std::string_view to_port);
// "set 7:0.cutoff = 1"
std::string set_param_text(std::string_view node, std::string_view control, float value);
// "set 7:0.steps to 16 value(s)"
std::string set_array_text(std::string_view node, std::string_view array, size_t values);
// "set 7:0.notes to 3 note(s) over 16 tick(s)"; a free lane: "… over a free cycle on a 16 grid".
std::string set_notes_text(std::string_view node, std::string_view array, size_t notes,
                           uint32_t resolution, bool free);
// "set 7:0.steps to a sequence over 8 step(s)"; `unit` is "step" or "breakpoint".
std::string set_sequence_text(std::string_view node, std::string_view array, size_t length,
                              std::string_view unit);
// "set 7:0.shape = saw (2)": the label as sent, then the value it selects.
std::string set_enum_text(std::string_view node, std::string_view control, std::string_view label,
                          float value);
// "removed osc (3:0)": the node's name and the id as the caller passed it.
std::string removed_text(std::string_view name, std::string_view node);
// "renamed osc (3:0) to lead": the new name with surrounding whitespace trimmed.
std::string renamed_text(std::string_view old_name, std::string_view node, std::string_view new_name);
// "modulation wires shown", or "modulation wires hidden — depths read off the knob rings".
std::string modulation_wires_text(bool shown);

}  // namespace vesk::api
