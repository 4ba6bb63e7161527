/*
 * Drives the settings window in two halves that meet in one value, the device change. In the first
 * half the panel is drawn in an ImGui rig, widgets are found by their shown words, and the change
 * that a click or an edit returns is checked. In the second half changes are built by hand and
 * applied to the application, whose hosts, status line and config file are then inspected. The
 * settings object carries state between the two: a refresh fills it from the hosts, the panel
 * draws it, and a new library root travels in it as a flag.
 */
#include "vesk_gui/settings.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "dorvek_audio_device/fake.hpp"
#include "dorvek_midi/fake.hpp"
#include "gui_fixture.hpp"
#include "imgui_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/audio.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using testing::ImguiRig;
using testing::put;
using testing::ScratchHome;
using testing::slurp;

// The settings window's panel in a rig of the window's size, over a state loaded from the home.
struct PanelRig {
  // Held by reference and declared before settings, which loads from it during construction. The
  // home must outlive the rig.
  ScratchHome& home;
  ImguiRig rig{460, 760};
  Settings settings = Settings::load(home.storage);
  std::optional<AudioSnapshot> audio;
  std::shared_ptr<Dialogs> dialogs;
  userlib::Opener opener;
  DeviceChange change;
  // A single click can span several frames and change is overwritten in each of them, so this list
  // keeps the one that carried the request.
  std::vector<DeviceChange> changes;  // every frame's

  explicit PanelRig(ScratchHome& h) : home(h) {}
  // The body of one frame, which the rig calls to draw the panel. It builds its input anew from
  // the members, so a test changes what the panel sees by setting a member between frames.
  void operator()() {
    PanelInput in;
    in.fonts = &rig.fonts;
    in.audio = audio;
    in.dialogs = dialogs;
    in.opener = opener;
    change = settings.panel(in);
    changes.push_back(change);
    // The frame applies an offset; the next status has it.
    if (change.link_offset_ms && settings.link) settings.link->offset_ms = *change.link_offset_ms;
  }
  std::string frame() { return rig.frame(*this); }
  // Clicks on the words; the change of the frame that took the click.
  DeviceChange click_on(std::string_view words, size_t nth = 0) {
    // Cleared before the click, so a request left from an earlier step cannot be taken for this
    // one. If no frame asks for something, the returned change is empty.
    changes.clear();
    rig.click_on(words, *this, nth);
    DeviceChange taken;
    for (const DeviceChange& c : changes)
      if (!c.empty()) taken = c;
    return taken;
  }
  // Opens a combo box by its shown text, then picks the entry.
  DeviceChange pick(std::string_view combo, std::string_view entry, size_t nth = 0) {
    // Takes at least two clicks, one to open the list and one for the entry. The index nth selects
    // among combos that show the same text and does not apply to the entry.
    click_on(combo, nth);
    return click_on(entry, nth_in_popup(entry));
  }
  // The entry in the open popup comes after everything the window drew.
  size_t nth_in_popup(std::string_view entry) {
    frame();
    // Ends on the index of the last match. With "System default" shown by two combos and once in
    // the popup, the matches are 0, 1 and 2 and the result is 2. A text that is not found also
    // gives 0.
    size_t n = 0;
    while (rig.find(entry, n + 1)) ++n;
    return n;
  }
};

// A snapshot of running audio with fixed texts, which the panel is expected to show as they are.
// Only the MIDI ports vary between tests.
AudioSnapshot running(std::vector<std::string> midi_inputs = {}) {
  AudioSnapshot a;
  a.device = "Scarlett";
  a.sample_rate = 44100;
  a.input_line = "listening to Scarlett";
  a.midi_inputs = std::move(midi_inputs);
  a.clock_line = "clock to USB MIDI";
  return a;
}

TEST(Settings, LoadTakesTheFilesChoicesAndWritesTheOffsetAsTheFieldShowsIt) {
  ScratchHome home;
  // Out of range is clamped, 250 to 200, and values that are not finite become 0. The text is the
  // shortest form: negative zero loses its sign and "3.0" its fraction.
  const std::pair<std::string, std::string> offsets[] = {
      {"250.0", "200"}, {"-12.5", "-12.5"}, {"nan", "0"}, {"inf", "0"}, {"-0.0", "0"}, {"3.0", "3"}};
  for (const auto& [config, shown] : offsets) {
    // In TOML a key belongs to the table header above it, so the two device keys have to stand
    // before the first header.
    put(home.config(), "output_device = \"Scarlett\"\nmidi_clock_out = \"USB\"\n[[midi_channel]]\ndevice = "
                       "\"MPK\"\nchannel = 2\n[mcp]\nport = 4000\n[link]\noffset_ms = " +
                           config + "\n[osc]\nport = 9000\n");
    const Settings s = Settings::load(home.storage);
    EXPECT_EQ(s.offset_text, shown) << config;
    EXPECT_EQ(s.output_device, "Scarlett");
    EXPECT_EQ(s.input_device, std::nullopt);
    EXPECT_EQ(s.midi_clock_out, "USB");
    EXPECT_EQ(s.midi_channel, (std::vector<midi::MidiChannel>{{"MPK", 2}}));
    EXPECT_EQ(s.mcp_port_text, "4000");
    EXPECT_EQ(s.osc_port_text, "9000");
    EXPECT_EQ(s.bindings_label, "bindings: default");
    EXPECT_FALSE(s.open);
  }
}

TEST(Settings, TheOffsetAndPortFieldsRead) {
  // The unit may be missing or repeated but must come last. Reading does not clamp, so 300 comes
  // through as 300 and is limited later, when the field is committed. A number too large for a
  // double is refused like a word.
  const std::pair<std::string_view, std::optional<double>> offsets[] = {
      {"12.5 ms", 12.5}, {" 12.5msms ", 12.5}, {"300", 300.0}, {"+4", 4.0}, {"-7.25", -7.25},
      {"letters", std::nullopt}, {"", std::nullopt}, {"ms", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"1e999", std::nullopt}, {"12.5 ms x", std::nullopt}};
  for (const auto& [text, value] : offsets) EXPECT_EQ(read_offset(text), value) << text;
  // A single leading plus and surrounding blanks are accepted, and the value must lie in 0 to
  // 65535. Zero is a valid port here and not a failure, hence the optional result.
  const std::pair<std::string_view, std::optional<uint16_t>> ports[] = {
      {"+3928", 3928}, {" 0 ", 0}, {"65535", 65535}, {"70000", std::nullopt}, {"-1", std::nullopt},
      {"++1", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}};
  for (const auto& [text, value] : ports) EXPECT_EQ(read_port(text), value) << text;
  EXPECT_EQ(rate_text(44100), "44.1 kHz");
  EXPECT_EQ(rate_text(96000), "96 kHz");
  // Rounded to one decimal of a kilohertz: 47.99 becomes 48.0, and the zero fraction is dropped.
  EXPECT_EQ(rate_text(47990), "48 kHz");
  EXPECT_EQ(rate_text(48000), "48 kHz");
}

TEST(Settings, SectionsFollowTheHostsAndTheAudioAndMidiSectionsSayWhatIsNotRunning) {
  ScratchHome home;
  PanelRig p(home);
  // Without a tempo-sync, OSC or MCP status only the three fixed sections exist. Setting a status
  // is what adds a section, as link does further down.
  EXPECT_EQ(p.settings.sections(), (std::vector<std::string_view>{"Audio", "MIDI", "Library"}));
  std::string text = p.frame();
  for (std::string_view words :
       {"Audio", "MIDI", "Library", "audio not running", "MIDI clock off", "Channel", "no MIDI input open",
        "no audio_in on the top grid \u2014 nothing is being captured", "System default", "Off",
        "every output port plays its default pair on this device",
        "each root audio_out picks its device and channel pair from its right-click menu",
        "default \u00b7 0 rows", "the controller layout this patch plays with"})
    EXPECT_TRUE(ImguiRig::shows(text, words)) << words << " in " << text;
  EXPECT_FALSE(ImguiRig::shows(text, "Link"));
  // A frame in which nothing is touched asks for nothing.
  EXPECT_TRUE(p.change.empty());

  p.settings.link = link::LinkStatus{};
  EXPECT_EQ(p.settings.sections(), (std::vector<std::string_view>{"Audio", "MIDI", "Link", "Library"}));
  p.audio = running();
  p.settings.binding_rows = 1;
  // The first channel of a pair is stored and both are shown, so 2 is drawn as 2–3.
  p.settings.audio_out = {{"main", "Scarlett", 2}, {"cue", "Scarlett", 4}};
  text = p.frame();
  for (std::string_view words : {"Link", "join the session", "Link off", "output not measured yet",
                                 "Scarlett \u00b7 44.1 kHz", "listening to Scarlett", "clock to USB MIDI",
                                 "main \u2192 Scarlett \u00b7 2\u20133", "cue \u2192 Scarlett \u00b7 4\u20135",
                                 "default \u00b7 1 row"})
    EXPECT_TRUE(ImguiRig::shows(text, words)) << words << " in " << text;
  // The sentence about default pairs holds only while there are no output rows, so the rows
  // replace it.
  EXPECT_FALSE(ImguiRig::shows(text, "every output port plays its default pair"));
  // The rows are drawn above the hint that tells where they are edited.
  EXPECT_LT(text.find(ImguiRig::packed("cue \u2192")), text.find(ImguiRig::packed("each root audio_out")));
  EXPECT_TRUE(p.change.empty());
}

TEST(Settings, DeviceCombosPickOnlyWhatChangesAndKeepAVanishedDeviceAsTheirText) {
  ScratchHome home;
  PanelRig p(home);
  p.settings.output_devices = {"Built-in", "Scarlett"};
  p.settings.input_devices = {"Built-in"};
  // The default while nothing is configured: no change.
  EXPECT_TRUE(p.pick("System default", "System default").empty());
  // A device.
  EXPECT_EQ(p.pick("System default", "Scarlett").output, Choice{"Scarlett"});
  // A configured device that is gone stays the combo's text; picking the default is a change.
  p.settings.output_device = "Unplugged";
  // The name is in neither device list, so the combo must show the configured text itself and not
  // look it up.
  EXPECT_TRUE(ImguiRig::shows(p.frame(), "Unplugged"));
  // Two optionals are nested here. The outer one says that a choice was made, and the empty inner
  // one says that the choice is the system default. An empty outer one would mean that nothing was
  // asked.
  EXPECT_EQ(p.pick("Unplugged", "System default").output, std::optional<Choice>(Choice{}));
  // The input combo is the second "System default".
  EXPECT_EQ(p.pick("System default", "Built-in", 0).input, Choice{"Built-in"});
}

TEST(Settings, ChannelRowsOverrideEveryPortTheirDeviceTextNamesAndAsSentRemovesTheRowForAll) {
  ScratchHome home;
  PanelRig p(home);
  p.audio = running({"Launchkey MK3", "LAUNCHPAD X", "Keystep"});
  // The row's text matches part of a port name without regard to case, so this one row sets
  // channel 3 for both Launchkey MK3 and LAUNCHPAD X and leaves Keystep alone.
  p.settings.midi_channel = {{"launch", 3}};
  std::string text = p.frame();
  EXPECT_TRUE(ImguiRig::shows(text, "which channel each controller's notes arrive on"));
  EXPECT_TRUE(ImguiRig::shows(text, "Launchkey MK3 3 LAUNCHPAD X 3 Keystep as sent")) << text;
  // The words pick the first controller's combo. Choosing "as sent" there removes the shared row,
  // so the second controller loses its channel too.
  DeviceChange change = p.pick("3 LAUNCHPAD", "as sent", 0);
  ASSERT_TRUE(change.midi_channel);
  EXPECT_TRUE(change.midi_channel->empty());
  // The panel edits its own rows and also returns them in the change, so the next frame already
  // draws the new state.
  EXPECT_TRUE(p.settings.midi_channel.empty());
  EXPECT_TRUE(ImguiRig::shows(p.frame(), "Launchkey MK3 as sent LAUNCHPAD X as sent"));
  // A channel for one port: its own row, named after the port.
  change = p.pick("as sent", "16", 2);
  EXPECT_EQ(change.midi_channel, (std::vector<midi::MidiChannel>{{"Keystep", 16}}));
  // Channels count from 1, so 0 is raised to 1. The port's existing row is rewritten and no second
  // one is added.
  p.settings.set_midi_channel("Keystep", 0);
  EXPECT_EQ(p.settings.midi_channel, (std::vector<midi::MidiChannel>{{"Keystep", 1}}));
}

TEST(Settings, TheBindingRowListsTheShelfAndSaveIsForANamedSetOnly) {
  ScratchHome home;
  PanelRig p(home);
  p.settings.bindings_label = "bindings: live-rig *";
  // The label's prefix is dropped in the row, while the asterisk behind the set's name is kept.
  p.settings.binding_rows = 0;
  EXPECT_TRUE(ImguiRig::shows(p.frame(), "live-rig * \u00b7 0 rows"));
  // The default set: Save is disabled and says why.
  p.settings.bindings_label = "bindings: default";
  // The disabled button takes the click without asking for anything.
  EXPECT_TRUE(p.click_on("Save").empty());
  // Only the pointer is placed, without a click, because the explanation appears on hover.
  p.rig.pointer = *p.rig.find("Save");
  EXPECT_TRUE(ImguiRig::shows(p.frame(), "the default set saves itself; Save as\u2026 names it"));
  // Nothing on the shelf.
  p.click_on("Load\u2026");
  EXPECT_TRUE(ImguiRig::shows(p.frame(), "nothing saved yet \u2014 Save as\u2026 puts a set on the shelf"));
  p.rig.click(ImVec2(450, 750), p);  // closes the popup
  // A named set: Save, Save as…, Clear stale and a load from the shelf.
  p.settings.set_named = true;
  EXPECT_EQ(p.click_on("Save").bindings, (BindingAction{BindingAction::Kind::Save, {}}));
  EXPECT_EQ(p.click_on("Save as\u2026").bindings, (BindingAction{BindingAction::Kind::SaveAs, {}}));
  EXPECT_EQ(p.click_on("Clear stale").bindings, (BindingAction{BindingAction::Kind::ClearStale, {}}));
  userlib::Shelf shelf{LibraryKind::bindings, {}, {"live-rig", "studio"}};
  p.settings.shelves = {shelf};
  // The action carries the name of the shelf entry, while Save, Save as and Clear stale leave the
  // name empty.
  EXPECT_EQ(p.pick("Load\u2026", "studio").bindings, (BindingAction{BindingAction::Kind::Load, "studio"}));
}

TEST(Settings, TheLinkOffsetFieldSendsWhatDiffersAndRestoresWhatDoesNotRead) {
  ScratchHome home;
  PanelRig p(home);
  p.settings.link = link::LinkStatus{};
  p.settings.link->offset_ms = 0.0;
  struct Case {
    std::u32string typed;
    std::optional<double> sent;
    std::string field;
  };
  // The cases run in order on one panel, and each starts from what the last one left. 300 is
  // clamped to 200 before it is sent. Then "abc" does not read, so the field returns to 200. After
  // 0 is in force, "0 ms" equals it: nothing is sent and only the text is tidied.
  const Case cases[] = {{U"12.5 ms", 12.5, "12.5"}, {U"300", 200.0, "200"}, {U"abc", std::nullopt, "200"},
                        {U"0", 0.0, "0"}, {U"0 ms", std::nullopt, "0"}};
  for (const Case& c : cases) {
    // The field starts after the row's label cell (8 window padding, 8 section margin, 104).
    p.frame();
    ImVec2 at = *p.rig.find("Offset");
    // The label gives the row's height, and x is moved past the label column into the text field.
    at.x = 8.0f + 8.0f + dialog::kLabelWidth + 40.0f;
    p.rig.click(at, p);
    // Four are enough for the longest text the field holds here, "12.5".
    p.rig.press(ImGuiKey_Backspace, 4, p);
    p.rig.type(c.typed, p);
    // Cleared after the typing, so the value read below can only come from the frames in which the
    // field loses focus.
    p.changes.clear();
    p.rig.click(ImVec2(450, 750), p);  // focus leaves the field
    std::optional<double> sent;
    for (const DeviceChange& d : p.changes)
      if (d.link_offset_ms) sent = d.link_offset_ms;
    EXPECT_EQ(sent, c.sent) << std::string(c.typed.begin(), c.typed.end());
    EXPECT_EQ(p.settings.offset_text, c.field);
  }
  // The toggle asks for the other state.
  EXPECT_EQ(p.click_on("join the session").link_enabled, true);
}

TEST(Settings, TheLibrarySectionActsAtOnceAndReportsItsFailures) {
  ScratchHome home;
  PanelRig p(home);
  // Both fakes live only until the end of this statement, so the device lists have to be read
  // during the call.
  p.settings.show(*std::make_unique<dorvek::audio::FakeLayer>(), *std::make_unique<dorvek::midi::FakeMidiSystem>());
  const fs::path fallback = *userlib::default_root(home.storage);
  EXPECT_EQ(p.settings.library_root, fallback);
  std::string text = p.frame();
  EXPECT_TRUE(ImguiRig::shows(text, "patches \u2014 empty   \u00b7   presets \u2014 empty   \u00b7   gestures \u2014 "
                                    "empty   \u00b7   sequences \u2014 empty   \u00b7   bindings \u2014 empty   "
                                    "\u00b7   samples \u2014 empty"))
      << text;
  // "Use default" does nothing at the default root, also written with a trailing separator.
  EXPECT_TRUE(p.click_on("Use default").empty());
  EXPECT_FALSE(p.settings.root_changed);
  // Appending an empty component adds a trailing separator. The stored path then differs as text
  // but names the same folder, and it must still count as the default.
  ASSERT_TRUE(prefs::Prefs::update(home.storage, [&](prefs::Prefs& pr) { pr.library_root = fallback / ""; }));
  p.settings.recount();
  p.click_on("Use default");
  EXPECT_FALSE(p.settings.root_changed);

  // Choose…: a cancelled picker changes nothing; a picked folder becomes the root.
  struct Picker final : Dialogs {
    std::vector<fs::path> answer;
    std::optional<DialogRequest> asked;
    DialogAnswer show(const DialogRequest& r) override {
      asked = r;
      return DialogAnswer{answer, std::nullopt};
    }
  };
  auto picker = std::make_shared<Picker>();
  p.dialogs = picker;
  // Frames until the picker's thread has answered (a bound of 20 s for one that never does).
  const auto settle = [&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The picker counts as running until its answer has been taken, and the panel takes it while
    // drawing. Sleeping without drawing frames would therefore never end the wait early.
    while (p.settings.folder_pick.running() && std::chrono::steady_clock::now() < give_up) {
      p.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  p.click_on("Choose\u2026");
  settle();
  EXPECT_EQ(picker->asked->kind, DialogRequest::Kind::PickFolder);
  ASSERT_TRUE(picker->asked);
  EXPECT_TRUE(picker->asked->folder);
  EXPECT_FALSE(p.settings.root_changed);
  const fs::path chosen = home.path / "elsewhere";
  picker->answer = {chosen};
  p.click_on("Choose\u2026");
  settle();
  EXPECT_TRUE(p.settings.root_changed);
  EXPECT_EQ(p.settings.library_root, chosen);
  // The choice is already stored in the preferences at this point. The flag remains set for the
  // frame, which still has to reopen the editor's library.
  EXPECT_EQ(prefs::Prefs::load(home.storage).library_root, chosen);
  // Away from the default, "Use default" goes back.
  p.settings.root_changed = false;
  p.click_on("Use default");
  EXPECT_TRUE(p.settings.root_changed);
  EXPECT_EQ(p.settings.library_root, fallback);

  // Show in Files: the opener gets the root; its failure is the error hint until a success.
  std::vector<fs::path> opened;
  p.opener = [&](const fs::path& folder) -> IoResult {
    opened.push_back(folder);
    // A scripted failure. The message that reaches the panel puts the folder in front of the
    // reason.
    return dorvek::unexpected(IoError::from_errno(ENOENT));
  };
  p.click_on("Show in Files");
  ASSERT_TRUE(p.settings.library_error);
  EXPECT_TRUE(p.settings.library_error->starts_with("can't open " + storage::shown(fallback) + ": "))
      << *p.settings.library_error;
  EXPECT_TRUE(ImguiRig::shows(p.frame(), *p.settings.library_error));
  EXPECT_EQ(opened, std::vector<fs::path>{fallback});
  p.opener = [](const fs::path&) -> IoResult { return dorvek::ok; };
  p.click_on("Show in Files");
  EXPECT_FALSE(p.settings.library_error);
  // A root that cannot be created.
  put(home.path / "a-file", "x");
  // A folder cannot be created below a regular file, so this fails before the opener is called.
  p.settings.library_root = home.path / "a-file" / "library";
  p.click_on("Show in Files");
  ASSERT_TRUE(p.settings.library_error);
  EXPECT_TRUE(p.settings.library_error->starts_with("can't create ")) << *p.settings.library_error;
}

// The answer is taken after the dialog's thread has ended and let go of the slot: taking it leaves
// the picker the slot's last owner, and the slot must outlive the lock on its own mutex (a use after
// free that ThreadSanitizer and AddressSanitizer report).
TEST(Settings, AFolderPickIsTakenOnceAfterItsThreadHasEnded) {
  struct Answering final : Dialogs {
    DialogAnswer show(const DialogRequest&) override { return DialogAnswer{{"/picked"}, std::nullopt}; }
  };
  FolderPick pick;
  // Nothing has been started, so there is no answer to take.
  EXPECT_FALSE(pick.take());
  // Tells when the dialog's thread has let go without keeping the object alive. The shared pointer
  // is moved into the pick, so the test holds no owner of its own.
  std::weak_ptr<Dialogs> held;
  {
    auto dialogs = std::make_shared<Answering>();
    held = dialogs;
    pick.start(std::move(dialogs), DialogRequest{});
  }
  // True however fast the thread was, because it is the taking of the answer that ends the run,
  // not the end of the thread.
  EXPECT_TRUE(pick.running());
  // The thread lets go of the dialogs and the slot as it ends.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!held.expired() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(held.expired());
  const std::optional<DialogAnswer> answer = pick.take();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->paths, std::vector<fs::path>{"/picked"});
  EXPECT_FALSE(pick.running());
  // The first take emptied the pick, so the same answer cannot be applied twice.
  EXPECT_FALSE(pick.take());
}

TEST(Settings, ACreatorOfSpacesIsStoredAsNoneAndTheFieldKeepsWhatWasTyped) {
  ScratchHome home;
  PanelRig p(home);
  ASSERT_TRUE(prefs::Prefs::update(home.storage, [](prefs::Prefs& pr) { pr.creator = "Ada"; }));
  p.settings.show(*std::make_unique<dorvek::audio::FakeLayer>(), *std::make_unique<dorvek::midi::FakeMidiSystem>());
  EXPECT_EQ(p.settings.creator, "Ada");
  const auto into_field = [&] {  // at the field's end
    p.frame();
    ImVec2 at = *p.rig.find("Creator", 1);  // the first is in the library's path, this test's name
    // Far to the right of the text, so the caret lands behind its last letter and the backspaces
    // delete from the end.
    at.x = 400.0f;
    p.rig.click(at, p);
  };
  into_field();
  // Three backspaces remove "Ada", and further down three remove the blanks that were typed here.
  p.rig.press(ImGuiKey_Backspace, 3, p);
  p.rig.type(U"   ", p);
  p.rig.click(ImVec2(450, 750), p);
  // The field keeps the raw text while the stored preference holds the trimmed one, so blanks
  // alone are stored as no creator at all.
  EXPECT_EQ(p.settings.creator, "   ");
  EXPECT_EQ(prefs::Prefs::load(home.storage).creator, std::nullopt);
  EXPECT_FALSE(p.settings.library_error);
  into_field();
  p.rig.press(ImGuiKey_Backspace, 3, p);
  p.rig.type(U"  Grace ", p);
  p.rig.click(ImVec2(450, 750), p);
  EXPECT_EQ(prefs::Prefs::load(home.storage).creator, "Grace");
}

// A status as a running server would report it, with only the tool tiers left to choose. No server
// is started for it.
McpStatus serving(std::vector<std::string> tools) {
  McpStatus m;
  m.endpoint = "http://127.0.0.1:3927/mcp";
  m.tools = std::move(tools);
  m.state = "serving";
  m.port = 3927;
  m.enabled = true;
  return m;
}

TEST(Settings, TheAgentSectionSwitchesMovesAndReTiersTheServer) {
  ScratchHome home;
  PanelRig p(home);
  p.settings.mcp = serving({"organise", "perform"});
  p.settings.link = link::LinkStatus{};
  EXPECT_EQ(p.settings.sections(), (std::vector<std::string_view>{"Audio", "MIDI", "Link", "Library", "Agent"}));
  std::string text = p.frame();
  for (std::string_view words : {"Agent", "MCP", "serve this patch", "\u00b7 serving", "http://127.0.0.1:3927/mcp",
                                 "point an agent's MCP client here", "what an agent is shown on every turn", "edit",
                                 "organise", "perform", "session"})
    EXPECT_TRUE(ImguiRig::shows(text, words)) << words << " in " << text;
  // The toggle asks for the opposite of the status, which says enabled here.
  EXPECT_EQ(p.click_on("serve this patch").mcp_enabled, false);

  // The port field: a leading "+" reads (and stays); what does not read is the current port again.
  const auto type_port = [&](std::u32string typed) {
    p.frame();
    ImVec2 at = *p.rig.find("Port");
    at.x = 8.0f + 8.0f + dialog::kLabelWidth + 40.0f;
    p.rig.click(at, p);
    p.rig.press(ImGuiKey_Backspace, 6, p);
    p.rig.type(typed, p);
    p.changes.clear();
    p.rig.click(ImVec2(450, 750), p);
    std::optional<uint16_t> sent;
    for (const DeviceChange& d : p.changes)
      if (d.mcp_port) sent = d.mcp_port;
    return sent;
  };
  // Reads as 3927, the port already in force, so nothing is sent and the typed text may stay.
  EXPECT_EQ(type_port(U"+3927"), std::nullopt);
  EXPECT_EQ(p.settings.mcp_port_text, "+3927");
  // Above 65535, so it does not read, and the field falls back to the port from the status.
  EXPECT_EQ(type_port(U"70000"), std::nullopt);
  EXPECT_EQ(p.settings.mcp_port_text, "3927");
  EXPECT_EQ(type_port(U"0"), 0);

  // "edit" is ticked and cannot be unticked, also when the status lacks it; a tier toggled
  // leaves and, ticked again, comes back last.
  EXPECT_FALSE(p.click_on("edit").mcp_tools);
  EXPECT_EQ(p.click_on("organise").mcp_tools, (std::vector<std::string>{"perform"}));
  // The click only asks for the change. The status is updated by hand, as a refresh from the
  // server would do, so that the next click finds the tier unticked.
  p.settings.mcp->tools = {"perform"};
  EXPECT_EQ(p.click_on("organise").mcp_tools, (std::vector<std::string>{"perform", "organise"}));
  // A failed server: its state in the error colour and its failure as a hint.
  p.settings.mcp->state = "failed";
  p.settings.mcp->error = "port 3927 is taken";
  EXPECT_TRUE(ImguiRig::shows(p.frame(), "port 3927 is taken"));
}

TEST(Settings, TheOscSectionListsItsRowsAndArmsTheLearn) {
  ScratchHome home;
  PanelRig p(home);
  p.settings.osc = osc::OscStatus{};
  p.settings.osc->port = 3928;
  EXPECT_EQ(p.settings.sections(), (std::vector<std::string_view>{"Audio", "MIDI", "OSC", "Library"}));
  std::string text = p.frame();
  const std::string status_line = p.settings.osc->line();
  for (std::string_view words : std::initializer_list<std::string_view>{"listen for OSC", "\u00b7 off", "right-click a knob or a block \u2192 Bind OSC\u2026 to "
                                 "add a binding", "play\u2026", "stop\u2026", "toggle\u2026", "tempo\u2026",
                                 "arm\u2026", status_line})
    EXPECT_TRUE(ImguiRig::shows(text, words)) << words << " in " << text;
  EXPECT_FALSE(ImguiRig::shows(text, "Listening"));
  EXPECT_EQ(p.click_on("listen for OSC").osc_enabled, true);
  // The number is the button's position counted from 0, so play is 0 and tempo is 3. When the
  // change is applied, it is read as the verb to learn.
  EXPECT_EQ(p.click_on("tempo\u2026").osc_learn_transport, 3);
  EXPECT_EQ(p.click_on("play\u2026").osc_learn_transport, 0);
  EXPECT_TRUE(p.click_on("arm\u2026").osc_learn_take);

  // Rows: one that reaches nothing shows its address and problem in the error colour after "✕".
  p.settings.osc_rows = {{"Bass \u2014 cutoff", "/fader/1", "1:0.cutoff", std::nullopt},
                         {"gone", "/fader/2", "9:0.level", std::string("no block 9:0 in this patch")}};
  text = p.frame();
  EXPECT_TRUE(ImguiRig::shows(text, "Bass \u2014 cutoff \u2715 /fader/1 gone \u2715 /fader/2 \u00b7 no block 9:0 in this patch"))
      << text;
  // Only the row with a problem is drawn in the error colour, and the healthy one keeps the normal
  // value colour.
  EXPECT_EQ(p.rig.colour_of("/fader/2"), dialog::kError);
  EXPECT_EQ(p.rig.colour_of("/fader/1"), dialog::kValue);
  // The hint on how to add a binding is for an empty list and goes once there are rows.
  EXPECT_FALSE(ImguiRig::shows(text, "right-click a knob"));
  // Index 1 is the second row's cross. The row is identified by its address together with its
  // target, not by its position.
  EXPECT_EQ(p.click_on("\u2715", 1).osc_unbind, std::make_pair(std::string("/fader/2"), std::string("9:0.level")));

  // While a learn is armed: the Listening row, and what was last heard.
  p.settings.osc_learn_label = "transport \u00b7 tempo";
  p.settings.osc->last_unbound = "/xy/1";
  text = p.frame();
  EXPECT_TRUE(ImguiRig::shows(text, "Listening Cancel pick or type the address \u2192 transport \u00b7 tempo"));
  EXPECT_TRUE(ImguiRig::shows(text, "last heard: /xy/1"));
  // Cancelling is a request of its own, and the label set above does not go away by the click.
  EXPECT_TRUE(p.click_on("Cancel").osc_learn_cancel);
  // A failed listener: its state in the error colour, its failure as the last hint.
  p.settings.osc->state = "failed";
  p.settings.osc->failure = "can't listen on port 3928: address in use";
  text = p.frame();
  EXPECT_EQ(p.rig.colour_of("\u00b7 failed"), dialog::kError);
  EXPECT_EQ(p.rig.colour_of("can't listen on port 3928"), dialog::kError);
}

// ---- The frame's application of a change ----

struct Recording final : SettingsHosts {
  // Must be set before the tempo-sync, OSC or MCP calls, which forward to it without a check.
  // Restart, input, clock and channel calls do not need it, since they are only written down.
  std::unique_ptr<SettingsHosts> real;  // tempo sync through the application's own host
  std::vector<std::string> calls;
  std::optional<std::string> notice;
  void restart_audio() override { calls.push_back("restart"); }
  // Returns the prepared notice, which stands for what reopening the input has to tell the user.
  std::optional<std::string> reopen_input(const Choice& device) override {
    calls.push_back("input " + device.value_or("default"));
    return notice;
  }
  // An empty choice means a different thing for each call, the default device for the input and no
  // clock here, and the recorded words keep the two apart.
  void clock_port(const Choice& port) override { calls.push_back("clock " + port.value_or("off")); }
  void midi_channels(const std::vector<midi::MidiChannel>& rows) override {
    calls.push_back("channels " + std::to_string(rows.size()));
  }
  // From here on the calls reach the application's own hosts, so the tests can look at the
  // resulting state and not just at a list of calls.
  std::optional<std::string> link_enabled(bool on) override { return real->link_enabled(on); }
  bool link_offset_ms(double ms) override { return real->link_offset_ms(ms); }
  std::optional<std::string> osc_enabled(bool on) override { return real->osc_enabled(on); }
  std::optional<std::string> osc_port(uint16_t port) override { return real->osc_port(port); }
  bool mcp_enabled(bool on) override { return real->mcp_enabled(on); }
  bool mcp_port(uint16_t port) override { return real->mcp_port(port); }
  bool mcp_tools(const std::vector<std::string>& tools) override { return real->mcp_tools(tools); }
};

// The application without a window. The recorder is declared after app and so destroyed before it,
// which matters because its inner hosts act on that application.
struct FrameRig {
  ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)};
  std::unique_ptr<App> app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                                       nodes::shared_registry(), OpenPatch{});
  Recording hosts;
  FrameRig() { hosts.real = app_hosts(*app); }
  void apply(const DeviceChange& change) { apply_device_change(*app, *app->settings, change, hosts); }
  // Reads the file again on each call, so a check sees what was written and not what is held in
  // memory.
  Config config() const { return Config::load(home.storage); }
};

TEST(SettingsFrame, EachFieldReachesItsHostAndWritesItsKeys) {
  FrameRig f;
  // Nothing asked: nothing done, nothing written.
  f.apply(DeviceChange{});
  EXPECT_TRUE(f.hosts.calls.empty());
  // An empty change must not even create the file, otherwise an idle frame would touch the disk.
  EXPECT_FALSE(fs::exists(f.home.config()));

  DeviceChange output;
  output.output = Choice{"Scarlett"};
  f.apply(output);
  EXPECT_EQ(f.hosts.calls, std::vector<std::string>{"restart"});
  EXPECT_EQ(f.config().output_device, "Scarlett");

  // An old warning makes two effects visible: the notice replaces the text, and the warning mark
  // goes with it.
  f.app->set_status("an old warning", true);
  f.hosts.calls.clear();
  f.hosts.notice = "listening to Built-in";
  DeviceChange input;
  input.input = Choice{"Built-in"};
  f.apply(input);
  EXPECT_EQ(f.hosts.calls, std::vector<std::string>{"input Built-in"});
  EXPECT_EQ(f.app->status().text, "listening to Built-in");
  EXPECT_FALSE(f.app->status().warning);
  EXPECT_EQ(f.config().input_device, "Built-in");
  EXPECT_EQ(f.config().output_device, "Scarlett");  // the four device keys go together

  f.hosts.calls.clear();
  DeviceChange clock;
  clock.clock_out = Choice{"USB MIDI"};
  f.apply(clock);
  DeviceChange channels;
  // The rows go into the settings as well as the change, just as the panel leaves them after a
  // pick.
  f.app->settings->midi_channel = {{"MPK", 2}};
  channels.midi_channel = f.app->settings->midi_channel;
  f.apply(channels);
  EXPECT_EQ(f.hosts.calls, (std::vector<std::string>{"clock USB MIDI", "channels 1"}));
  const Config written = f.config();
  EXPECT_EQ(written.midi_clock_out, "USB MIDI");
  EXPECT_EQ(written.midi_channel, (std::vector<midi::MidiChannel>{{"MPK", 2}}));
  // Writing the clock and the channels keeps the input device that an earlier change had stored.
  EXPECT_EQ(written.input_device, "Built-in");
}

TEST(SettingsFrame, TheTempoSyncOffsetIsClampedToWholeMicrosecondsAndWrittenBack) {
  FrameRig f;
  // Without a tempo-sync host nothing happens.
  DeviceChange offset;
  offset.link_offset_ms = 250.0;
  f.apply(offset);
  // The timing object exists even without a host, so the check is that the offset did not reach
  // it.
  EXPECT_EQ(f.app->link_timing()->offset_us.load(), 0);
  EXPECT_FALSE(fs::exists(f.home.config()));
  f.app->host_link(false);
  // Milliseconds are limited to 200 and stored as whole microseconds: 250 gives 200000 and -12.5
  // gives -12500. NaN becomes 0.
  const std::pair<double, int64_t> cases[] = {{250.0, 200000}, {std::nan(""), 0}, {-12.5, -12500}};
  for (const auto& [ms, us] : cases) {
    offset.link_offset_ms = ms;
    f.apply(offset);
    EXPECT_EQ(f.app->link_timing()->offset_us.load(), us) << ms;
    // The value written is derived from the stored microseconds, not from the request, so file and
    // running state agree: -12500 / 1000 = -12.5.
    EXPECT_EQ(f.config().link.offset_ms, double(us) / 1000.0) << ms;
  }
  EXPECT_NE(slurp(f.home.config()).find("offset_ms = -12.5"), std::string::npos);
}

TEST(SettingsFrame, OscLearnAndANewLibraryRootReachTheEditor) {
  FrameRig f;
  DeviceChange learn;
  // The change carries the verb as a plain number, the form the panel sends, and applying it turns
  // it back into a learn target.
  learn.osc_learn_transport = static_cast<uint8_t>(editor::OscLearnTarget::Verb::Tempo);
  f.apply(learn);
  {
    // The guard ends with this block, because the next apply needs the editor's lock itself.
    auto editor = f.shared.lock();
    ASSERT_TRUE(editor->osc_learn);
    EXPECT_EQ(editor->osc_learn->kind, editor::OscLearnTarget::Kind::Transport);
    EXPECT_EQ(editor->osc_learn->verb, editor::OscLearnTarget::Verb::Tempo);
  }
  DeviceChange cancel;
  cancel.osc_learn_cancel = true;
  f.apply(cancel);
  EXPECT_FALSE(f.shared.lock()->osc_learn);

  const fs::path root = f.home.path / "my-library";
  f.app->set_status("an old warning", true);
  f.app->settings->set_root(root);
  ASSERT_TRUE(f.app->settings->root_changed);
  // The change is empty on purpose: a new root is signalled by the flag in the settings, and
  // applying clears it so that the library is reopened once.
  f.apply(DeviceChange{});
  EXPECT_FALSE(f.app->settings->root_changed);
  EXPECT_EQ(f.app->status().text, "library root is " + storage::shown(root));
  EXPECT_FALSE(f.app->status().warning);
  EXPECT_TRUE(fs::exists(root / "patches"));  // the editor's library was opened (and furnished) there
}

TEST(SettingsFrame, TheMcpSwitchRestartsOnlyWhatChangesAndIsWrittenEitherWay) {
  FrameRig f;
  DeviceChange on;
  on.mcp_enabled = true;
  f.apply(on);  // without a host: nothing
  EXPECT_FALSE(fs::exists(f.home.config()));
  // Starting from false in the file makes the later true proof of a write, even though the server
  // was already on.
  put(f.home.config(), "[mcp]\nenabled = false\n");
  ::testing::internal::CaptureStderr();
  // Port 0 lets the system pick a free port, so tests can run side by side.
  f.app->host_mcp(McpConfig{true, 0, {"edit"}});
  // Holds the port the system picked. Finding the same endpoint after the switch indicates that
  // the server was not restarted.
  const std::string endpoint = f.app->mcp_host()->status().endpoint;
  ASSERT_EQ(f.app->mcp_host()->status().state, "serving");
  f.apply(on);  // on while on: the server keeps running, the setting is written
  EXPECT_EQ(f.app->mcp_host()->status().endpoint, endpoint);
  EXPECT_TRUE(f.config().mcp.enabled);
  DeviceChange tiers;
  tiers.mcp_tools = std::vector<std::string>{"edit", "session"};
  f.apply(tiers);
  // The new tiers have to reach both the running host and the file.
  EXPECT_EQ(f.app->mcp_host()->tools(), (std::vector<std::string>{"edit", "session"}));
  EXPECT_EQ(f.config().mcp.tools, (std::vector<std::string>{"edit", "session"}));
  DeviceChange off;
  off.mcp_enabled = false;
  f.apply(off);
  EXPECT_EQ(f.app->mcp_host()->status().state, "off");
  EXPECT_FALSE(f.config().mcp.enabled);
  (void)::testing::internal::GetCapturedStderr();
  Settings& s = *f.app->settings;
  refresh_settings(*f.app, s);
  ASSERT_TRUE(s.mcp);
  // The section depends on a host being there and not on the server running, so it stays and
  // offers the way to switch it on again.
  EXPECT_EQ(s.sections().back(), "Agent");
}

TEST(SettingsFrame, TheOscSwitchAndPortGoToTheInputWhoseStatusBecomesTheStatusLine) {
  FrameRig f;
  DeviceChange on;
  on.osc_enabled = true;
  f.apply(on);  // without an OSC input: nothing
  EXPECT_FALSE(fs::exists(f.home.config()));
  // Hosted but switched off, so the first apply that follows is what turns the input on.
  f.app->host_osc(false, 0);
  f.app->set_status("an old warning", true);
  f.apply(on);
  EXPECT_TRUE(f.config().osc.enabled);
  // The status is read after the switch, so the line describes the input as it is now, including
  // the port it got.
  EXPECT_EQ(f.app->status().text, f.app->osc_host()->status().line());
  EXPECT_FALSE(f.app->status().warning);
  DeviceChange port;
  port.osc_port = 0;  // the port in force: nothing to write
  f.apply(port);
  EXPECT_EQ(f.config().osc.port, 3928);
  DeviceChange off;
  off.osc_enabled = false;
  f.apply(off);
  EXPECT_FALSE(f.config().osc.enabled);
  EXPECT_EQ(f.app->status().text, "OSC off");
  Settings& s = *f.app->settings;
  refresh_settings(*f.app, s);
  // As with the server, a status is there while the input is off, and with it the section.
  ASSERT_TRUE(s.osc);
  EXPECT_TRUE(s.osc_rows.empty());
}

TEST(SettingsFrame, TheRefreshTakesTheBindingSetAndTheTempoSyncStatus) {
  FrameRig f;
  Settings& s = *f.app->settings;
  // The baseline without hosts: the set is the unnamed default with no rows, and the link status
  // is empty, which hides its section.
  refresh_settings(*f.app, s);
  EXPECT_EQ(s.bindings_label, "bindings: default");
  EXPECT_FALSE(s.set_named);
  EXPECT_EQ(s.binding_rows, 0u);
  EXPECT_FALSE(s.link);
  EXPECT_FALSE(s.osc_learn_label);
  f.app->host_link(false);
  refresh_settings(*f.app, s);
  ASSERT_TRUE(s.link);
  // The status arrives because a host exists, although the session is off, so the Link section can
  // offer to join.
  EXPECT_FALSE(s.link->running);
  EXPECT_EQ(s.sections(), (std::vector<std::string_view>{"Audio", "MIDI", "Link", "Library"}));
}

}  // namespace
}  // namespace vesk::gui
