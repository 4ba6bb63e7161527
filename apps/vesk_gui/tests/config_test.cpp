/*
 * Puts TOML text into a scratch home, runs it through Config::load, apply and update_config, and
 * compares the resulting record or the exact text left on disk. One filled-in record and its text
 * form describe the same settings, and the update tests start from that pair. An update reads the
 * file, applies one change and writes the whole text again if the record differs; a file that does
 * not parse is refused and kept. The expected header comes from a golden file, which has to change
 * together with kConfigHeader.
 */
#include "vesk_gui/config.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"

namespace vesk::gui {
namespace {

using testing::put;
using testing::ScratchHome;
using testing::slurp;
using editor::shell::Modifier;
using editor::shell::OutputBinding;

// A record with every key away from its default.
Config rich() {
  // Has to agree with kRichBody value for value: EachUpdateSetsOnlyItsKeys asserts that loading
  // that text gives exactly this record before it tries a change.
  Config c;
  c.output_device = "Scarlett 18i20";
  c.audio_out = {OutputBinding{"cue", "Scarlett 18i20", 4}, OutputBinding{"2", "MacBook Speakers", 0}};
  c.input_device = "USB Audio";
  c.midi_input = "MPK";
  c.midi_channel = {midi::MidiChannel{"MPK", 2}};
  c.midi_clock_out = "USB MIDI";
  c.last_patch_dir = "/home/u/patches";
  c.last_patch = "/home/u/patches/bass.veskpatch";
  c.companions = false;
  c.reduce_motion = true;
  c.mcp = McpConfig{false, 4000, {"edit", "perform"}};
  c.link = LinkConfig{true, 3.0, 12.5};
  c.osc = OscConfig{true, 9000};
  c.input.zoom_modifier = Modifier::Shift;
  c.input.invert_zoom = true;
  return c;
}

// The body the writer gives `rich()`, after the header: plain keys first, then the rows and tables,
// each in declaration order.
constexpr std::string_view kRichBody = R"(output_device = "Scarlett 18i20"
input_device = "USB Audio"
midi_input = "MPK"
midi_clock_out = "USB MIDI"
last_patch_dir = "/home/u/patches"
last_patch = "/home/u/patches/bass.veskpatch"
companions = false
reduce_motion = true

[[audio_out]]
port = "cue"
device = "Scarlett 18i20"
channel = 4

[[audio_out]]
port = "2"
device = "MacBook Speakers"
channel = 0

[[midi_channel]]
device = "MPK"
channel = 2

[mcp]
enabled = false
port = 4000
tools = ["edit", "perform"]

[link]
enabled = true
quantum = 3.0
offset_ms = 12.5

[osc]
enabled = true
port = 9000

[input]
zoom_modifier = "shift"
pan_modifier = "none"
select_modifier = "alt"
invert_zoom = true
)";

TEST(Config, TheHeaderIsTheGoldenOne) {
  const std::string golden = slurp(std::string(VESK_GUI_GOLDEN) + "/config_header.txt");
  EXPECT_EQ(kConfigHeader, golden);
  // The line count and both ends are checked on the golden text itself, so editing the header and
  // the golden file together still fails until this test is updated as well. The empty line at the
  // end separates the header from the first key.
  EXPECT_EQ(std::count(golden.begin(), golden.end(), '\n'), 100);
  EXPECT_TRUE(golden.starts_with("# Dorvek Vesk preferences (machine-local; patch data never lives here).\n#\n"));
  EXPECT_TRUE(golden.ends_with("# last was. Press 0 (or cmd+0) in the app to reset the view.\n\n"));
}

TEST(Config, ReadsWhatTheFileHolds) {
  ScratchHome home;
  const Config defaults;
  struct Case {
    std::string_view text;
    std::function<void(Config&)> expect;  // applied to the defaults
  };
  // A missing key keeps its default, but loading is all or nothing once a value is bad. In the row
  // with osc port = -1, enabled = true is valid and is still dropped. An [[audio_out]] or
  // [[midi_channel]] row without its channel counts as bad too, and so do a port of 65536, a wrong
  // type, broken syntax and a string that is not UTF-8.
  const Case cases[] = {
      {"", [](Config&) {}},
      {"[mcp]\nport = 4000\n", [](Config& c) { c.mcp.port = 4000; }},
      {"companions = false\nreduce_motion = true\n",
       [](Config& c) { c.companions = false, c.reduce_motion = true; }},
      {"[link]\nenabled = true\n", [](Config& c) { c.link.enabled = true; }},
      {"[input]\npan_modifier = \"ctrl\"\n", [](Config& c) { c.input.pan_modifier = Modifier::Ctrl; }},
      // Unknown keys, at the top or in a table, are passed over.
      {"colour = \"red\"\n[mcp]\nenabled = false\nflavour = 1\n[extra]\nx = 1\n",
       [](Config& c) { c.mcp.enabled = false; }},
      // One bad value anywhere: all defaults.
      {"[[midi_channel]]\ndevice = \"MPK\"\n[mcp]\nport = 4000\n", [](Config&) {}},
      {"[[audio_out]]\nport = \"cue\"\ndevice = \"x\"\n[osc]\nenabled = true\n", [](Config&) {}},
      {"[mcp]\nport = 65536\n", [](Config&) {}},
      {"[osc]\nport = -1\nenabled = true\n", [](Config&) {}},
      {"companions = \"yes\"\n", [](Config&) {}},
      {"[mcp]\ntools = \"edit\"\n", [](Config&) {}},
      {"mcp = 3\n", [](Config&) {}},
      {"[mcp\nport = 4000\n", [](Config&) {}},
      {std::string_view("last_patch = \"\xff\"\n"), [](Config&) {}},
  };
  for (const Case& c : cases) {
    put(home.config(), c.text);
    // The expectation is built from the defaults for each row, so a row with an empty setter
    // demands that nothing from its text got through.
    Config expected;
    c.expect(expected);
    EXPECT_EQ(Config::load(home.storage), expected) << c.text;
  }
  // The empty file, key by key.
  put(home.config(), "");
  // The defaults are spelled out here because the table above compares against Config itself and
  // would still pass if a default changed.
  const Config e = Config::load(home.storage);
  EXPECT_TRUE(e.mcp.enabled);
  EXPECT_EQ(e.mcp.port, 3927);
  EXPECT_EQ(e.mcp.tools, std::vector<std::string>{"edit"});
  EXPECT_FALSE(e.link.enabled);
  EXPECT_EQ(e.link.quantum, 4.0);
  EXPECT_EQ(e.link.offset_ms, 0.0);
  EXPECT_FALSE(e.osc.enabled);
  EXPECT_EQ(e.osc.port, 3928);
  EXPECT_EQ(e.input.zoom_modifier, Modifier::None);
  EXPECT_EQ(e.input.pan_modifier, Modifier::None);
  EXPECT_EQ(e.input.select_modifier, Modifier::Alt);
  EXPECT_FALSE(e.input.invert_zoom);
  // An absent key has its own meaning for these two: companions reads as on and reduce_motion as
  // off.
  EXPECT_TRUE(e.companions_on());
  EXPECT_FALSE(e.reduce_motion_on());
  // No file at all.
  std::filesystem::remove(home.config());
  // A missing file is not an error; it loads the same as an empty one.
  EXPECT_EQ(Config::load(home.storage), defaults);
}

TEST(Config, WritesTheHeaderThenTheKeysInOrder) {
  ScratchHome home;
  const std::string golden = slurp(std::string(VESK_GUI_GOLDEN) + "/config_header.txt");
  // Each update sets its own keys on a rich file; the whole file is written again.
  put(home.config(), "");
  const Config r = rich();
  // Each update reads the file the one before it left, so the final text is the sum of all of
  // them. PatchPath sets two keys, last_patch and the folder last_patch_dir. midi_input and
  // reduce_motion have no change here, and as optional keys without a value they are left out of
  // the text, whereas the tables are written in full, as quantum = 4.0 shows.
  for (const ConfigChange& c : std::vector<ConfigChange>{
           change::Devices{r.output_device, r.input_device, r.midi_clock_out, r.midi_channel},
           change::OutputRig{r.audio_out}, change::PatchPath{*r.last_patch}, change::Companions{false},
           change::McpSwitch{false}, change::McpPort{4000}, change::McpTiers{r.mcp.tools},
           change::LinkSwitch{true}, change::LinkOffset{12.5}, change::OscSwitch{true}, change::OscPort{9000}}) {
    ASSERT_TRUE(update_config(home.storage, c));
  }
  const std::string text = slurp(home.config());
  // Has to stop the test on failure: substr below throws when the text is shorter than the header.
  ASSERT_TRUE(text.starts_with(golden));
  // What the program never writes is still at its default.
  EXPECT_EQ(text.substr(golden.size()), R"(output_device = "Scarlett 18i20"
input_device = "USB Audio"
midi_clock_out = "USB MIDI"
last_patch_dir = "/home/u/patches"
last_patch = "/home/u/patches/bass.veskpatch"
companions = false

[[audio_out]]
port = "cue"
device = "Scarlett 18i20"
channel = 4

[[audio_out]]
port = "2"
device = "MacBook Speakers"
channel = 0

[[midi_channel]]
device = "MPK"
channel = 2

[mcp]
enabled = false
port = 4000
tools = ["edit", "perform"]

[link]
enabled = true
quantum = 4.0
offset_ms = 12.5

[osc]
enabled = true
port = 9000

[input]
zoom_modifier = "none"
pan_modifier = "none"
select_modifier = "alt"
invert_zoom = false
)");
  // A user's file with every key: the header comes back and every key keeps its value.
  put(home.config(), std::string(kRichBody));
  // 9001 differs from the 9000 in the text, which is what makes the file be written at all; the
  // text put there has no header, so the one found afterwards came from this write.
  ASSERT_TRUE(update_config(home.storage, change::OscPort{9001}));
  Config expected = rich();
  expected.osc.port = 9001;
  EXPECT_EQ(Config::load(home.storage), expected);
  EXPECT_TRUE(slurp(home.config()).starts_with(golden));
}

TEST(Config, EachUpdateSetsOnlyItsKeys) {
  ScratchHome home;
  struct Case {
    std::string name;
    ConfigChange change;
    std::function<void(Config&)> expect;
  };
  const std::vector<OutputBinding> rig = {OutputBinding{"main", "Built-in", 2}};
  const std::vector<midi::MidiChannel> rows = {midi::MidiChannel{"Keystep", 3}};
  // Each value differs from the one in rich(), since an equal one would leave the file alone and
  // prove nothing. PatchPath derives the folder: "/tmp/x/y.veskpatch" gives "/tmp/x", while
  // "y.veskpatch" clears the old folder instead of leaving "/home/u/patches" behind. Devices
  // replaces its four keys together, so a nullopt clears a key and does not mean "keep";
  // midi_input is not among them and stays.
  const Case cases[] = {
      {"mcp port", change::McpPort{5000}, [](Config& c) { c.mcp.port = 5000; }},
      {"mcp switch", change::McpSwitch{true}, [](Config& c) { c.mcp.enabled = true; }},
      {"mcp tiers", change::McpTiers{{"session"}}, [](Config& c) { c.mcp.tools = {"session"}; }},
      {"output rig", change::OutputRig{rig}, [&](Config& c) { c.audio_out = rig; }},
      {"link switch", change::LinkSwitch{false}, [](Config& c) { c.link.enabled = false; }},
      {"link offset", change::LinkOffset{-3.25}, [](Config& c) { c.link.offset_ms = -3.25; }},
      {"osc port", change::OscPort{0}, [](Config& c) { c.osc.port = 0; }},
      {"osc switch", change::OscSwitch{false}, [](Config& c) { c.osc.enabled = false; }},
      {"patch path", change::PatchPath{"/tmp/x/y.veskpatch"},
       [](Config& c) { c.last_patch = "/tmp/x/y.veskpatch", c.last_patch_dir = "/tmp/x"; }},
      {"patch path without a folder", change::PatchPath{"y.veskpatch"},
       [](Config& c) { c.last_patch = "y.veskpatch", c.last_patch_dir.reset(); }},
      {"companions", change::Companions{true}, [](Config& c) { c.companions = true; }},
      {"devices", change::Devices{std::nullopt, "Mic", std::nullopt, rows},
       [&](Config& c) {
         c.output_device.reset(), c.input_device = "Mic", c.midi_clock_out.reset(), c.midi_channel = rows;
       }},
  };
  for (const Case& c : cases) {
    put(home.config(), std::string(kRichBody));
    // Stops early if the starting text and record disagree, as each comparison below would then
    // fail for the wrong reason.
    ASSERT_EQ(Config::load(home.storage), rich());
    Config expected = rich();
    c.expect(expected);
    Config applied = rich();
    // The change is checked twice, in memory here and through the file below, so a failure tells a
    // wrong rule in apply from a fault in writing or reading back.
    apply(applied, c.change);
    EXPECT_EQ(applied, expected) << c.name;
    ASSERT_TRUE(update_config(home.storage, c.change)) << c.name;
    EXPECT_EQ(Config::load(home.storage), expected) << c.name;
  }
}

TEST(Config, AnUnchangedValueLeavesTheFileUntouched) {
  ScratchHome home;
  // The user's own layout and an unknown key: a change to the value already there writes nothing.
  const std::string mine = "# mine\n[mcp]\nport = 4000\nflavour = \"x\"\n";
  put(home.config(), mine);
  struct stat before {};
  ASSERT_EQ(::stat(home.config().c_str(), &before), 0);
  ASSERT_TRUE(update_config(home.storage, change::McpPort{4000}));
  // The file has no enabled key, but true is the default it loads as. What is compared is the
  // loaded record, not the text, so this changes nothing and writes nothing.
  ASSERT_TRUE(update_config(home.storage, change::McpSwitch{true}));
  struct stat after {};
  ASSERT_EQ(::stat(home.config().c_str(), &after), 0);
  EXPECT_EQ(slurp(home.config()), mine);
  // The text alone would not reveal a file replaced by an identical copy; a replacement has a
  // different inode number.
  EXPECT_EQ(before.st_ino, after.st_ino);
  // A real change writes the file again, and the unknown key is gone.
  ASSERT_TRUE(update_config(home.storage, change::McpPort{4001}));
  const std::string text = slurp(home.config());
  // The writer puts out what the record holds, and the loader passes over unknown keys, so flavour
  // cannot survive a rewrite. The user's own comment and layout go the same way.
  EXPECT_EQ(text.find("flavour"), std::string::npos);
  EXPECT_NE(text.find("port = 4001"), std::string::npos);
}

TEST(Config, ABrokenFileIsNeverReplaced) {
  ScratchHome home;
  const std::string broken = "[mcp\nport = 4000\n";
  put(home.config(), broken);
  EXPECT_EQ(Config::load(home.storage), Config{});
  // Loading treats the broken file as all defaults, so going on with the update would replace the
  // user's text with defaults plus one change. The refusal keeps the text there for the user to
  // mend.
  auto refused = update_config(home.storage, change::OscSwitch{true});
  ASSERT_FALSE(refused);
  // Just the start of the message is compared, because the rest depends on where and how the parse
  // failed.
  EXPECT_TRUE(refused.error().starts_with("can't change " + storage::shown(home.config()) + ": it does not parse"))
      << refused.error();
  EXPECT_EQ(slurp(home.config()), broken);
  // The application says so once per run.
  ::testing::internal::CaptureStderr();
  write_config(home.storage, change::OscSwitch{true});
  // A different change, to show that the message is held back for the run as a whole and not for
  // each kind of change.
  write_config(home.storage, change::McpPort{1});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, refused.error() + "\n");
  EXPECT_EQ(slurp(home.config()), broken);
}

TEST(Config, PythonsTomllibReadsEveryValueBack) {
  ScratchHome home;
  // tomllib is part of Python's standard library from 3.11 on, so an older python3 leads to a
  // skip, not a failure.
  if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with tomllib is not installed";
  }
  put(home.config(), std::string(kRichBody));
  // -0.125 covers a negative fraction, and being exact in binary it prints back with the same
  // digits.
  ASSERT_TRUE(update_config(home.storage, change::LinkOffset{-0.125}));
  // The path travels as an argument in single quotes, so it must not contain one itself. sort_keys
  // puts the keys in alphabetical order, which makes the expected text independent of the order in
  // the file.
  const std::string command =
      "python3 -c 'import tomllib, json, sys; print(json.dumps(tomllib.load(open(sys.argv[1], \"rb\")), "
      "sort_keys=True))' '" + home.config().string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // The output is read to its end first, so Python cannot block on a full pipe while pclose waits
  // for it. A non-zero status means that tomllib rejected the file or the command failed.
  ASSERT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out,
            "{\"audio_out\": [{\"channel\": 4, \"device\": \"Scarlett 18i20\", \"port\": \"cue\"}, "
            "{\"channel\": 0, \"device\": \"MacBook Speakers\", \"port\": \"2\"}], \"companions\": false, "
            "\"input\": {\"invert_zoom\": true, \"pan_modifier\": \"none\", \"select_modifier\": \"alt\", "
            "\"zoom_modifier\": \"shift\"}, \"input_device\": \"USB Audio\", \"last_patch\": "
            "\"/home/u/patches/bass.veskpatch\", \"last_patch_dir\": \"/home/u/patches\", \"link\": {\"enabled\": "
            "true, \"offset_ms\": -0.125, \"quantum\": 3.0}, \"mcp\": {\"enabled\": false, \"port\": 4000, "
            "\"tools\": [\"edit\", \"perform\"]}, \"midi_channel\": [{\"channel\": 2, \"device\": \"MPK\"}], "
            "\"midi_clock_out\": \"USB MIDI\", \"midi_input\": \"MPK\", \"osc\": {\"enabled\": true, \"port\": "
            "9000}, \"output_device\": \"Scarlett 18i20\", \"reduce_motion\": true}\n");
}

TEST(Config, McpResolveLetsTheCommandLineWin) {
  const McpConfig file{false, 4000, {"edit", "organise"}};
  using Tiers = std::optional<std::vector<std::string>>;
  struct Case {
    std::optional<bool> enabled;
    std::optional<uint16_t> port;
    Tiers tools;
    McpConfig expected;
  };
  // nullopt means the command line said nothing and the file's value stands. A given value wins
  // even when it looks empty: port 0 gives 0, and an empty list gives no tools at all. Tools are
  // replaced and not merged, so "perform" alone takes the place of "edit" and "organise".
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, file},
      {true, std::nullopt, std::nullopt, McpConfig{true, 4000, {"edit", "organise"}}},
      {std::nullopt, 0, std::nullopt, McpConfig{false, 0, {"edit", "organise"}}},
      {std::nullopt, std::nullopt, Tiers(std::vector<std::string>{"perform"}), McpConfig{false, 4000, {"perform"}}},
      {std::nullopt, std::nullopt, Tiers(std::vector<std::string>{}), McpConfig{false, 4000, {}}},
      {false, 1, Tiers(std::vector<std::string>{"session"}), McpConfig{false, 1, {"session"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(McpConfig::resolve(file, c.enabled, c.port, c.tools), c.expected);
  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the commas inside the braces.
  EXPECT_EQ(McpConfig{}, (McpConfig{true, 3927, {"edit"}}));
}

}  // namespace
}  // namespace vesk::gui
