// The module browser on the editor: opening and closing, the shelf lists, the listing by mode,
// what a row does, the ghost of a dragged row and the companions hint.

#include "vesk_editor/browser/browser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/library.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::editor {

namespace {

using browser::RowItem;
namespace listing = browser::listing;

// The library kinds whose rows refresh_shelves() loads into patch_rows.
constexpr std::array<LibraryKind, 2> kPatchShelves{LibraryKind::patches, LibraryKind::presets};

// Folds ASCII letters only; other bytes, including those of UTF-8 sequences, pass through
// unchanged.
char lower_byte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_byte(c);
  return out;
}

// The block an AddNode added: its id, or none when it reports no outcome. Any other outcome is a
// fault of the edit layer.
std::optional<NodeId> reported_node(const Applied& applied) {
  if (const auto* made = applied.as<Applied::NewNode>()) return made->id;
  DORVEK_ASSERT(applied.as<Applied::Done>() != nullptr, "AddNode reports its id");
  return std::nullopt;
}

// "pitch, gate": the sequence's lane kinds in lane order.
std::string lane_kinds(const SequenceDoc& sequence) {
  std::string out;
  for (const SeqLane& lane : sequence.lanes) {
    if (!out.empty()) out += ", ";
    out += role_name(lane.role);
  }
  return out;
}

}  // namespace

// ---- Opening and closing ----

void Editor::open_browser(Pos place) {
  // The plain opening comes first in each of the three openers because it clears both targets; a
  // target set before it would be lost.
  open_browser_plain();
  browser.place = place;
}

void Editor::open_swap_browser(NodeId block) {
  open_browser_plain();
  swap_target = block;
}

void Editor::open_load_browser(NodeId block) {
  open_browser_plain();
  browser.load_target = block;
}

// Puts the browser into plain add mode with an empty query and no category filter. Clearing both
// targets here keeps at most one of them set after any opener. The recents and the last place are
// left as they were.
void Editor::open_browser_plain() {
  browser_open = true;
  browser.focus_request = true;
  browser.query.clear();
  browser.selected = 0;
  browser.carried.reset();
  swap_target.reset();
  browser.load_target.reset();
  browser.filter = listing::kAllCategories;
  refresh_shelves();
}

// Drops the swap and load targets too, so they cannot outlive the browser session that set them.
void Editor::close_browser() {
  browser_open = false;
  browser.carried.reset();
  swap_target.reset();
  browser.load_target.reset();
}

// Reads the shelves into members once per opening. listing() works from these copies, so a change
// in storage shows up only after the next refresh.
void Editor::refresh_shelves() {
  saved_sequences = persist::saved_sequences(storage);
  patch_rows = shelf::library_rows(kPatchShelves, shelf_dirs());
  // Binding sets are named by the user library when there is one, otherwise by the plain storage.
  binding_set_names = user_library ? user_library->names(LibraryKind::bindings) : persist::saved_bindings(storage);
}

// ---- The listing ----

std::vector<listing::Section> Editor::listing() const {
  // Three modes share this listing, tested in order: swapping a block, loading into a block, and
  // plain adding. The first two return one section or none, and only the last shows categories,
  // recents and shelves.
  const Document& doc = builder.doc();
  if (swap_target) {
    listing::Section section;
    for (SwapCandidate& candidate : builder.swap_candidates(*swap_target, browser.query)) {
      if (browser.filter != listing::kAllCategories && static_cast<uint8_t>(candidate.spec->category) != browser.filter)
        continue;
      // A lossless swap is marked as a drop-in; any other carries the report's summary of what
      // changes.
      std::string note =
          candidate.report.is_lossless() ? std::string(listing::kDropIn) : candidate.report.summary();
      section.rows.emplace_back(RowItem::Swap{std::move(note), candidate.spec->id, candidate.compatibility});
    }
    // Returning no section at all keeps a title from standing over an empty list.
    if (section.rows.empty()) return {};
    // If the block no longer exists, the rows are still listed, but under an empty title.
    if (const NodeRecord* node = doc.node(*swap_target))
      section.title = fmt::format("swap {} ({}) for\u2026", node->name, node->kind);
    return {std::move(section)};
  }
  if (browser.load_target) {
    // This mode matches the query as typed: lower-cased, not trimmed.
    const std::string query = ascii_lowered(browser.query);
    listing::Section section;
    for (const std::string& name : saved_sequences)
      if (ascii_lowered(name).find(query) != std::string::npos) section.rows.emplace_back(RowItem::Pattern{name});
    if (section.rows.empty()) return {};
    if (const NodeRecord* node = doc.node(*browser.load_target))
      section.title = fmt::format("load into {} ({})\u2026", node->name, node->kind);
    return {std::move(section)};
  }
  // At the root there is no scope to pass on, and sections() reads its absence as being outside
  // any subgrid, which hides the port kinds.
  const std::optional<NodeId> scope = scope_path.empty() ? std::nullopt : std::optional<NodeId>(current_scope());
  return listing::sections(*registry, scope, browser.query, browser.filter, browser.recents,
                           listing::Shelves{saved_sequences, patch_rows, binding_set_names});
}

// ---- What a row does ----

bool Editor::browser_activate_selected() {
  // The listing is built again from the current query and filter, so browser.selected must count
  // rows in that same order. `found` points into this local, which has to live until the row is
  // copied.
  const std::vector<listing::Section> sections = listing();
  const RowItem* found = listing::row_at(sections, browser.selected);
  if (!found) return false;
  const RowItem row = *found;
  // The row must act before the browser closes, because add_item() reads load_target and
  // swap_target and close_browser() clears them. The browser closes even when the action fails; it
  // stays open only when no row is selected.
  const bool done = add_item(row, browser.place);
  close_browser();
  return done;
}

// Carries out one row and tells whether it put something into the patch. A row is remembered as
// recent only after it succeeded, so failed attempts do not push out useful ones.
bool Editor::add_item(const RowItem& row, Pos at) {
  if (const auto* doc = row.as<RowItem::Doc>()) {
    if (!insert_document(doc->row, at.x, at.y)) return false;
    browser.remember(row);
    return true;
  }
  if (const auto* pattern = row.as<RowItem::Pattern>()) {
    bool landed = false;
    // With a load target the pattern goes into that existing block and `at` is unused; otherwise
    // the sequence is read from storage and gets a new block at `at`.
    if (browser.load_target) {
      landed = load_pattern_into(*this, *browser.load_target, pattern->name);
    } else {
      auto loaded = persist::load_sequence(storage, pattern->name);
      if (!loaded) {
        emit(EditorEvent::Status{std::move(loaded.error())});
        return false;
      }
      landed = add_sequence(current_scope(), pattern->name, *loaded, at);
    }
    if (landed) browser.remember(RowItem::Pattern{pattern->name});
    return landed;
  }
  if (const auto* bindings = row.as<RowItem::Bindings>()) {
    (void)load_bindings_named(bindings->name);
    // Loading a binding set places no block, so this reports false whether or not the load worked,
    // and the row is not added to the recents here.
    return false;
  }
  if (const auto* swap = row.as<RowItem::Swap>()) {
    // A swap row means something only together with the block it was listed for.
    if (!swap_target) return false;
    return swap_kind(*swap_target, swap->kind);
  }
  // Kind is what remains once the other four have returned, so the pointer is used unchecked. A
  // new row type has to be handled above this point.
  const auto* kind = row.as<RowItem::Kind>();
  if (!add_kind(kind->kind, at)) return false;
  browser.remember(row);
  return true;
}

std::optional<NodeId> Editor::add_kind(std::string_view kind, Pos at) {
  const NodeId scope = current_scope();
  // With companions on, placement goes through add_placed(), which needs the block geometry; with
  // them off, a single AddNode drops the bare module at the exact position.
  if (companions) {
    const BlockGeometry geometry(*registry, *seats);
    const NewId added = place::add_placed(builder, *registry, geometry, scope, kind, at);
    if (!added) return std::nullopt;
    return *added;
  }
  const ApplyResult done = builder.apply_in(scope, cmd::AddNode{ModuleKind{std::string(kind)}, at});
  if (!done) return std::nullopt;
  return reported_node(*done);
}

// Finds a module that can hold the sequence, then adds it and fills it in one transaction. Each
// way out emits a status line, so callers need not report anything themselves.
bool Editor::add_sequence(NodeId scope, std::string_view name, const SequenceDoc& sequence, Pos at) {
  const ModuleSpec* host = pattern_host(*registry, sequence);
  if (!host) {
    emit(EditorEvent::Status{fmt::format("no module here can hold {} \u2014 its lanes are {}",
                                         dorvek::serial::debug_str(name), lane_kinds(sequence))});
    return false;
  }
  // Declared outside the transaction because the status line is put together only after it has
  // ended.
  std::vector<std::string> warnings;
  const ApplyResult done = builder.transact_provenanced(
      builder.author(), fmt::format("add {} holding {}", host->id, name), std::nullopt,
      [&](GraphBuilder& g) -> ApplyResult {
        ApplyResult added = g.apply_in(scope, cmd::AddNode{ModuleKind{std::string(host->id)}, at});
        if (!added) return added;
        const std::optional<NodeId> block = reported_node(*added);
        // Without an id there is no block to address the fill commands to, so the added module is
        // left unfilled.
        if (!block) return added;
        // The commands can be made only now, since they name the block that was just added. The
        // first one to fail ends the transaction function with its error.
        FillCommands fill = fill_commands(*block, registry->arrays(host->id), sequence);
        warnings = std::move(fill.warnings);
        for (const EditCommand& command : fill.commands)
          if (ApplyResult r = g.apply_in(scope, command); !r) return r;
        return added;
      });
  if (!done) {
    emit(EditorEvent::Status{fmt::format("{} did not load: {}", name, done.error().text())});
    return false;
  }
  // The line starts as name → host and each warning follows after "; ", so lanes that only partly
  // fitted are still reported on success.
  std::string line = fmt::format("{} \u2192 {}", name, host->id);
  for (const std::string& warning : warnings) line += "; " + warning;
  emit(EditorEvent::Status{std::move(line)});
  return true;
}

browser::GhostSize Editor::ghost_size(const RowItem& row) const {
  return browser::ghost_size(BlockGeometry(*registry, *seats), *registry, row);
}

namespace browser {

// Moves the row to the front: with A, B, C kept, remembering C gives C, A, B. Taking the row by
// value matters, because erasing its equal from the list could otherwise destroy the very row
// being inserted.
void Browser::remember(RowItem row) {
  // A swap row belongs to one target block, so it would have no meaning in a later listing.
  if (row.as<RowItem::Swap>()) return;
  std::erase(recents, row);
  recents.insert(recents.begin(), std::move(row));
  if (recents.size() > kRecentRows) recents.erase(recents.begin() + kRecentRows, recents.end());
}

// Documents, patterns and binding sets get fixed sizes; kind and swap rows take the size their
// block would have.
GhostSize ghost_size(const BlockGeometry& geometry, const Registry& registry, const RowItem& row) {
  if (row.as<RowItem::Doc>()) return {72, 72};
  if (row.as<RowItem::Pattern>()) return {180, 108};
  if (row.as<RowItem::Bindings>()) return {36, 36};
  std::string_view kind;
  if (const auto* k = row.as<RowItem::Kind>()) kind = k->kind;
  else kind = row.as<RowItem::Swap>()->kind;
  // A kind the registry does not know has no block to measure, so it gets the same square as a
  // document.
  if (!registry.get(kind)) return {72, 72};
  const Rect size = place::kind_rect(geometry, kind);
  return {size.width(), size.height()};
}

std::string companion_hint(const Registry& registry) {
  std::vector<std::string> lines;
  for (const ModuleSpec* spec : registry.specs())
    for (const Companion& rule : registry.companions(spec->id))
      lines.push_back(fmt::format("{} + {} \u2192 {}", spec->id, rule.input, rule.kind));
  // Sorting makes the text independent of the order in which the registry lists its modules and
  // rules.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  out += "\nOff drops the bare module. A vca with nothing in \"cv\" can only be silent \u2014 the status bar says "
         "which socket is empty.";
  return out;
}

}  // namespace browser

}  // namespace vesk::editor
