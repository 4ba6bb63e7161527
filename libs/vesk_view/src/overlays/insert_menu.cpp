// The insert menu: the listing's sections as nested menus, the module browser's way in and the two
// view switches.

#include "vesk_view/overlays/insert_menu.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "vesk_editor/browser/browser.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::editor::overlays {

namespace {

using browser::listing::RowItem;

// The number of categories, in registry order.
constexpr uint8_t kCategories = 17;

// Folds A to Z alone; other bytes, including those of UTF-8 sequences, must match exactly.
bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// A title naming a category takes the registry's spelling. Another title gets its first character
// upper-cased, so "patches" becomes "Patches". A category beyond kCategories would fall through to
// this second path.
std::string title_case(std::string_view title) {
  for (uint8_t c = 0; c < kCategories; ++c) {
    const std::string_view name = category_name(static_cast<Category>(c));
    if (same_ascii_case(title, name)) return std::string(name);
  }
  if (title.empty()) return {};
  // The first code point (a byte that is not UTF-8 counts alone), upper-cased in full.
  int32_t end = 0;
  UChar32 first = 0;
  // Moves `end` past the first code point, so the rest can be appended unchanged. A negative
  // result marks malformed UTF-8, and the title is then returned as it came.
  U8_NEXT(reinterpret_cast<const uint8_t*>(title.data()), end, static_cast<int32_t>(title.size()), first);
  if (first < 0) return std::string(title);
  std::string out;
  // Full case mapping works on strings because one character can become several, as "ß" becomes
  // "SS".
  icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  out.append(title.substr(static_cast<size_t>(end)));
  return out;
}

std::string row_label(const RowItem& row) {
  if (const auto* kind = row.as<RowItem::Kind>()) {
    if (kind->terminal) return fmt::format("{}  \u00b7  boundary", kind->kind);
    if (kind->kind == browser::listing::kSubgridKind) return "subgrid  \u00b7  empty shell";
    return std::string(kind->kind);
  }
  if (const auto* doc = row.as<RowItem::Doc>()) return fmt::format("{}  \u00b7  patch", doc->row.title);
  if (const auto* pattern = row.as<RowItem::Pattern>()) return fmt::format("{}  \u00b7  pattern", pattern->name);
  if (const auto* bindings = row.as<RowItem::Bindings>()) return fmt::format("{}  \u00b7  bindings", bindings->name);
  // A row that failed the four tests above is taken to be a Swap, so a new kind of row needs its
  // own test before this line.
  return std::string(row.as<RowItem::Swap>()->kind);
}

// Kinds and swaps take their description from the registry; the other rows have fixed hints. A
// kind the registry doesn't know gives nullopt, which section_rows turns into an empty hint.
std::optional<std::string_view> row_hint(const Registry& registry, const RowItem& row) {
  std::string_view kind;
  if (const auto* k = row.as<RowItem::Kind>()) kind = k->kind;
  else if (const auto* s = row.as<RowItem::Swap>()) kind = s->kind;
  else if (row.as<RowItem::Doc>()) return kPatchHint;
  else if (row.as<RowItem::Pattern>()) return kPatternHint;
  else return kBindingsHint;
  if (const ModuleSpec* spec = registry.get(kind)) return spec->description;
  return std::nullopt;
}

// Records the pressed row instead of adding it, so the document isn't changed while the menu is
// being walked.
void section_rows(canvas::menu::MenuUi& ui, const Registry& registry, std::span<const RowItem> rows,
                  std::optional<RowItem>& picked) {
  for (const RowItem& row : rows) {
    const std::optional<std::string_view> hint = row_hint(registry, row);
    if (ui.button(row_label(row), hint.value_or(std::string_view{}))) picked = row;
  }
}

// Returns true just when a picked row was added. Opening the browser or flipping a switch returns
// false.
bool insert_menu(Editor& editor, canvas::menu::MenuUi& ui, Pos at) {
  const Registry& registry = *editor.registry;
  // An empty scope path is passed on as no scope at all, not as the root's id.
  const std::optional<NodeId> scope =
      editor.scope_path.empty() ? std::nullopt : std::optional<NodeId>(editor.current_scope());
  const std::vector<browser::listing::Section> sections =
      browser::listing::sections(registry, scope, "", browser::listing::kAllCategories, editor.browser.recents,
                                 browser::listing::Shelves{editor.saved_sequences, editor.patch_rows,
                                                           editor.binding_set_names});
  ui.small_text(kInsertTitle, kInsertTitleSize, kInsertTitleColour);
  // Holds a copy of the row, used by add_item after the whole menu has been drawn.
  std::optional<RowItem> picked;
  for (const browser::listing::Section& section : sections) {
    // A closed menu is skipped along with its end_menu, which is called just for a menu that
    // opened.
    if (!ui.begin_menu(title_case(section.title))) continue;
    section_rows(ui, registry, section.rows, picked);
    ui.end_menu();
  }
  ui.separator();
  if (ui.button(kSearchModules)) editor.open_browser(at);  // its shelf lists refreshed
  ui.separator();
  (void)ui.checkbox(kModulationWires, editor.show_wires);
  (void)ui.checkbox(kDefaultCompanions, editor.companions, browser::companion_hint(registry));
  if (!picked) return false;
  return editor.add_item(*picked, at);
}

}  // namespace vesk::editor::overlays
