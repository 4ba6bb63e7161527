// The transport strip and the status bar over recording cells: the order of the cells and of the
// editor's locks, the transport cell's requests, the room each cell gets, the tempo-sync indicator.

#include "vesk_gui/strip.hpp"

#include <system_error>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_link/sync.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/strip/layout.hpp"

namespace vesk::gui::strip {
namespace {

using Log = std::vector<std::string>;

// The editor's cells, each call logged; a lock logs "lock" and its end "unlock", each with whether
// the transport plays at that moment.
struct RecordingEditorCells final : EditorCells {
  // The rig that owns these cells declares its log, editor and transport above them, so the three
  // references are bound to objects that are built earlier and destroyed later.
  Log& log;
  editor::Editor& ed;
  Transport& transport;
  RecordingEditorCells(Log& l, editor::Editor& e, Transport& t) : log(l), ed(e), transport(t) {}

  // A group takes no mutex here. Its lifetime alone is recorded: whatever is logged between the
  // constructor's mark and the destructor's mark was drawn while the strip held the group.
  struct Held final : Group {
    RecordingEditorCells& cells;
    explicit Held(RecordingEditorCells& c) : cells(c) { cells.log.push_back(mark("lock")); }
    ~Held() override { cells.log.push_back(mark("unlock")); }
    // The play state is read at each call and not stored, so a group held across a change of the
    // transport would log "lock ▶" and then "unlock ■".
    std::string mark(const char* what) const { return std::string(what) + (cells.transport.playing() ? " ▶" : " ■"); }
    editor::Editor& editor() override { return cells.ed; }
    void record_arm_cell() override { cells.log.push_back("record arm"); }
    void launch_cell() override { cells.log.push_back("launch"); }
    void typing_cell() override { cells.log.push_back("typing"); }
    void gesture_cell() override { cells.log.push_back("gestures"); }
    // The slot width is cut to an int for the log, so expected lists can compare whole numbers: a
    // MacroFit of 3 and 24 reads "macros 3 × 24".
    void macro_row(size_t count, float slot) override {
      cells.log.push_back("macros " + std::to_string(count) + " × " + std::to_string(int(slot)));
    }
    void gauges_cell(bool a, bool b, bool c) override {
      cells.log.push_back(std::string("gauges ") + (a ? "1" : "0") + (b ? "1" : "0") + (c ? "1" : "0"));
    }
    // Returns the findings plus one line of its own. One finding therefore logs "standing silence
    // of 1" here and "silence 2" in the silence cell, which shows that the cell was given this
    // result and not the raw findings.
    std::vector<std::string> standing_silence(std::span<const std::string> findings) override {
      cells.log.push_back("standing silence of " + std::to_string(findings.size()));
      std::vector<std::string> lines(findings.begin(), findings.end());
      lines.push_back("a voice is silent");
      return lines;
    }
    // Not logged itself; the value shows up in the latency cell's entry as "@ 44100".
    float sample_rate() override { return 44100.0f; }
    std::optional<std::string> hover_readout() override {
      cells.log.push_back("hover");
      return "440 Hz";
    }
  };
  // Each call makes a new Held owned by the caller, and the lock ends when the caller drops the
  // pointer.
  std::unique_ptr<Group> lock() override { return std::make_unique<Held>(*this); }
};

// The strip library's cells: the transport cell answers the request the test sets.
struct RecordingStripCells final : StripCells {
  Log& log;
  // Returned unchanged on every draw, so a toggle left in place would be applied again by the next
  // draw. A default request asks for nothing.
  TransportRequest request;
  // Kept apart from the log, so asking for a fit adds no entry to the expected cell order.
  std::vector<float> fit_widths;
  // While this is empty the strip draws neither the macro row nor the separator that comes with
  // it.
  std::optional<MacroFit> fit;
  explicit RecordingStripCells(Log& l) : log(l) {}

  // The play state is copied here, before the transport cell runs. A draw that stops the transport
  // still logs "transport cell" without " stopped", because the reading is older than the change.
  Reading reading_of(const Transport& transport) override {
    log.push_back("reading");
    Reading r;
    r.stopped = !transport.playing();
    return r;
  }
  TransportRequest transport_cell(const Reading& reading, bool host_owned, editor::Editor&) override {
    log.push_back(std::string("transport cell") + (reading.stopped ? " stopped" : "") + (host_owned ? " host" : ""));
    return request;
  }
  std::optional<MacroFit> fit_strip(float width) override {
    fit_widths.push_back(width);
    return fit;
  }
  void latency_cell(uint64_t frames, float rate) override {
    log.push_back("latency " + std::to_string(frames) + " @ " + std::to_string(int(rate)));
  }
  void silence_cell(std::span<const std::string> lines, float width) override {
    log.push_back("silence " + std::to_string(lines.size()) + " in " + std::to_string(int(width)));
  }
  void status_bar(const editor::Rect&, const std::optional<std::string>& hover, const Status& message) override {
    log.push_back("status bar " + hover.value_or("-") + " | " + message.text);
  }
};

struct RecordingPainter final : Painter {
  Log& log;
  explicit RecordingPainter(Log& l) : log(l) {}
  void text_styles(const TextStyles& s) override {
    log.push_back("styles " + std::to_string(int(s.body)) + "/" + std::to_string(int(s.button)) + "/" +
                  std::to_string(int(s.small)));
  }
  // Left out of the log, so the expected lists hold cells, locks and separators but no spacing
  // calls.
  void next_cell() override {}
  void separator() override { log.push_back("|"); }
  void label(std::string_view text, std::string_view tooltip) override {
    log.push_back("label " + std::string(text) + " ? " + std::string(tooltip));
  }
  void begin_child(std::string_view id) override { log.push_back("child " + std::string(id)); }
  void end_child() override { log.push_back("end child"); }
  void status_text(const Status& status) override { log.push_back("status text " + status.text); }
};

// Members are initialised in the order they are declared: the scratch home before the editor that
// takes its storage, and the log, editor and transport before the recorders that refer to them.
struct StripRig {
  testing::ScratchHome home;
  editor::Editor ed{default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage};
  Transport transport;
  Log log;
  RecordingEditorCells editor{log, ed, transport};
  RecordingStripCells cells{log};
  RecordingPainter painter{log};
  std::vector<std::string> findings{"no output is connected"};
  // A marker that a test can recognise. The strip's own messages clear the warning flag, so
  // "before" with the flag still set means that the strip left the status alone.
  Status status{"before", true};

  // Empties the log first, so each check sees one draw only; the status and the transport carry
  // over from draw to draw. The 96 is the latency in frames that comes back as "latency 96".
  void draw(float width, bool with_cells = true, link::LinkSync* link = nullptr) {
    log.clear();
    transport_strip(StripIn{editor, with_cells ? &cells : nullptr, painter, transport, link, findings, 96, width},
                    status);
  }
};

TEST(TransportStrip, CellsComeInOrderWithTheEditorLockedPerGroupAndNeverAcrossTheTransportChange) {
  StripRig rig;
  // The transport starts out playing, so this toggle stops it in the middle of the strip.
  rig.cells.request.toggle_play = true;
  rig.cells.fit = MacroFit{3, 24};
  rig.draw(700);
  // The marks turn from ▶ to ■ between two groups: the first group is released before the request
  // is applied, and the next lock already sees the stopped transport. Every lock has an unlock
  // with the same mark, so no group spans the change.
  EXPECT_EQ(rig.log, (Log{"styles 11/11/9", "reading", "lock ▶", "transport cell", "record arm", "launch", "typing",
                          "unlock ▶", "lock ■", "gestures", "unlock ■", "|", "lock ■", "macros 3 × 24", "unlock ■",
                          "|", "lock ■", "latency 96 @ 44100", "unlock ■", "lock ■", "standing silence of 1",
                          "unlock ■", "silence 2 in 88", "child gauges", "lock ■", "gauges 111", "unlock ■",
                          "end child"}));
  EXPECT_EQ(rig.status.text, "transport: stopped");
  EXPECT_FALSE(rig.status.warning);
}

TEST(TransportStrip, WithoutTheStripLibraryOnlyTheEditorsCellsAreDrawn) {
  StripRig rig;
  rig.draw(700, false);
  // With no strip library there is no transport cell to make a request, so the transport plays on
  // and every mark stays ▶. The gauges need only the editor and the painter, so they are still
  // drawn.
  EXPECT_EQ(rig.log, (Log{"styles 11/11/9", "lock ▶", "record arm", "launch", "typing", "unlock ▶", "lock ▶",
                          "gestures", "unlock ▶", "child gauges", "lock ▶", "gauges 111", "unlock ▶", "end child"}));
  EXPECT_TRUE(rig.cells.fit_widths.empty());
  EXPECT_EQ(rig.status.text, "before");
}

TEST(TransportStrip, TheTransportCellsRequestIsAppliedInOrderAndSaysSo) {
  struct Case {
    const char* name;
    bool playing;
    TransportRequest request;
    bool playing_after;
    std::string status;
  };
  TransportRequest stop;
  stop.stop = true;
  TransportRequest toggle;
  toggle.toggle_play = true;
  TransportRequest toggled_with_message = toggle;
  toggled_with_message.message = "tempo 90";
  // Stop and toggle differ only while the transport is stopped: stop leaves it and the status
  // alone, toggle starts it. In the message case the toggle's own "transport: playing" is replaced
  // by "tempo 90".
  const Case cases[] = {
      {"a stop while stopped does nothing", false, stop, false, "before"},
      {"a stop while playing stops", true, stop, false, "transport: stopped"},
      {"a toggle while stopped plays", false, toggle, true, "transport: playing"},
      {"a toggle while playing stops", true, toggle, false, "transport: stopped"},
      {"the request's message comes last", false, toggled_with_message, true, "tempo 90"},
      {"nothing asked", true, TransportRequest{}, true, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripRig rig;
    rig.transport.set_playing(c.playing);
    rig.cells.request = c.request;
    rig.draw(700);
    EXPECT_EQ(rig.transport.playing(), c.playing_after);
    EXPECT_EQ(rig.status.text, c.status);
    // The rig starts with the warning flag set, so a case that ends on "before" must still have
    // it, and every other case must have lost it.
    EXPECT_EQ(rig.status.warning, c.status == "before") << "a status the strip sets is no warning";
  }

  // Tempo, signature and position, each only when present; the signature before the position, so
  // that beat 7 of 3/4 is in bar 2.
  StripRig rig;
  // The first request carries no tempo, so this value has to survive the draw.
  rig.transport.set_bpm(100.0f);
  rig.cells.request.signature = std::pair<uint16_t, uint16_t>{3, 4};
  rig.cells.request.beats = 7.0;
  rig.draw(700);
  EXPECT_EQ(rig.transport.bpm(), 100.0f);
  EXPECT_EQ(rig.transport.time_signature().numerator, 3);
  // Bars count from zero: 7 beats at 3 to the bar are two full bars and one beat, hence bar 2. At
  // 4 to the bar the same position would be in bar 1.
  EXPECT_EQ(rig.transport.bar(), 2);
  EXPECT_EQ(rig.transport.beats(), 7.0);
  // The second request carries a tempo and nothing else, so the position and the signature set by
  // the first draw must stay as they were.
  rig.cells.request = TransportRequest{};
  rig.cells.request.bpm = 90.0f;
  rig.draw(700);
  EXPECT_EQ(rig.transport.bpm(), 90.0f);
  EXPECT_EQ(rig.transport.beats(), 7.0);
  EXPECT_EQ(rig.transport.time_signature().numerator, 3);
}

TEST(TransportStrip, TheSilenceCellAndTheGaugesGrowWithTheRoomAndTheMacrosFitTheFullWidth) {
  struct Case {
    float width;
    float room;
    int silence;
    const char* gauges;
  };
  // The room is the width less 456, so 566 leaves 110. Pairs of widths one pixel apart straddle
  // each threshold: 110, 146 and 178 each let in one more gauge. The silence cell grows at the
  // same thresholds and not steadily, staying at 20 for rooms of 110 to 145, then 56, then 88,
  // where it remains however wide the strip gets.
  const Case cases[] = {
      {300, -156, 0, "gauges 000"}, {565, 109, 0, "gauges 000"}, {566, 110, 20, "gauges 100"},
      {601, 145, 20, "gauges 100"}, {602, 146, 56, "gauges 110"}, {633, 177, 56, "gauges 110"},
      {634, 178, 88, "gauges 111"}, {1600, 1144, 88, "gauges 111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(widths(c.width).room, c.room);
    StripRig rig;
    rig.draw(c.width);
    EXPECT_EQ(rig.cells.fit_widths, std::vector<float>{c.width}) << "the macros are fitted to the full width";
    // The silence cell is called even when it gets no width, as "silence 2 in 0"; the 2 is the
    // rig's one finding plus the line added by the recording group.
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "silence 2 in " + std::to_string(c.silence)), rig.log.end());
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), c.gauges), rig.log.end());
  }
}

TEST(TransportStrip, TempoSyncShowsItsLineOnlyWhileHostedAndOn) {
  StripRig rig;
  link::LinkSync::Options no_thread;
  // Throws what std::thread throws when the system can't start one, so turning sync on ends in a
  // failure status and the test runs no network thread.
  no_thread.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  struct NoWrites final : link::SettingsWriter {
    void write_enabled(bool) override {}
    void write_offset_ms(double) override {}
  };
  // Sync gets a transport of its own, so nothing it does can move the rig's transport.
  auto sync = link::LinkSync::create(std::make_shared<NoWrites>(), std::make_shared<Transport>(),
                                     std::make_shared<link::LinkTiming>(4.0, 0.0), false, no_thread);
  // Joins each label to the entry logged just before it, so one comparison checks both the text
  // and the separator in front. It relies on a label never being the first entry; the strip logs
  // its text styles first.
  const auto labels = [&] {
    Log out;
    for (size_t i = 0; i < rig.log.size(); ++i)
      if (rig.log[i].starts_with("label ")) out.push_back(rig.log[i - 1] + " " + rig.log[i]);
    return out;
  };
  rig.draw(700, true, sync.get());
  EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "|"), 1) << "only the latency's separator";
  EXPECT_TRUE(labels().empty());

  sync->set_enabled(true);
  const std::string line = sync->status().line();
  // Only the prefix is checked, since the rest may hold the system's own wording of the error. The
  // whole line is then reused as the expected label.
  ASSERT_TRUE(line.starts_with("Link failed: ")) << line;
  rig.draw(700, true, sync.get());
  EXPECT_EQ(labels(), (Log{"| label " + line + " ? " + std::string(kLinkTooltip)}));
  EXPECT_EQ(kLinkTooltip,
            "Ableton Link: tempo and start/stop shared with every Link app on the network \u2014 the toggle is in "
            "Settings");
}

TEST(StatusBar, TheHoverReadoutIsCopiedUnderTheLockThenPaintedWithTheStatusLine) {
  StripRig rig;
  status_bar(rig.editor, &rig.cells, rig.painter, editor::Rect{}, Status{"saved", false});
  // The unlock comes before any painting, so the readout has to be a copy that outlives the group.
  EXPECT_EQ(rig.log, (Log{"lock ▶", "hover", "unlock ▶", "styles 11/11/9", "status bar 440 Hz | saved"}));
  rig.log.clear();
  // Without the strip library the readout is still fetched, but the painter's plain status text
  // has no place for it and shows the message alone.
  status_bar(rig.editor, nullptr, rig.painter, editor::Rect{}, Status{"saved", false});
  EXPECT_EQ(rig.log, (Log{"lock ▶", "hover", "unlock ▶", "styles 11/11/9", "status text saved"}));
}

// The strip library's own cells on a Dear ImGui context: a click on pause and a tempo drag reach the
// transport, and a hovered cell's hint takes the status bar's place.
struct LibraryStrip {
  // Must be read before the next member creates a context: with none current, ImGui makes the new
  // one current, and the destructor would then restore a context it has just destroyed.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  StripRig rig;
  std::shared_ptr<ui::strip::ImGuiLayout> layout = std::make_shared<ui::strip::ImGuiLayout>();
  std::unique_ptr<StripCells> cells = imgui_cells(layout);
  std::optional<std::string> hint;  // the strip's hint as the status bar found it
  LibraryStrip() {
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from loading or saving window settings on disk, so no run depends on an earlier
    // one.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 100);
    // A constant step makes ImGui's time a count of frames: 30 calls of frame() are half a second.
    io.DeltaTime = 1.0f / 60.0f;
    ui::paint::apply(context);
  }
  ~LibraryStrip() {
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
  }
  // One frame of the strip and the status bar with the pointer at (x, y); the transport cell sits
  // at the window's padding, (8, 8).
  void frame(float x, float y, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 100));
    ImGui::Begin("transport", nullptr, ImGuiWindowFlags_NoDecoration);
    rig.log.clear();
    transport_strip(StripIn{rig.editor, cells.get(), rig.painter, rig.transport, nullptr, rig.findings, 0, 800},
                    rig.status);
    // Has to be read between the two calls: the strip sets the hint and the status bar consumes
    // it, which the check after the status bar confirms.
    hint = ui::strip::strip_hint(context);  // the status bar takes it
    cells->status_bar(editor::Rect{0, 60, 800, 80}, std::nullopt, rig.status);
    EXPECT_EQ(ui::strip::strip_hint(context), std::nullopt);
    ImGui::End();
    ImGui::Render();
  }
};

TEST(TransportStrip, TheLibrarysCellsDriveTheTransport) {
  LibraryStrip strip;
  ASSERT_TRUE(strip.rig.transport.playing());
  const float pause_x = 8 + 23 - 10, cy = 8 + 15;
  strip.frame(pause_x, cy, false);
  strip.frame(pause_x, cy, false);  // the window is hovered from its second frame
  EXPECT_EQ(strip.hint, "pause \u2014 freeze the musical position (space)");
  // ImGui finds clicks by comparing the button with the previous frame, so the press and the
  // release need a frame each.
  strip.frame(pause_x, cy, true);
  strip.frame(pause_x, cy, false);
  EXPECT_FALSE(strip.rig.transport.playing());
  EXPECT_EQ(strip.rig.status.text, "transport: stopped");

  const float tempo_x = 8 + 76;
  // Half a second with the button up is longer than ImGui's default double-click time of 0.3 s, so
  // the next press counts as a first click.
  for (int i = 0; i < 30; ++i) strip.frame(tempo_x, cy, false);
  strip.frame(tempo_x, cy, true);
  // Screen y grows downwards, so this drags 20 pixels up. From the transport's default 120 BPM
  // that gives 130, or half a BPM per pixel.
  strip.frame(tempo_x, cy - 20, true);
  EXPECT_EQ(strip.rig.transport.bpm(), 130.0f);
  strip.frame(tempo_x, cy - 20, false);
  strip.frame(600, 90, false);
  EXPECT_EQ(strip.hint, std::nullopt);
}

}  // namespace
}  // namespace vesk::gui::strip
