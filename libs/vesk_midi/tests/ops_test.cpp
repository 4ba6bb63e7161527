// Row operations: insert-or-replace by source or by address and target, removals that never cross
// identities, look-ups, the device test, target texts and labels, the channel override.

#include <gtest/gtest.h>

#include "vesk_midi/map.hpp"

namespace vesk::midi {
namespace {

// The defaults give a row on 3:0.cutoff at scale 1 and not inverted, so a test spells out just the
// parts it is about. The second field of the row stays absent throughout.
CcMapping cc_row(std::optional<std::string> device, std::uint16_t cc, std::string control = "cutoff",
                 std::string node = "3:0") {
  return CcMapping{std::move(device), std::nullopt, cc, std::move(node), std::move(control), 1.0f, false};
}

// (device or "-", cc, control) of each row, for comparing lists at a glance.
std::vector<std::string> keys_of(const std::vector<CcMapping>& rows) {
  std::vector<std::string> out;
  // An absent device prints as "-" and an empty one as nothing, so "-/74/cutoff" and "/74/cutoff"
  // are two different rows. A device really named "-" would look like an absent one here, so keep
  // that name out of the tests that use this.
  for (const auto& r : rows) out.push_back(r.device.value_or("-") + "/" + std::to_string(r.cc) + "/" + r.control);
  return out;
}
using Keys = std::vector<std::string>;

OscBinding launch_row(std::string address, std::string block, LaunchState state) {
  OscBinding row;
  row.address = std::move(address);
  row.launch = std::move(block);
  row.state = std::move(state);
  return row;
}

// A set call returns the row it displaced, or nothing when the source was new, which is what the
// EXPECT_FALSE lines check. The order is by device bytes and then by number, so "Keys" comes
// before "keys" and Keys/1 before Keys/74.
TEST(MapOps, SetKeepsRowsOfOtherDevicesAndSortsBySource) {
  MidiMap m;
  EXPECT_FALSE(m.set(cc_row("Keys", 74)));
  EXPECT_FALSE(m.set(cc_row(std::nullopt, 74)));
  EXPECT_FALSE(m.set(cc_row("keys", 74)));  // identity counts case, though both hear the same port
  EXPECT_FALSE(m.set(cc_row("", 74)));      // an empty device is a device, sorted beside none
  EXPECT_FALSE(m.set(cc_row("Keys", 1)));
  EXPECT_EQ(keys_of(m.mapping), (Keys{"-/74/cutoff", "/74/cutoff", "Keys/1/cutoff", "Keys/74/cutoff",
                                      "keys/74/cutoff"}));

  // Replacing returns the old row and keeps the length; the new row takes the sorted place.
  auto old = m.set(cc_row("Keys", 74, "res"));
  // This has to be an ASSERT because the next line dereferences the result.
  ASSERT_TRUE(old);
  EXPECT_EQ(old->control, "cutoff");
  EXPECT_EQ(keys_of(m.mapping), (Keys{"-/74/cutoff", "/74/cutoff", "Keys/1/cutoff", "Keys/74/res",
                                      "keys/74/cutoff"}));
  // Rows with equal keys keep their order, so a new row lands behind them: here the row without a
  // device, replaced, moves behind the row with an empty device.
  EXPECT_EQ(m.set(cc_row(std::nullopt, 74, "late"))->control, "cutoff");
  EXPECT_EQ(keys_of(m.mapping), (Keys{"/74/cutoff", "-/74/late", "Keys/1/cutoff", "Keys/74/res", "keys/74/cutoff"}));
}

// Assigning the list directly skips the ordering that the set calls keep. One later insert has to
// put the whole list right, not merely find a place for its own row.
TEST(MapOps, AnyInsertSortsAHandOrderedList) {
  MidiMap m;
  // The list starts as b3, -9, a5, a1. Sorting by device and then by number, with the absent
  // device first, gives -9, a1, a5, b3, and the inserted row follows at the end.
  m.take = {{"b", std::nullopt, 3}, {std::nullopt, std::nullopt, 9}, {"a", std::nullopt, 5}, {"a", std::nullopt, 1}};
  EXPECT_FALSE(m.set_take({"\u00e9", std::nullopt, 0}));  // non-ASCII bytes sort after ASCII
  std::vector<std::string> got;
  for (const auto& r : m.take) got.push_back(r.device.value_or("-") + std::to_string(r.cc));
  EXPECT_EQ(got, (std::vector<std::string>{"-9", "a1", "a5", "b3", "\u00e90"}));

  // Both rows listen to number 36 on no particular device and differ just in their node. The node
  // is not part of a launch row's identity, so the second row displaces the first and the list
  // stays at one entry.
  LaunchMapping a, b;
  a.cc = b.cc = 36;
  a.node = "1:0";
  b.node = "2:0";
  EXPECT_FALSE(m.set_launch(a));
  EXPECT_EQ(m.set_launch(b)->node, "1:0");
  EXPECT_EQ(m.launch.size(), 1u);
  EXPECT_FALSE(m.set_randomize({std::nullopt, std::nullopt, 2, "4:0", std::nullopt, false}));
  // Node, lane and full range all differ from the row set before, yet the shared source is enough
  // to make this a replacement.
  EXPECT_EQ(m.set_randomize({std::nullopt, std::nullopt, 2, "5:0", "gate", true})->node, "4:0");
}

TEST(MapOps, SetOscReplacesInPlaceByAddressAndTarget) {
  MidiMap m;
  EXPECT_FALSE(m.set_osc(OscBinding::knob("/z", "1:0", "gain")));
  EXPECT_FALSE(m.set_osc(OscBinding::knob("/m/cut", "3:0", "cutoff")));
  EXPECT_FALSE(m.set_osc(launch_row("/m/cut", "drums", LaunchState::on())));
  EXPECT_FALSE(m.set_osc(OscBinding::for_transport("/a", "play")));
  // The lambda reads the map by reference, so each call shows the list as it is at that moment.
  auto addresses = [&] {
    std::vector<std::string> out;
    for (const auto& r : m.osc) out.push_back(r.address + " " + r.target());
    return out;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(addresses(), (Texts{"/a transport play", "/m/cut 3:0.cutoff", "/m/cut launch drums", "/z 1:0.gain"}));

  // Inversion is not part of the identity either. The row is swapped at index 1, between its
  // neighbours, whereas a replaced CC row can move behind rows with equal keys.
  OscBinding inverted = OscBinding::knob("/m/cut", "3:0", "cutoff");
  inverted.invert = true;
  auto old = m.set_osc(inverted);
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->invert);
  EXPECT_TRUE(m.osc[1].invert);
  EXPECT_EQ(m.osc[2].launch, "drums");  // the launch row on the same address stays

  // A launch row's state is not part of its identity: another state replaces the first row.
  old = m.set_osc(launch_row("/m/cut", "drums", LaunchState::off()));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->state, LaunchState::on());
  EXPECT_EQ(m.osc[2].state, LaunchState::off());
  // A control written as its index is another row.
  EXPECT_FALSE(m.set_osc(OscBinding::knob("/m/cut", "3:0", "5")));
  EXPECT_EQ(m.osc.size(), 5u);
  // Ties on an address keep their insertion order. If target texts were compared, "3:0.5" would
  // sort before "3:0.cutoff" and take index 1, but the cutoff row is still there.
  EXPECT_TRUE(m.osc[1].same_row(OscBinding::knob("/m/cut", "3:0", "cutoff")));
  EXPECT_FALSE(m.osc[1].same_row(OscBinding::knob("/m/cut", "3:0", "5")));
}

TEST(MapOps, RemovalsNeverCrossIdentity) {
  MidiMap m;
  // The list is assigned directly because set would never leave two rows with the same source, and
  // the last two rows here are such duplicates.
  m.mapping = {cc_row("Keys", 74, "a"), cc_row("keys", 74, "b"), cc_row(std::nullopt, 74, "c"),
               cc_row(std::nullopt, 74, "d")};
  EXPECT_FALSE(m.remove(std::nullopt, 75));
  // Removal compares the device name exactly. The device test further down would let "KEYS" hear
  // the same port, but that looser match must not decide which row is deleted.
  EXPECT_FALSE(m.remove("KEYS", 74));
  EXPECT_EQ(m.remove("Keys", 74)->control, "a");
  EXPECT_FALSE(m.remove("Keys", 74));
  // One call takes out one row, the first that matches, so "d" survives "c".
  EXPECT_EQ(m.remove(std::nullopt, 74)->control, "c");
  EXPECT_EQ(keys_of(m.mapping), (Keys{"keys/74/b", "-/74/d"}));  // later duplicates stay, order kept

  // A default-constructed launch row has no device, so naming device "x" misses it and passing no
  // device finds it.
  m.launch.resize(1);
  m.launch[0].cc = 3;
  EXPECT_FALSE(m.remove_launch("x", 3));
  EXPECT_TRUE(m.remove_launch(std::nullopt, 3));
  m.randomize = {{"", std::nullopt, 3, "n", std::nullopt, false}};
  EXPECT_FALSE(m.remove_randomize(std::nullopt, 3));  // an empty device is not an absent one
  EXPECT_TRUE(m.remove_randomize("", 3));
  m.take = {{std::nullopt, std::nullopt, 64}};
  EXPECT_TRUE(m.remove_take(std::nullopt, 64));
  EXPECT_TRUE(m.take.empty());
}

TEST(MapOps, OscRemovals) {
  MidiMap m;
  // The two rows on /b have different targets, which lets the test tell removal by address and
  // target from removal by address alone.
  m.osc = {OscBinding::knob("/a", "1:0", "x"), launch_row("/b", "drums", LaunchState::on()),
           OscBinding::knob("/b", "1:0", "x"), OscBinding::knob("/c", "1:0", "x")};
  const MidiMap before = m;
  EXPECT_TRUE(m.remove_osc_address("/none").empty());
  EXPECT_EQ(m, before);
  // The address exists but no row on it has this target text, so nothing is removed.
  EXPECT_FALSE(m.remove_osc("/b", "launch bass"));
  EXPECT_EQ(m.remove_osc("/b", "1:0.x")->address, "/b");
  // The call above took a row from /b, so the list is restored before both rows on that address
  // are removed together.
  m = before;
  auto gone = m.remove_osc_address("/b");
  ASSERT_EQ(gone.size(), 2u);
  // The removed rows come back in the order they had in the list, and the rows around them close
  // up without being reordered.
  EXPECT_EQ(gone[0].target(), "launch drums");
  EXPECT_EQ(gone[1].target(), "1:0.x");
  ASSERT_EQ(m.osc.size(), 2u);
  EXPECT_EQ(m.osc[0].address, "/a");
  EXPECT_EQ(m.osc[1].address, "/c");
}

// A knob is asked for by node, control index and control name, and a row may have stored either
// the index or the name. The index has to be written plainly: "05" does not count as 5.
TEST(MapOps, KnobLookUpsAndUnmapByNameOrIndex) {
  MidiMap m;
  m.mapping = {cc_row(std::nullopt, 1, "05"), cc_row(std::nullopt, 2, "cutoff", "3:1"), cc_row(std::nullopt, 3, "5"),
               cc_row(std::nullopt, 4, "cutoff"), cc_row(std::nullopt, 5, "res")};
  EXPECT_FALSE(m.mapping[1].targets("3:0", 5, "cutoff"));
  EXPECT_FALSE(cc_row(std::nullopt, 1, "cutoff").targets("3:1", 5, "cutoff"));
  ASSERT_TRUE(m.targeting("3:0", 5, "cutoff"));
  // Rows 3 and 4 both reach the knob, one through "5" and one through "cutoff". The first in list
  // order is returned.
  EXPECT_EQ(m.targeting("3:0", 5, "cutoff")->cc, 3);
  EXPECT_FALSE(m.targeting("3:0", 6, "gain"));
  m.osc = {OscBinding::knob("/x", "3:0", "5")};
  // This row names a node but no control. It must not match a knob, not even when the name asked
  // for is empty, since an absent control is not an empty one.
  OscBinding half;
  half.address = "/y";
  half.node = "3:0";
  m.osc.push_back(half);
  // The result points into the list itself, so it holds only until the list is changed.
  EXPECT_EQ(m.osc_targeting("3:0", 5, "cutoff"), &m.osc[0]);
  EXPECT_FALSE(half.targets_knob("3:0", 5, ""));

  // Numbers 3 and 4 go. Number 1 stays because of its "05" and number 2 because it sits on node
  // 3:1. A second call finds nothing left and returns 0.
  EXPECT_EQ(m.unmap_target("3:0", 5, "cutoff"), 2u);
  EXPECT_EQ(keys_of(m.mapping), (Keys{"-/1/05", "-/2/cutoff", "-/5/res"}));
  EXPECT_EQ(m.osc.size(), 2u);  // OSC rows are not touched
  EXPECT_EQ(m.unmap_target("3:0", 5, "cutoff"), 0u);
}

TEST(MapOps, LaunchAndRandomizeLookUpsTakeIdOrName) {
  MidiMap m;
  OscBinding roll;
  roll.address = "/r";
  roll.randomize = "seq";
  roll.array = "gate";
  OscBinding full = roll;
  full.address = "/f";
  full.randomize = "4:0";
  full.full_range = true;
  m.osc = {launch_row("/l", "drums", LaunchState::on()), roll, full};
  EXPECT_EQ(m.osc_launching("7:0", "drums"), &m.osc[0]);
  // The stored text is compared with both arguments, so "drums" is found whichever of the two
  // carries it.
  EXPECT_EQ(m.osc_launching("drums", "7:0"), &m.osc[0]);
  EXPECT_FALSE(m.osc_launching("7:0", "7:0"));
  // The lane "gate" on this row does not hinder the match, but the full-range flag has to agree.
  EXPECT_EQ(m.osc_randomizing("4:0", "seq", false), &m.osc[1]);
  EXPECT_EQ(m.osc_randomizing("4:0", "seq", true), &m.osc[2]);
  // The row at /r has the right name but the wrong flag, and the row at /f the right flag but
  // another block. Neither may be returned on half a match.
  EXPECT_FALSE(m.osc_randomizing("9:0", "seq", true));
}

// The row's device is searched for inside the port name, not the other way round, so "Keys 49"
// does not match the port "Keys". Absent and empty devices match any port, even one without a
// name. The four MIDI row types have to agree on each case.
TEST(MapOps, DeviceTestIsACaseBlindSubstring) {
  struct Case {
    std::optional<std::string> device;
    std::string_view port;
    bool matches;
  };
  for (const Case& c : {Case{"keys", "Studio KEYS 49", true}, Case{"", "Anything", true},
                        Case{std::nullopt, "Anything", true}, Case{std::nullopt, "", true},
                        Case{"Keys 49", "Keys", false}, Case{"\u00c9TUDE", "my \u00e9tude pad", true},
                        Case{"pads", "Keys", false}}) {
    EXPECT_EQ(cc_row(c.device, 1).matches_device(c.port), c.matches) << c.device.value_or("<none>") << " in " << c.port;
    EXPECT_EQ((TakeMapping{c.device, std::nullopt, 1}.matches_device(c.port)), c.matches);
    LaunchMapping l;
    l.device = c.device;
    EXPECT_EQ(l.matches_device(c.port), c.matches);
    EXPECT_EQ((RandomizeMapping{c.device, std::nullopt, 1, "n", std::nullopt, false}.matches_device(c.port)),
              c.matches);
  }
}

TEST(MapOps, ChannelOverridePassesOverChannelsOutOfRange) {
  // Channels are written from 1 and returned from 0, so 3 gives 2 and 16 gives 15. The values 0
  // and 17 lie outside 1 to 16, and a row with such a channel is skipped so that a later row can
  // still answer.
  const std::vector<MidiChannel> rows{{"Bus", 0}, {"Bus", 3}, {"Keys", 16}, {"", 17}};
  EXPECT_EQ(stream_override(rows, "Bus 1"), 2);
  EXPECT_EQ(stream_override(rows, "My keys"), 15);
  EXPECT_FALSE(stream_override(rows, "Pads"));
  // The empty name does match "Pads", so it is the channel 17, not the name, that leaves the
  // look-up above without an answer.
  EXPECT_TRUE(MidiChannel({"", 17}).names("Pads"));
  EXPECT_FALSE(stream_override({}, "Bus"));
}

TEST(MapOps, TargetTextsAndLabels) {
  OscBinding bare;
  bare.address = "/q";
  // With both a node and a macro set, the text names the macro. Slots count from 0 and names from
  // 1, so slot 0 reads "Macro 1".
  OscBinding macro_over_node = bare;
  macro_over_node.node = "3:0";
  macro_over_node.macro = 0;
  OscBinding roll = bare;
  roll.randomize = "4:0";
  roll.array = "pitch";
  roll.full_range = true;
  OscBinding roll_all = bare;
  roll_all.randomize = "4:0";
  OscBinding take = bare;
  take.take = true;
  OscBinding eighth = bare;
  eighth.macro = 7;
  struct Case {
    OscBinding row;
    std::string_view text;
  };
  for (const Case& c : {Case{bare, "nothing"}, Case{macro_over_node, "Macro 1"}, Case{eighth, "Macro 8"},
                        Case{roll, "randomize 4:0.pitch (full range)"}, Case{roll_all, "randomize 4:0"},
                        Case{take, "take"}, Case{OscBinding::for_transport("/p", "play"), "transport play"},
                        Case{launch_row("/l", "drums", LaunchState::off()), "launch drums"},
                        Case{OscBinding::knob("/k", "3:0", "cutoff"), "3:0.cutoff"}})
    EXPECT_EQ(c.row.target(), c.text);
  EXPECT_EQ(OscBinding::knob("/vesk/cut", "3:0", "cutoff").label(), "/vesk/cut -> 3:0.cutoff");
  EXPECT_EQ(macro_name(0), "Macro 1");
  EXPECT_EQ(macro_name(7), "Macro 8");

  EXPECT_EQ(cc_row(std::nullopt, 74).label(), "any device cc74 -> 3:0.cutoff");
  EXPECT_EQ(cc_row("Keys", 128).label(), "Keys pitch_bend -> 3:0.cutoff");
  EXPECT_EQ((TakeMapping{"nano", std::nullopt, 129}.label()), "nano aftertouch -> take");
  LaunchMapping l;
  l.cc = 36;
  EXPECT_EQ(l.label(), "any device cc36 -> launch nothing");
  // The scene is shown while no node is set. Once the node is filled in below, it takes precedence
  // and the scene drops out of the label.
  l.scene = "verse";
  EXPECT_EQ(l.label(), "any device cc36 -> launch scene verse");
  l.node = "7:0";
  EXPECT_EQ(l.label(), "any device cc36 -> launch 7:0");
  RandomizeMapping r{std::nullopt, std::nullopt, 2, "seq", std::nullopt, true};
  // The full-range flag is set on this row but does not show in its label, whereas the target text
  // of an OSC row appends "(full range)".
  EXPECT_EQ(r.label(), "any device cc2 -> randomize seq");
  r.array = "gate";
  EXPECT_EQ(r.label(), "any device cc2 -> randomize seq.gate");
}

TEST(MapOps, EditorConstructorsLeaveEverythingElseAbsent) {
  OscBinding knob = OscBinding::knob("/k", "3:0", "cutoff");
  // Comparing against a row filled in by hand catches any extra field that the constructor might
  // set, which checking single fields would miss.
  OscBinding expected;
  expected.address = "/k";
  expected.node = "3:0";
  expected.control = "cutoff";
  EXPECT_EQ(knob, expected);
  OscBinding play = OscBinding::for_transport("/p", "play");
  // The reset matters: without it the node and control of the knob row would stay in the expected
  // value.
  expected = OscBinding{};
  expected.address = "/p";
  expected.transport = "play";
  EXPECT_EQ(play, expected);
  EXPECT_TRUE(play.is_global());
  EXPECT_FALSE(knob.is_global());
}

}  // namespace
}  // namespace vesk::midi
