// Files dropped on the window: the plan, its wording, the hover preview's shapes and carrying a drop out.

#include "vesk_editor/canvas/drop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/canvas/area.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_editor/shelf/import.hpp"
#include "vesk_library/install.hpp"
#include "vesk_library/samples/decode.hpp"

namespace vesk::editor::drop {

namespace {

// The extension's ASCII letters lowered; none without one or when it is not UTF-8.
std::optional<std::string> lowered_extension(const fs::path& path) {
  // The standard library gives a name such as ".wav" no extension, so a hidden file called that
  // counts as having none.
  const std::string ext = path.extension().native();
  if (ext.size() < 2) return std::nullopt;  // none, or a lone full stop
  std::string word = ext.substr(1);
  if (!dorvek::serial::valid_utf8(word)) return std::nullopt;
  // Lowering by hand leaves the bytes of multi-byte characters alone and does not depend on the
  // locale.
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return word;
}

// The first list is taken by value, so a caller that is done with its list can move it in and
// spare a copy.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::vector<std::string> names_of(std::span<const fs::path> paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const fs::path& path : paths) out.push_back(named(path));
  return out;
}

// Whether the shelf browser shows the library: open, no sampler as target, not the gestures.
bool library_browser_shown(const Editor& editor) {
  const shelf::ShelfBrowser& b = editor.shelf_browser;
  return b.open && !b.sample_target && !b.gestures;
}

// Undoes the camera first and then takes off the area's origin, which leaves a point measured from
// the grid's own corner, as place::cell_of is given it in drop_plan.
canvas::Pt grid_point(const Editor& editor, std::pair<float, float> pointer, const CanvasArea& area) {
  const canvas::Pt at = canvas::to_canvas(canvas::camera_of(editor), canvas::Pt{pointer.first, pointer.second});
  return canvas::Pt{at.x - area.origin.x, at.y - area.origin.y};
}

// The block of the grid being viewed under the pointer that plays a file, the last drawn first.
std::optional<NodeId> sampler_under(const Editor& editor, std::pair<float, float> pointer, const CanvasArea& area) {
  const Document& doc = editor.builder.doc();
  std::vector<NodeId> blocks;
  canvas::scope_blocks(doc, editor.current_scope(), blocks);
  const canvas::Pt at = canvas::to_canvas(canvas::camera_of(editor), canvas::Pt{pointer.first, pointer.second});
  const BlockGeometry geometry(*editor.registry, *editor.seats);
  // Walking backwards makes the block drawn on top win where two overlap.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    const NodeRecord* record = doc.node(*it);
    if (!record || editor.registry->samples(record->kind).empty()) continue;
    // A block without an entry has fold mask 0. preview_of builds its rectangle the same way, so
    // the outline shown matches the area that is hit here.
    const auto fold = editor.fold_masks.find(*it);
    const Rect r = geometry.block_rect_as(*record, fold == editor.fold_masks.end() ? 0 : fold->second, area.origin);
    if (at.x >= r.x0 && at.x <= r.x1 && at.y >= r.y0 && at.y <= r.y1) return *it;
  }
  return std::nullopt;
}

uint8_t radius_at(float per_zoom, float zoom) {
  const float r = std::round(per_zoom * zoom);
  // Written as a negated comparison so that NaN ends up as 0 along with zero and negative radii.
  // Values over 255 are capped below, because casting them to a byte would be undefined.
  if (!(r > 0.0f)) return 0;
  return static_cast<uint8_t>(std::min(r, 255.0f));
}

void say_status(Editor& editor, std::string text, bool warning) {
  if (warning) editor.emit(EditorEvent::StatusWarning{std::move(text)});
  else editor.emit(EditorEvent::Status{std::move(text)});
}

// Copies the files into the library before touching the document, then adds the blocks inside one
// begin and commit pair, so the whole drop makes a single history entry.
void add_samplers(Editor& editor, const DropPlan::AddSamplers& plan) {
  const std::optional<std::string_view> kind = sampler_kind(editor);
  if (!kind) {
    editor.emit(EditorEvent::StatusWarning{"this build has no module that plays a file"});
    return;
  }
  std::vector<std::string> names;
  // A file that can't be shelved is left out here; shelve has already emitted the warning for it.
  for (const fs::path& file : plan.files)
    if (std::optional<std::string> name = shelve(editor, file)) names.push_back(std::move(*name));
  // Returning before begin means a drop where no file could be shelved opens no history entry.
  if (names.empty()) return;
  const float step = sampler_step(editor, *kind);
  editor.builder.begin(editor.builder.author(), names.size() == 1
                                                    ? fmt::format("add {} playing {}", *kind, names.front())
                                                    : fmt::format("add {} {}s", names.size(), *kind));
  size_t added = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // The index runs over the shelved names, not the dropped files, so a skipped file leaves no
    // gap in the row. With cell.x 10 and a step of 4 the blocks go to 10, 14 and 18.
    const std::optional<NodeId> node =
        editor.add_kind(*kind, Pos{plan.cell.x + static_cast<float>(i) * step, plan.cell.y});
    // Stops at the first refused block, so the blocks that were added match the front of the name
    // list.
    if (!node) break;
    ++added;
    (void)editor.load_sample(*node, names[i]);
  }
  // The blocks added before a refusal stay, in the one entry.
  if (editor.builder.commit()) editor.ask_recompile();
  const std::string closing =
      added == 1 ? fmt::format("{} \u2192 a new {}", names.front(), *kind)
                 : fmt::format("{0} files \u2192 {0} new {1}s", added, *kind);
  editor.emit(EditorEvent::Status{closing + ignoring(plan.ignored)});
}

}  // namespace

// Goes by the extension alone and never opens the file. A name without a usable extension is
// Other, which a plan either lists as ignored or refuses.
DropKind classify(const fs::path& path) {
  const std::optional<std::string> ext = lowered_extension(path);
  if (!ext) return DropKind::Other;
  if (*ext == "wav" || *ext == "aif" || *ext == "aiff" || *ext == "flac" || *ext == "mp3") return DropKind::Audio;
  if (*ext == "veskpatch") return DropKind::Patch;
  return DropKind::Other;
}

std::string named(const fs::path& path) {
  if (path.has_filename()) return dorvek::serial::utf8_lossy(path.filename().native());
  // "a/b/" names its last folder; a path of no components at all is itself.
  const fs::path trimmed = path.parent_path();
  if (!path.empty() && trimmed.has_filename() && trimmed != path) return dorvek::serial::utf8_lossy(trimmed.filename().native());
  return dorvek::serial::utf8_lossy(path.native());
}

// One name stands alone, two become "a and b", and three become "a, b and c". The loop stops one
// short because the last name follows the "and".
std::string listed(std::span<const std::string> names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  std::string head;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) head += ", ";
    head += names[i];
  }
  return fmt::format("{} and {}", head, names.back());
}

// An empty list gives an empty string, so callers can append the result without checking.
std::string ignoring(std::span<const std::string> names) {
  if (names.empty()) return {};
  return " \u2014 ignoring " + listed(names);
}

DropPlan::DropPlan(Open plan) : value(std::move(plan)) {}
DropPlan::DropPlan(Import plan) : value(std::move(plan)) {}
DropPlan::DropPlan(LoadInto plan) : value(std::move(plan)) {}
DropPlan::DropPlan(AddSamplers plan) : value(std::move(plan)) {}
DropPlan::DropPlan(Refuse plan) : value(std::move(plan)) {}
DropPlan::DropPlan(const DropPlan&) = default;
DropPlan::DropPlan(DropPlan&&) noexcept = default;
DropPlan& DropPlan::operator=(const DropPlan&) = default;
DropPlan& DropPlan::operator=(DropPlan&&) noexcept = default;
DropPlan::~DropPlan() = default;
bool DropPlan::operator==(const DropPlan&) const = default;

// Words the plan for the status line, both while files hover and when a patch is opened. Three
// patches bound for a folder "Bass" read "import 3 patches onto", then the shelf's name, a dot and
// "Bass".
std::string DropPlan::say() const {
  if (const auto* open = as<Open>()) return fmt::format("open {}{}", named(open->path), ignoring(open->ignored));
  if (const auto* import = as<Import>()) {
    const std::string what =
        import->patches.size() == 1 ? named(import->patches.front()) : fmt::format("{} patches", import->patches.size());
    const std::string_view shelf = shelf_folder_name(import->shelf);
    const std::string where = import->folder.empty() ? std::string(shelf) : fmt::format("{} \u00b7 {}", shelf, import->folder);
    return fmt::format("import {} onto {}{}", what, where, ignoring(import->ignored));
  }
  if (const auto* load = as<LoadInto>())
    return fmt::format("load {} into this sampler{}", named(load->path), ignoring(load->ignored));
  if (const auto* add = as<AddSamplers>()) {
    const std::string what = add->files.size() == 1 ? fmt::format("a sampler playing {}", named(add->files.front()))
                                                    : fmt::format("{} samplers", add->files.size());
    return fmt::format("add {}{}", what, ignoring(add->ignored));
  }
  // The other four alternatives have returned by now, so this get can't throw on a valid plan.
  return std::get<Refuse>(value).message;
}

// Decides what a drop would do without changing the editor. files_step calls it for hovering and
// for dropping alike, so the preview and the action follow the same rules. Patches take precedence
// over audio, and audio over everything else; whatever loses is named as ignored.
DropPlan drop_plan(const Editor& editor, std::span<const fs::path> paths,
                   std::optional<std::pair<float, float>> pointer, const CanvasArea& area) {
  // While a swap is waiting for its answer every drop is refused, even one that would just add
  // samplers.
  if (editor.pending_swap) return DropPlan{DropPlan::Refuse{"answer the save question first"}};
  std::vector<fs::path> patches, audio;
  std::vector<std::string> others;
  for (const fs::path& path : paths) {
    switch (classify(path)) {
      case DropKind::Patch: patches.push_back(path); break;
      case DropKind::Audio: audio.push_back(path); break;
      case DropKind::Other: others.push_back(named(path)); break;
    }
  }
  if (!patches.empty()) {
    if (library_browser_shown(editor)) {
      const std::optional<LibraryKind> filter = editor.shelf_browser.shelf_filter;
      // The shelf filter is followed if it names patches or presets. Any other filter, or none,
      // sends the import to patches.
      const LibraryKind shelf =
          filter && (*filter == LibraryKind::patches || *filter == LibraryKind::presets) ? *filter : LibraryKind::patches;
      return DropPlan{DropPlan::Import{patches, "", shelf, joined(names_of(audio), others)}};
    }
    // One patch can be opened at a time, so the first wins. Dropping a.veskpatch, b.veskpatch and
    // c.wav opens a and ignores b and c. The subspan is valid because the list isn't empty here.
    std::vector<std::string> ignored = names_of(std::span(patches).subspan(1));
    ignored = joined(joined(std::move(ignored), names_of(audio)), others);
    return DropPlan{DropPlan::Open{patches.front(), std::move(ignored)}};
  }
  if (!audio.empty()) {
    if (pointer) {
      // A sampler under the pointer takes the first audio file, and the rest are ignored rather
      // than turned into new blocks.
      if (const std::optional<NodeId> node = sampler_under(editor, *pointer, area)) {
        std::vector<std::string> ignored = joined(names_of(std::span(audio).subspan(1)), others);
        return DropPlan{DropPlan::LoadInto{audio.front(), std::move(ignored), *node}};
      }
      const canvas::Pt at = grid_point(editor, *pointer, area);
      return DropPlan{DropPlan::AddSamplers{audio, others, place::cell_of(at.x, at.y)}};
    }
    // Without a pointer, a lone file goes to the selected sampler if there is one. Several files
    // skip that and get new blocks, so none of the audio is dropped from the plan.
    if (audio.size() == 1)
      if (const std::optional<NodeId> node = editor.selected_sampler())
        return DropPlan{DropPlan::LoadInto{audio.front(), others, *node}};
    return DropPlan{DropPlan::AddSamplers{audio, others, editor.spawn_cell(area.rect, area.origin)}};
  }
  if (!others.empty()) return DropPlan{DropPlan::Refuse{fmt::format("{} is not audio", listed(others))}};
  // Reached when the list of paths is empty, since each path lands in one of the three groups.
  return DropPlan{DropPlan::Refuse{"nothing to drop"}};
}

// Takes the first kind in the registry's order that has samples, so that order decides which
// module a drop creates. The view borrows the spec's id and must not outlive it.
std::optional<std::string_view> sampler_kind(const Editor& editor) {
  for (const ModuleSpec* spec : editor.registry->specs())
    if (!editor.registry->samples(spec->id).empty()) return std::string_view(spec->id);
  return std::nullopt;
}

float sampler_step(const Editor& editor, std::string_view kind) {
  // The block's width in cells plus one cell of gap: a block 3 cells wide gives a step of 4.
  return editor.ghost_size(browser::RowItem{browser::RowItem::Kind{kind}}).width / kCell + 1.0f;
}

// Copies one file into the user library and returns the name it was installed under, which is what
// load_sample must be given. Each failure emits its own warning before returning nothing, so
// callers just skip the file.
std::optional<std::string> shelve(Editor& editor, const fs::path& path) {
  if (!editor.user_library) {
    editor.emit(EditorEvent::StatusWarning{"no library on this machine to copy the file into"});
    return std::nullopt;
  }
  const std::string stem = path.stem().native();
  // The stem becomes the sample's name, so it has to be non-empty and valid UTF-8; "kick.wav" is
  // offered as "kick".
  if (!path.has_stem() || stem.empty() || !dorvek::serial::valid_utf8(stem)) {
    editor.emit(EditorEvent::StatusWarning{fmt::format("can't name {}", named(path))});
    return std::nullopt;
  }
  const auto cant_read = [&](const IoError& error) {
    editor.emit(EditorEvent::StatusWarning{fmt::format("can't read {}: {}", named(path), error.message)});
    return std::nullopt;
  };
  // Only a regular file is read: opening a pipe or a device named like audio could block the frame.
  const auto stat = editor.storage->stat(path);
  if (!stat) return cant_read(stat.error());
  // Folders are caught ahead of the general check so that the warning carries the system's own
  // wording for a directory.
  if (stat->is_dir) return cant_read(IoError::from_errno(EISDIR));
  if (!stat->is_file) return cant_read(IoError{"it is not a regular file", 0});
  const auto sha = samples::file_sha256(editor.storage, path);
  if (!sha) return cant_read(sha.error());
  const auto installed = userlib::shelf_install(editor.storage, editor.user_library->dir(LibraryKind::samples), stem,
                                                path, *sha);
  if (!installed) {
    editor.emit(EditorEvent::StatusWarning{installed.error()});
    return std::nullopt;
  }
  return installed->first;
}

void hover_files(Editor& editor, std::vector<fs::path> paths, std::optional<std::pair<float, float>> pointer) {
  FileDrag& drag = editor.file_drag;
  // Forgetting the last text when the files leave lets the same plan be announced again on their
  // return.
  if (paths.empty()) drag.hover_text.reset();
  drag.pointer = pointer;
  drag.hovered = std::move(paths);
}

// Just records the drop; files_step carries it out later, when the canvas area is known. An empty
// list returns early and leaves a drop still waiting, and its pointer, untouched.
void drop_files(Editor& editor, std::vector<fs::path> paths, std::optional<std::pair<float, float>> pointer) {
  if (paths.empty()) return;
  FileDrag& drag = editor.file_drag;
  drag.pointer = pointer;
  drag.dropped = std::move(paths);
}

// Gives shapes for plans that place something on the grid. Open, Import and Refuse have no spot
// there and yield an empty preview.
DropPreview preview_of(const Editor& editor, const DropPlan& plan, const CanvasArea& area) {
  DropPreview out;
  const Camera camera = canvas::camera_of(editor);
  if (const auto* load = plan.as<DropPlan::LoadInto>()) {
    const NodeRecord* record = editor.builder.doc().node(load->node);
    if (!record) return out;
    const auto fold = editor.fold_masks.find(load->node);
    Rect r = BlockGeometry(*editor.registry, *editor.seats)
                 .block_rect_as(*record, fold == editor.fold_masks.end() ? 0 : fold->second, area.origin);
    // The margin is added in canvas units before the camera is applied, so it grows and shrinks
    // with the zoom, as the corner radius does.
    r = Rect{r.x0 - kOutlineGrow, r.y0 - kOutlineGrow, r.x1 + kOutlineGrow, r.y1 + kOutlineGrow};
    out.shapes.push_back(DropShape{canvas::to_screen(camera, r), static_cast<float>(radius_at(kOutlineRadius, editor.zoom)),
                                   kOutlineStroke, kOutlineColour});
    return out;
  }
  if (const auto* add = plan.as<DropPlan::AddSamplers>()) {
    const std::optional<std::string_view> kind = sampler_kind(editor);
    if (!kind) return out;
    const browser::GhostSize ghost = editor.ghost_size(browser::RowItem{browser::RowItem::Kind{*kind}});
    // The same sum as sampler_step, worked from the ghost already at hand. The two must agree, or
    // the ghosts would not stand where add_samplers puts the blocks.
    const float step = ghost.width / kCell + 1.0f;
    const float radius = static_cast<float>(radius_at(kGhostRadius, editor.zoom));
    for (size_t i = 0; i < add->files.size(); ++i) {
      const float x = area.origin.x + (add->cell.x + static_cast<float>(i) * step) * kCell;
      const float y = area.origin.y + add->cell.y * kCell;
      out.shapes.push_back(
          DropShape{canvas::to_screen(camera, Rect{x, y, x + ghost.width, y + ghost.height}), radius, kGhostStroke, kGhostColour});
    }
  }
  return out;
}

void carry_out(Editor& editor, const DropPlan& plan) {
  if (const auto* refuse = plan.as<DropPlan::Refuse>()) {
    editor.emit(EditorEvent::StatusWarning{refuse->message});
    return;
  }
  if (const auto* import = plan.as<DropPlan::Import>()) {
    // An import leaves both browsers as they are: the library's new rows show in the shelf browser.
    const Message said =
        shelf::import_patches(editor, import->patches, patch_import::ImportInto{import->shelf, import->folder});
    say_status(editor, said.text + ignoring(import->ignored), said.warning);
    return;
  }
  // Placed after the Refuse and Import branches, which must leave the browsers open. The remaining
  // plans all act on the canvas, so both browsers and any shelf drag are put away first.
  editor.close_browser();
  editor.shelf_browser.open = false;
  editor.shelf_browser.drag.reset();
  if (const auto* open = plan.as<DropPlan::Open>()) {
    // The patch is not loaded here: the path goes to guard_swap, and the status line is emitted
    // right after it.
    editor.guard_swap(shelf::Swap{shelf::Swap::Path{open->path}});
    editor.emit(EditorEvent::Status{plan.say()});
    return;
  }
  if (const auto* load = plan.as<DropPlan::LoadInto>()) {
    const std::optional<std::string> name = shelve(editor, load->path);
    if (!name) return;
    (void)editor.load_sample(load->node, *name);
    // Speaks up here just when files were ignored, so that they don't vanish without a word.
    if (!load->ignored.empty()) editor.emit(EditorEvent::Status{fmt::format("{} loaded{}", *name, ignoring(load->ignored))});
    return;
  }
  add_samplers(editor, std::get<DropPlan::AddSamplers>(plan.value));
}

// Runs one step of the file drag and returns what to paint. A waiting drop comes before hovering,
// and once it is handled the whole drag state is empty again.
DropPreview files_step(Editor& editor, const CanvasArea& area) {
  FileDrag& drag = editor.file_drag;
  if (!drag.dropped.empty()) {
    // The list is emptied before the plan is carried out, so a drop is acted on once.
    const std::vector<fs::path> dropped = std::exchange(drag.dropped, {});
    drag.hovered.clear();
    drag.hover_text.reset();
    const DropPlan plan = drop_plan(editor, dropped, drag.pointer, area);
    carry_out(editor, plan);
    // Cleared last because drop_plan needs the pointer to find the block or cell under it.
    drag.pointer.reset();
    return {};
  }
  if (drag.hovered.empty()) return {};
  // Planned afresh on each step, so the preview follows the pointer, the selection and the open
  // browser.
  const DropPlan plan = drop_plan(editor, drag.hovered, drag.pointer, area);
  DropPreview preview = preview_of(editor, plan, area);
  std::string said = plan.say();
  // The status is emitted when the wording changes, not on every step. An unset hover text differs
  // from any string, so the first step always speaks.
  if (drag.hover_text != said) {
    drag.hover_text = said;
    editor.emit(EditorEvent::Status{std::move(said)});
  }
  return preview;
}

}  // namespace vesk::editor::drop
