#pragma once
// The undo label of every edit command, and the checks of scene and pattern names shared by the
// commands that take them. Pure: nothing here reads or changes a document beyond the arguments.

#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/edit/error.hpp"

namespace vesk {

// The text a history entry shows for the command: "set amount 0.5", "morph on macro 1", "clear sample".
std::string command_label(const EditCommand& command);

// The name trimmed of white space at both ends; refused when empty ("a scene needs a name") or
// holding "/" or "\" ("a scene name is a bare name, no path separators: \"a/b\"").
dorvek::Result<std::string, ApplyError> scene_name(std::string_view text);
// The same for patterns, with `Pattern` refusals.
dorvek::Result<std::string, ApplyError> pattern_name_ok(std::string_view text);

// The first of "1" to "8" no pattern of the bank is called exactly; "pattern" when all are taken.
std::string default_pattern_name(const std::vector<std::string>& taken);

// The refusal for a pattern the block does not have, listing the ones it has.
ApplyError no_pattern(const NodeRecord& node, std::string_view name);
// The refusal for a scene the patch does not have, listing the ones it has.
ApplyError no_scene(const Document& doc, std::string_view name);

}  // namespace vesk
