// The breadcrumbs and the scene strip: their texts, chips, name fields and chip menu.

#include "vesk_view/canvas/strip.hpp"

#include <fmt/format.h>

#include "vesk_editor/editor.hpp"

namespace vesk::editor::canvas {

namespace {

std::string name_or_missing(const Document& doc, NodeId node) {
  const NodeRecord* record = doc.node(node);
  return record ? record->name : std::string(kMissingCrumb);
}

// Compares plain ASCII characters without a locale. Bytes of multi-byte UTF-8 characters do not
// match, so trimming cannot cut one in half.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Outermost scope first, with the open clip last. A missing node still gets a crumb, so the
// positions keep matching scope_path.
std::vector<std::string> crumb_names(const Editor& editor) {
  const Document& doc = editor.builder.doc();
  std::vector<std::string> names;
  names.reserve(editor.scope_path.size() + 1);
  for (const NodeId shell : editor.scope_path) names.push_back(name_or_missing(doc, shell));
  if (editor.open_clip) names.push_back(name_or_missing(doc, *editor.open_clip));
  return names;
}

std::string crumb_hover(std::string_view name) { return fmt::format("jump up to {}", name); }

std::vector<SceneChip> scene_chips(const Editor& editor) {
  std::vector<SceneChip> chips;
  for (const Scene& scene : editor.builder.doc().scenes)
    chips.push_back(SceneChip{scene.name, editor.scene_is_active(scene), editor.scene_is_pending(scene)});
  return chips;
}

// Only the first nine chips carry a number, matching the 1–9 keys: index 0 gives "1 name", index 9
// the bare name.
std::string chip_label(size_t index, std::string_view name) {
  if (index < 9) return fmt::format("{} {}", index + 1, name);
  return std::string(name);
}

std::string_view chip_hover(const SceneChip& chip) { return chip.pending ? kPendingChipHover : kChipHover; }

void chip_clicked(ScenePicks& picks, const SceneChip& chip, bool alt) {
  picks.fire = chip.name;
  picks.fire_at_once = alt;
}

// An empty string, as opposed to no value, is what marks the capture field as open.
void capture_opened(SceneFields& fields) {
  fields.capture = std::string();
  fields.focus = StripFocus::Capture;
}

// A focus request is used up by the field it names, so that the field does not seize the focus
// again on the next frame. Another field's request is left in place.
bool take_focus(SceneFields& fields, StripFocus field) {
  if (fields.focus != field) return false;
  fields.focus = StripFocus::None;
  return true;
}

// Blanks inside the name stay: "  a b " gives "a b". Text with nothing but blanks gives no name.
std::optional<std::string> trimmed_name(std::string_view text) {
  size_t from = 0;
  size_t to = text.size();
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  if (from == to) return std::nullopt;
  return std::string(text.substr(from, to - from));
}

// Escape drops the text and wins over Enter. Enter closes the field even when the name is blank,
// in which case nothing is picked. Leaving the field in another way keeps it open with its text.
void capture_field_frame(SceneFields& fields, ScenePicks& picks, NameKeys keys) {
  if (!fields.capture) return;
  if (keys.escape) {
    fields.capture.reset();
    return;
  }
  if (!keys.left_with_enter) return;
  if (std::optional<std::string> name = trimmed_name(*fields.capture)) picks.capture_first = std::move(*name);
  fields.capture.reset();
}

void rename_field_frame(SceneFields& fields, ScenePicks& picks, NameKeys keys) {
  if (!fields.rename) return;
  if (keys.escape) {
    fields.rename.reset();
    return;
  }
  if (!keys.left_with_enter) return;
  // The pair holds the scene's present name first and the edited text second; the first is what
  // tells the receiver which scene to rename.
  if (std::optional<std::string> name = trimmed_name(fields.rename->second))
    picks.rename = std::pair{fields.rename->first, std::move(*name)};
  fields.rename.reset();
}

std::array<ChipMenuEntry, 6> chip_menu(size_t index, size_t count) {
  constexpr std::string_view kMoveHover = "chip numbers \u2014 and the 1\u20139 keys \u2014 follow";
  return {{
      {ChipItem::Rename, "Rename\u2026", {}, true, false},
      {ChipItem::Recapture, "Re-capture", "replace this scene with what is playing right now", true, false},
      {ChipItem::Edit, "Edit\u2026", "open the scene panel \u2014 actions, grids, order", true, false},
      {ChipItem::MoveLeft, "Move left", kMoveHover, index > 0, true},
      {ChipItem::MoveRight, "Move right", kMoveHover, index + 1 < count, false},
      {ChipItem::Delete, "Delete", {}, true, true},
  }};
}

void chip_menu_pick(Editor& editor, ScenePicks& picks, ChipItem item, std::string_view name, size_t index) {
  switch (item) {
    case ChipItem::Rename:
      // Both halves start as the present name: one identifies the scene while the other is edited.
      editor.scene_fields.rename = std::pair{std::string(name), std::string(name)};
      editor.scene_fields.focus = StripFocus::Rename;
      break;
    case ChipItem::Recapture: picks.capture_second = std::string(name); break;
    case ChipItem::Edit: editor.scenes_open = true; break;
    case ChipItem::MoveLeft:
      // The index is unsigned, so subtracting from 0 would wrap to a huge position.
      if (index > 0) picks.move = std::pair{std::string(name), static_cast<uint64_t>(index - 1)};
      break;
    case ChipItem::MoveRight: picks.move = std::pair{std::string(name), static_cast<uint64_t>(index + 1)}; break;
    case ChipItem::Delete: picks.remove = std::string(name); break;
  }
}

}  // namespace vesk::editor::canvas
