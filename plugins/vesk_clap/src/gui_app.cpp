// One frame of the plug-in window: the core locked for the frame, its readouts, the two panels with
// the strip's cells and the status bar, the editor's frame between them, and the editor's events.

#include "vesk_clap/gui_app.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <mutex>
#include <utility>

#include "vesk_clap/main_thread.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/value.hpp"
#include "vesk_view/strip/arm.hpp"
#include "vesk_view/strip/status.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/strip/layout.hpp"
#include "vesk_ui/tooltip.hpp"
#include "vesk_view/strip/gauges.hpp"
#include "vesk_view/strip/keyboard.hpp"
#include "vesk_view/strip/launch.hpp"
#include "vesk_view/strip/macros.hpp"

namespace vesk::clap::gui {

namespace cells = editor::strip;

// ---- The strip's order ----

void strip_cells(StripCells& cells, const StripIn& in) {
  // The order of these calls is the order from left to right. It is kept apart from the drawing so
  // that another StripCells can receive the same sequence.
  cells.transport_cell(in.reading);
  cells.record_arm_cell();
  cells.launch_cell();
  cells.typing_cell();
  cells.separator();
  // When the width leaves no room for macros, the row and its separator are both left out, so two
  // separators don't stand side by side.
  if (const std::optional<cells::macros::Fit> fit = cells::macros::fit_strip(in.width)) {
    cells.macro_row(fit->count, fit->width);
    cells.separator();
  }
  cells.gesture_cell();
  cells.latency_cell(in.latency_frames, in.sample_rate);
  const cells::cell::Widths room = cells::cell::widths(in.width);
  cells.silence_cell(in.silence_lines, room.silence);
  // One bit for each gauge that fits: the first and third without the second give 1 | 4 = 5.
  cells.gauges_cell((room.gauges[0] ? 1u : 0u) | (room.gauges[1] ? 2u : 0u) | (room.gauges[2] ? 4u : 0u));
}

// None when the core has no transport; the transport cell takes that as an empty reading.
std::optional<cells::transport::Reading> reading_of(const EditorCore& core) {
  if (!core.transport) return std::nullopt;
  cells::transport::Reading reading = cells::transport::Reading::of(*core.transport);
  // Until the host sends a signature the cell shows none rather than the transport's default.
  if (!core.transport->host_signature()) reading.signature.reset();
  return reading;
}

// ---- Dear ImGui's cells ----

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// Opens a fixed panel and returns its content area on the screen, inside the window's padding. The
// panel stays open, and the caller must close it with ImGui::End whatever was drawn.
editor::Rect begin_panel(const char* id, ImVec2 pos, ImVec2 size) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(id, nullptr, kPanelFlags);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  return editor::Rect{min.x, min.y, min.x + avail.x, min.y + avail.y};
}

// A rectangle at the cursor. It reserves nothing: the cursor moves only when an item is submitted.
editor::Rect cursor_rect(float width, float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  return editor::Rect{at.x, at.y, at.x + width, at.y + height};
}

// The panels' text: body and button text at 11 points (the small text the cells scale themselves).
void panel_text() { ImGui::SetWindowFontScale(kBodyText / ImGui::GetFont()->FontSize); }

// Draws the cells in one row. The editor supplies most of the content by calling back with a view,
// and the function passed in draws that view; where a cell returns an action, it goes back to the
// editor through the same callback.
class ImGuiCells final : public StripCells {
 public:
  ImGuiCells(editor::Editor& editor, cells::cell::Layout& layout) : editor_(editor), layout_(layout) {}

  void transport_cell(const std::optional<cells::transport::Reading>& reading) override {
    next();
    (void)cells::transport::cell(layout_, reading, true, editor_.entry);
  }
  void record_arm_cell() override {
    next();
    editor_.record_arm_cell([this](const editor::RecordArmCellView& view) {
      return cells::arm::cell(layout_, view.setting, view.recording, *view.entry, view.beats_per_bar);
    });
  }
  void launch_cell() override {
    next();
    editor_.launch_cell([this](const editor::LaunchCellView& view) {
      return cells::launch::cell(layout_, view.quantize, view.waiting > 0, *view.entry, view.beats_per_bar);
    });
  }
  void typing_cell() override {
    next();
    cells::keyboard::typing_cell(layout_, editor_);
  }
  void separator() override {
    next();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 2, at.y), ImVec2(at.x + 2, at.y + h),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(5, h));
  }
  void macro_row(size_t count, float slot_width) override {
    next();
    // Four slots of 50 make a row 200 wide; the count and slot width come from fit_strip.
    const float width = static_cast<float>(count) * slot_width;
    editor_.macro_row(cursor_rect(width, ImGui::GetFrameHeight()), width, ImGui::GetFrameHeight(),
                      [this](const editor::MacroRowView& view) { return cells::macros::draw(layout_, view); });
  }
  void gesture_cell() override {
    next();
    editor_.gesture_cell(cursor_rect(0, ImGui::GetFrameHeight()), [](const editor::GestureCellView& view) {
      ImGui::TextDisabled("%s", view.text.label.c_str());
      // Asks about the last item submitted, so it must directly follow the text it belongs to.
      if (ImGui::IsItemHovered()) ui::tooltip(view.text.hover);
    });
  }
  void latency_cell(uint32_t frames, float sample_rate) override {
    next();
    (void)cells::status::latency_cell(layout_, frames, sample_rate);
  }
  void silence_cell(std::span<const std::string> lines, float reserve) override {
    // Returns before next(), so an empty cell leaves neither a gap nor a pending SameLine.
    if (lines.empty()) return;
    next();
    (void)cells::status::silence_cell(layout_, lines, ImGui::GetContentRegionAvail().x, reserve);
  }
  void gauges_cell(uint32_t flags) override {
    next();
    // In a nested area of its own.
    ImGui::BeginChild("gauges", ImVec2(0, ImGui::GetFrameHeight()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Measured inside the child, so this is the room left for the gauges, not the row's.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    editor_.gauges_cell(cursor_rect(avail.x, avail.y), flags,
                        [this](const editor::GaugesCellView& view) { cells::gauges::draw(layout_, view, true); });
    ImGui::EndChild();
  }
  // Fills the whole content area of its panel rather than joining a row, so it doesn't call
  // next().
  void status_bar(const std::optional<std::string>& hover, const std::string& text, bool warning) override {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    cells::status::bar(layout_, editor::paint::Rect{at.x, at.y, at.x + avail.x, at.y + avail.y}, hover,
                       editor::Message{text, warning});
  }

 private:
  // Cells follow one another on the row.
  void next() {
    // SameLine puts the next item beside the previous one. The first cell has none in this panel,
    // so it is skipped there.
    if (!first_) ImGui::SameLine();
    first_ = false;
  }
  editor::Editor& editor_;
  cells::cell::Layout& layout_;
  bool first_ = true;
};

}  // namespace

// ---- The frame ----

struct VeskGuiApp::Parts {
  std::shared_ptr<ui::strip::ImGuiLayout> layout = std::make_shared<ui::strip::ImGuiLayout>();
  ui::canvas::Canvas canvas;
  explicit Parts(const Registry& registry) : canvas(ui::canvas::block_parts(registry)) {}
};

// Builds the canvas from the core's registry, so the core must exist before the app is made.
VeskGuiApp::VeskGuiApp(VeskMainThread& main)
    : main_(main), parts_(std::make_unique<Parts>(*main.core->editor.registry)) {}

// Defined here because destroying the unique_ptr needs the complete Parts type.
VeskGuiApp::~VeskGuiApp() = default;

// Reading the request clears it, so each request is reported once, and several within a frame
// count as one.
bool VeskGuiApp::take_frame_request() { return std::exchange(frame_requested_, false); }

// Draws one frame and applies what it caused. The steps depend on their order: the core is synced
// and outside values are taken in first, then the panels and the editor draw, and the collected
// events are handled last. A given fake receives the cell calls in place of the drawn cells, while
// the panels themselves still open.
void VeskGuiApp::ui(editor::FrameInput& input, float width, float height, StripCells* fake) {
  // 1. The core, held for the whole frame.
  std::unique_lock lock(main_.core_lock);
  ++lock_holds_;
  EditorCore& core = *main_.core;
  editor::Editor& ed = core.editor;

  // 2. The launch and transport sync.
  core.sync_cycle();

  // 3. The gauges: the audio load only while the instance is active.
  std::optional<telemetry::LoadCell::Reading> load;
  // Left empty when the instance is inactive, so the gauge doesn't go on showing an old reading.
  if (core.is_active() && core.load) load = core.load->read();
  const std::optional<uint64_t> memory = core.resident.sample();
  // The first number says whether the second is valid, which keeps a failed sample apart from a
  // measured 0.
  ed.gauges.memory = {memory ? 1u : 0u, memory.value_or(0)};
  ed.gauges.audio_running = core.is_active() ? 1 : 0;
  // Cleared first, so without a reading the fields stay zero. With one, current and peak are
  // stored as their raw 32 bits, and a reader has to cast them back.
  ed.gauges.load = {};
  if (load)
    ed.gauges.load = {std::bit_cast<uint32_t>(load->current), std::bit_cast<uint32_t>(load->peak), load->overruns};
  ed.gauges.flag = false;

  // 4. What the panels show.
  const std::optional<std::string> hint = ed.hover_text;
  const EditorCore::StatusLine status = core.status;
  const uint32_t latency = core.latency;

  // 5. The transport reading.
  StripIn strip;
  strip.reading = reading_of(core);

  // 6. The macro banks' changes made elsewhere.
  const auto hand_over = [&ed](size_t slot, float value) {
    return ed.set_value(editor::ValueTarget::macro(slot), editor::ValueMode::controller(), value);
  };
  (void)core.host_echo.poll(*core.host_bank, hand_over);
  if (core.plan_bank) (void)core.plan_bank->second.poll(*core.plan_bank->first, hand_over);

  const ImGuiStyle& style = ImGui::GetStyle();
  // The tallest of the three heights plus padding above and below: a tallest of 30 with padding 8
  // gives 46. Both panels use this height.
  const float panel = std::max({kPanelMinHeight, ImGui::GetFrameHeight(), cells::transport::kHeight}) +
                      2.0f * style.WindowPadding.y;
  // The layout is given this frame's input before any cell draws with it.
  parts_->layout->set_input(&input);

  // 7. The top panel and its cells.
  transport_area_ = begin_panel(kTransportPanel, ImVec2(0, 0), ImVec2(width, panel));
  panel_text();
  // The width inside the padding, known only once the panel is open; the macro fit and the cell
  // widths are worked out from it.
  strip.width = transport_area_.width();
  strip.latency_frames = latency;
  strip.sample_rate = ed.sample_rate;
  strip.silence_lines = ed.standing_silence(core.findings);
  {
    ImGuiCells drawn(ed, *parts_->layout);
    // The cast gives both arms of the conditional the same reference type, so no cell object is
    // copied.
    strip_cells(fake ? *fake : static_cast<StripCells&>(drawn), strip);
  }
  ImGui::End();

  // 8. The bottom panel: the status bar.
  status_area_ = begin_panel(kStatusPanel, ImVec2(0, height - panel), ImVec2(width, panel));
  panel_text();
  {
    // A new object, so its first-cell state starts afresh for this panel.
    ImGuiCells drawn(ed, *parts_->layout);
    (fake ? *fake : static_cast<StripCells&>(drawn)).status_bar(hint, status.text, status.warning);
  }
  ImGui::End();

  // 9. The editor between them.
  editor_area_ = begin_panel("vesk-plugin-editor", ImVec2(0, panel), ImVec2(width, std::max(0.0f, height - 2 * panel)));
  {
    // The area's top left corner is passed along with it as the canvas position.
    const editor::CanvasArea area{editor_area_, Pos{editor_area_.x0, editor_area_.y0}};
    ui::WindowSeams window;
    // Other programs' clipboards are not reached: the editor's own copy and paste work.
    window.canvas = [this](editor::Editor& e, editor::FrameInput& in, const editor::CanvasArea& a) {
      parts_->canvas.frame(e, in, a);
    };
    // Only sets the flag; take_frame_request collects it later, so no frame starts inside this
    // one.
    window.request_frame = [this] { frame_requested_ = true; };
    ui::editor_frame(ed, input, hooks_, area, window);
  }
  ImGui::End();

  // 10. The editor's events, its outbox left empty.
  std::vector<editor::EditorEvent> events = ed.take_outbox();
  // Runs with the core lock still held, so nothing that takes this lock can come between the
  // drawing and its effects. The code it reaches must not lock it again.
  core.react(std::move(events));
  // 11. The core unlocked as the frame ends.
}

}  // namespace vesk::clap::gui
