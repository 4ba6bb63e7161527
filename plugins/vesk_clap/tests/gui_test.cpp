// The plug-in window without a display: the GUI extension's answers over a view of the test's own,
// the strip's order and room, the transport reading, and one frame drawn offscreen.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "dorvek_testkit/env_var.hpp"
#include "plugin_rig.hpp"
#include "vesk_clap/gui.hpp"
#include "vesk_clap/gui_app.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/strip/macros.hpp"

namespace vesk::clap {
namespace {

using testing::PluginRig;

// A view that records what is asked of it.
struct FakeView final : gui::View {
  // The test holds this record together with the view, so it can still read the counters and
  // `destroyed` after the plug-in has deleted the view.
  struct Seen {
    std::vector<unsigned long> parents;
    int shows = 0, hides = 0, ticks = 0;
    // Makes `reparent` answer false, though the parent it was given is still recorded.
    bool reparent_fails = false;
    std::shared_ptr<editor::shell::RepaintNotifier> notifier;
    bool destroyed = false;
  };
  explicit FakeView(std::shared_ptr<Seen> seen) : seen(std::move(seen)) {}
  // The member `seen` is released only after this body has run, so the record is still there to be
  // written.
  ~FakeView() override { seen->destroyed = true; }
  bool reparent(unsigned long parent) override {
    seen->parents.push_back(parent);
    return !seen->reparent_fails;
  }
  // Counting before the comparison makes the answer true from the first call on; `hide` does the
  // same.
  bool show() override { return ++seen->shows > 0; }
  bool hide() override { return ++seen->hides > 0; }
  void tick() override { ++seen->ticks; }
  std::shared_ptr<Seen> seen;
};

// Swaps the plug-in's view maker for one that builds a `FakeView`, so `create` needs no display.
// The base class has already made and initialised the plug-in when this constructor runs, and the
// default initialiser of `seen` has run too, so the lambda captures a real record.
struct GuiRig : PluginRig {
  GuiRig() {
    // The lambda keeps its own shared pointer instead of `this`. The plug-in is destroyed by the
    // base destructor, when the members of `GuiRig` are already gone, and the maker must not point
    // into them.
    use_view_maker(plugin, [seen = seen](gui::ViewSettings settings) -> dorvek::Result<std::unique_ptr<gui::View>, std::string> {
      if (seen->refuse) return dorvek::unexpected(std::string("the test refuses"));
      EXPECT_EQ(settings.width, 760u);
      EXPECT_EQ(settings.height, 420u);
      EXPECT_STREQ(settings.title, "Dorvek Vesk");
      EXPECT_NE(settings.app, nullptr);
      // Each view gets a fresh record, so after a second `create` the rig shows the new window's
      // counters and not the old one's.
      seen->view = std::make_shared<FakeView::Seen>();
      seen->view->notifier = settings.notifier;
      return std::unique_ptr<gui::View>(new FakeView(seen->view));
    });
  }
  // `refuse` is read when the maker runs, so a test may set it at any time before `create`. `view`
  // stays null until a view has been made, and keeps the last record after the window is
  // destroyed.
  struct Made {
    bool refuse = false;
    std::shared_ptr<FakeView::Seen> view;
  };
  const abi::PluginGui& g() const { return ext<abi::PluginGui>(abi::kExtGui); }
  std::shared_ptr<Made> seen = std::make_shared<Made>();
};

// Builds the parent handle a host would pass. An `id` of 0 is allowed here, as a test uses it for
// a parent that must be refused.
abi::Window x11_window(unsigned long id) {
  abi::Window w{};
  w.api = abi::kWindowApiX11;
  w.x11 = id;
  return w;
}

TEST(PluginGui, AnswersOneEmbeddedX11Window) {
  GuiRig rig;
  const abi::PluginGui& g = rig.g();
  // Only an embedded "x11" window is supported. A floating one, another window system or a null
  // name is not, and each refused pair is also passed to `create`, so the query and the creation
  // cannot disagree unnoticed.
  const struct {
    const char* api;
    bool floating;
    bool supported;
  } apis[] = {{"x11", false, true}, {"x11", true, false}, {"cocoa", false, false},
              {"cocoa", true, false}, {"win32", false, false}, {"wayland", false, false}, {nullptr, false, false}};
  for (const auto& a : apis) {
    SCOPED_TRACE(a.api ? a.api : "null");
    EXPECT_EQ(g.is_api_supported(rig.plugin, a.api, a.floating), a.supported);
    if (a.supported) continue;
    // Cleared for each case, so that the comparison below proves this one call reported exactly
    // one error.
    rig.host.errors.clear();
    EXPECT_FALSE(g.create(rig.plugin, a.api, a.floating));
    EXPECT_EQ(rig.host.errors, std::vector<std::string>{"unsupported GUI configuration"});
  }
  // Both start as the opposite of the expected answer, so an output the plug-in failed to write
  // would show.
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(g.get_preferred_api(rig.plugin, &api, &floating));
  EXPECT_STREQ(api, "x11");
  EXPECT_FALSE(floating);

  // Sizes: fixed, whatever the scale.
  const struct {
    // Only a finite scale above zero is taken. Even the accepted 2.0 leaves the size at 760 by
    // 420, not 1520 by 840.
    double scale;
    bool taken;
  } scales[] = {{0.0, false}, {-1.0, false}, {std::numeric_limits<double>::infinity(), false},
                {std::numeric_limits<double>::quiet_NaN(), false}, {2.0, true}};
  for (const auto& s : scales) {
    EXPECT_EQ(g.set_scale(rig.plugin, s.scale), s.taken) << s.scale;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(g.get_size(rig.plugin, &w, &h));
    EXPECT_EQ(w, 760u);
    EXPECT_EQ(h, 420u);
  }
  // The accepted scale is remembered although the size does not follow it.
  EXPECT_EQ(gui_of(rig.plugin)->scale(), 2.0);
  EXPECT_FALSE(g.can_resize(rig.plugin));
  // The hints start with every flag true and a ratio of 7 to 9. The call returns false and must
  // still overwrite them, with no resizing and a ratio of 1 to 1.
  abi::GuiResizeHints hints{true, true, true, 7, 9};
  EXPECT_FALSE(g.get_resize_hints(rig.plugin, &hints));
  EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically || hints.preserve_aspect_ratio);
  EXPECT_EQ(hints.aspect_ratio_width, 1u);
  EXPECT_EQ(hints.aspect_ratio_height, 1u);
  uint32_t w = 1000, h = 1000;
  EXPECT_FALSE(g.adjust_size(rig.plugin, &w, &h));
  // The answer is true, yet the size read back is still 760 by 420: a host's request is accepted
  // without being followed.
  EXPECT_TRUE(g.set_size(rig.plugin, 1000, 900));
  ASSERT_TRUE(g.get_size(rig.plugin, &w, &h));
  EXPECT_EQ(std::pair(w, h), std::pair(760u, 420u));
  const abi::Window parent = x11_window(42);
  // A transient parent belongs to a floating window, which this plug-in does not offer.
  EXPECT_FALSE(g.set_transient(rig.plugin, &parent));
  g.suggest_title(rig.plugin, "ignored");
  // Nothing to show or hide yet.
  EXPECT_FALSE(g.show(rig.plugin));
  EXPECT_FALSE(g.hide(rig.plugin));
}

TEST(PluginGui, CreatesParentsAndDestroysOneWindowAtATime) {
  GuiRig rig;
  const abi::PluginGui& g = rig.g();
  const abi::Window parent = x11_window(0x400007);
  // The handle itself is good, so the error can come only from the missing window.
  EXPECT_FALSE(g.set_parent(rig.plugin, &parent));
  EXPECT_EQ(rig.host.errors, std::vector<std::string>{"set_parent before create"});
  rig.host.errors.clear();

  ASSERT_TRUE(g.create(rig.plugin, "x11", false));
  ASSERT_EQ(rig.host.timers.size(), 1u);
  // The id is kept to tell the window's own timer from another one further down.
  const abi::Id timer = rig.host.timers.begin()->first;
  EXPECT_EQ(rig.host.timers.begin()->second, 16u);
  EXPECT_FALSE(g.create(rig.plugin, "x11", false));
  EXPECT_EQ(rig.host.errors, std::vector<std::string>{"GUI already created"});
  rig.host.errors.clear();

  // Parents the plug-in cannot use.
  abi::Window cocoa{};
  cocoa.api = abi::kWindowApiCocoa;
  cocoa.cocoa = &rig;
  const abi::Window zero = x11_window(0);
  // A parent of another window system, an X11 id of zero and a null pointer all end in the same
  // error.
  for (const abi::Window* bad : std::vector<const abi::Window*>{&cocoa, &zero, nullptr}) {
    EXPECT_FALSE(g.set_parent(rig.plugin, bad));
    EXPECT_EQ(rig.host.errors, std::vector<std::string>{"host parent has no usable window handle"});
    rig.host.errors.clear();
  }
  ASSERT_TRUE(g.set_parent(rig.plugin, &parent));
  // One entry only: none of the three bad parents got as far as the view.
  EXPECT_EQ(rig.seen->view->parents, std::vector<unsigned long>{0x400007});
  // A reparenting that fails is a failure, not a quiet success.
  rig.seen->view->reparent_fails = true;
  EXPECT_FALSE(g.set_parent(rig.plugin, &parent));
  EXPECT_EQ(rig.host.errors, std::vector<std::string>{"reparenting the editor window failed"});

  EXPECT_TRUE(g.show(rig.plugin));
  EXPECT_TRUE(g.hide(rig.plugin));
  EXPECT_EQ(rig.seen->view->shows, 1);
  EXPECT_EQ(rig.seen->view->hides, 1);

  // Ticks of the window's timer reach the view; another timer's do not.
  const auto& timers = rig.ext<abi::PluginTimerSupport>(abi::kExtTimerSupport);
  timers.on_timer(rig.plugin, timer);
  // No timer was registered under this id, so the tick count must stay at one.
  timers.on_timer(rig.plugin, timer + 100);
  EXPECT_EQ(rig.seen->view->ticks, 1);

  g.destroy(rig.plugin);
  // The view is gone by now, and its record is read through the rig's own pointer.
  EXPECT_TRUE(rig.seen->view->destroyed);
  EXPECT_TRUE(rig.host.timers.empty());
  EXPECT_FALSE(g.show(rig.plugin));
  EXPECT_FALSE(gui_of(rig.plugin)->created());
  // A new window after the old one.
  ASSERT_TRUE(g.create(rig.plugin, "x11", false));
  // `seen->view` now names the second view's record. That window stays open, so the rig's
  // destructor also destroys a plug-in that still has one.
  EXPECT_FALSE(rig.seen->view->destroyed);
  EXPECT_EQ(rig.host.timers.size(), 1u);
}

TEST(PluginGui, RefusesCreationItCannotCarryOutAndKeepsWorking) {
  // Each case stops the creation for a different reason: no timer extension, a refused timer, or a
  // view that cannot be made. Whatever had been set up by then must be undone, so no timer is left
  // and no window counts as created.
  const struct {
    const char* name;
    bool offers_timers;
    bool refuse_timers;
    bool refuse_view;
    const char* error;
  } cases[] = {
      {"no host timers", false, false, false,
       "creating the editor window failed: the host offers no timers (clap.timer-support)"},
      {"timer refused", true, true, false, "creating the editor window failed: the host refused a timer of 16 ms"},
      {"view refused", true, false, true, "creating the editor window failed: the test refuses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuiRig rig;
    // The host changes its answers after the plug-in's `init`, so `create` has to meet them as
    // they are now.
    rig.host.offers_timers = c.offers_timers;
    rig.host.refuse_timers = c.refuse_timers;
    rig.seen->refuse = c.refuse_view;
    EXPECT_FALSE(rig.g().create(rig.plugin, "x11", false));
    EXPECT_EQ(rig.host.errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(rig.host.timers.empty());
    EXPECT_FALSE(gui_of(rig.plugin)->created());
    // The editor's notifier wakes no window, and the instance still saves its state.
    EXPECT_EQ(rig.core().window_notifier, nullptr);
    minihost::WriteStream out;
    EXPECT_TRUE(rig.ext<abi::PluginState>(abi::kExtState).save(rig.plugin, out.stream()));
  }
}

TEST(PluginGui, WithoutADisplayCreateFailsSayingSo) {
  // An unset variable and a display that cannot be reached give the same message.
  for (const char* display : {static_cast<const char*>(nullptr), ":987654"}) {
    SCOPED_TRACE(display ? display : "unset");
    // Declared before the rig and so restored after it, which keeps the setting in force through
    // the plug-in's destruction.
    dorvek::testkit::EnvVar env("DISPLAY", display ? std::optional<std::string>(display) : std::nullopt);
    PluginRig rig;  // the X11 view
    const auto& g = rig.ext<abi::PluginGui>(abi::kExtGui);
    EXPECT_FALSE(g.create(rig.plugin, "x11", false));
    EXPECT_EQ(rig.host.errors,
              std::vector<std::string>{"creating the editor window failed: no display \u2014 DISPLAY is unset or unreachable"});
    EXPECT_TRUE(rig.host.timers.empty());
    // A window that could not be opened does not keep the audio side from starting.
    EXPECT_EQ(rig.plugin->activate(rig.plugin, 48000, 32, 256), true);
    rig.plugin->deactivate(rig.plugin);
  }
}

TEST(PluginGui, RepaintRequestsWakeTheWindowUntilItGoes) {
  GuiRig rig;
  ASSERT_TRUE(rig.g().create(rig.plugin, "x11", false));
  gui::PluginGui& state = *gui_of(rig.plugin);
  // A shared copy, so the flag can still be read once the window has been destroyed. A request
  // pending from the creation is then taken off, so the next one seen comes from the install.
  const std::shared_ptr<editor::shell::RepaintNotifier> notifier = rig.seen->view->notifier;
  ASSERT_NE(notifier, nullptr);
  (void)notifier->take_requested();

  // An install asks for a frame; so does the editor's notifier from another thread.
  ASSERT_EQ(rig.main().install_document(testing::patch("gain")), std::nullopt);
  EXPECT_TRUE(notifier->take_requested());
  // Read after the install, so whatever wakes that caused are not counted in the comparison below.
  const uint64_t before = state.wakes();
  std::shared_ptr<editor::shell::RepaintNotifier> editors = rig.core().editor.repaint;
  // Joining at once makes the notification complete before the flag and the counter are read.
  std::thread([editors] { editors->notify(); }).join();
  EXPECT_TRUE(notifier->take_requested());
  EXPECT_EQ(state.wakes(), before + 1);

  rig.g().destroy(rig.plugin);
  // The editor's notifier outlives the window and may still be called. It must then reach nothing:
  // the window's flag stays clear and the wake count stays at `before + 1`.
  std::thread([editors] { editors->notify(); }).join();
  EXPECT_FALSE(notifier->take_requested());
  EXPECT_EQ(state.wakes(), before + 1);
  EXPECT_EQ(rig.core().window_notifier, nullptr);
}

// ---- The strip ----

struct RecordingCells final : gui::StripCells {
  std::vector<std::string> calls;
  std::optional<editor::strip::transport::Reading> reading;
  // Neither -1 nor 99 is expected by any case, so a cell that was never drawn cannot pass for one
  // drawn with zero, as in the 560 wide case.
  float reserve = -1;
  uint32_t flags = 99;
  void transport_cell(const std::optional<editor::strip::transport::Reading>& r) override {
    reading = r;
    calls.push_back("transport");
  }
  void record_arm_cell() override { calls.push_back("arm"); }
  void launch_cell() override { calls.push_back("launch"); }
  void typing_cell() override { calls.push_back("typing"); }
  void separator() override { calls.push_back("|"); }
  // The count goes into the entry, so one comparison of `calls` checks both the order and the
  // number of macros.
  void macro_row(size_t count, float) override { calls.push_back("macros " + std::to_string(count)); }
  void gesture_cell() override { calls.push_back("gestures"); }
  void latency_cell(uint32_t, float) override { calls.push_back("latency"); }
  void silence_cell(std::span<const std::string>, float r) override {
    reserve = r;
    calls.push_back("silence");
  }
  void gauges_cell(uint32_t f) override {
    flags = f;
    calls.push_back("gauges");
  }
  // The text is kept, which lets the frame test tell which status a given frame showed.
  void status_bar(const std::optional<std::string>&, const std::string& text, bool) override {
    calls.push_back("status " + text);
  }
};

TEST(PluginStrip, CellsInOrderWithTheRoomTheFullWidthLeaves) {
  // At 560 there is no room for the silence cell and no gauge flag is set. At 610 it gets 56 and
  // two flags, at 640 it gets 88 and three, and 2000 gives nothing more than 640 does.
  const struct {
    float width;
    float reserve;
    uint32_t flags;
  } cases[] = {{560, 0, 0}, {610, 56, 3}, {640, 88, 7}, {2000, 88, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    RecordingCells cells;
    gui::StripIn in;
    in.width = c.width;
    gui::strip_cells(cells, in);
    EXPECT_EQ(cells.reserve, c.reserve);
    EXPECT_EQ(cells.flags, c.flags);
    std::vector<std::string> expected = {"transport", "arm", "launch", "typing", "|"};
    // The macro row brings its own separator, and both are absent when no macro fits. The count is
    // taken from the same fitting function, so what is checked here is the row's place and not its
    // size.
    if (const auto fit = editor::strip::macros::fit_strip(c.width)) {
      expected.push_back("macros " + std::to_string(fit->count));
      expected.push_back("|");
    }
    for (const char* rest : {"gestures", "latency", "silence", "gauges"}) expected.push_back(rest);
    EXPECT_EQ(cells.calls, expected);
  }
  // The app's strip leaves the same room.
  EXPECT_EQ(editor::strip::cell::widths(610).silence, 56.0f);
}

TEST(PluginStrip, ReadingCarriesTheHostsSignatureOnlyOnceSent) {
  PluginRig rig;
  EXPECT_EQ(gui::reading_of(rig.core()), std::nullopt);  // inactive: no transport
  ASSERT_TRUE(rig.plugin->activate(rig.plugin, 48000, 32, 256));
  {
    // The instance is active from here on, so the core and its transport are read under the lock;
    // the block releases it before `deactivate`.
    std::lock_guard lock(rig.main().core_lock);
    std::optional<editor::strip::transport::Reading> r = gui::reading_of(rig.core());
    ASSERT_TRUE(r);
    // Without a signature from the host the field stays empty and no default is passed off as one.
    EXPECT_EQ(r->signature, std::nullopt);
    ASSERT_TRUE(rig.core().transport->set_time_signature_from_host(7, 8));
    r = gui::reading_of(rig.core());
    ASSERT_TRUE(r && r->signature);
    EXPECT_EQ(r->signature->numerator, 7);
    EXPECT_EQ(r->signature->denominator, 8);
  }
  rig.plugin->deactivate(rig.plugin);
}

// ---- One frame, drawn offscreen ----

TEST(PluginFrame, OneLockHoldADrainedOutboxAndGaugesOnlyWhileActive) {
  std::string why;
  auto harness = ui::paint::PixelHarness::make(760, 420, 1.0f, why);
  // A machine without such a context skips the test instead of failing it.
  if (!harness) GTEST_SKIP() << "no offscreen OpenGL 3.3 context: " << why;
  PluginRig rig;
  // Declared after the rig, so the app is destroyed before the main thread object it refers to.
  gui::VeskGuiApp app(rig.main());
  RecordingCells cells;
  editor::FrameInput input;
  // Each call draws one whole frame, with the recording cells in place of the real ones.
  const auto frame = [&] { (void)harness->frame_ui([&] { app.ui(input, 760, 420, &cells); }); };

  // A load the audio side measured: 2 ms of work for 1 ms of audio.
  telemetry::LoadTap tap = telemetry::LoadTap::writing(*shared_of(rig.plugin)->load);
  // 48 samples at 48000 Hz last 1 ms, so 2 ms of work is twice the time available. It is recorded
  // before activation, so the zero gauges of the inactive frame below come from being inactive and
  // not from lack of data.
  tap.record(telemetry::Elapsed::of(std::chrono::milliseconds(2)), 48, 48000.0f);
  frame();  // the first frame frames the patch, and says so
  EXPECT_EQ(app.lock_holds(), 1u);
  rig.core().editor.emit(editor::EditorEvent::Status{"from the frame"});
  // Leaves only the calls of the second frame for the checks on order.
  cells.calls.clear();
  frame();
  // The count rises by exactly one with each frame, from 1 to 2 here and to 3 after activation.
  EXPECT_EQ(app.lock_holds(), 2u);
  EXPECT_TRUE(rig.core().editor.outbox().empty());
  EXPECT_EQ(rig.core().status.text, "from the frame");
  EXPECT_EQ(rig.core().editor.gauges.audio_running, 0u);
  EXPECT_EQ(rig.core().editor.gauges.load, (std::array<uint32_t, 3>{}));
  EXPECT_EQ(cells.reading, std::nullopt);
  // The strip first, then the status bar with the status as it stood before the frame's events.
  ASSERT_GE(cells.calls.size(), 2u);
  EXPECT_EQ(cells.calls.front(), "transport");
  // The bar was drawn before this frame drained the outbox, so the new status appears one frame
  // later, as the last check on `calls` confirms.
  EXPECT_NE(cells.calls.back(), "status from the frame");
  const editor::Rect top = app.transport_area(), bottom = app.status_area(), middle = app.editor_area();
  EXPECT_GE(top.height(), 20.0f);
  EXPECT_GE(bottom.height(), 20.0f);
  // The three areas lie one below the other, with half a pixel allowed for rounding.
  EXPECT_LT(top.y1, middle.y0 + 0.5f);
  EXPECT_GT(bottom.y0, middle.y1 - 0.5f);

  ASSERT_TRUE(rig.plugin->activate(rig.plugin, 48000, 32, 256));
  cells.calls.clear();
  frame();
  EXPECT_EQ(app.lock_holds(), 3u);
  EXPECT_EQ(rig.core().editor.gauges.audio_running, 1u);
  EXPECT_GT(rig.core().editor.gauges.load[2], 0u);  // the overrun counted
  EXPECT_TRUE(cells.reading.has_value());
  EXPECT_EQ(cells.calls.back(), "status from the frame");
  rig.plugin->deactivate(rig.plugin);
}

}  // namespace
}  // namespace vesk::clap
