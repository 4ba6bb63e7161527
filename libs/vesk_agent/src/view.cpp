// The agent's view: the session's repair and names, its operations, the view editor and the
// screenshot (view.hpp, service.hpp).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "dorvek_serial/base64.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_api/replies/history.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_midi/active.hpp"

namespace vesk::agent {

namespace {

constexpr std::string_view kSubgrid = "subgrid";
constexpr std::string_view kClip = "clip";
// camera_set refuses a zoom outside these two limits, while screenshot clamps into them, because
// camera_fit stores whatever zoom the fit arrived at.
constexpr float kMinZoom = 0.05f;
constexpr float kMaxZoom = 3.0f;

using dorvek::serial::display_f32;

bool exists(const Document& doc, NodeId id) { return doc.node(id) != nullptr; }

// Depth counts the entered subgrids only: the root is 0, a subgrid inside a subgrid is 2, and
// opening a clip adds nothing.
std::string viewing(const ViewSession& session, const Document& doc) {
  return fmt::format("viewing {} (depth {})", session_scope_name(session, doc), session.scopes.size());
}

api::CameraView camera_of(const ViewSession& session) {
  return api::CameraView{session.camera.x, session.camera.y, session.camera.zoom};
}

// The process's screenshot numbers.
std::atomic<uint64_t> g_screenshots{0};

}  // namespace

// ---- The session's repair and names -------------------------------------------------------

void prune(ViewSession& session, const Document& doc) {
  // Brings the session back in line with a document whose nodes may have been deleted since the
  // last call. The operations below run it before they rely on the clip, scopes, camera or
  // selection.
  if (session.clip && !exists(doc, *session.clip)) session.clip.reset();
  for (size_t i = 0; i < session.scopes.size(); ++i) {
    // Walks from the outermost scope inward. The first missing one cuts the path there: with
    // scopes a, b, c and b gone, only a remains, even if c still exists.
    if (exists(doc, session.scopes[i])) continue;
    session.clip.reset();
    session.scopes.resize(i);
    // The saved cameras are cut to match, so leave_scope still restores the right one. The test
    // keeps resize from growing a shorter list with made-up entries.
    if (session.saved.size() > i) session.saved.resize(i);
    // The camera and selection belonged to the scope that has gone, so neither means anything in
    // the one now viewed.
    session.camera = Camera{};
    session.selection.clear();
    break;
  }
  // Needed even when the path is whole, since a selected node can be deleted while its scope
  // stays.
  std::erase_if(session.selection, [&](NodeId id) { return !exists(doc, id); });
}

std::string scope_name(const Document& doc, NodeId scope) {
  if (scope == kRootId) return api::scope_text(true, std::nullopt, "");
  const NodeRecord* shell = doc.node(scope);
  // A scope without a record is still named, by its id alone, so callers need not check first.
  if (shell == nullptr) return api::scope_text(false, std::nullopt, scope.text());
  return api::scope_text(false, std::string_view(shell->name), scope.text());
}

std::string session_scope_name(const ViewSession& session, const Document& doc) {
  std::string scope = scope_name(doc, session.scope());
  // A clip whose record is missing falls through to the plain scope name.
  if (session.clip)
    if (const NodeRecord* clip = doc.node(*session.clip)) return fmt::format("clip '{}' in {}", clip->name, scope);
  return scope;
}

// ---- Renderers ----------------------------------------------------------------------------

std::vector<uint8_t> flat_png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  // No pixels gives no bytes, which render_png reports as a failed encoding.
  if (width == 0 || height == 0) return out;
  // One grey byte per pixel, which is why the writer is told one channel and a row stride equal to
  // the width. The size_t keeps the product from wrapping at 32 bits.
  const std::vector<uint8_t> pixels(size_t{width} * height, 0x2a);
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // The encoder passes back the pointer to out as context. Bytes are appended, so it makes
        // no difference whether they come in one piece or several.
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
      },
      &out, static_cast<int>(width), static_cast<int>(height), 1, pixels.data(), static_cast<int>(width));
  return out;
}

dorvek::Result<RenderedPng, std::string> RecordingRenderer::render_png(editor::Editor& editor, float width,
                                                                      float height, float pixels_per_point) {
  // Draws nothing of the editor: it notes the state it was handed and answers with a flat image of
  // the right size. The state is copied before the lock is taken, which keeps the lock short.
  Shown seen;
  seen.scope_path = editor.scope_path;
  seen.open_clip = editor.open_clip;
  seen.selection = editor.selection.nodes();
  seen.modulation_wires = editor.show_wires;
  seen.bindings_panel = editor.bindings_panel.open;
  seen.pan = editor.pan;
  seen.zoom = editor.zoom;
  seen.viewport = editor.view_rect;
  seen.frame_pending = editor.frame_pending;
  seen.width = width;
  seen.height = height;
  seen.pixels_per_point = pixels_per_point;
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(seen));
    // Copied, not consumed, so a set failure is repeated on each render until fail_with clears it
    // with an empty value. The call is recorded even when it is about to fail.
    failure = failure_;
  }
  if (failure) return dorvek::unexpected(std::move(*failure));
  RenderedPng png;
  // Points become pixels with rounding to nearest: 100.5 points at 2 pixels per point give 201.
  png.width = static_cast<uint32_t>(std::lround(width * pixels_per_point));
  png.height = static_cast<uint32_t>(std::lround(height * pixels_per_point));
  png.bytes = flat_png(png.width, png.height);
  if (png.bytes.empty()) return dorvek::unexpected(std::string("png encoding failed: an empty image"));
  return png;
}

std::vector<RecordingRenderer::Shown> RecordingRenderer::shown() const {
  // Returns a copy made under the lock, so the caller can read it while further renders are
  // recorded.
  std::lock_guard lock(mutex_);
  return shown_;
}

void RecordingRenderer::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

// ---- Screenshot files ---------------------------------------------------------------------

uint64_t next_screenshot_number() { return g_screenshots.load(); }

dorvek::Result<std::filesystem::path, std::string> write_screenshot(std::span<const uint8_t> png,
                                                                    std::optional<std::filesystem::path> folder) {
  std::error_code ec;
  const std::filesystem::path dir = folder ? *folder : std::filesystem::temp_directory_path(ec);
  // A name someone else holds is passed over; the count keeps going so no two calls meet.
  constexpr int kTries = 1000;
  // Each attempt draws a new number, so a failed or skipped one leaves a gap in the names. The
  // limit keeps a folder full of taken names from holding the call forever.
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::filesystem::path path =
        dir / fmt::format("vesk-screenshot-{}-{}.png", ::getpid(), g_screenshots.fetch_add(1));
    // O_CREAT with O_EXCL makes testing for the name and creating the file one step, so an
    // existing file is never overwritten. Mode 0600 lets only the owner read the image, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a name that is already taken is worth another number. Other errors, such as a missing
      // folder, would meet the next name too, so they end the call.
      if (errno == EEXIST || errno == ELOOP) continue;
      return dorvek::unexpected(fmt::format("failed to write {}: {}", path.string(), std::strerror(errno)));
    }
    size_t done = 0;
    // write may take fewer bytes than offered. If the first call takes 4096 of 10000, the next
    // starts at byte 4096 with 5904 left.
    while (done < png.size()) {
      const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
      // A signal that arrived before anything was written is no failure, so the same bytes are
      // offered again.
      if (n < 0 && errno == EINTR) continue;
      // Zero counts as a failure as well, since done would not advance and the loop would not end.
      if (n <= 0) {
        // Taken before close and unlink, because either of them can overwrite errno. The partial
        // file is then removed, so a failed call leaves no broken image behind.
        const std::string why = n < 0 ? std::strerror(errno) : "nothing was written";
        ::close(fd);
        ::unlink(path.c_str());
        return dorvek::unexpected(fmt::format("failed to write {}: {}", path.string(), why));
      }
      done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so the path is returned only after
    // close succeeds. The descriptor is not closed a second time on failure.
    if (::close(fd) != 0) {
      const std::string why = std::strerror(errno);
      ::unlink(path.c_str());
      return dorvek::unexpected(fmt::format("failed to write {}: {}", path.string(), why));
    }
    return path;
  }
  return dorvek::unexpected(fmt::format("failed to write {}: every screenshot name up to here is taken",
                                        (dir / fmt::format("vesk-screenshot-{}-*.png", ::getpid())).string()));
}

// ---- The service's view operations --------------------------------------------------------

void GridService::prune_session() {
  // Opens its own guard, so it is for callers that hold none. Those with a guard open call prune
  // on their document instead.
  const std::unique_ptr<DocGuard> guard = host_->document();
  prune(session, guard->doc());
}

std::string GridService::session_scope_name() const {
  const std::unique_ptr<DocGuard> guard = host_->document();
  return agent::session_scope_name(session, guard->doc());
}

Served<api::CameraView> GridService::camera_set(std::optional<float> x, std::optional<float> y,
                                                std::optional<float> zoom) {
  // Goes first because it may reset the camera. A call that gives only x then keeps y and zoom
  // from the repaired camera, not from a scope that has gone.
  prune_session();
  // The three parts are checked before one is stored, so a bad zoom does not leave a new x behind.
  const std::pair<const char*, const std::optional<float>&> parts[] = {{"x", x}, {"y", y}, {"zoom", zoom}};
  for (const auto& [name, value] : parts)
    if (value && !std::isfinite(*value))
      return fail(fmt::format("camera {} must be finite, got {}", name, display_f32(*value)));
  if (zoom && (*zoom < kMinZoom || *zoom > kMaxZoom))
    return fail(fmt::format("zoom must be in [{}, {}], got {}", display_f32(kMinZoom), display_f32(kMaxZoom),
                            display_f32(*zoom)));
  if (x) session.camera.x = *x;
  if (y) session.camera.y = *y;
  if (zoom) session.camera.zoom = *zoom;
  return camera_of(session);
}

Served<api::CameraView> GridService::camera_fit(bool selection) {
  prune_session();
  // Tested after the pruning, so a selection whose nodes have since been deleted counts as empty.
  if (selection && session.selection.empty())
    return fail("nothing is selected \u2014 `fit: graph` frames the whole graph, or select nodes first");
  // The fit is done on a throwaway editor built from the session, so a window the human has open
  // does not move.
  Served<std::unique_ptr<editor::Editor>> built = view_editor();
  if (!built) return dorvek::unexpected(std::move(built.error()));
  editor::Editor& view = **built;
  if (selection) view.zoom_to_fit_nodes(session.selection);
  else view.zoom_to_fit_scope();
  // A world point p is drawn at p × zoom + pan; the session keeps the point at the view's middle.
  const float zoom = view.zoom;
  // Solves that rule for the middle of the view and turns points into cells. If the view were 1000
  // wide, pan 300, zoom 2 and a cell 10 points, x would be (500 - 300) / 2 / 10 = 10.
  session.camera.x = (kViewWidth / 2 - view.pan.first) / zoom / kCellPoints;
  session.camera.y = (kViewHeight / 2 - view.pan.second) / zoom / kCellPoints;
  session.camera.zoom = zoom;
  return camera_of(session);
}

api::CameraView GridService::camera_view() {
  prune_session();
  return camera_of(session);
}

Served<std::string> GridService::select(const std::vector<std::string>& nodes) {
  // Held until the return, because the records and the scope they are checked against must come
  // from the same state of the document.
  const std::unique_ptr<DocGuard> guard = host_->document();
  const Document& doc = guard->doc();
  prune(session, doc);
  const NodeId scope = session.scope();
  std::vector<NodeId> chosen;
  std::vector<std::string> names;
  chosen.reserve(nodes.size());
  for (const std::string& text : nodes) {
    auto id = gesture::resolve_node(doc, text);
    if (!id) return fail(std::move(id.error()));
    const NodeRecord* record = doc.node(*id);
    // Only direct children of the viewed scope can be selected; a node deeper inside a subgrid is
    // refused until that subgrid is entered.
    if (record == nullptr || record->owner != scope)
      return fail(fmt::format("node {} ({}) is not in the viewed scope ({}) \u2014 enter_scope/leave_scope first",
                              record ? record->name : std::string(), text, scope_name(doc, scope)));
    chosen.push_back(*id);
    names.push_back(record->name);
  }
  // Replaced only once each name has resolved, so a refusal keeps the old selection. An empty list
  // gets here too and clears it.
  session.selection = std::move(chosen);
  if (names.empty()) return std::string("selection cleared");
  return fmt::format("selected {}", fmt::join(names, ", "));
}

Served<std::string> GridService::enter_scope(std::string_view node) {
  const std::unique_ptr<DocGuard> guard = host_->document();
  const Document& doc = guard->doc();
  prune(session, doc);
  const NodeId scope = session.scope();
  auto id = gesture::resolve_node(doc, node);
  if (!id) return fail(std::move(id.error()));
  const NodeRecord* record = doc.node(*id);
  const bool here = record != nullptr && record->owner == scope;
  // A clip is opened over the current scope: no scope is pushed and the camera stays, which is why
  // leave_scope handles it separately.
  if (here && record->kind == kClip) {
    session.clip = *id;
    session.selection.clear();
    return viewing(session, doc);
  }
  if (here && record->kind == kSubgrid) {
    session.enter(*id);
    return viewing(session, doc);
  }
  // Gathered only for the refusal, subgrids first and then clips, so the caller sees what could
  // have been entered.
  std::vector<std::string> enterable;
  for (const std::string_view kind : {kSubgrid, kClip})
    for (const auto& [other, r] : doc.nodes)
      if (r.owner == scope && r.kind == kind) enterable.push_back(fmt::format("{} ({})", r.name, other.text()));
  return fail(fmt::format("node {} ({}) is not a subgrid or clip of the viewed scope ({}); enterable here: {}",
                          record ? record->name : std::string(), node, scope_name(doc, scope),
                          enterable.empty() ? std::string("none") : fmt::format("{}", fmt::join(enterable, ", "))));
}

Served<std::string> GridService::leave_scope() {
  const std::unique_ptr<DocGuard> guard = host_->document();
  const Document& doc = guard->doc();
  prune(session, doc);
  // An open clip is closed first, and that is the whole step: from a clip inside a subgrid it
  // takes two calls to reach the scope outside.
  if (session.clip) {
    session.clip.reset();
    return viewing(session, doc);
  }
  if (session.saved.empty()) return fail("already viewing the root scope");
  // Puts back the camera kept for the outer scope, so it looks as it did before the inner one was
  // entered. Read before pop_back, which destroys the entry.
  session.camera = session.saved.back();
  session.saved.pop_back();
  if (!session.scopes.empty()) session.scopes.pop_back();
  session.selection.clear();
  return viewing(session, doc);
}

std::string GridService::show_modulation_wires(bool on) {
  // Only sets the flag; it takes effect when view_editor builds the next editor.
  session.modulation_wires = on;
  return on ? "modulation wires shown" : "modulation wires hidden \u2014 depths read off the knob rings";
}

Served<std::unique_ptr<editor::Editor>> GridService::view_editor() {
  // A full copy, so whatever the view editor does to its document stays out of the host's. Call
  // this with no guard open, as it asks the host for the snapshot and the live editor, and with
  // the session already pruned.
  Document copy = *host_->snapshot();
  auto builder = GraphBuilder::from_document(*registry_, std::move(copy));
  if (!builder) return fail(fmt::format("document failed to rebuild for rendering: {}", builder.error().text()));
  auto view = std::make_unique<editor::Editor>(std::move(*builder), *registry_, storage_);
  // The clip wins when both are set, since it lies inside the innermost scope.
  if (session.clip) view->enter_scope_of(*session.clip);
  else if (!session.scopes.empty()) view->enter_scope_of(session.scopes.back());
  // The size used by the camera sums in camera_fit and screenshot, so points land where those sums
  // put them. It is set before a caller asks for a fit.
  view->set_viewport(editor::Rect{0.0f, 0.0f, kViewWidth, kViewHeight});
  view->select_nodes(session.selection);
  view->show_wires = session.modulation_wires;
  if (session.bindings_panel) {
    // The lambda returns the set by value, so the panel is given a copy of the bindings.
    view->mirror_bindings(bindings([](midi::ActiveBindings& set) { return set; }));
    view->bindings_panel.open = true;
  }
  // What the window shows live (meters, displays, loaded samples' waveforms), so the agent sees
  // what the human sees; a server with no window has none.
  (void)host_->with_editor([&view](editor::Editor& shown) { view->mirror_live(shown); });
  view->take_outbox();  // the view editor never talks to a shell
  return view;
}

Served<api::ScreenshotView> GridService::screenshot() {
  // Camera and scope name are copied under one guard so that they describe the same state. The
  // guard closes before view_editor, which makes host calls of its own.
  api::CameraView camera;
  std::string scope;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    prune(session, guard->doc());
    camera = camera_of(session);
    scope = agent::session_scope_name(session, guard->doc());
  }
  Served<std::unique_ptr<editor::Editor>> built = view_editor();
  if (!built) return dorvek::unexpected(std::move(built.error()));
  editor::Editor& view = **built;
  // The camera centred on the session's point, and no framing left to move it.
  const float zoom = std::clamp(camera.zoom, kMinZoom, kMaxZoom);
  view.zoom = zoom;
  // The reverse of the sum in camera_fit: with a width of 1000, zoom 2, x 10 and cells of 10
  // points, pan is 500 - 2 * 10 * 10 = 300.
  view.pan = {kViewWidth / 2 - zoom * camera.x * kCellPoints, kViewHeight / 2 - zoom * camera.y * kCellPoints};
  view.frame_pending = false;

  const std::shared_ptr<ViewRenderer> renderer = host_->view_renderer();
  if (!renderer)
    return fail(
        "can't render the editor offscreen \u2014 this server has no GPU renderer; get_graph describes the patch "
        "instead");
  auto png = renderer->render_png(view, kViewWidth, kViewHeight, kPixelsPerPoint);
  if (!png) return fail(std::move(png.error()));
  // With no folder given the file goes to the system's temporary directory.
  auto path = write_screenshot(png->bytes);
  if (!path) return fail(std::move(path.error()));

  api::ScreenshotView out;
  out.png_path = path->string();
  out.width = png->width;
  out.height = png->height;
  out.scope = std::move(scope);
  // The session's camera as stored, before the zoom was clamped for drawing.
  out.camera = camera;
  // Encoded from the same bytes that were written to the file, so a caller that cannot reach the
  // path still gets the identical image.
  out.png_base64 = dorvek::serial::base64(png->bytes);
  return out;
}

}  // namespace vesk::agent
