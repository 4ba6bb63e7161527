#pragma once
// The agent's own view of the patch, as the view tools steer it and `screenshot` draws it. The
// session itself is `ViewSession` (session.hpp); the operations on it are `GridService` members
// (service.hpp, "The agent's view"); here are the pieces they stand on:
//
// - `prune`: the repair every view operation starts with. Edits of either author can remove what
//   the session refers to: a removed clip closes; at the first entered shell that is gone the
//   stack is cut before it (the saved cameras with it), the clip closes, the camera goes back to
//   (0, 0) at zoom 1 and the selection empties; removed blocks leave the selection, the rest
//   keeping their order.
// - `scope_name`: "root", "subgrid '{name}'", or "subgrid {id}" for a shell that is gone.
// - `ViewRenderer`: how a prepared view editor becomes a PNG. The service builds the editor (a
//   throwaway `Editor` over a copy of the document, set to the session's scope or clip, selection
//   and switches, its camera on the session's) and hands it over; the renderer draws one frame of
//   it offscreen at the size and density asked and answers the PNG, or the renderer's own failure
//   text. A host without a GPU offers none, and a screenshot then says so.
// - `RecordingRenderer`: a renderer for tests and hosts without a GPU: it records what each editor
//   it was given shows and answers a flat PNG of the asked size; a failure can be injected.
// - `write_screenshot`: the PNG into the system's temporary folder as
//   "vesk-screenshot-{pid}-{n}.png", n a process-wide count from 0, one higher per screenshot. Each
//   file is created new (O_EXCL, no link followed, mode 0600): a name another user planted in the
//   shared folder is skipped for the next number, never overwritten or followed.
//
// Threads: the service's write lock guards the session; `write_screenshot` and the renderers may
// run on any thread (the recording renderer locks what it records).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_agent/session.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_editor/place/geometry.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::agent {

// The agent's view: 1280 × 800 editor points at 1.25 pixels per point; a grid cell is 36 points.
inline constexpr float kViewWidth = 1280.0f;
inline constexpr float kViewHeight = 800.0f;
inline constexpr float kPixelsPerPoint = 1.25f;
inline constexpr float kCellPoints = 36.0f;

// Repairs the session against the document (see above).
void prune(ViewSession& session, const Document& doc);

// "root", "subgrid '{name}'" or "subgrid {id}".
std::string scope_name(const Document& doc, NodeId scope);

// The session's view named: its scope, or "clip '{name}' in {scope}" while a clip that exists is open.
std::string session_scope_name(const ViewSession& session, const Document& doc);

// An encoded image and its size in pixels.
struct RenderedPng {
  std::vector<uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
};

class ViewRenderer {
 public:
  virtual ~ViewRenderer() = default;
  // One offscreen frame of the editor, `width` × `height` points at `pixels_per_point`.
  virtual dorvek::Result<RenderedPng, std::string> render_png(editor::Editor& editor, float width, float height,
                                                              float pixels_per_point) = 0;
};

class RecordingRenderer final : public ViewRenderer {
 public:
  // What one editor showed when it was handed over.
  struct Shown {
    std::vector<NodeId> scope_path;
    std::optional<NodeId> open_clip;
    std::vector<NodeId> selection;
    bool modulation_wires = true;
    bool bindings_panel = false;
    std::pair<float, float> pan{0.0f, 0.0f};
    float zoom = 1.0f;
    editor::Rect viewport;
    bool frame_pending = false;
    float width = 0;
    float height = 0;
    float pixels_per_point = 0;
  };

  dorvek::Result<RenderedPng, std::string> render_png(editor::Editor& editor, float width, float height,
                                                      float pixels_per_point) override;

  // Every render asked for, oldest first (failed ones included).
  std::vector<Shown> shown() const;
  // From now on every render fails with the text (nothing: they succeed again).
  void fail_with(std::optional<std::string> text);

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
  std::optional<std::string> failure_;
};

// A flat grey PNG of `width` × `height` pixels.
std::vector<uint8_t> flat_png(uint32_t width, uint32_t height);

// Writes the PNG as the next screenshot file of the process in `folder` (the system's temporary
// folder unless a test gives one); the path written, or "failed to write {path}: {reason}" (and
// then no file is left).
dorvek::Result<std::filesystem::path, std::string> write_screenshot(std::span<const uint8_t> png,
                                                                    std::optional<std::filesystem::path> folder = {});

// The number the next screenshot file of the process takes.
uint64_t next_screenshot_number();

}  // namespace vesk::agent
