// The strip cells on Dear ImGui: a real drag measured from its press, a double click opening an
// entry and Tab and Escape settling it, the frame's strip hint, and the three cells' pixels.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "pixel_near.hpp"
#include "vesk_view/strip/arm.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/strip/layout.hpp"
#include "vesk_view/strip/launch.hpp"
#include "vesk_view/strip/transport.hpp"

namespace vesk::ui::strip {
namespace {

namespace fs = std::filesystem;
namespace cell = editor::strip::cell;
namespace transport = editor::strip::transport;
using editor::FrameInput;
using editor::Key;
using transport::Reading;
using transport::TransportOutcome;

// Puts a key's press and its release into the input of one frame, so no later frame is needed to
// let the key go.
FrameInput pressed(Key key) {
  FrameInput in;
  in.keys.push_back({key, true, false, {}, false});
  in.keys.push_back({key, false, false, {}, false});
  return in;
}

// Each test drives the cells through frames on an ImGui context of its own, so no mouse, click or
// entry state carries over from another test. The state that must last between frames, such as the
// EntrySlot and the Reading, lives in the test body, and the lambdas capture it by reference.
class StripFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered before the new context is made current, so that TearDown can put it back.
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 100);
    // ImGui's clock advances by this step, not by real time, so whether two presses make a double
    // click depends only on the number of frames between them.
    io.DeltaTime = 1.0f / 60.0f;
    // No settings file is read or written, so window state on disk can't affect a run.
    io.IniFilename = nullptr;
    paint::apply(context_, 1.0f);
  }
  void TearDown() override {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }

  // One frame with the pointer at (x, y), the button down or up, and the cell drawn at (10, 10).
  void frame(float x, float y, bool down, const std::function<void(ImGuiLayout&)>& cells, const FrameInput& in = {}) {
    ImGuiIO& io = ImGui::GetIO();
    // The mouse state has to be set before NewFrame, which turns it into the clicks, drags and
    // hovering the cells see.
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 100));
    // NoMove keeps a drag that starts in the window from moving the window along with the pointer.
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    ImGuiLayout layout(&in);
    cells(layout);
    ImGui::End();
    ImGui::Render();
  }

  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
};

TEST_F(StripFrames, ATempoDragIsMeasuredFromThePressAndTheNextDragFromItsOwn) {
  cell::EntrySlot slot;
  Reading reading{.bpm = 120.0f, .signature = TimeSignature{4, 4}};
  TransportOutcome out;
  // The outcome is overwritten every frame, so each expectation sees the last frame's result only.
  const auto cells = [&](ImGuiLayout& layout) { out = transport::cell(layout, reading, false, slot); };
  const float x = 10 + 76, y = 25;  // the tempo section's centre
  // ImGui picks the hovered window in NewFrame from the windows it already has. This first frame
  // creates the window, so that the press in the next one can land on the cell.
  frame(x, y, false, cells);
  frame(x, y, true, cells);
  frame(x, y - 40, true, cells);
  // 40 points up at 0.5 bpm a point: 120 + 20.
  EXPECT_EQ(out.bpm, 140.0f);
  reading.bpm = 140.0f;  // the shell applied it
  frame(x, y - 100, true, cells);
  // The pointer is now 100 points above the press, and 120 + 50 gives 170. Adding the whole
  // distance to the updated reading of 140 would give 190.
  EXPECT_EQ(out.bpm, 170.0f);
  reading.bpm = 170.0f;
  frame(x, y - 100, false, cells);
  // The release frame reports no tempo, though the pointer is still 100 points up.
  EXPECT_EQ(out.bpm, std::nullopt);
  // 30 frames of 1/60 s make half a second, against ImGui's default double-click time of 0.3 s.
  // Without the wait, the next press on the same spot would count as a double click and not start
  // a drag.
  for (int i = 0; i < 30; ++i) frame(x, y, false, cells);  // past the double-click time
  frame(x, y, true, cells);
  frame(x, y - 12, true, cells);
  // The new drag starts from 170, and 12 points add 6. A start left over from the first drag would
  // give 126.
  EXPECT_EQ(out.bpm, 176.0f);
}

TEST_F(StripFrames, ADoubleClickOpensTheEntryAndTabAndEscapeSettleIt) {
  cell::EntrySlot slot;
  const Reading reading{.bpm = 120.0f, .signature = TimeSignature{4, 4}};
  TransportOutcome out;
  const auto cells = [&](ImGuiLayout& layout) { out = transport::cell(layout, reading, false, slot); };
  const float x = 10 + 76, y = 25;
  frame(x, y, false, cells);
  frame(x, y, true, cells);
  frame(x, y, false, cells);
  frame(x, y, true, cells);  // the second press: a double click
  // An assertion that stops the test, since the next lines dereference the slot.
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->target, cell::Target{cell::Target::Tempo{}});
  EXPECT_EQ(slot->text, "120.0");
  frame(x, y, false, cells);
  frame(x, y, false, cells);
  // Tab commits the unchanged tempo and steps on to the signature.
  frame(x, y, false, cells, pressed(Key::Tab));
  EXPECT_EQ(out.bpm, std::nullopt);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->target, cell::Target{cell::Target::Signature{}});
  EXPECT_EQ(slot->text, "4/4");
  frame(x, y, false, cells);
  frame(x, y, false, cells, pressed(Key::Escape));
  EXPECT_FALSE(slot);
  // Escape closes the entry and reports no change at all.
  EXPECT_EQ(out, TransportOutcome{});
}

TEST_F(StripFrames, TheStripHintLastsOneFrameAndTheLastWriterWins) {
  cell::EntrySlot slot;
  const Reading reading{.bpm = 120.0f, .signature = TimeSignature{4, 4}};
  const auto cells = [&](ImGuiLayout& layout) { (void)transport::cell(layout, reading, false, slot); };
  frame(10 + 76, 25, false, cells);
  frame(10 + 76, 25, false, cells);
  EXPECT_EQ(strip_hint(context_),
            "tempo \u2014 drag up or down; 0.5 bpm a point, 20\u2013300. Double-click to type it. Every beat in the "
            "patch is a quarter note.");
  // The point lies outside the cell, which is 228 by 30 points from (10, 10).
  frame(300, 90, false, cells);  // hovering nothing
  EXPECT_EQ(strip_hint(context_), std::nullopt);
  frame(300, 90, false, [&](ImGuiLayout& layout) {
    layout.set_hint("first");
    layout.set_hint("second");
  });
  EXPECT_EQ(strip_hint(context_), "second");
  // A bare NewFrame with no cell drawn shows that the start of a frame is what clears the hint.
  // EndFrame then closes it before TearDown destroys the context.
  ImGui::NewFrame();
  EXPECT_EQ(strip_hint(context_), std::nullopt);
  ImGui::EndFrame();
}

TEST_F(StripFrames, AHostOwnedCellHoversWithoutTakingThePointer) {
  cell::EntrySlot slot;
  const Reading reading{.bpm = 120.0f, .signature = TimeSignature{4, 4}};
  TransportOutcome out;
  // The third argument is true here, where the other tests pass false: the host owns the tempo.
  const auto cells = [&](ImGuiLayout& layout) { out = transport::cell(layout, reading, true, slot); };
  const float x = 10 + 76, y = 25;
  frame(x, y, false, cells);
  frame(x, y, false, cells);
  EXPECT_EQ(strip_hint(context_), "tempo \u2014 the host's, in beats per minute. Change it in the DAW.");
  frame(x, y, true, cells);
  frame(x, y - 60, true, cells);
  // The same 60-point drag on a cell that isn't the host's would report 150.
  EXPECT_EQ(out, TransportOutcome{});
  frame(x, y - 60, false, cells);
}

// ---- Pixels ----

using pixel_checks::channel;
using pixel_checks::near;

TEST(StripPixels, TheTransportRecordArmAndMuteLaunchCells) {
  std::string why;
  auto h = paint::PixelHarness::make(440, 40, 2, why);
  if (!h) GTEST_SKIP() << why;
  cell::EntrySlot slot;
  const Reading reading{.bar = 2, .beat = 2.0, .beats = 10.0, .bpm = 120.0f, .phase = 0.5f,
                        .signature = TimeSignature{4, 4}, .paused = false};
  RecordArmSetting setting;
  const auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(440, 40));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The 6 points between cells enter the offsets below: 5 + 228 + 6 = 239 for record-arm, 239 +
    // 150 + 6 = 395 for mute-launch.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImGui::SetCursorScreenPos(ImVec2(5, 5));
    ImGuiLayout layout;
    (void)transport::cell(layout, reading, false, slot);
    ImGui::SameLine();
    (void)editor::strip::arm::cell(layout, setting, false, slot, 4.0f);
    ImGui::SameLine();
    (void)editor::strip::launch::cell(layout, LaunchQuantize::bars(2), true, slot, 4.0f);
    ImGui::End();
    ImGui::PopStyleVar(2);
  };
  for (int i = 0; i < 2; ++i) h->frame_ui(ui);
  // The result is kept and checked last, after the shot is written and the single probes have had
  // their chance to name the part that differs.
  const std::string differs = h->differs_from(fs::path(VESK_UI_GOLDEN) / "strip_cells.png");
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(fs::path(dump) / "strip_cells.png");

  // In pixels (two a point). The transport cell from (5, 5) to (233, 35).
  const auto px = [&](float x, float y) { return h->pixel(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
  EXPECT_TRUE(near(px(5 + 30, 5 + 27), 0x24272c)) << std::hex << px(35, 32);  // the fill
  EXPECT_TRUE(near(px(5 + 100, 5.5f), 0x353b42, 8)) << std::hex << px(105, 5.5f);  // the border
  for (float x : transport::kDividers) {
    EXPECT_TRUE(near(px(5 + x + 0.5f, 5 + 15), 0x2d3238)) << x << " " << std::hex << px(5 + x + 0.5f, 20);
  }
  // The phase track from 160 to 220, half filled with the lit colour.
  EXPECT_TRUE(near(px(5 + 175, 5 + 21.5f), 0xf4f6f8)) << std::hex << px(180, 26.5f);
  // With a phase of 0.5 the fill ends at 160 + 30 = 190, so the probe at 180 is lit and this one
  // at 215 is not.
  EXPECT_TRUE(near(px(5 + 210, 5 + 21.5f), 0x3a4047)) << std::hex << px(215, 26.5f);
  // The record-arm cell from 239: separators at 58 and 104.
  const float arm = 5 + 228 + 6;
  for (float x : editor::strip::arm::kSeparators) {
    EXPECT_TRUE(near(px(arm + x + 0.5f, 5 + 15), 0x2d3238)) << x;
  }
  // The mute-launch cell from 395: its waiting value in amber.
  const float mute = arm + 150 + 6;
  // Thin text has blended edges and no one pixel sure to be solid, so amber pixels are counted,
  // with a wide tolerance, over a box of 40 by 10 points.
  int amber = 0;
  for (int y = 2 * 10; y < 2 * 20; ++y)
    for (int x = static_cast<int>(2 * mute); x < static_cast<int>(2 * (mute + 40)); ++x)
      if (near(h->pixel(x, y), 0xe8be4a, 24)) ++amber;
  EXPECT_GT(amber, 10);
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::strip
