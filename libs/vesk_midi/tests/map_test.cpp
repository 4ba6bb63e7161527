// The mapping document: the header byte for byte, what the writer emits and leaves out, what the
// reader takes, converts and refuses (with its exact sentences), equality of floats, and Python's
// tomllib reading every written file alike.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scratch.hpp"
#include "tomllib.hpp"
#include "vesk_midi/map.hpp"

namespace vesk::midi {
namespace {

using testing::Scratch;

// Drops the header so that tests compare only the rows. The min matters for a file shorter than
// the header: substr throws when its start lies past the end, whereas this gives an empty body
// beside the failed expectation.
std::string body_of(const std::string& file) {
  EXPECT_TRUE(file.starts_with(kMapHeader));
  return file.substr(std::min(file.size(), kMapHeader.size()));
}

// A refused text is recorded as a failure and an empty map is returned, so the test goes on
// without touching a missing value. The error is only read when the expectation fails, because the
// macro skips its message otherwise.
MidiMap read_ok(std::string_view text) {
  auto map = read_map(text);
  EXPECT_TRUE(map) << map.error() << "\nfor:\n" << text;
  return map ? *map : MidiMap{};
}

// Has to match the patch text spelled out in kExampleDocument, since a raw string cannot refer to
// it.
constexpr std::string_view kPatch = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864";

// The document of the example file: a controller row, a launch row, two OSC rows and a take row.
MidiMap example_map() {
  MidiMap m;
  m.mapping.push_back({"MPK", std::string(kPatch), 74, "3:0", "cutoff", 0.5f, false});
  // State and from_top are left at their defaults, and the document still shows both keys for a
  // launch row.
  LaunchMapping l;
  l.patch = std::string(kPatch);
  l.cc = 36;
  l.node = "7:0";
  l.quantize = "2 bars";
  m.launch.push_back(l);
  OscBinding m1;
  m1.address = "/vesk/m1";
  // Macros count from 0 in memory and from 1 in the file, so this row is written as "macro = 1".
  m1.macro = 0;
  m.osc.push_back(m1);
  OscBinding play;
  play.address = "/vesk/play";
  play.transport = "play";
  m.osc.push_back(play);
  m.take.push_back({"nanoKONTROL", std::nullopt, 64});
  return m;
}

// The text starts right after the opening parenthesis, because a line break there would become
// part of the expected body. Unset optional fields, such as the launch row's device, have no key
// at all.
constexpr std::string_view kExampleDocument = R"([[mapping]]
device = "MPK"
patch = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864"
cc = 74
node = "3:0"
control = "cutoff"
scale = 0.5
invert = false

[[launch]]
patch = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864"
cc = 36
node = "7:0"
state = "Toggle"
from_top = false
quantize = "2 bars"

[[osc]]
address = "/vesk/m1"
macro = 1
from_top = false
invert = false

[[osc]]
address = "/vesk/play"
transport = "play"
from_top = false
invert = false

[[take]]
device = "nanoKONTROL"
cc = 64
)";

TEST(MapHeader, IsTheCheckedInTextByteForByte) {
  const std::string copy = testing::slurp(std::filesystem::path(VESK_MIDI_TEST_DATA) / "map_header.txt");
  // Counted in bytes, so the dash and the option sign looked for below take three each in UTF-8.
  // Any edit to the header has to update this number, the line counts and the checked-in copy
  // together.
  EXPECT_EQ(kMapHeader.size(), 2709u);
  EXPECT_EQ(std::string(kMapHeader), copy);
  size_t lines = 0, comments = 0, empty = 0, start = 0;
  while (start < kMapHeader.size()) {
    const size_t end = kMapHeader.find('\n', start);
    // This has to be an ASSERT. With npos, end + 1 would wrap to 0 and the loop would start over
    // for ever.
    ASSERT_NE(end, std::string_view::npos) << "every line ends with a line feed";
    const std::string_view line = kMapHeader.substr(start, end - start);
    ++lines;
    comments += line.starts_with("#");
    empty += line.empty();
    start = end + 1;
  }
  EXPECT_EQ(lines, 60u);
  EXPECT_EQ(comments, 59u);
  // 59 comments and 1 empty line make up all 60, so nothing in the header can be read as a key.
  // The empty line is the last one and sets the rows apart.
  EXPECT_EQ(empty, 1u);
  EXPECT_TRUE(kMapHeader.ends_with("ignored.\n\n"));
  EXPECT_NE(kMapHeader.find("knob \u2014 exactly"), std::string_view::npos);
  EXPECT_NE(kMapHeader.find("what \u2325R does"), std::string_view::npos);
}

TEST(MapFile, EmptyTextAndTheHeaderAloneReadAsAnEmptyMap) {
  EXPECT_EQ(read_ok(""), MidiMap{});
  EXPECT_EQ(read_ok(kMapHeader), MidiMap{});
  // A map without mapping rows still writes the key, as an empty array.
  EXPECT_EQ(write_map(MidiMap{}), std::string(kMapHeader) + "mapping = []\n");
  EXPECT_EQ(read_ok(write_map(MidiMap{})), MidiMap{});
}

TEST(MapFile, ExampleMapGivesTheExampleDocumentAndReadsBack) {
  const std::string file = write_map(example_map());
  EXPECT_EQ(body_of(file), kExampleDocument);
  const MidiMap back = read_ok(file);
  EXPECT_EQ(back, example_map());
  EXPECT_EQ(back.osc[0].macro, 0);
  // The document has no state key for this row. For an OSC row an absent state means Toggle, which
  // is why the writer may leave it out.
  EXPECT_EQ(back.osc[1].state, LaunchState::toggle());
}

TEST(MapFile, OscRowsAloneFollowAnEmptyMappingArray) {
  MidiMap m;
  OscBinding take;
  take.address = "/t";
  take.take = true;
  m.osc.push_back(take);
  // The empty array has to come before the first table header. In TOML a plain key after [[osc]]
  // would belong to that row instead of the document.
  EXPECT_EQ(body_of(write_map(m)),
            "mapping = []\n"
            "\n[[osc]]\naddress = \"/t\"\ntake = true\nfrom_top = false\ninvert = false\n");
}

// Keys written only sometimes: a launch row's Toggle always, an OSC row's never; an OSC row's take
// and full_range only when true; from_top and invert always; a randomize row's full_range always.
TEST(MapFile, WriterKeepsEachKeysOwnRule) {
  MidiMap m;
  LaunchMapping scene;
  scene.cc = 1;
  scene.scene = "verse";
  m.launch.push_back(scene);
  OscBinding launch;
  launch.address = "/l";
  launch.launch = "drums";
  launch.state = LaunchState::on();
  launch.from_top = true;
  m.osc.push_back(launch);
  OscBinding roll;
  roll.address = "/r";
  roll.randomize = "5:0";
  roll.array = "gate";
  roll.full_range = true;
  roll.range = {{0.0f, 127.0f}};
  roll.invert = true;
  m.osc.push_back(roll);
  // Neither the device, the patch nor the array is set, and those three keys are missing below,
  // while full_range appears although it is false.
  m.randomize.push_back({std::nullopt, std::nullopt, 2, "seq", std::nullopt, false});
  EXPECT_EQ(body_of(write_map(m)),
            "mapping = []\n"
            "\n[[launch]]\ncc = 1\nscene = \"verse\"\nstate = \"Toggle\"\nfrom_top = false\n"
            "\n[[osc]]\naddress = \"/l\"\nlaunch = \"drums\"\nstate = \"On\"\nfrom_top = true\ninvert = false\n"
            "\n[[osc]]\naddress = \"/r\"\nrandomize = \"5:0\"\narray = \"gate\"\nfull_range = true\n"
            "from_top = false\nrange = [0.0, 127.0]\ninvert = true\n"
            "\n[[randomize]]\ncc = 2\nnode = \"seq\"\nfull_range = false\n");
}

TEST(MapFile, FloatsInShortestFormIncludingNanAndInfinity) {
  struct Case {
    float value;
    std::string_view text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Shortest means the fewest digits that read back as the same float: 0.1f is "0.1", not the
  // longer digits it shows when widened to double. Whole numbers keep ".0" so that they stay
  // floats in TOML.
  for (const Case& c : {Case{1.0f, "1.0"}, Case{0.5f, "0.5"}, Case{-0.0f, "-0.0"}, Case{0.1f, "0.1"},
                        Case{std::numeric_limits<float>::quiet_NaN(), "nan"}, Case{inf, "inf"}, Case{-inf, "-inf"}}) {
    MidiMap m;
    m.mapping.push_back({std::nullopt, std::nullopt, 1, "1:0", "x", c.value, false});
    const std::string file = write_map(m);
    // The line feeds on both sides make this a whole-line match. Without the last one, "scale =
    // 0.1" would also be found in "scale = 0.10000000149".
    EXPECT_NE(file.find("\nscale = " + std::string(c.text) + "\n"), std::string::npos) << c.text;
    const MidiMap back = read_ok(file);
    ASSERT_EQ(back.mapping.size(), 1u);
    const float got = back.mapping[0].scale;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.value);
      // -0.0 and 0.0 compare equal, so the sign needs its own check. NaN is handled apart because
      // it equals nothing, itself included.
      EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.text;
    }
  }
}

TEST(MapFile, PatternStateIsASubTableOfItsRow) {
  MidiMap m;
  LaunchMapping l;
  l.cc = 3;
  l.node = "2:0";
  l.state = LaunchState::select("chorus");
  m.launch.push_back(l);
  OscBinding o;
  o.address = "/p";
  o.launch = "2:0";
  o.state = LaunchState::select("verse");
  m.osc.push_back(o);
  const std::string file = write_map(m);
  // The state table comes after the row's plain keys, since any key written below its header would
  // belong to the state. A header such as [launch.state] attaches to the latest [[launch]] row, so
  // it must also come before the next one.
  EXPECT_EQ(body_of(file),
            "mapping = []\n"
            "\n[[launch]]\ncc = 3\nnode = \"2:0\"\nfrom_top = false\n\n[launch.state]\nPattern = \"chorus\"\n"
            "\n[[osc]]\naddress = \"/p\"\nlaunch = \"2:0\"\nfrom_top = false\ninvert = false\n"
            "\n[osc.state]\nPattern = \"verse\"\n");
  EXPECT_EQ(read_ok(file), m);
  // The reader also takes the state as an inline table and the key in lower case, though the
  // writer produces neither.
  EXPECT_EQ(read_ok("[[launch]]\ncc = 1\nstate = { pattern = \"x\" }\n").launch[0].state, LaunchState::select("x"));
}

TEST(MapFile, ReaderConvertsWhatTheTypesAllow) {
  const MidiMap m = read_ok(R"(
[[mapping]]
cc = 200
node = "3:0"
control = "cutoff"
scale = 1

[[launch]]
cc = 5
state = "toggle"

[[launch]]
cc = 6
state = "off"

[[osc]]
address = "/a/*"
macro = 1
range = [0, 127]
quantize = "whenever"

[[osc]]
address = "/b"
macro = 0

[[osc]]
address = "/c"
macro = 10
take = false
full_range = false
)");
  ASSERT_EQ(m.mapping.size(), 1u);
  // 200 is beyond the 0 to 127 of a MIDI controller but fits the u16 field, and the reader checks
  // only the type.
  EXPECT_EQ(m.mapping[0].cc, 200);
  EXPECT_EQ(m.mapping[0].scale, 1.0f);
  EXPECT_FALSE(m.mapping[0].invert);
  EXPECT_FALSE(m.mapping[0].device);
  EXPECT_EQ(m.launch[0].state, LaunchState::toggle());
  EXPECT_EQ(m.launch[1].state, LaunchState::off());
  ASSERT_EQ(m.osc.size(), 3u);
  EXPECT_EQ(m.osc[0].macro, 0);
  EXPECT_EQ(m.osc[0].range, (std::array<float, 2>{0.0f, 127.0f}));
  // The reader does not check the wording of a quantize value; the text is kept as it stands and
  // written back unchanged.
  EXPECT_EQ(m.osc[0].quantize, "whenever");
  // Reading takes one off the file's number in 8 bits, so 0 wraps to 255, and writing adds one and
  // wraps back to 0. The odd value thus survives a round trip, while 1 and 10 become 0 and 9.
  EXPECT_EQ(m.osc[1].macro, 255);
  EXPECT_EQ(m.osc[2].macro, 9);
  EXPECT_FALSE(m.osc[1].range);

  // Writing gives the standard spelling, not the one that was read: 1 becomes 1.0, "toggle"
  // becomes "Toggle", and the false take and full_range of the last row disappear.
  const std::string body = body_of(write_map(m));
  EXPECT_NE(body.find("cc = 200\nnode = \"3:0\"\ncontrol = \"cutoff\"\nscale = 1.0\ninvert = false\n"),
            std::string::npos);
  EXPECT_NE(body.find("address = \"/a/*\"\nmacro = 1\nfrom_top = false\nquantize = \"whenever\"\n"
                      "range = [0.0, 127.0]\n"),
            std::string::npos);
  EXPECT_NE(body.find("address = \"/b\"\nmacro = 0\n"), std::string::npos);
  EXPECT_NE(body.find("address = \"/c\"\nmacro = 10\nfrom_top = false\ninvert = false\n"), std::string::npos);
  EXPECT_EQ(body.find("take = false"), std::string::npos);
  EXPECT_EQ(body.find("full_range = false"), std::string::npos);
  EXPECT_NE(body.find("cc = 5\nstate = \"Toggle\"\n"), std::string::npos);
  EXPECT_NE(body.find("cc = 6\nstate = \"Off\"\n"), std::string::npos);
}

TEST(MapFile, UnknownKeysAndCommentsAreSkippedAndGoneAfterAWrite) {
  const MidiMap m = read_ok(R"(# my notes
colour = "red"
[extra]
x = 1

[[take]]
cc = 64
velocity = 3 # hand-written
)");
  // Neither the stray top-level key and table nor the unknown key inside the row causes an error.
  // Only what the map has a field for is stored, so a read followed by a write loses the rest.
  ASSERT_EQ(m.take.size(), 1u);
  EXPECT_EQ(body_of(write_map(m)), "mapping = []\n\n[[take]]\ncc = 64\n");
}

// One table of text each: what the reader answers, its one message and where in the file the fault
// lies (a value where it begins, a row at its table's header).
TEST(MapFile, ReaderRefusesWithItsSentences) {
  struct Case {
    std::string_view text;
    std::string_view message;
    // Both count from 1. In "macro = 256" eight characters come before the value, so its column is
    // 9.
    int line, column;
  };
  // Missing fields are reported one at a time in key order: a mapping row with only cc lacks node
  // first, and control is named once node is there. The second [[take]] below shows that the
  // position is the faulty row's own header.
  const Case cases[] = {
      {"[[osc]]\naddress = \"/m\"\nmacro = 256\n", "invalid value: integer `256`, expected u8", 3, 9},
      {"[[take]]\ncc = 70000\n", "invalid value: integer `70000`, expected u16", 2, 6},
      {"[[take]]\ncc = -1\n", "invalid value: integer `-1`, expected u16", 2, 6},
      {"[[take]]\ncc = 1.5\n", "invalid type: floating point `1.5`, expected u16", 2, 6},
      {"[[take]]\ncc = inf\n", "invalid type: floating point `inf`, expected u16", 2, 6},
      {"[[take]]\ncc = 1\n\n[[take]]\ndevice = \"x\"\n", "missing field `cc`", 4, 1},
      {"[[launch]]\ncc = 1\nstate = \"TOGGLE\"\n",
       "unknown variant `TOGGLE`, expected one of `On`, `on`, `Off`, `off`, `Toggle`, `toggle`, `Pattern`, "
       "`pattern`",
       3, 9},
      {"[[osc]]\naddress = \"/r\"\nrange = [1]\n", "invalid length 1, expected an array of length 2", 3, 9},
      {"[[osc]]\naddress = \"/r\"\nrange = [1, 2, 3]\n", "invalid length 3, expected an array of length 2", 3, 9},
      {"[[osc]]\naddress = \"/r\"\nrange = 1\n", "invalid type: integer `1`, expected an array of length 2", 3, 9},
      {"[[osc]]\naddress = \"/r\"\nrange = [1, \"2\"]\n", "invalid type: string \"2\", expected f32", 3, 13},
      {"[[mapping]]\ncc = 1\nnode = \"3:0\"\n", "missing field `control`", 1, 1},
      {"[[mapping]]\ncc = 1\n", "missing field `node`", 1, 1},
      {"[[mapping]]\ndevice = \"x\"\n", "missing field `cc`", 1, 1},
      {"[[osc]]\nmacro = 1\n", "missing field `address`", 1, 1},
      {"[[randomize]]\ncc = 1\n", "missing field `node`", 1, 1},
      {"[[mapping]]\ncc = 1\nnode = \"3:0\"\ncontrol = \"x\"\ninvert = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean", 5, 10},
      {"[[mapping]]\ncc = 1\nnode = 3\ncontrol = \"x\"\n", "invalid type: integer `3`, expected a string", 3, 8},
      {"[[mapping]]\ncc = 1\nnode = -inf\ncontrol = \"x\"\n",
       "invalid type: floating point `-inf`, expected a string", 3, 8},
      {"mapping = [[\"Keys\", \"p\", 1, \"3:0\", \"cutoff\"]]\n",
       "invalid length 5, expected struct CcMapping with 7 elements", 1, 12},
      {"take = [[\"Keys\"]]\n", "invalid length 1, expected struct TakeMapping with 3 elements", 1, 9},
      {"mapping = [1]\n", "invalid type: integer `1`, expected struct CcMapping", 1, 12},
      {"osc = [\"/a\"]\n", "invalid type: string \"/a\", expected struct OscBinding", 1, 8},
      {"[mapping]\ncc = 1\n", "invalid type: map, expected a sequence", 1, 1},
      {"launch = 5\n", "invalid type: integer `5`, expected a sequence", 1, 10},
      {"[[launch]]\ncc = 1\nstate = { Pattern = 5 }\n", "invalid type: integer `5`, expected a string", 3, 21},
  };
  for (const Case& c : cases) {
    auto map = read_map(c.text);
    ASSERT_FALSE(map) << c.text;
    // The whole sentence is compared, position included, so any change of wording in the reader
    // shows up here.
    EXPECT_EQ(map.error(), fmt::format("{} at line {} column {}", c.message, c.line, c.column)) << c.text;
  }
  // A row given as all of its values in key order reads by position.
  const MidiMap positional = read_ok("mapping = [[\"Keys\", \"p\", 1, \"3:0\", \"cutoff\", 0.5, true]]\n");
  // All seven values have to be present, optional ones too; the table above refuses the same row
  // with five.
  EXPECT_EQ(positional.mapping.at(0), (CcMapping{"Keys", "p", 1, "3:0", "cutoff", 0.5f, true}));
  // A syntax error names where it is; a refusal after good rows still returns no map.
  auto broken = read_map("[[take]]\ncc = 1\n\n[[take]\ncc = 2\n");
  ASSERT_FALSE(broken);
  // The header on the fourth line lacks its second bracket. Only the place is checked, so the
  // wording of syntax errors may change without breaking this test.
  EXPECT_NE(broken.error().find("line 4"), std::string::npos) << broken.error();
}

TEST(MapFile, TextsRoundTripWhateverTheyHold) {
  MidiMap m;
  // Holds what a TOML basic string must escape (quote, backslash, line feed, control characters)
  // and UTF-8 sequences of two, three and four bytes. The spaces after \x7f and \x01 are needed,
  // since a hex escape swallows any hex digits that follow it.
  const std::string odd = "say \"hi\" \\ back\\slash\nnew line\ttab \u00e9\u4e2d\U0001F3B9 del\x7f ctl\x01 end";
  m.mapping.push_back({odd, odd, 7, odd, odd, 1.0f, false});
  OscBinding o;
  // With its spaces this would fail osc_address_error, yet the document carries it: reading and
  // writing do not judge addresses.
  o.address = "/" + odd;
  o.pattern = odd;
  o.launch = odd;
  m.osc.push_back(o);
  const std::string file = write_map(m);
  EXPECT_EQ(read_ok(file), m);

  Scratch t;
  testing::put(t / "odd.toml", file);
  // The round trip above would also pass if writer and reader shared a mistake. A second,
  // independent parser rules that out.
  testing::expect_tomllib_agrees(t / "odd.toml");
}

TEST(MapFile, FloatEqualityFollowsTheFloats) {
  MidiMap a;
  a.mapping.push_back({std::nullopt, std::nullopt, 1, "1:0", "x", std::numeric_limits<float>::quiet_NaN(), false});
  const MidiMap copy = a;
  // One NaN makes a map unequal to its own copy. Code that compares maps to find out whether
  // something changed will therefore see a change each time while a NaN is held.
  EXPECT_NE(copy.mapping[0], a.mapping[0]);
  EXPECT_NE(copy, a);

  CcMapping zero{std::nullopt, std::nullopt, 1, "1:0", "x", 0.0f, false};
  CcMapping negative_zero = zero;
  negative_zero.scale = -0.0f;
  EXPECT_EQ(zero, negative_zero);
  OscBinding r0, r1;
  r0.range = {{0.0f, 1.0f}};
  r1.range = {{-0.0f, 1.0f}};
  EXPECT_EQ(r0, r1);
  r1.range = {{std::numeric_limits<float>::quiet_NaN(), 1.0f}};
  // Comparing a row with itself shows that equality looks at the floats and takes no shortcut for
  // the same object.
  EXPECT_NE(r1, r1);
  // Absent and empty texts differ, and so do a pattern state and another pattern.
  CcMapping empty_device = zero;
  empty_device.device = "";
  // A device of "" is a value and differs from no device, so the two must not be folded together
  // when a row is edited.
  EXPECT_NE(empty_device, zero);
  LaunchMapping p1, p2;
  p1.state = LaunchState::select("a");
  p2.state = LaunchState::select("b");
  EXPECT_NE(p1, p2);
}

TEST(MidiChannelRows, ReadAndKeptWhateverTheChannel) {
  auto rows = [](std::string_view text) {
    // The row reader reports a fault by other means than its return value, and catch_faults turns
    // that into a result that can be tested. These rows go straight to their own reader, without
    // read_map.
    return dorvek::serial::catch_faults([&] {
      auto node = dorvek::serial::parse_toml(text);
      // An ASSERT is not possible here, because it returns without a value and this lambda has to
      // return one.
      EXPECT_TRUE(node);
      // Takes the document's first top-level key, so each text may hold only midi_channel rows.
      const auto& member = node->members.at(0).second;
      return dorvek::serial::Serial<std::vector<MidiChannel>>::read({member, dorvek::serial::Source::Value});
    });
  };
  auto kept = rows("[[midi_channel]]\ndevice = \"Bus\"\nchannel = 0\n[[midi_channel]]\ndevice = \"Keys\"\nchannel = 17\n");
  ASSERT_TRUE(kept);
  // Neither 0 nor 17 is a channel from 1 to 16, yet both are kept. The only limit is the u8 type,
  // which is why 300 is refused below.
  EXPECT_EQ(*kept, (std::vector<MidiChannel>{{"Bus", 0}, {"Keys", 17}}));
  auto missing = rows("[[midi_channel]]\nchannel = 2\n");
  ASSERT_FALSE(missing);
  // The fault's message comes without the "at line ... column ..." ending that read_map adds to
  // its errors.
  EXPECT_EQ(missing.error().message, "missing field `device`");
  auto wide = rows("[[midi_channel]]\ndevice = \"x\"\nchannel = 300\n");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message, "invalid value: integer `300`, expected u8");
  auto short_row = rows("midi_channel = [[\"x\"]]\n");
  ASSERT_FALSE(short_row);
  EXPECT_EQ(short_row.error().message, "invalid length 1, expected struct MidiChannel with 2 elements");
}

TEST(MapFile, TomllibReadsTheWrittenFilesAlike) {
  // The reason for a missing tomllib becomes the skip message, so a machine without it does not
  // fail the run.
  if (const auto& missing = testing::tomllib_missing()) GTEST_SKIP() << *missing;
  Scratch t;
  MidiMap m = example_map();
  OscBinding o;
  o.address = "/x";
  o.node = "3:0";
  // A text that looks like a number. It has to be written in quotes, or the other parser would see
  // an integer.
  o.control = "5";
  o.range = {{-0.0f, std::numeric_limits<float>::infinity()}};
  o.state = LaunchState::select("v\u00e9rse");
  m.osc.push_back(o);
  // With this NaN the map no longer equals itself, so a round trip checked with == would fail. The
  // comparison through tomllib is what covers such a file.
  m.mapping.push_back({std::nullopt, std::nullopt, 1, "1:0", "x", std::numeric_limits<float>::quiet_NaN(), true});
  m.randomize.push_back({"Pads", "p", 2, "seq", "gate", true});
  // The empty map is included because its body is the lone "mapping = []", a form the full map
  // does not produce.
  for (const auto& [name, map] : {std::pair{"empty.toml", MidiMap{}}, std::pair{"full.toml", m}}) {
    testing::put(t / name, write_map(map));
    testing::expect_tomllib_agrees(t / name);
  }
}

}  // namespace
}  // namespace vesk::midi
