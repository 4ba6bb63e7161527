// Status lines: mute launches, missing scenes and shortcut chords; and the macro echo filter.

#include <gtest/gtest.h>

#include "vesk_view/canvas/clip_scope.hpp"
#include "vesk_view/canvas/strip.hpp"
#include "vesk_editor/editor/bank_echo.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_view/paint/plate.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_view/canvas/block/context.hpp"
#include "vesk_view/canvas/menu.hpp"
#include "vesk_view/overlays/insert_menu.hpp"

namespace vesk::editor {
namespace {

// The wording turns on two things. One name is quoted with a singular verb, while several become a
// count with a plural verb. A quantized launch is announced in the present tense ("mutes on the
// next…"), an immediate one in the past ("muted bass"). A grid count of 1 is dropped, so 3 of
// "1/8" reads "3×1/8" but 1 of "1/16" reads just "1/16".
TEST(MuteLine, NamesTheSubjectVerbAndGrid) {
  const std::vector<std::string> one = {"bass"}, two = {"bass", "drums"}, three = {"a", "b", "c"};
  struct Case {
    const std::vector<std::string>* names;
    bool muted;
    LaunchQuantize quantize;
    const char* line;
  };
  const Case cases[] = {
      {&one, true, LaunchQuantize::bars(1), "bass mutes on the next bar"},
      {&one, false, LaunchQuantize::bars(1), "bass comes back on the next bar"},
      {&three, false, LaunchQuantize::bars(2), "3 blocks come back on the next 2 bars"},
      {&two, true, LaunchQuantize::grid("1/8", 3), "2 blocks mute on the next 3×1/8"},
      {&one, true, LaunchQuantize::grid("1/16", 1), "bass mutes on the next 1/16"},
      {&two, false, LaunchQuantize::immediate(), "unmuted 2 blocks"},
      {&one, true, LaunchQuantize::immediate(), "muted bass"},
  };
  for (const Case& c : cases) EXPECT_EQ(mute_line(*c.names, c.muted, c.quantize), c.line);
  // With no names there is no line at all, rather than an empty string or "0 blocks".
  EXPECT_EQ(mute_line({}, true, LaunchQuantize::bars(1)), std::nullopt);
}

TEST(NoSceneLine, QuotesTheNameAndListsTheScenes) {
  // The fresh document has to be checked before scenes are assigned, since the empty list has its
  // own ending.
  Document doc = Document::create();
  EXPECT_EQ(no_scene_line(doc, "verse"), "no scene \"verse\" — this patch has no scenes");
  doc.scenes = {Scene{"intro", {}}, Scene{"drop", {}}};
  // The asked-for name is escaped, so a quote or newline in it can neither end the quotation early
  // nor break the status line in two.
  EXPECT_EQ(no_scene_line(doc, "say \"hi\"\n"),
            "no scene \"say \\\"hi\\\"\\n\" — the scenes here are: intro, drop");
}

// A run of modifier signs comes out as Ctrl, Alt, Shift whatever order it was typed in, and a
// repeated sign counts once: ⌘⌥⇧⌘K gives Ctrl+Alt+Shift+K. A run with no key after it is left as
// it stands, as are texts without modifiers.
TEST(Spell, RewritesModifierRunsOffApplePlatforms) {
  const std::pair<const char*, const char*> linux_cases[] = {
      {"⇧⌘Z", "Ctrl+Shift+Z"},
      {"⌥⌘F", "Ctrl+Alt+F"},
      {"⌥⇧D", "Alt+Shift+D"},
      {"⌘⌥⇧⌘K", "Ctrl+Alt+Shift+K"},
      {"delete backspace", "delete backspace"},
      {"⇧←→↑↓", "Shift+←→↑↓"},
      {"⌘S ⇧⌘S", "Ctrl+S Ctrl+Shift+S"},
      {"⌘", "⌘"},
      {"⇧⌘", "⇧⌘"},
      {"?", "?"},
      {"", ""},
  };
  for (const auto& [chord, spelled] : linux_cases) EXPECT_EQ(spell(chord, Os::Linux), spelled) << chord;
  EXPECT_EQ(spell("⇧⌘Z", Os::Windows), "Ctrl+Shift+Z");
  EXPECT_EQ(spell("⇧⌘Z", Os::MacOs), "⇧⌘Z");
  EXPECT_EQ(spell("⇧⌘Z", Os::Ios), "⇧⌘Z");
  EXPECT_EQ(spell("⇧⌘Z"), "Ctrl+Shift+Z");  // this build is not for Apple
}

// The window's texts name the keys as this keyboard has them, in the chords' own words.
TEST(KeysNamed, TheWindowsTextsNameThisKeyboardsKeys) {
  // Unlike spell, a modifier standing alone in prose is named too: "⌘ held" becomes "Ctrl held".
  // The plus appears only when something follows directly, so "⌥click" gives "Alt+click" and "⌘."
  // gives "Ctrl+.".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"click jumps · ⌘Y", "click jumps · Ctrl+Y"},
      {"1–9 fires · ⌘E", "1–9 fires · Ctrl+E"},
      {"every OSC address (⌘J)", "every OSC address (Ctrl+J)"},
      {"⇧⌘G — dissolve", "Ctrl+Shift+G — dissolve"},
      {"⌥⇧D — gates at 50 %", "Alt+Shift+D — gates at 50 %"},
      {"(⌥click: now)", "(Alt+click: now)"},
      {"\u2325drag draws a ramp", "Alt+drag draws a ramp"},
      {"snap off (⌘ held)", "snap off (Ctrl held)"},
      {"⌥ snaps to a zero crossing", "Alt snaps to a zero crossing"},
      {"the take arm (⌥R's twin)", "the take arm (Alt+R's twin)"},
      {"Modulation wires        ⌘M", "Modulation wires        Ctrl+M"},
      {"stop with ⌘.", "stop with Ctrl+."},
      {"no keys here — 50 %", "no keys here — 50 %"},
      {"", ""},
  };
  for (const auto& [text, named] : cases) {
    EXPECT_EQ(keys_named(text, Os::Linux), named) << text;
    EXPECT_EQ(keys_named(text, Os::Windows), named) << text;
    EXPECT_EQ(keys_named(text, Os::MacOs), text);
  }
  // Every hint, tooltip and label of the window that names a key, as this build shows it.
  paint::plate::TakePlate take;
  take.kind = paint::plate::TakePlate::Kind::TakeRunningAgain;
  const std::vector<std::string> shown = {
      std::string(overlays::kModulationWires),
      std::string(canvas::menu::kRandomizeTip),
      std::string(canvas::menu::kFullRangeTip),
      std::string(canvas::kChipHover),
      std::string(canvas::kPendingChipHover),
      std::string(canvas::block::kContainerizeTip),
      std::string(canvas::block::kInlineTip),
      std::string(shelf::kLibraryButtonHover),
      canvas::clip_scope::snap_reading(std::nullopt, true),
      canvas::clip_scope::snap_reading(Snap{"1/16", 16, 13}, false),
      take.label(),
  };
  // The search is for the signs ⌘, ⌥ and ⇧ by code point. It relies on the one-argument
  // keys_named, so it holds only on a build whose own platform is not Apple's.
  for (const std::string& text : shown) {
    const std::string named = keys_named(text);
    EXPECT_EQ(named.find("\u2318"), std::string::npos) << named;
    EXPECT_EQ(named.find("\u2325"), std::string::npos) << named;
    EXPECT_EQ(named.find("\u21e7"), std::string::npos) << named;
  }
}

TEST(BankEcho, DropsTheEditorsOwnWritesAndHandsOverOtherMoves) {
  MacroBank bank;
  BankEcho echo;
  std::vector<std::pair<size_t, float>> handed;
  // Returning true tells poll that the move changed something; poll's own result depends on it.
  auto hand_over = [&](size_t slot, float value) {
    handed.emplace_back(slot, value);
    return true;
  };
  // The write is clamped to 1 before it is remembered. The bank's slot 3 never moves here, so this
  // pending write stays out of every poll below.
  echo.wrote(3, 1.7f);
  EXPECT_EQ(echo.pending(3), 1.0f);
  echo.wrote(8, 0.5f);  // no such slot
  EXPECT_EQ(echo.pending(8), std::nullopt);

  // The write is noted before the bank takes the value. The poll then finds 0.5 in both, swallows
  // the move and clears the pending entry, so the later 0.6 counts as someone else's.
  echo.wrote(0, 0.5f);
  bank.set(0, 0.5f);
  EXPECT_FALSE(echo.poll(bank, hand_over));
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(echo.pending(0), std::nullopt);
  bank.set(0, 0.6f);  // a controller moved it afterwards
  EXPECT_TRUE(echo.poll(bank, hand_over));
  EXPECT_EQ(handed, (std::vector<std::pair<size_t, float>>{{0, 0.6f}}));

  // Unchanged slots are not handed over again; a pending write that something else overtook
  // stays pending, and several moved slots go in slot order.
  handed.clear();
  EXPECT_FALSE(echo.poll(bank, hand_over));
  // Pending 0.25 does not match the bank's 0.75, so slot 5 is handed over. Slot 2 is set after it
  // yet arrives first.
  echo.wrote(5, 0.25f);
  bank.set(5, 0.75f);
  bank.set(2, 0.1f);
  EXPECT_TRUE(echo.poll(bank, hand_over));
  EXPECT_EQ(handed, (std::vector<std::pair<size_t, float>>{{2, 0.1f}, {5, 0.75f}}));
  EXPECT_EQ(echo.pending(5), 0.25f);
  // A hand-over that changed nothing reports nothing.
  bank.set(1, 0.3f);
  EXPECT_FALSE(echo.poll(bank, [](size_t, float) { return false; }));
}

}  // namespace
}  // namespace vesk::editor
