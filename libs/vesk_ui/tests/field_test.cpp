// The typed value field on a Dear ImGui context of its own (no window, no renderer): the outcome
// of each frame from the injected keys and the edit's focus, the focus request and its selection,
// the identity of a target's edit, and a long paste.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "vesk_editor/controls/field.hpp"
#include "vesk_ui/controls/field.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::controls::field {
namespace {

using editor::FrameInput;
using editor::Key;
namespace ef = editor::controls::field;

constexpr int kPasteKey = 86;  // where the test maps Dear ImGui's V

FrameInput keys(std::initializer_list<Key> pressed) {
  FrameInput in;
  for (Key k : pressed) {
    in.keys.push_back({k, true, false, {}, false});
    in.keys.push_back({k, false, false, {}, false});  // released within the same frame
  }
  return in;
}

OpenEntry opened(std::string text, Target target = Target{Target::Knob{ControlId{3}}}) {
  OpenEntry entry;
  entry.text = std::move(text);
  entry.target = target;
  entry.focus_request = true;
  return entry;
}

class FieldFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.KeyMap[ImGuiKey_V] = kPasteKey;
    io.ClipboardUserData = &clipboard_;
    io.GetClipboardTextFn = [](void* data) { return static_cast<std::string*>(data)->c_str(); };
    io.SetClipboardTextFn = [](void* data, const char* text) { *static_cast<std::string*>(data) = text; };
    paint::apply(context_, 1.0f);
  }
  void TearDown() override {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }

  // One frame with the entry drawn in its rectangle of the canvas window.
  FieldOutcome frame(OpenEntry& entry, const FrameInput& input = {}) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration);
    const FieldOutcome outcome = draw_at({100, 100, 220, 120}, FieldAlign::Centre, entry, input);
    ImGui::End();
    ImGui::Render();
    return outcome;
  }
  // Opens the entry and runs frames until its edit holds the keyboard.
  void open(OpenEntry& entry) {
    EXPECT_EQ(frame(entry), FieldOutcome::Editing);
    EXPECT_FALSE(entry.focus_request);
    EXPECT_EQ(frame(entry), FieldOutcome::Editing);
    ASSERT_EQ(ImGui::GetActiveID(), edit_id(entry.target));
  }
  ImGuiInputTextState* state(const OpenEntry& entry) { return ImGui::GetInputTextState(edit_id(entry.target)); }

  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  std::string clipboard_;
};

TEST_F(FieldFrames, TheFirstFrameCancelsOnEscapeAndStaysOpenOnEnter) {
  OpenEntry escaped = opened("440");
  EXPECT_EQ(frame(escaped, keys({Key::Escape})), FieldOutcome::Cancel);
  OpenEntry entered = opened("440");
  EXPECT_EQ(frame(entered, keys({Key::Enter})), FieldOutcome::Editing);  // the pending focus wins
  EXPECT_FALSE(entered.focus_request);
}

TEST_F(FieldFrames, KeysOfTheFrameDecideOnceTheEditHoldsTheKeyboard) {
  struct Case {
    const char* what;
    FrameInput input;
    FieldOutcome want;
  };
  FrameInput consumed = keys({Key::Enter});
  for (editor::KeyEvent& e : consumed.keys) e.consumed = true;
  const std::vector<Case> cases{
      {"nothing pressed", {}, FieldOutcome::Editing},
      {"Enter", keys({Key::Enter}), FieldOutcome::Commit},
      {"Tab", keys({Key::Tab}), FieldOutcome::CommitTab},
      {"Enter and Tab together", keys({Key::Enter, Key::Tab}), FieldOutcome::CommitTab},
      {"Escape over Enter", keys({Key::Enter, Key::Escape}), FieldOutcome::Cancel},
      {"an Enter consumed before the field", consumed, FieldOutcome::Editing},
  };
  for (const Case& c : cases) {
    OpenEntry entry = opened("440");
    open(entry);
    EXPECT_EQ(frame(entry, c.input), c.want) << c.what;
    // Close the edit for the next case.
    ImGui::ClearActiveID();
  }
}

TEST_F(FieldFrames, AClickElsewhereCommits) {
  OpenEntry entry = opened("440");
  open(entry);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(20, 250);
  io.MouseDown[0] = true;
  EXPECT_EQ(frame(entry), FieldOutcome::Commit);
  io.MouseDown[0] = false;
  EXPECT_NE(ImGui::GetActiveID(), edit_id(entry.target));
}

TEST_F(FieldFrames, ARefusedCommitSelectsTheWholeTextOnTheNextFrame) {
  OpenEntry entry = opened("120");
  open(entry);
  // Typing replaces the selected text; afterwards nothing is selected.
  ImGui::GetIO().AddInputCharactersUTF8("faste");
  EXPECT_EQ(frame(entry), FieldOutcome::Editing);
  ASSERT_EQ(entry.text, "faste");
  ASSERT_NE(state(entry), nullptr);
  ASSERT_FALSE(state(entry)->HasSelection());
  // Enter; the owner's commit refuses and asks for the focus again.
  EXPECT_EQ(frame(entry, keys({Key::Enter})), FieldOutcome::Commit);
  const auto refused = ef::commit(entry, ef::FieldSpec{"tempo", std::nullopt, Unit::None}, 120);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "tempo: can't read \"faste\" as a value");
  ASSERT_TRUE(entry.focus_request);
  EXPECT_EQ(frame(entry), FieldOutcome::Editing);
  ImGuiInputTextState* s = state(entry);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::min(s->Stb.select_start, s->Stb.select_end), 0);
  EXPECT_EQ(std::max(s->Stb.select_start, s->Stb.select_end), 5);
  EXPECT_EQ(frame(entry), FieldOutcome::Editing);
}

TEST_F(FieldFrames, AFieldLeftAndOpenedAgainStartsWithItsTextSelectedToTheEnd) {
  OpenEntry entry = opened("12.5");
  open(entry);
  ImGui::ClearActiveID();
  EXPECT_EQ(frame(entry), FieldOutcome::Commit);  // left
  OpenEntry again = opened("12.5");
  open(again);
  ImGuiInputTextState* s = state(again);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Stb.cursor, 4);
  EXPECT_TRUE(s->HasSelection());
}

TEST_F(FieldFrames, EqualTargetsShareOneEditAndEveryTargetHasItsOwn) {
  OpenEntry entry = opened("3", Target{Target::BindingSpan{false}});
  open(entry);
  // Another owner's entry with an equal target is the same edit, still holding the keyboard.
  OpenEntry same = entry;
  same.focus_request = false;
  EXPECT_EQ(frame(same), FieldOutcome::Editing);
  EXPECT_EQ(edit_id(Target{Target::BindingSpan{false}}), ImGui::GetActiveID());
  // The other end of the span is another edit: drawn, it does not hold the keyboard.
  OpenEntry high = same;
  high.target = Target{Target::BindingSpan{true}};
  EXPECT_EQ(frame(high), FieldOutcome::Commit);

  const Edge cable{PortId{1, 0}, PortId{2, 0}};
  const std::vector<Target> all{
      {Target::Knob{ControlId{3}}},           {Target::ModDepth{ControlId{3}, cable}},
      {Target::ArrayStep{ControlId{3}, 4}},   {Target::CableAmount{cable}},
      {Target::ExprValue{ExprDest::Tuning, ControlId{1}, 2, 3}}, {Target::CurveValue{ControlId{3}, 1}},
      {Target::Tempo{}},                      {Target::Signature{}},
      {Target::Position{}},                   {Target::Macro{2}},
      {Target::ArmOn{}},                      {Target::ArmGrid{}},
      {Target::ArmBars{}},                    {Target::MuteOn{}},
      {Target::ClipVelocity{ControlId{1}, 2}}, {Target::NodeName{}},
      {Target::BindingSpan{true}},            {Target::BindingSource{}},
  };
  std::set<ImGuiID> ids;
  for (const Target& t : all) {
    EXPECT_EQ(edit_id(t), edit_id(Target(t))) << t.debug();
    EXPECT_TRUE(ids.insert(edit_id(t)).second) << t.debug();
  }
  EXPECT_EQ(ids.size(), 18u);
  EXPECT_FALSE(ids.contains(edit_id(Target{Target::BindingSpan{false}})));
}

TEST_F(FieldFrames, ALongPasteStaysOneLine) {
  std::string pasted;
  for (int i = 0; i < 10'000; ++i) pasted += static_cast<char>('0' + i % 10);
  pasted[5'000] = '\n';
  clipboard_ = pasted;
  OpenEntry entry = opened("");
  open(entry);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  io.KeysDown[kPasteKey] = true;
  EXPECT_EQ(frame(entry), FieldOutcome::Editing);
  io.KeysDown[kPasteKey] = false;
  io.KeyCtrl = false;
  EXPECT_EQ(entry.text.find('\n'), std::string::npos);
  EXPECT_EQ(entry.text.size(), 9'999u);
  EXPECT_EQ(entry.text.substr(0, 10), "0123456789");
}

}  // namespace
}  // namespace vesk::ui::controls::field
