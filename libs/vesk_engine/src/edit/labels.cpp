/*
 * Produces the short texts shown for edits: a label for each command, checked scene and pattern
 * names, and refusals that list the names that do exist. Scene and pattern names go through one
 * shared check, so both follow the same rules and differ only in wording and error type. Nothing
 * here changes the document; callers receive strings or errors to act on.
 */
#include "vesk_engine/edit/labels.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "edit/text.hpp"

namespace vesk {

namespace detail {
// The white-space trim of the document model's id reader, shared so names and ids trim alike.
std::string_view trim_white_space(std::string_view s);
}  // namespace detail

namespace {

using edit_text::join;
using edit_text::Overload;

// The shared steps of scene and pattern names; `what` is "scene" or "pattern".
template <class Refusal>
dorvek::Result<std::string, ApplyError> bare_name(std::string_view text, std::string_view what) {
  // Trimming comes first, so text made only of blanks is refused as empty and "  Intro " is
  // accepted as "Intro". Spaces inside the name are kept.
  const std::string_view name = detail::trim_white_space(text);
  // The Refusal type argument decides which kind of ApplyError is built, so callers can tell a
  // scene error from a pattern error without reading the text.
  if (name.empty()) return dorvek::unexpected(ApplyError(Refusal{fmt::format("a {} needs a name", what)}));
  if (name.find_first_of("/\\") != std::string_view::npos)
    return dorvek::unexpected(ApplyError(Refusal{
        fmt::format("a {} name is a bare name, no path separators: {}", what, dorvek::serial::debug_str(name))}));
  // Copied into a string because the trimmed name is a view of the caller's text.
  return std::string(name);
}

}  // namespace

// Labels describe the request, using only the command's own fields, so no document is needed and
// the command need not have been applied.
std::string command_label(const EditCommand& command) {
  using dorvek::serial::display_f32;
  // std::visit needs a handler for every command type, so adding a command without a label here
  // fails to compile. All handlers must also return the same type, which is why plain literals are
  // wrapped in std::string.
  return std::visit(
      Overload{
          [](const cmd::AddNode& c) { return "add " + c.kind.name; },
          [](const cmd::RemoveNode&) { return std::string("remove node"); },
          [](const cmd::Connect&) { return std::string("connect"); },
          [](const cmd::Disconnect&) { return std::string("disconnect"); },
          [](const cmd::SetEdgeAmount& c) { return "set amount " + display_f32(c.amount); },
          [](const cmd::SurfaceMacro& c) { return fmt::format("macro {}", c.bank_slot); },
          [](const cmd::LoadSubgrid& c) { return "load " + c.def.key; },
          [](const cmd::Containerize& c) { return fmt::format("containerize {} nodes", c.nodes.size()); },
          [](const cmd::Inline&) { return std::string("inline subgrid"); },
          [](const cmd::Paste&) { return std::string("paste"); },
          [](const cmd::SwapKind& c) { return "swap to " + c.kind.name; },
          [](const cmd::SetArity& c) { return fmt::format("set arity {}", c.n); },
          [](const cmd::SetArray&) { return std::string("set array"); },
          [](const cmd::SetSequence&) { return std::string("set sequence"); },
          [](const cmd::SetNotes&) { return std::string("set notes"); },
          [](const cmd::SetSample& c) { return c.sample ? "load " + c.sample->name : std::string("clear sample"); },
          [](const cmd::SetParam&) { return std::string("set param"); },
          [](const cmd::SetPosition&) { return std::string("move node"); },
          [](const cmd::Rename& c) { return "rename to " + c.name; },
          [](const cmd::SetColor&) { return std::string("set color"); },
          [](const cmd::SetMuted& c) { return std::string(c.muted ? "mute" : "unmute"); },
          [](const cmd::SetScene& c) { return "scene " + c.name; },
          [](const cmd::RenameScene& c) { return "rename scene to " + c.to; },
          [](const cmd::RemoveScene& c) { return "delete scene " + c.name; },
          [](const cmd::MoveScene& c) { return "move scene " + c.name; },
          [](const cmd::SelectPattern& c) { return "pattern " + c.name; },
          [](const cmd::AddPattern&) { return std::string("add pattern"); },
          [](const cmd::DuplicatePattern&) { return std::string("duplicate pattern"); },
          [](const cmd::RemovePattern& c) { return "delete pattern " + c.name; },
          [](const cmd::RenamePattern& c) { return "rename pattern to " + c.to; },
          [](const cmd::SetMorphEnd& c) {
            // An empty value list is how this command expresses clearing an end, so the same
            // command is labelled either "clear morph A" or "capture morph A".
            return fmt::format("{} morph {}", c.values.empty() ? "clear" : "capture", c.end == MorphEnd::A ? "A" : "B");
          },
          [](const cmd::AssignMorph& c) {
            // Slots are stored from zero and shown from one: slot 2 reads "morph on macro 3".
            // Having no slot means the assignment is being removed.
            return c.slot ? fmt::format("morph on macro {}", unsigned{*c.slot} + 1) : std::string("unassign morph");
          },
      },
      command);
}

// Returns the trimmed name, which is the one to store instead of the raw text. It does not check
// whether a scene of that name exists.
dorvek::Result<std::string, ApplyError> scene_name(std::string_view text) {
  return bare_name<ApplyError::Scene>(text, "scene");
}

// Applies the same rules as scene_name but refuses with the pattern error type.
dorvek::Result<std::string, ApplyError> pattern_name_ok(std::string_view text) {
  return bare_name<ApplyError::Pattern>(text, "pattern");
}

std::string default_pattern_name(const std::vector<std::string>& taken) {
  // Picks the lowest free digit, filling gaps: with "1" and "3" taken the result is "2". When all
  // eight are in use the fallback below is returned without being looked up in the list.
  for (char digit = '1'; digit <= '8'; ++digit) {
    const std::string name(1, digit);
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) return name;
  }
  return "pattern";
}

// Only builds the refusal; the caller has already found that the name is missing.
ApplyError no_pattern(const NodeRecord& node, std::string_view name) {
  std::vector<std::string> names;
  for (const auto& [slot, pattern] : node.pattern_slots()) names.push_back(pattern);
  const std::string asked = dorvek::serial::debug_str(name);
  // A block with no patterns gets its own message, since an empty list would give the reader
  // nothing to choose from, and this one says how to open a bank.
  if (names.empty())
    return ApplyError::Pattern{
        fmt::format("no pattern {} — this block has no bank (add_pattern opens one)", asked)};
  return ApplyError::Pattern{fmt::format("no pattern {} — the patterns here are: {}", asked, join(names))};
}

ApplyError no_scene(const Document& doc, std::string_view name) {
  const std::string asked = dorvek::serial::debug_str(name);
  // Handled before the list is built for the same reason as in no_pattern: there would be no names
  // to offer.
  if (doc.scenes.empty())
    return ApplyError::Scene{fmt::format("no scene {} — this patch has no scenes", asked)};
  std::vector<std::string> names;
  for (const Scene& s : doc.scenes) names.push_back(s.name);
  return ApplyError::Scene{fmt::format("no scene {} — the scenes here are: {}", asked, join(names))};
}

}  // namespace vesk
