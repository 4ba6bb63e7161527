// The canvas frame on Dear ImGui: block windows, the layer under the pointer, the scroll memory.

#include "vesk_ui/canvas/canvas.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "vesk_view/body/choice.hpp"
#include "vesk_editor/cables/signal.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_ui/canvas/clip.hpp"
#include "vesk_ui/canvas/menu.hpp"
#include "vesk_ui/canvas/minimap.hpp"
#include "vesk_ui/canvas/popups.hpp"
#include "vesk_ui/canvas/strip.hpp"
#include "vesk_ui/cursor.hpp"
#include "vesk_ui/overlays/bindings_panel.hpp"
#include "vesk_ui/overlays/bounce.hpp"
#include "vesk_ui/overlays/history_panel.hpp"
#include "vesk_ui/overlays/scenes_panel.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/textures.hpp"
#include "vesk_ui/shelf/overlay.hpp"
#include "vesk_ui/shelf/row.hpp"
#include "vesk_ui/shelf/save.hpp"
#include "vesk_view/cables/cable.hpp"
#include "vesk_view/cables/readout.hpp"
#include "vesk_view/canvas/apply.hpp"
#include "vesk_view/canvas/block/trim.hpp"
#include "vesk_view/editor/osc_pick.hpp"
#include "vesk_view/paint/grid.hpp"
#include "vesk_view/paint/ground.hpp"

namespace vesk::ui::canvas {

namespace ec = editor::canvas;

// How far each block's trims reach (`trim::reaches`), found again only after a write of the
// document that changed its cables: the reaches follow the cables alone, and a port with a cable
// keeps its block.
struct KeptReaches {
  const editor::Editor* editor = nullptr;
  std::optional<uint64_t> writes;
  std::vector<Edge> edges;
  std::unordered_map<NodeId, ec::block::trim::Reach> by_block;
};

namespace {

using editor::paint::Pt;

constexpr ImGuiWindowFlags kBlockFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoFocusOnAppearing;

// How far a block's window reaches past the block: on every side, and below it for the chips
// (block-layer units at zoom 1; never less than the first in points).
constexpr float kBlockMargin = 12.0f;
constexpr float kChipMargin = 22.0f;

// The memory's values in the window's storage.
constexpr int kNoDevice = -1;

class ImGuiSurface final : public ec::Surface {
 public:
  ImGuiSurface(const editor::Editor& editor, const editor::Rect& canvas_rect, paint::KeptMeshes& kept,
               paint::KeptAreas& areas, KeptReaches& reaches)
      : editor_(editor),
        kept_(kept),
        areas_(areas),
        reaches_(reaches),
        canvas_rect_(canvas_rect),
        window_(ImGui::GetCurrentWindow()),
        background_(*window_->DrawList, *ImGui::GetIO().Fonts, &kept),
        device_key_(ImGui::GetID("vesk-scroll-device")) {
    const int stored = window_->StateStorage.GetInt(device_key_, kNoDevice);
    if (stored != kNoDevice) device_ = stored != 0;
  }
  ~ImGuiSurface() override {
    if (device_) window_->StateStorage.SetInt(device_key_, *device_ ? 1 : 0);
  }

  double time() override { return ImGui::GetTime(); }

  bool buttons_down() override {
    const ImGuiIO& io = ImGui::GetIO();
    return std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool d) { return d; });
  }

  ec::Layer layer_under_pointer() override {
    const ImGuiWindow* hovered = GImGui->HoveredWindow;
    if (hovered == nullptr) return {};
    const ImGuiWindow* root = hovered->RootWindow;
    if (root == window_->RootWindow) return {ec::Layer::Kind::Canvas, std::nullopt};
    if (const std::optional<NodeId> node = ec::area_node(root->Name)) return {ec::Layer::Kind::Block, node};
    return {ec::Layer::Kind::Other, std::nullopt};
  }

  std::optional<bool>& scroll_device() override { return device_; }

  editor::paint::Painter& painter() override { return background_; }

  ec::AreaRun block_area(NodeId node, std::optional<Pt> pin, Pt size, bool raise,
                         const std::function<void(editor::paint::Painter&, const ec::Response&)>& contents) override {
    return area(node, pin, size, raise, nullptr, false, contents);
  }

  ec::AreaRun resting_area(NodeId node, std::optional<Pt> pin, Pt size, std::span<const std::byte> rest, bool again,
                           const std::function<void(editor::paint::Painter&, const ec::Response&)>& contents) override {
    return area(node, pin, size, false, &rest, again, contents);
  }

  // A block area, resting under `rest` when one is given (see `Surface::resting_area`).
  ec::AreaRun area(NodeId node, std::optional<Pt> pin, Pt size, bool raise, const std::span<const std::byte>* rest,
                   bool again, const std::function<void(editor::paint::Painter&, const ec::Response&)>& contents) {
    // "node {index}:{generation}", the name `area_node` reads back.
    char name[40] = "node ";
    char* end = std::to_chars(name + 5, name + sizeof name - 1, node.index).ptr;
    *end++ = ':';
    end = std::to_chars(end, name + sizeof name - 1, node.generation).ptr;
    *end = '\0';
    ImGuiWindow* known = raise ? ImGui::FindWindowByName(name) : nullptr;
    const ImVec2 extent(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
    // The window reaches past the block by a margin, so that what hangs off its edges (sockets,
    // halos, the pattern chips below it) is drawn and answers the pointer.
    const auto [lead, trail] = margins(node);
    if (pin) {
      ImGui::SetNextWindowPos(ImVec2(pin->x - lead.x, pin->y - lead.y), ImGuiCond_Always);
    } else if (const ImGuiWindow* moved = ImGui::FindWindowByName(name)) {
      // The block being moved follows the pointer: its windows take no moves of their own.
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      ImGui::SetNextWindowPos(ImVec2(moved->Pos.x + delta.x, moved->Pos.y + delta.y), ImGuiCond_Always);
    }
    ImGui::SetNextWindowSize(ImVec2(extent.x + lead.x + trail.x, extent.y + lead.y + trail.y), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ec::AreaRun run;
    run.ran = ImGui::Begin(name, nullptr, kBlockFlags);
    ImGui::PopStyleVar(4);
    if (known) ImGui::BringWindowToDisplayFront(known);
    if (run.ran) {
      const ImVec2 origin = ImGui::GetCursorScreenPos();
      const ImVec2 corner(origin.x + lead.x, origin.y + lead.y);
      ImGui::SetCursorScreenPos(corner);
      // The items drawn over the block (sockets, chips) take the pointer from it.
      ImGui::InvisibleButton("bg", extent,
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                 ImGuiButtonFlags_AllowItemOverlap);
      ImGui::SetItemAllowOverlap();
      run.response = response(corner, extent);
      ImGui::SetCursorScreenPos(corner);
      ImGui::PushClipRect(ImVec2(canvas_rect_.x0, canvas_rect_.y0), ImVec2(canvas_rect_.x1, canvas_rect_.y1), true);
      ImDrawList& list = *ImGui::GetWindowDrawList();
      paint::DrawListPainter painter(list, *ImGui::GetIO().Fonts, &kept_);
      if (rest && at_rest()) {
        // The key with the window's place and size and the block's corner in it, which the area's
        // drawing lands by.
        const ImGuiWindow& window = *ImGui::GetCurrentWindow();
        const float place[] = {window.Pos.x, window.Pos.y, window.Size.x, window.Size.y, lead.x, lead.y};
        const auto* place_bytes = reinterpret_cast<const std::byte*>(place);
        key_.assign(rest->begin(), rest->end());
        key_.insert(key_.end(), place_bytes, place_bytes + sizeof place);
        using Drawn = paint::KeptAreas::Drawn;
        // What the drawing reaches, behind one pointer so that the callback is stored in place.
        struct Draw {
          const std::function<void(editor::paint::Painter&, const ec::Response&)>& contents;
          paint::DrawListPainter& painter;
          const ec::Response& response;
        } draw{contents, painter, run.response};
        const Drawn drawn = areas_.draw(node, key_, again, list, [in = &draw] { in->contents(in->painter, in->response); });
        run.rest = drawn == Drawn::Again || drawn == Drawn::Held ? ec::AreaRun::Rest::Again
                   : drawn == Drawn::Kept                        ? ec::AreaRun::Rest::Kept
                                                                 : ec::AreaRun::Rest::Drawn;
      } else {
        contents(painter, run.response);
      }
      ImGui::PopClipRect();
    }
    ImGui::End();
    return run;
  }

  // Whether nothing of the current block window can answer the pointer or the keyboard, nor show
  // where the pointer is: the pointer is off it and over another window, no item of it is held, no
  // popup is open and nothing is being dragged and dropped.
  static bool at_rest() {
    const ImGuiContext& g = *GImGui;
    const ImGuiWindow* window = g.CurrentWindow;
    const ImGuiWindow* root = window->RootWindow;
    if (g.HoveredWindow && g.HoveredWindow->RootWindow == root) return false;
    if (g.ActiveId != 0 && g.ActiveIdWindow && g.ActiveIdWindow->RootWindow == root) return false;
    if (g.DragDropActive || g.OpenPopupStack.Size > 0) return false;
    const ImGuiIO& io = g.IO;
    return !(ImGui::IsMousePosValid(&io.MousePos) && window->Rect().Contains(io.MousePos));
  }

  std::optional<editor::Rect> unseen_area(NodeId node, Pt pin, Pt size) override {
    const auto [lead, trail] = margins(node);
    // Dear ImGui puts a window on whole points, cutting the fraction off toward zero.
    const float x = std::trunc(pin.x - lead.x), y = std::trunc(pin.y - lead.y);
    const ImVec2 extent(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
    const editor::Rect window{x, y, x + extent.x + lead.x + trail.x, y + extent.y + lead.y + trail.y};
    // Everything the block draws is cut to its window and to the canvas rectangle.
    if (window.x1 >= canvas_rect_.x0 && window.x0 <= canvas_rect_.x1 && window.y1 >= canvas_rect_.y0 &&
        window.y0 <= canvas_rect_.y1)
      return std::nullopt;
    // A popup may hang off any block; a pressed item or the pointer keep their window's state.
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return std::nullopt;
    const ImGuiContext& g = *GImGui;
    if (const std::optional<NodeId> held = g.ActiveIdWindow ? ec::area_node(g.ActiveIdWindow->RootWindow->Name)
                                                            : std::nullopt;
        held == node)
      return std::nullopt;
    if (const std::optional<NodeId> under = g.HoveredWindow ? ec::area_node(g.HoveredWindow->RootWindow->Name)
                                                            : std::nullopt;
        under == node)
      return std::nullopt;
    const float cx = x + lead.x, cy = y + lead.y;
    return editor::Rect{cx, cy, cx + extent.x, cy + extent.y};
  }

  void hand_cursor() override { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }
  // Dear ImGui has one hand, GLFW 3.3 no closed one: both shapes of a moved block are the hand.
  void grab_cursor(bool) override { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

 private:
  // How far the block's window reaches past the block: before it (left, above) and after it.
  std::pair<ImVec2, ImVec2> margins(NodeId node) {
    const float zoom = editor_.zoom;
    // Trims hang further out, left of the inputs and below the block, on a block cables enter.
    const auto& reaches = reaches_of();
    const auto found = reaches.find(node);
    const ec::block::trim::Reach trims = found == reaches.end() ? ec::block::trim::Reach{} : found->second;
    const ImVec2 lead(std::max(kBlockMargin, std::max(kBlockMargin, trims.left) * zoom),
                      std::max(kBlockMargin, kBlockMargin * zoom));
    const ImVec2 trail(std::max(kBlockMargin, kBlockMargin * zoom),
                       std::max(kBlockMargin, std::max(kChipMargin, trims.below) * zoom));
    return {lead, trail};
  }

  // The reaches of the blocks' trims, brought up to date at the frame's first block.
  const std::unordered_map<NodeId, ec::block::trim::Reach>& reaches_of() {
    if (reaches_noted_) return reaches_.by_block;
    reaches_noted_ = true;
    const Document& doc = editor_.builder.doc();
    if (reaches_.editor == &editor_ && reaches_.writes == editor_.builder.writes()) return reaches_.by_block;
    const bool same_editor = reaches_.editor == &editor_;
    reaches_.editor = &editor_;
    reaches_.writes = editor_.builder.writes();
    if (!same_editor || reaches_.edges != doc.edges || reaches_.by_block.empty()) {
      reaches_.edges = doc.edges;
      reaches_.by_block = ec::block::trim::reaches(doc);
    }
    return reaches_.by_block;
  }

  // The last item's response, the pointer in canvas units.
  ec::Response response(ImVec2 corner, ImVec2 extent) const {
    const ImGuiIO& io = ImGui::GetIO();
    const editor::Camera camera = ec::camera_of(editor_);
    ec::Response r;
    r.rect = editor::Rect{corner.x, corner.y, corner.x + extent.x, corner.y + extent.y};
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
    r.drag_started = ImGui::IsItemActivated();
    r.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    r.drag_stopped = ImGui::IsItemDeactivated() && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    r.clicked = ImGui::IsItemDeactivated() && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) &&
                ImGui::IsItemHovered();
    r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (ImGui::IsMousePosValid(&io.MousePos)) r.pointer = ec::to_canvas(camera, Pt{io.MousePos.x, io.MousePos.y});
    if (ImGui::IsItemActive() || r.drag_stopped || r.clicked)
      r.press = ec::to_canvas(camera, Pt{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y});
    return r;
  }

  const editor::Editor& editor_;
  paint::KeptMeshes& kept_;
  paint::KeptAreas& areas_;
  KeptReaches& reaches_;
  bool reaches_noted_ = false;  // this frame's first block brought `reaches_` up to date
  std::vector<std::byte> key_;  // the rest key of the block being drawn, with the window's part
  editor::Rect canvas_rect_;
  ImGuiWindow* window_;
  paint::DrawListPainter background_;
  ImGuiID device_key_;
  std::optional<bool> device_;
};

editor::paint::Rect paint_rect(const editor::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// The gestures' toolkit: the canvas window is the current one whenever a gesture step runs.
class ImGuiGestures final : public ec::GestureSurface {
 public:
  bool released() override {
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button)
      if (ImGui::IsMouseReleased(button)) return true;
    return false;
  }

  bool double_clicked() override {
    return ImGui::IsWindowHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  }

  ec::Background background(const editor::Rect& canvas_rect) override {
    const ImVec2 kept = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(canvas_rect.x0, canvas_rect.y0));
    const ImVec2 size(std::max(canvas_rect.width(), 1.0f), std::max(canvas_rect.height(), 1.0f));
    ImGui::InvisibleButton("canvas-bg", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle | ImGuiButtonFlags_AllowItemOverlap);
    // The buttons and overlays the canvas draws after it take the pointer from it.
    ImGui::SetItemAllowOverlap();
    ImGui::SetCursorScreenPos(kept);
    const ImGuiIO& io = ImGui::GetIO();
    ec::Background bg;
    bg.pressed = ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    bg.primary = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    bg.dragging = ImGui::IsItemActive() && (ImGui::IsMouseDragging(ImGuiMouseButton_Left) ||
                                            ImGui::IsMouseDragging(ImGuiMouseButton_Right) ||
                                            ImGui::IsMouseDragging(ImGuiMouseButton_Middle));
    bg.delta = Pt{io.MouseDelta.x, io.MouseDelta.y};
    bg.secondary_clicked = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                           !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Right);
    bg.clicked = ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                 !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) && ImGui::IsItemHovered();
    return bg;
  }

  editor::paint::Painter& foreground(std::string_view) override {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    if (list != list_ || !painter_) {
      list_ = list;
      painter_.emplace(*list, *ImGui::GetIO().Fonts);
    }
    return *painter_;
  }

  void cursor(ec::Cursor shape) override {
    switch (shape) {
      case ec::Cursor::Crosshair: ask_crosshair(); break;
      // GLFW 3.3 has no closed hand: the grabbing pointer is the hand.
      case ec::Cursor::Grabbing: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
      case ec::Cursor::Arrow: break;
    }
  }

 private:
  ImDrawList* list_ = nullptr;
  std::optional<paint::DrawListPainter> painter_;
};

// The ground's state and the textures it made, kept with the canvas's parts, and the drift's own
// clock: it runs while frames follow each other at a redraw rate and stands still across a longer
// gap (a window whose frame loop rests, or one hidden), so a resting window's ground holds still and
// takes up its drift where it left it. The balance between its layers follows the loudest output's
// level (0 … 1 over -60 … 0 dB) as a peak meter holds it, so that a steady sound leaves it as it is.
struct Backdrop {
  static constexpr double kLongestStep = 0.15;  // seconds between frames still counted as moving
  editor::paint::ground::Ground ground;
  paint::GlTextures textures;
  std::optional<double> last_time;
  double drift_time = 0.0;
  editor::shell::PeakHold balance;  // of 1000 to the level's power: 1 at -60 dB, 1000 at 0 dB

  float balance_at(float level) {
    const float at = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
    return std::log10(balance.take(std::pow(1000.0f, at))) / 3.0f;
  }

  double drift_at(double now) {
    if (last_time && now > *last_time && now - *last_time <= kLongestStep) drift_time += now - *last_time;
    last_time = now;
    return drift_time;
  }
};

// The ground textures made last (GUI thread).
std::array<uint64_t, 2>& ground_textures() {
  static std::array<uint64_t, 2> ids{};
  return ids;
}

}  // namespace

bool ground_texture(uint64_t texture) {
  return texture != 0 && (texture == ground_textures()[0] || texture == ground_textures()[1]);
}

void add_backdrop(CanvasParts& parts) {
  auto backdrop = std::make_shared<Backdrop>();
  parts.seams.ground = [backdrop](editor::Editor& editor, ec::FrameView& view, float level) {
    // With reduced motion the ground is held at one fixed time and does not drift. Its wish to be
    // painted again twelve times a second is met by the window, which redraws at least that often
    // while anything moves; the drift alone does not keep a resting window awake.
    const editor::Camera camera = ec::camera_of(editor);
    const bool hold = editor.reduce_motion != 0;
    (void)editor::paint::ground::paint(backdrop->ground, backdrop->textures, view.surface.painter(), paint_rect(view.canvas_rect),
                                       hold, Pt{camera.pan.first, camera.pan.second}, backdrop->balance_at(level),
                                       backdrop->drift_at(view.surface.time()), 0.0);
    ground_textures() = backdrop->ground.textures;
  };
  parts.seams.grid = [](editor::Editor& editor, ec::FrameView& view) {
    const editor::Camera camera = ec::camera_of(editor);
    const editor::paint::grid::View grid{camera.zoom, Pt{camera.pan.first, camera.pan.second}};
    const editor::paint::Rect area = paint_rect(view.canvas_rect);
    editor::paint::grid::paint(view.surface.painter(), area, area, grid, view.canvas_rect.x0,
                               view.canvas_rect.y0);
  };
  parts.seams.active_nodes = [](editor::Editor& editor, ec::FrameView&) { editor::cables::refresh_active(editor); };
  parts.seams.signal_path = [](editor::Editor& editor, ec::FrameView&) { editor::cables::refresh_path(editor); };
}

void add_cables(CanvasParts& parts) {
  parts.seams.routes = [](editor::Editor& editor, ec::FrameView& view) { editor::cables::frame_routes(editor, view); };
  parts.seams.cable_pass = [](editor::Editor& editor, ec::FrameView& view) {
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    editor::cables::frame_cables(editor, view, scale > 0.0f ? scale : 1.0f);
  };
}

void add_apply(CanvasParts& parts, editor::canvas::ApplySeams seams) {
  parts.seams.apply_block_frame = ec::block_frame_seam(std::move(seams));
}

void add_gestures(CanvasParts& parts, editor::canvas::GestureSeams seams) {
  ec::add_gestures(parts.seams, std::make_shared<ImGuiGestures>(), std::move(seams));
}

CanvasParts plain_parts(const Registry& registry) {
  CanvasParts parts;
  add_backdrop(parts);
  add_cables(parts);
  editor::canvas::ApplySeams apply;
  apply.open_block_save_prompt = [](editor::Editor& editor, NodeId block) { editor.open_block_save_prompt(block); };
  add_apply(parts, std::move(apply));
  parts.bodies = std::make_shared<editor::cables::ProbeLive>(std::make_shared<editor::body::BodyLive>(registry));
  add_strip(parts);
  // Resting on a cable shows its probe: its reading in the hover line and its window beside it.
  editor::canvas::GestureSeams gestures;
  gestures.probe_reading = [](editor::Editor& editor, ec::FrameView&, const Edge& cable) {
    return editor::cables::probe_readout(editor, cable, editor.active).reading();
  };
  gestures.probe_window = [](editor::Editor& editor, ec::FrameView& view, editor::paint::Painter&, const Edge& cable,
                             editor::paint::Pt at) { probe_window(editor, view.canvas_rect, cable, at); };
  // A secondary click on the empty canvas opens the insert menu at the cell clicked.
  gestures.insert_menu = insert_menu_seam();
  add_gestures(parts, std::move(gestures));
  parts.seams.block_ui = [](editor::Editor&, ec::FrameView& view, editor::paint::Painter& painter,
                            const ec::Facts& facts, const ec::Response&) {
    ec::paint_plain_block(painter, facts, view.detail);
    return ec::Collected{};
  };
  parts.seams.bounce = [](editor::Editor& editor, ec::FrameView& view) {
    overlays::bounce_layers(editor, view.input, view.canvas_rect);
  };
  parts.seams.library_button = [](editor::Editor& editor, ec::FrameView& view) {
    (void)shelf::library_button(editor, view.canvas_rect);
  };
  parts.seams.shelf_overlays = [](editor::Editor& editor, ec::FrameView& view) {
    (void)shelf::shelf_browser_overlay(editor, view.input);
    (void)shelf::save_prompt_overlay(editor, view.input);
  };
  parts.seams.panels = [](editor::Editor& editor, ec::FrameView& view) {
    overlays::history_panel(editor, view.canvas_rect);
    overlays::scenes_panel(editor, view.canvas_rect);
    overlays::bindings_panel(editor, view.input, view.canvas_rect);
  };
  PopupSeams popups;
  popups.confirm_osc_pick = [](editor::Editor& editor) { return editor::confirm_osc_pick(editor); };
  add_popups(parts, std::move(popups));
  add_clip_editor(parts);
  add_minimap(parts);
  return parts;
}

void Canvas::frame(editor::Editor& editor, editor::FrameInput& input, const editor::CanvasArea& area) {
  if (parts_.seats && editor.seats != parts_.seats) editor.seats = parts_.seats;
  if (parts_.bodies && editor.bodies != parts_.bodies) editor.bodies = parts_.bodies;
  if (!reaches_) reaches_ = std::make_shared<KeptReaches>();
  ImGuiSurface surface(editor, area.rect, kept_, areas_, *reaches_);
  editor::canvas::canvas(editor, input, area.rect, surface, parts_.seams, tables_);
}

}  // namespace vesk::ui::canvas
