// The transport strip and the status bar: the cells in order, their room, the transport cell's
// requests applied to the shared transport.

#include "vesk_gui/strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_view/strip/arm.hpp"
#include "vesk_view/strip/status.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_link/sync.hpp"
#include "vesk_ui/strip/layout.hpp"
#include "vesk_ui/tooltip.hpp"
#include "vesk_view/strip/gauges.hpp"
#include "vesk_view/strip/keyboard.hpp"
#include "vesk_view/strip/launch.hpp"
#include "vesk_view/strip/macros.hpp"
#include "vesk_view/strip/transport.hpp"

namespace vesk::gui::strip {

namespace {

// Also clears the warning flag, so a plain message never inherits the colour of the warning it
// replaces.
void set_status(Status& status, std::string text) {
  status.text = std::move(text);
  status.warning = false;
}

// What the transport cell asked of the transport; the status line as it says.
void apply_request(TransportRequest request, Transport& transport, Status& status) {
  // A stop counts only while playing, so stopping a stopped transport changes nothing and leaves
  // the status line alone. When toggle and stop arrive together during play, the state still flips
  // just once, to stopped.
  if (request.toggle_play || (request.stop && transport.playing())) {
    const bool was_playing = transport.playing();
    transport.set_playing(!was_playing);
    set_status(status, was_playing ? "transport: stopped" : "transport: playing");
  }
  if (request.bpm) transport.set_bpm(*request.bpm);
  if (request.signature) (void)transport.set_time_signature(request.signature->first, request.signature->second);
  if (request.beats) (void)transport.set_beats(*request.beats);
  // Comes last, so the cell's own message replaces the play or stop text set above.
  if (request.message) set_status(status, std::move(*request.message));
}

}  // namespace

// Draws the strip left to right; the order of the calls is the order on screen. The editor is
// locked in short stretches and is unlocked whenever the transport is changed or the link is
// asked. Without the cell library the transport, macro, latency and silence cells are left out,
// and the rest are still drawn.
void transport_strip(const StripIn& in, Status& status) {
  Painter& paint = in.painter;
  paint.text_styles(TextStyles{});
  bool first = true;
  // Goes before each item. The first call only clears the flag, because moving to the same line
  // there would join the strip to whatever was drawn before it.
  const auto next = [&] {
    if (!first) paint.next_cell();
    first = false;
  };

  // 1–2. The transport read, then under one lock the transport cell and the record-arm, launch and
  // typing cells.
  std::optional<Reading> reading;
  // Filled under the same test that guards its use below, so the dereference always finds a value.
  if (in.cells) reading = in.cells->reading_of(in.transport);
  std::optional<TransportRequest> request;
  {
    // One guard for the four cells, so they all draw the same state of the editor. The block's end
    // releases it before the request is applied.
    auto group = in.editor.lock();
    if (in.cells) {
      next();
      request = in.cells->transport_cell(*reading, false, group->editor());
    }
    next();
    group->record_arm_cell();
    next();
    group->launch_cell();
    next();
    group->typing_cell();
  }
  // 3–5. The request, with the editor unlocked.
  if (request) apply_request(std::move(*request), in.transport, status);

  // 6. Tempo sync, while hosted and on.
  if (in.link) {
    // Read once, so the running test and the line shown come from the same status.
    const link::LinkStatus link = in.link->status();
    if (link.running) {
      next();
      paint.separator();
      next();
      paint.label(link.line(), kLinkTooltip);
    }
  }

  // 7. The gestures.
  {
    auto group = in.editor.lock();
    next();
    group->gesture_cell();
  }

  // 8. The macros, fitted to the strip's full width.
  if (in.cells) {
    // No fit means no separator either, so a narrow strip is not left with a stray line.
    if (const std::optional<MacroFit> fit = in.cells->fit_strip(in.width)) {
      next();
      paint.separator();
      auto group = in.editor.lock();
      next();
      group->macro_row(fit->count, fit->slot_width);
    }
  }

  // 9. The latency.
  if (in.cells) {
    next();
    paint.separator();
    auto group = in.editor.lock();
    next();
    in.cells->latency_cell(in.latency_frames, group->sample_rate());
  }

  // 10–11. The silence cell, as wide as the room allows.
  const Widths room = widths(in.width);
  if (in.cells) {
    // The guard is a temporary that goes at the end of this statement. The lines are held in their
    // own vector, so the cell below draws with the editor unlocked.
    std::vector<std::string> lines = in.editor.lock()->standing_silence(in.findings);
    next();
    in.cells->silence_cell(lines, room.silence);
  }

  // 12. The gauges, in a child area.
  next();
  // The child is opened before the lock and closed after it, so the guard covers the gauges alone.
  paint.begin_child("gauges");
  {
    auto group = in.editor.lock();
    group->gauges_cell(room.gauges[0], room.gauges[1], room.gauges[2]);
  }
  paint.end_child();
}

// Draws the bar from the hover text and the status. The hover text is copied out under a temporary
// lock, so drawing happens unlocked. Without the cell library only the status text is drawn and
// the hover text goes unused.
void status_bar(EditorCells& editor, StripCells* cells, Painter& painter, const editor::Rect& area,
                const Status& status) {
  const std::optional<std::string> hover = editor.lock()->hover_readout();
  painter.text_styles(TextStyles{});
  if (cells) cells->status_bar(area, hover, status);
  else painter.status_text(status);
}

// ---- Dear ImGui ----

namespace {

// A rectangle of the given size with its corner at the cursor, in screen coordinates. With the
// cursor at (10, 20), a width of 100 and a height of 19 it spans (10, 20) to (110, 39).
editor::Rect cursor_rect(float width, float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  return editor::Rect{at.x, at.y, at.x + width, at.y + height};
}

// Hands out the editor's cells one lock at a time. Held draws over an editor that is already
// locked, and LockedCells pairs it with the guard that keeps it so.
class ImGuiEditorCells final : public EditorCells {
 public:
  ImGuiEditorCells(editor::shell::SharedEditor shared, EditorCellDraws draws)
      : shared_(std::move(shared)), draws_(std::move(draws)) {}

  // Keeps references only, so it must not outlive the editor's guard or the draw functions it was
  // given.
  class Held final : public Group {
   public:
    Held(editor::Editor& editor, const EditorCellDraws& draws) : editor_(editor), draws_(draws) {}
    editor::Editor& editor() override { return editor_; }
    void record_arm_cell() override {
      // An empty draw function leaves its cell out; the same holds for the typing, launch, macro
      // and gauges cells.
      if (draws_.record_arm) editor_.record_arm_cell(draws_.record_arm);
    }
    void typing_cell() override {
      if (draws_.typing) draws_.typing(editor_);
    }
    void launch_cell() override {
      if (draws_.launch) editor_.launch_cell(draws_.launch);
    }
    void gesture_cell() override {
      // Needs no supplied draw function. The rectangle has zero width, since the label takes
      // whatever width its text needs.
      editor_.gesture_cell(cursor_rect(0, ImGui::GetFrameHeight()), [](const editor::GestureCellView& view) {
        // The label goes through "%s" so that a percent sign in it is printed and not read as a
        // format.
        ImGui::TextDisabled("%s", view.text.label.c_str());
        if (ImGui::IsItemHovered()) ui::tooltip(view.text.hover);
      });
    }
    void macro_row(size_t count, float slot_width) override {
      if (!draws_.macros) return;
      // Four macros in slots of 50 make a row 200 wide.
      const float width = static_cast<float>(count) * slot_width;
      editor_.macro_row(cursor_rect(width, ImGui::GetFrameHeight()), width, ImGui::GetFrameHeight(), draws_.macros);
    }
    void gauges_cell(bool first, bool second, bool third) override {
      if (!draws_.gauges) return;
      // One bit for each gauge in order: the first and third without the second give 1 + 4 = 5.
      const uint32_t flags = (first ? 1u : 0u) | (second ? 2u : 0u) | (third ? 4u : 0u);
      // Inside the gauges child this is the room left in the child, not in the whole strip.
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      editor_.gauges_cell(cursor_rect(avail.x, avail.y), flags, draws_.gauges);
    }
    std::vector<std::string> standing_silence(std::span<const std::string> findings) override {
      return editor_.standing_silence(findings);
    }
    float sample_rate() override { return editor_.sample_rate; }
    std::optional<std::string> hover_readout() override { return editor_.hover_text; }

   private:
    editor::Editor& editor_;
    const EditorCellDraws& draws_;
  };

  // Defined after LockedCells, which it creates and which itself needs Held to be complete.
  std::unique_ptr<Group> lock() override;

 private:
  editor::shell::SharedEditor shared_;
  EditorCellDraws draws_;
};

// The guard and the cells over it, in one allocation that unlocks when it goes.
class LockedCells final : public EditorCells::Group {
 public:
  LockedCells(const editor::shell::SharedEditor& shared, const EditorCellDraws& draws)
      : guard_(shared.lock()), cells_(*guard_, draws) {}
  editor::Editor& editor() override { return cells_.editor(); }
  void record_arm_cell() override { cells_.record_arm_cell(); }
  void launch_cell() override { cells_.launch_cell(); }
  void typing_cell() override { cells_.typing_cell(); }
  void gesture_cell() override { cells_.gesture_cell(); }
  void macro_row(size_t count, float slot_width) override { cells_.macro_row(count, slot_width); }
  void gauges_cell(bool a, bool b, bool c) override { cells_.gauges_cell(a, b, c); }
  std::vector<std::string> standing_silence(std::span<const std::string> findings) override {
    return cells_.standing_silence(findings);
  }
  float sample_rate() override { return cells_.sample_rate(); }
  std::optional<std::string> hover_readout() override { return cells_.hover_readout(); }

 private:
  // Must stay declared before cells_. Members are built in this order, so the lock is held before
  // the editor is reached through it, and they are destroyed in reverse, so the cells go before
  // the unlock.
  editor::shell::SharedEditor::Guard guard_;
  ImGuiEditorCells::Held cells_;
};

// The group refers to draws_ by reference, so this object must outlive each group it hands out.
std::unique_ptr<EditorCells::Group> ImGuiEditorCells::lock() {
  return std::make_unique<LockedCells>(shared_, draws_);
}

class ImGuiPainter final : public Painter {
 public:
  void text_styles(const TextStyles& styles) override {
    // One font, scaled to the body and button size; the cells scale their small text themselves.
    ImGui::SetWindowFontScale(styles.body / ImGui::GetFont()->FontSize);
  }
  void next_cell() override { ImGui::SameLine(); }
  void separator() override {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 2, at.y), ImVec2(at.x + 2, at.y + h),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(5, h));
  }
  void label(std::string_view text, std::string_view tooltip) override {
    // Passed as a begin and end pair because a string_view need not end in a null character.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (!tooltip.empty() && ImGui::IsItemHovered()) ui::tooltip(tooltip);
  }
  // As tall as a line of widgets, and as the strip's 30-point cells (the gauges cell) it holds.
  void begin_child(std::string_view id) override {
    const float height = std::max(ImGui::GetFrameHeight(), editor::strip::gauges::kHeight);
    // The id is copied into a string for its terminating null. A width of 0 takes the rest of the
    // row.
    ImGui::BeginChild(std::string(id).c_str(), ImVec2(0, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  }
  // Dear ImGui wants this call for every BeginChild, whatever that one returned, so begin_child
  // can ignore the result.
  void end_child() override { ImGui::EndChild(); }
  void status_text(const Status& status) override {
    // Returns before anything is submitted, so an empty status takes up no space.
    if (status.text.empty()) return;
    // The push and the pop below hang on the same flag, which keeps the style stack balanced.
    if (status.warning) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.72f, 0.3f, 1.0f));
    ImGui::TextUnformatted(status.text.c_str(), status.text.c_str() + status.text.size());
    if (status.warning) ImGui::PopStyleColor();
  }
};

namespace cells = editor::strip;

// The transport as the strip library reads it, in the strip's terms and back.
Reading app_reading(const cells::transport::Reading& r) {
  // A reading without a signature takes the default one, from which the beats in the bar are then
  // worked out as well.
  const TimeSignature signature = r.signature.value_or(TimeSignature{});
  return Reading{r.bar, r.beat, r.beats, r.bpm, signature.bar_beats(), signature, r.paused};
}

cells::transport::Reading cell_reading(const Reading& r) {
  cells::transport::Reading out;
  out.bar = r.bar;
  out.beat = r.beat_in_bar;
  out.beats = r.beats;
  out.bpm = r.tempo;
  // The place in the bar as a fraction: beat 3 of a 4/4 bar gives 0.75. The divisor is at least 1,
  // so a numerator of zero cannot divide by zero.
  out.phase = static_cast<float>(r.beat_in_bar / std::max<double>(r.signature.numerator, 1.0));
  out.signature = r.signature;
  out.paused = r.stopped;
  return out;
}

class ImGuiStripCells final : public StripCells {
 public:
  explicit ImGuiStripCells(std::shared_ptr<ui::strip::ImGuiLayout> layout) : layout_(std::move(layout)) {}

  Reading reading_of(const Transport& transport) override {
    return app_reading(cells::transport::Reading::of(transport));
  }
  // Draws the cell and translates its outcome into a request; nothing is applied to the transport
  // here. It uses the editor's entry state, so the caller holds the lock during the call.
  TransportRequest transport_cell(const Reading& reading, bool host_owned, editor::Editor& editor) override {
    cells::transport::TransportOutcome out =
        cells::transport::cell(*layout_, cell_reading(reading), host_owned, editor.entry);
    TransportRequest request;
    request.beats = out.locate;
    request.message = std::move(out.message);
    request.bpm = out.bpm;
    // The signature travels as a plain pair, numerator first, in the order apply_request unpacks
    // it.
    if (out.signature) request.signature = std::pair{out.signature->numerator, out.signature->denominator};
    request.toggle_play = out.toggle;
    request.stop = out.stop;
    return request;
  }
  std::optional<MacroFit> fit_strip(float width) override {
    const std::optional<cells::macros::Fit> fit = cells::macros::fit_strip(width);
    if (!fit) return std::nullopt;
    return MacroFit{fit->count, fit->width};
  }
  void latency_cell(uint64_t latency_frames, float sample_rate) override {
    (void)cells::status::latency_cell(*layout_, latency_frames, sample_rate);
  }
  // `width` is what the gauges after it take: the line gets the rest of the row.
  void silence_cell(std::span<const std::string> lines, float width) override {
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(width > 0)) return;
    (void)cells::status::silence_cell(*layout_, lines, ImGui::GetContentRegionAvail().x, width);
  }
  void status_bar(const editor::Rect& area, const std::optional<std::string>& hover, const Status& message) override {
    // A strip cell's hint of this frame stands in for the status line.
    cells::status::bar(*layout_, editor::paint::Rect{area.x0, area.y0, area.x1, area.y1}, hover,
                       editor::Message{message.text, message.warning});
  }

 private:
  // Shared with the editor cells' draw functions, so both sets of cells lay out through one
  // object.
  std::shared_ptr<ui::strip::ImGuiLayout> layout_;
};

}  // namespace

std::unique_ptr<StripCells> imgui_cells(std::shared_ptr<ui::strip::ImGuiLayout> layout) {
  return std::make_unique<ImGuiStripCells>(std::move(layout));
}

// Each function captures its own reference to the layout, so the layout lives as long as any copy
// of the draws does. The pointer is dereferenced unchecked when a cell is drawn and so must not be
// null.
EditorCellDraws imgui_cell_draws(std::shared_ptr<ui::strip::ImGuiLayout> layout) {
  EditorCellDraws draws;
  draws.record_arm = [layout](const editor::RecordArmCellView& view) {
    return cells::arm::cell(*layout, view.setting, view.recording, *view.entry, view.beats_per_bar);
  };
  draws.launch = [layout](const editor::LaunchCellView& view) {
    // The cell is told only whether anything is waiting, not how many.
    return cells::launch::cell(*layout, view.quantize, view.waiting > 0, *view.entry, view.beats_per_bar);
  };
  draws.macros = [layout](const editor::MacroRowView& view) { return cells::macros::draw(*layout, view); };
  draws.gauges = [layout](const editor::GaugesCellView& view) { cells::gauges::draw(*layout, view, false); };
  draws.typing = [layout](editor::Editor& editor) { cells::keyboard::typing_cell(*layout, editor); };
  return draws;
}

std::unique_ptr<EditorCells> editor_cells(editor::shell::SharedEditor shared, EditorCellDraws draws) {
  return std::make_unique<ImGuiEditorCells>(std::move(shared), std::move(draws));
}

std::unique_ptr<Painter> imgui_painter() { return std::make_unique<ImGuiPainter>(); }

}  // namespace vesk::gui::strip

namespace vesk::gui {

// ---- The application's strip and status bar ----

std::unique_ptr<strip::StripCells> App::strip_library() {
  // Whichever of the three App methods here runs first creates the layout; the others reuse it.
  if (!strip_layout_) strip_layout_ = std::make_shared<ui::strip::ImGuiLayout>();
  return strip::imgui_cells(strip_layout_);
}

// Builds what is still missing, then draws the strip. The layout must exist before the editor
// cells, whose draw functions capture the pointer as it stands at that moment.
void App::transport_strip(const editor::Rect& area) {
  if (!strip_layout_) strip_layout_ = std::make_shared<ui::strip::ImGuiLayout>();
  // Set on every call, before any cell is drawn, so the cells work with the current input.
  strip_layout_->set_input(strip_input_);
  if (!strip_editor_) strip_editor_ = strip::editor_cells(shared_, strip::imgui_cell_draws(strip_layout_));
  if (!strip_painter_) strip_painter_ = strip::imgui_painter();
  // A null link pointer is allowed and leaves the tempo sync cell out.
  const strip::StripIn in{*strip_editor_, strip_cells,      *strip_painter_, *transport_, link_host_.get(),
                          findings_,      latency_frames_, area.width()};
  strip::transport_strip(in, status_);
}

void App::status_bar(const editor::Rect& area) {
  // The same lazy set-up as in the strip, so the bar can be drawn first; the input is not set
  // here.
  if (!strip_layout_) strip_layout_ = std::make_shared<ui::strip::ImGuiLayout>();
  if (!strip_editor_) strip_editor_ = strip::editor_cells(shared_, strip::imgui_cell_draws(strip_layout_));
  if (!strip_painter_) strip_painter_ = strip::imgui_painter();
  strip::status_bar(*strip_editor_, strip_cells, *strip_painter_, area, status_);
}

}  // namespace vesk::gui
