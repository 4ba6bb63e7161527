#pragma once
// Files dragged from the desktop onto the editor's window. The shell hands the editor the paths
// hovering now (`hover_files`) and the paths dropped (`drop_files`) once per frame, with the pointer
// where they are; the editor's frame, after the canvas, runs `files_step`: dropped files are
// carried out, hovering files previewed. Everything is decided by one plan, `DropPlan`, which
// `drop_plan` builds from the paths, the pointer and the editor's state and `DropPlan::say` words:
//
// - the guard's question open: refused, "answer the save question first";
// - patch files while the shelf browser shows the library: imported onto its shelf filter's shelf
//   (patches or presets, else patches) by the editor's import (shelf/import.hpp);
// - otherwise patch files: the first opened, behind the unsaved-work guard;
// - audio files over a block that plays a file (the last drawn under the pointer): the first
//   loaded into it; over empty grid: one new sampler per file, in a row from the cell under the
//   pointer; without a pointer: into the one selected sampler for a single file, else new
//   samplers at the spawn cell;
// - else "{names} is not audio", or "nothing to drop".
//
// Files a plan does not use are named in its status line (" — ignoring a and b"). `shelve` copies
// an audio file onto the library's samples shelf by identity before it is loaded. While files
// hover, the plan's outline or ghosts come back from `files_step` as `DropPreview`, for the
// window to paint (`paint_drop_preview`, in the view), and its wording goes to the status line
// once per change.
// The plug-in window delivers no drops.
//
// Threads: the thread that holds the editor (its frame, under the shared editor's mutex); files
// are read and copied synchronously in the frame.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_library/kind.hpp"

namespace vesk::editor {
class Editor;
struct CanvasArea;
}  // namespace vesk::editor

namespace vesk::editor::drop {

namespace fs = std::filesystem;

// The file drag of one editor.
struct FileDrag {
  std::vector<fs::path> hovered;              // what hovers over the window now
  std::vector<fs::path> dropped;              // dropped and not yet handled
  std::optional<std::string> hover_text;      // the wording last shown for the hovered files
  // Window coordinates (screen points) given with the latest paths; none when unknown.
  std::optional<std::pair<float, float>> pointer;
};

// What a file is, by its extension alone.
enum class DropKind : uint8_t { Audio, Patch, Other };

// "wav", "aif", "aiff", "flac", "mp3" (any letter case) are audio, "veskpatch" a patch; no
// extension, one that is not UTF-8, or any other (gestures, sequences, binding sets): other.
DropKind classify(const fs::path& path);

// The path's last component (bytes that are not UTF-8 replaced), or the whole path without one.
std::string named(const fs::path& path);
// "", "a", "a and b", "a, b and c".
std::string listed(std::span<const std::string> names);
// "" for none, else " — ignoring {listed}".
std::string ignoring(std::span<const std::string> names);

// What a drop would do. `ignored` holds the names of the files the plan does not use.
struct DropPlan {
  struct Open {
    fs::path path;
    std::vector<std::string> ignored;
    bool operator==(const Open&) const = default;
  };
  struct Import {
    std::vector<fs::path> patches;
    std::string folder;  // on the shelf; a drop's is always ""
    LibraryKind shelf = LibraryKind::patches;
    std::vector<std::string> ignored;
    bool operator==(const Import&) const = default;
  };
  struct LoadInto {
    fs::path path;
    std::vector<std::string> ignored;
    NodeId node;
    bool operator==(const LoadInto&) const = default;
  };
  struct AddSamplers {
    std::vector<fs::path> files;
    std::vector<std::string> ignored;
    Pos cell;  // grid cells
    bool operator==(const AddSamplers&) const = default;
  };
  struct Refuse {
    std::string message;
    bool operator==(const Refuse&) const = default;
  };
  std::variant<Open, Import, LoadInto, AddSamplers, Refuse> value;

  // Made, copied, moved, compared and destroyed in drop.cpp: the variant's constructors and
  // tables would otherwise be built again by every unit that asks for or hands on a plan.
  DropPlan(Open plan);
  DropPlan(Import plan);
  DropPlan(LoadInto plan);
  DropPlan(AddSamplers plan);
  DropPlan(Refuse plan);
  DropPlan(const DropPlan&);
  DropPlan(DropPlan&&) noexcept;
  DropPlan& operator=(const DropPlan&);
  DropPlan& operator=(DropPlan&&) noexcept;
  ~DropPlan();

  // "open song.veskpatch — ignoring …", "import 2 patches onto presets", "load kick.wav into this
  // sampler", "add a sampler playing kick.wav", "add 3 samplers", or the refusal.
  std::string say() const;
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  bool operator==(const DropPlan&) const;
};

// The plan for these paths, the pointer (window coordinates) and the canvas placement of the grid
// being viewed.
DropPlan drop_plan(const Editor& editor, std::span<const fs::path> paths,
                   std::optional<std::pair<float, float>> pointer, const CanvasArea& area);

// The first kind in registry order that plays a file; none in a build without one.
std::optional<std::string_view> sampler_kind(const Editor& editor);
// The cells a new sampler block takes per file: the kind's ghost width ÷ 36 + 1.
float sampler_step(const Editor& editor, std::string_view kind);

// Copies an audio file onto the library's samples shelf by identity and gives its shelf name;
// each refusal is a warning and gives none: "no library on this machine to copy the file into",
// "can't name {}", "can't read {}: {}" (also for a folder, a pipe or a device: only regular files
// are read), or the installer's text.
std::optional<std::string> shelve(Editor& editor, const fs::path& path);

// The shell's hand-over, once a frame. Hovering: an empty list forgets the hover text; then the
// list and the pointer replace the recorded ones. Dropped: an empty list changes nothing;
// otherwise the list and the pointer replace the recorded ones.
void hover_files(Editor& editor, std::vector<fs::path> paths, std::optional<std::pair<float, float>> pointer);
void drop_files(Editor& editor, std::vector<fs::path> paths, std::optional<std::pair<float, float>> pointer);

// One stroked rounded rectangle of a hover preview, in screen points.
struct DropShape {
  Rect rect;
  float radius = 0;
  float stroke = 1;
  paint::Color32 colour;
  bool operator==(const DropShape&) const = default;
};

// The preview's constants: the target's outline and the ghosts of new samplers.
inline constexpr float kOutlineGrow = 5.0f;  // canvas units on every side
inline constexpr float kOutlineStroke = 2.0f;
inline constexpr float kOutlineRadius = 9.0f;  // × zoom
inline constexpr paint::Color32 kOutlineColour = paint::Color32::rgb(0x3fcbb4);
inline constexpr float kGhostStroke = 1.5f;
inline constexpr float kGhostRadius = 4.0f;  // × zoom
inline constexpr paint::Color32 kGhostColour = paint::Color32::stored(65, 66, 67, 71);

// What hovering files would do, drawn over the canvas: the outline of the block that would take
// the file, or one ghost per new sampler; empty for other plans.
struct DropPreview {
  std::vector<DropShape> shapes;
  bool operator==(const DropPreview&) const = default;
};

// The preview of a plan: a `LoadInto`'s block rectangle grown by 5 units, radius 9 × zoom rounded
// (at most 255); an `AddSamplers`' ghost at cell (x + i × step, y) per file, radius 4 × zoom
// rounded.
DropPreview preview_of(const Editor& editor, const DropPlan& plan, const CanvasArea& area);

// Carries a dropped plan out (see the header's opening).
void carry_out(Editor& editor, const DropPlan& plan);

// The frame's file step, after the canvas: dropped files taken (the hovered list and hover text
// cleared), planned and carried out, the pointer forgotten; else hovering files planned, their
// wording queued when it changed, and their preview given back.
DropPreview files_step(Editor& editor, const CanvasArea& area);

}  // namespace vesk::editor::drop
