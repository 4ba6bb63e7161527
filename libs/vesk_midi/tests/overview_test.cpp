// The bindings overview: panel rows with their keys, targets, shaping and dangling reasons; typed
// sources; the targets a new binding may name; and the edits made by key, each refusing with a
// sentence and leaving the rows as they were.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "patch_fixture.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_midi/overview.hpp"

namespace vesk::midi {
namespace {

using testing::test_patch;
using testing::test_registry;

// The slot counts from 0, so slot 2 is the row whose key ends in "Macro 3".
OscBinding macro_row(std::string address, std::uint8_t slot) {
  OscBinding o;
  o.address = std::move(address);
  o.macro = slot;
  return o;
}

// The shared patch without its "Seq" block (3:0), with Macro 3 on Ladder's cutoff.
Document patch_without_seq() {
  Document d = test_patch();
  // A block with id 6:0 whose name is the text "3:0" remains, so a row that names 3:0 must not be
  // caught by that name once the real id is gone.
  d.remove_node_raw({3, 0});
  d.macros[2] = ParamRef{{2, 0}, ControlId{0}};
  return d;
}

// The lists hold sound rows next to ones that cannot work: a launch that names neither node nor
// scene, and a take on number 130, above the highest source 129. The first OSC row dangles as well
// once block 3:0 is removed.
MidiMap sample_map() {
  MidiMap m;
  m.osc = {OscBinding::knob("/x", "3:0", "level"), macro_row("/x", 2), OscBinding::for_transport("/tempo", "tempo")};
  m.mapping = {CcMapping{std::nullopt, std::nullopt, 74, "2:0", "cutoff", 0.5f, false},
               CcMapping{"MPK", std::nullopt, 74, "2:0", "level", 1.0f, true}};
  m.launch = {LaunchMapping{"MPK", std::nullopt, 36, "Lead", std::nullopt, LaunchState::toggle(), std::nullopt, false,
                            std::nullopt},
              LaunchMapping{std::nullopt, std::nullopt, 37, std::nullopt, "verse", LaunchState::on(), std::nullopt, true,
                            "1/8"},
              LaunchMapping{std::nullopt, std::nullopt, 38, std::nullopt, std::nullopt, LaunchState::select("B"),
                            std::nullopt, false, std::nullopt}};
  m.randomize = {RandomizeMapping{std::nullopt, std::nullopt, 40, "Arp", "gate", true}};
  m.take = {TakeMapping{std::nullopt, std::nullopt, 129}, TakeMapping{std::nullopt, std::nullopt, 130}};
  return m;
}

TEST(Overview, RowsKeysTargetsAndReasons) {
  const Document doc = patch_without_seq();
  const auto r = rows(sample_map(), doc, test_registry());
  std::vector<std::string> keys;
  for (const BindingRow& row : r) keys.push_back(row.key);
  // Rows come list by list: OSC, knobs, launches, randomise, take. An OSC key is the address alone
  // while that address has one row, and gains its target when it has more. MIDI keys carry a
  // device after "@" only if the row names one.
  EXPECT_EQ(keys, (std::vector<std::string>{"/x -> 3:0.level", "/x -> Macro 3", "/tempo", "cc74", "cc74@MPK",
                                            "launch cc36@MPK", "launch cc37", "launch cc38", "randomize cc40",
                                            "take aftertouch", "take cc130"}));
  ASSERT_EQ(r.size(), 11u);

  // Two OSC rows on one address: both long keys, both drive 2; the removed block keeps its texts.
  EXPECT_EQ(r[0].drives, 2u);
  EXPECT_EQ(r[1].drives, 2u);
  EXPECT_EQ(r[0].target, "3:0 \u203a level");
  // A block named "3:0" is still in the patch, but a knob row's node is read as an id, so this row
  // resolves to nothing and shows the text it was written with.
  EXPECT_EQ(r[0].node, std::nullopt);
  EXPECT_EQ(r[0].dangling, "/x -> 3:0.level: no node 3:0 in this patch");
  // An OSC knob without a range of its own sweeps 0 to 1, while the tempo row below has an empty
  // span because its value is used as it is.
  EXPECT_EQ(r[0].span, RowSpan::range(0, 1));
  EXPECT_EQ(r[1].action, RowAction::Macro);
  EXPECT_EQ(r[1].target, "Macro 3 \u2192 Bass / Ladder \u203a cutoff");
  // A macro row reports the knob its macro is assigned to, so the panel can lead to that block.
  EXPECT_EQ(r[1].knob, (ParamRef{{2, 0}, ControlId{0}}));
  EXPECT_EQ(r[1].node, (NodeId{2, 0}));
  EXPECT_EQ(r[1].dangling, std::nullopt);
  EXPECT_EQ(r[2].action, RowAction::Transport);
  EXPECT_EQ(r[2].target, "transport \u00b7 tempo");
  EXPECT_EQ(r[2].detail, "the value is the BPM");
  EXPECT_EQ(r[2].span, RowSpan{});
  EXPECT_EQ(r[2].drives, 1u);

  const BindingRow& cc74 = r[3];
  EXPECT_EQ(cc74.input, RowInput::Midi);
  EXPECT_EQ(cc74.source, "CC 74");
  EXPECT_EQ(cc74.target, "Bass / Ladder \u203a cutoff");
  EXPECT_EQ(cc74.knob, (ParamRef{{2, 0}, ControlId{0}}));
  EXPECT_EQ(cc74.span, RowSpan::scale(0.5f));
  EXPECT_EQ(cc74.detail, std::nullopt);
  EXPECT_EQ(cc74.cc, 74);
  EXPECT_EQ(cc74.dangling, std::nullopt);
  EXPECT_EQ(r[4].device, "MPK");
  EXPECT_EQ(r[4].target, "Bass / Ladder \u203a level");
  EXPECT_EQ(r[4].detail, "inverted");

  EXPECT_EQ(r[5].target, "launch Lead");
  EXPECT_EQ(r[5].node, (NodeId{4, 0}));
  // The row sets no grid, and the detail then says "next bar".
  EXPECT_EQ(r[5].detail, "toggle \u00b7 next bar");
  EXPECT_EQ(r[6].action, RowAction::Scene);
  EXPECT_EQ(r[6].target, "scene verse");
  EXPECT_EQ(r[6].detail, "on \u00b7 from top \u00b7 1/8");
  EXPECT_EQ(r[7].action, RowAction::Launch);
  EXPECT_EQ(r[7].target, "nothing");
  EXPECT_EQ(r[7].detail, "pattern B \u00b7 next bar");
  // The row is still listed with its state and key, so that it can be seen and removed.
  EXPECT_EQ(r[7].dangling, "any device cc38 -> launch nothing: a launch row names a node or a scene");

  EXPECT_EQ(r[8].target, "randomize Bass / Arp");
  EXPECT_EQ(r[8].detail, "lane gate \u00b7 full range");
  EXPECT_EQ(r[8].node, (NodeId{5, 0}));

  EXPECT_EQ(r[9].source, "aftertouch");
  EXPECT_EQ(r[9].target, "take arm (\u2325R)");
  EXPECT_EQ(r[9].dangling, std::nullopt);
  EXPECT_EQ(r[10].dangling, "any device cc130 -> take: 130 is not a MIDI source");
}

TEST(Overview, TargetTexts) {
  Document d = Document::create();
  // Two blocks share the name "Deep", one inside nested blocks and one at the root, so looking up
  // that name is ambiguous while the ids are not.
  d.insert_node_raw({1, 0}, testing::record("subgrid", "Outer", kRootId));
  d.insert_node_raw({2, 0}, testing::record("subgrid", "Inner", NodeId{1, 0}));
  d.insert_node_raw({3, 0}, testing::filter("Deep", NodeId{2, 0}));
  d.insert_node_raw({4, 0}, testing::filter("Deep", kRootId));
  EXPECT_EQ(knob_name(d, {{3, 0}, ControlId{0}}), "Outer / Inner / Deep \u203a cutoff");
  // A missing control or a missing node gives no name at all, rather than part of one.
  EXPECT_EQ(knob_name(d, {{3, 0}, ControlId{9}}), std::nullopt);
  EXPECT_EQ(knob_name(d, {{8, 0}, ControlId{0}}), std::nullopt);

  const KnobTarget by_id = knob_target(d, test_registry(), "3:0", "0");
  EXPECT_EQ(by_id.target, "Outer / Inner / Deep \u203a cutoff");
  EXPECT_EQ(by_id.knob, (ParamRef{{3, 0}, ControlId{0}}));
  // The node is still found when the control is unknown, so the path is shown with the typed
  // control after it and just the knob stays absent.
  const KnobTarget unknown = knob_target(d, test_registry(), "3:0", "nope");
  EXPECT_EQ(unknown.target, "Outer / Inner / Deep \u203a nope");
  EXPECT_EQ(unknown.node, (NodeId{3, 0}));
  EXPECT_EQ(unknown.knob, std::nullopt);
  // An id has one spelling. "03:0" is not read as 3:0, so it is kept as typed.
  EXPECT_EQ(knob_target(d, test_registry(), "03:0", "cutoff").target, "03:0 \u203a cutoff");

  // A name two blocks answer to names no block.
  EXPECT_EQ(block_target(d, "launch", "Deep"), (std::pair<std::string, std::optional<NodeId>>{"launch Deep", std::nullopt}));
  EXPECT_EQ(block_target(d, "launch", "3:0").first, "launch Outer / Inner / Deep");
  EXPECT_EQ(block_target(d, "randomize", "Inner").second, (NodeId{2, 0}));

  EXPECT_EQ(macro_target(d, 0), "Macro 1 (unassigned)");
  d.macros[7] = ParamRef{{4, 0}, ControlId{1}};
  EXPECT_EQ(macro_target(d, 7), "Macro 8 \u2192 Deep \u203a steps");
  // A macro whose node has gone from the patch reads the same as one that was never assigned.
  d.macros[6] = ParamRef{{9, 0}, ControlId{1}};
  EXPECT_EQ(macro_target(d, 6), "Macro 7 (unassigned)");

  // A pattern given on the row takes precedence over the one inside the launch state, so "B" is
  // shown and not "A".
  EXPECT_EQ(launch_detail(LaunchState::select("A"), "B", true, std::nullopt), "pattern B \u00b7 from top \u00b7 next bar");
  EXPECT_EQ(launch_detail(LaunchState::select("A"), std::nullopt, false, "2 bars"), "pattern A \u00b7 2 bars");
  // The panel writes "pitch bend" with a space, while keys use the underscore form that typed
  // sources accept.
  EXPECT_EQ(midi_source(128), "pitch bend");
  EXPECT_EQ(midi_source_text(128, "Keys"), "pitch_bend@Keys");
  EXPECT_EQ(fmt_num(0.1f), "0.1");
  EXPECT_EQ(fmt_num(-3.0f), "-3");
}

TEST(Overview, TypedSources) {
  // Spaces at the ends and letter case are ignored, and a plus sign and leading zeros are allowed,
  // so "+007" is 7. Pitch bend and aftertouch can be given by name or as 128 and 129.
  const std::vector<std::pair<std::string_view, int>> taken = {
      {" CC74 ", 74}, {"cc128", 128}, {"PITCH_BEND", 128}, {"+007", 7}, {"aftertouch", 129}, {"cc0", 0}, {"129", 129}};
  for (const auto& [text, cc] : taken) {
    auto r = parse_midi_source(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, cc) << text;
  }
  // Spaces inside the text are refused, and so is a number above 129 however many zeros lead it:
  // the last one is still 130.
  for (std::string_view text : {"cc 74", "cc", "-1", "130", "", "cc+", "74x", "pitch bend", "0000000000130"}) {
    auto r = parse_midi_source(text);
    ASSERT_FALSE(r) << text;
  }
  // The sentence quotes the text after trimming and lowering its case, not as it was typed.
  EXPECT_EQ(parse_midi_source(" CC 74 ").error(),
            "\"cc 74\" is not a MIDI source \u2014 a CC number 0\u2013127, pitch_bend or aftertouch");

  using At = std::pair<std::uint16_t, std::optional<std::string>>;
  // The device part is trimmed but keeps its case and inner spaces. Nothing after the "@" means no
  // device, the same as leaving the "@" out.
  EXPECT_EQ(parse_midi_source_at("cc74 @  MPK mini ").value(), (At{74, "MPK mini"}));
  EXPECT_EQ(parse_midi_source_at("cc74@").value(), (At{74, std::nullopt}));
  EXPECT_EQ(parse_midi_source_at("cc74").value(), (At{74, std::nullopt}));
  EXPECT_FALSE(parse_midi_source_at("@MPK"));
}

TEST(Overview, BindableTargets) {
  const auto empty = bindable_targets(Document::create(), test_registry());
  // The eight macros are offered even for an empty patch and always come first, so knobs start at
  // index 8.
  ASSERT_EQ(empty.size(), 8u);
  for (std::uint8_t slot = 0; slot < 8; ++slot) {
    EXPECT_EQ(empty[slot].name, "Macro " + std::to_string(slot + 1) + " (unassigned)");
    EXPECT_EQ(empty[slot].target.kind, Bindable::Target::Kind::Macro);
    EXPECT_EQ(empty[slot].target.slot, slot);
  }

  // Knobs by block path, case ignored ("3:0" before "Bass / Ladder"); the setting "mode" is left out.
  const auto all = bindable_targets(patch_without_seq(), test_registry());
  std::vector<std::string> names;
  for (std::size_t i = 8; i < all.size(); ++i) names.push_back(all[i].name);
  // Only blocks are sorted. Inside a block the controls are not ordered by name, as "steps" stands
  // before "drop".
  EXPECT_EQ(names, (std::vector<std::string>{"3:0 \u203a cutoff", "3:0 \u203a steps", "3:0 \u203a drop",
                                             "3:0 \u203a level", "3:0 \u203a spare",
                                             "Bass / Ladder \u203a cutoff", "Bass / Ladder \u203a steps",
                                             "Bass / Ladder \u203a drop", "Bass / Ladder \u203a level",
                                             "Bass / Ladder \u203a spare"}));
  EXPECT_EQ(all[2].name, "Macro 3 \u2192 Bass / Ladder \u203a cutoff");
  // The block called "3:0" has the id 6:0, and the binding has to carry the id, not the name.
  EXPECT_EQ(all[8].target.knob, (ParamRef{{6, 0}, ControlId{0}}));
}

TEST(Overview, RemovingAndFindingByKey) {
  MidiMap m = sample_map();
  const MidiMap before = m;
  // A bare address with several rows is refused rather than resolved to the first one, and the
  // message lists the full keys to choose from.
  EXPECT_EQ(find_osc(m, "/x").error(),
            "/x drives 2 targets \u2014 name one: /x -> 3:0.level; /x -> Macro 3");
  EXPECT_EQ(remove_row(m, "/x").error(), find_osc(m, "/x").error());
  EXPECT_EQ(remove_row(m, "zz").error(), "nothing is bound as \"zz\"");
  EXPECT_FALSE(map_has(m, "/x"));
  EXPECT_TRUE(map_has(m, "take cc130"));
  EXPECT_EQ(m, before);

  auto taken = take_row(m, "/x -> Macro 3");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->osc, std::vector<OscBinding>{macro_row("/x", 2)});
  // With the macro row gone, the remaining row is alone on its address and its key shrinks to
  // "/x". Keys therefore have to be looked up again after an edit.
  EXPECT_EQ(osc_row_key(m, m.osc[0]), "/x");
  EXPECT_EQ(osc_row_key(m, m.osc[1]), "/tempo");
  // A row that is not in the map gets the key it would have after joining it, next to the row
  // already on /x.
  EXPECT_EQ(osc_row_key(m, macro_row("/x", 2)), "/x -> Macro 3");  // not yet in the map
  EXPECT_EQ(remove_row(m, "/x").value(), "Unbound /x");

  auto launch = take_row(m, "launch cc36@MPK");
  ASSERT_TRUE(launch);
  // The taken row comes back in a map of its own, in the list it belongs to, with the other lists
  // left empty.
  EXPECT_EQ(launch->launch, std::vector<LaunchMapping>{before.launch[0]});
  EXPECT_TRUE(launch->mapping.empty());
  EXPECT_EQ(m.launch.size(), 2u);
  EXPECT_EQ(remove_row(m, "take aftertouch").value(), "Unbound take aftertouch");
  EXPECT_EQ(m.take.size(), 1u);
}

TEST(Overview, AddressEdits) {
  const Document doc = test_patch();
  MidiMap m = sample_map();
  // Both rows drive the same knob from different addresses, so moving one onto the other's address
  // would create a duplicate.
  m.osc.push_back(OscBinding::knob("/cut", "2:0", "cutoff"));
  m.osc.push_back(OscBinding::knob("/cut2", "2:0", "cutoff"));
  const MidiMap before = m;
  auto edit = [&](std::string_view key, std::string_view typed) { return set_address(m, doc, test_registry(), key, typed); };

  EXPECT_EQ(edit("/tempo", "bpm").error(), "can't bind OSC: " + *osc_address_error("bpm"));
  EXPECT_EQ(edit("/x", "/y").error(), find_osc(m, "/x").error());
  EXPECT_EQ(edit("cc74", "/y").error(), "cc74 is a MIDI row \u2014 its source is the controller, not an address");
  EXPECT_EQ(edit("/nope", "/y").error(), "nothing is bound as \"/nope\"");
  // The typed address is trimmed before it is compared, so this is no change and is reported as
  // such.
  EXPECT_EQ(edit("/tempo", " /tempo ").error(), "/tempo is unchanged");
  EXPECT_EQ(m, before);

  EXPECT_EQ(edit("/tempo", " /bpm ").value(), "/tempo \u2192 /bpm");
  // Two rows were already on /x, and the third has another target, so they share the address
  // instead of merging.
  EXPECT_EQ(edit("/bpm", "/x").value(), "/bpm \u2192 /x, which now drives 3 targets");
  // Same address and same target means same row, so two rows become one, as the count below
  // confirms.
  EXPECT_EQ(edit("/cut2", "/cut").value(), "/cut2 \u2192 /cut, merged with the row already driving Bass / Ladder \u203a cutoff");
  std::size_t on_cut = 0;
  for (const OscBinding& o : m.osc) on_cut += o.address == "/cut";
  EXPECT_EQ(on_cut, 1u);
  EXPECT_TRUE(std::is_sorted(m.osc.begin(), m.osc.end(),
                             [](const OscBinding& a, const OscBinding& b) { return a.address < b.address; }));
}

TEST(Overview, SourceEdits) {
  const Document doc = test_patch();
  MidiMap m = sample_map();
  const MidiMap before = m;
  // An absent number or device means keep what the row has, while an empty or blank device means
  // any device.
  auto edit = [&](std::string_view key, std::optional<std::uint16_t> cc, std::optional<std::string_view> device) {
    return set_midi_source(m, doc, test_registry(), key, cc, device);
  };
  EXPECT_EQ(edit("cc74", 130, std::nullopt).error(),
            "130 is not a MIDI source \u2014 a CC number 0\u2013127, 128 = pitch bend, 129 = aftertouch");
  EXPECT_EQ(edit("/tempo", 1, std::nullopt).error(), "/tempo is an OSC row \u2014 its source is the address, not a controller");
  EXPECT_EQ(edit("cc9", 1, std::nullopt).error(), "nothing is bound as \"cc9\"");
  EXPECT_EQ(edit("cc74", std::nullopt, std::nullopt).error(), "cc74 is unchanged");
  EXPECT_EQ(edit("cc74", 74, " ").error(), "cc74 is unchanged");
  // The row would lose its device and become launch cc37, which exists. An edit must not overwrite
  // another row, so it is refused and names what that row drives.
  EXPECT_EQ(edit("launch cc36@MPK", 37, "").error(),
            "launch cc37 already drives scene verse \u2014 unbind it first, or pick another controller");
  EXPECT_EQ(edit("cc74", std::nullopt, "MPK").error(),
            "cc74@MPK already drives Bass / Ladder \u203a level \u2014 unbind it first, or pick another controller");
  EXPECT_EQ(m, before);

  EXPECT_EQ(edit("cc74@MPK", 1, std::nullopt).value(), "cc74@MPK \u2192 cc1@MPK");
  // The key used here is the one the edit before it produced, since the old cc74@MPK no longer
  // names a row.
  EXPECT_EQ(edit("cc1@MPK", std::nullopt, "").value(), "cc1@MPK \u2192 cc1");
  ASSERT_EQ(m.mapping.size(), 2u);
  // The edited row now has no device and number 1, so it sorts before number 74 and moves from
  // index 1 to 0.
  EXPECT_EQ(m.mapping[0].cc, 1);  // sorted again
  EXPECT_EQ(m.mapping[0].device, std::nullopt);
  EXPECT_EQ(m.mapping[0].control, "level");
  // The "take" prefix is kept from the old key, and the device is trimmed before it is stored.
  EXPECT_EQ(edit("take cc130", 64, " nano ").value(), "take cc130 \u2192 take cc64@nano");
}

TEST(Overview, RangeAndScale) {
  MidiMap m = sample_map();
  const MidiMap before = m;
  EXPECT_EQ(set_range(m, "/x -> 3:0.level", 5, 5).error(), "/x -> 3:0.level: range [5, 5] has no width");
  EXPECT_EQ(set_range(m, "/x -> 3:0.level", 0, std::numeric_limits<float>::infinity()).error(),
            "/x -> 3:0.level: range [0, inf] has no width");
  EXPECT_EQ(set_range(m, "cc74", 0, 2).error(), "cc74 is a MIDI row \u2014 a MIDI row is shaped by its scale");
  EXPECT_EQ(set_range(m, "/tempo", 0, 2).error(), "/tempo fires on a press \u2014 only knob and macro rows have a range");
  EXPECT_EQ(set_range(m, "/x", 0, 2).error(), find_osc(m, "/x").error());
  // A scale lies above 0 and goes up to and including 1. Zero, 1.5, a negative value and NaN are
  // each turned away.
  EXPECT_EQ(set_scale(m, "cc74", 0).error(), "cc74: scale must be above 0 % and at most 100 %, not 0");
  EXPECT_EQ(set_scale(m, "cc74", 1.5f).error(), "cc74: scale must be above 0 % and at most 100 %, not 1.5");
  EXPECT_EQ(set_scale(m, "cc74", -0.25f).error(), "cc74: scale must be above 0 % and at most 100 %, not -0.25");
  EXPECT_EQ(set_scale(m, "cc74", std::nanf("")).error(), "cc74: scale must be above 0 % and at most 100 %, not NaN");
  EXPECT_EQ(set_scale(m, "launch cc37", 0.5f).error(), "launch cc37 has no scale \u2014 only a MIDI knob row does");
  EXPECT_EQ(set_scale(m, "/tempo", 0.5f).error(), "/tempo has no scale \u2014 only a MIDI knob row does");
  EXPECT_EQ(set_scale(m, "cc9", 0.5f).error(), "nothing is bound as \"cc9\"");
  EXPECT_EQ(m, before);

  // A falling range is allowed and may go below 0. Equal ends or an infinite one are what get
  // refused.
  EXPECT_EQ(set_range(m, "/x -> Macro 3", 1, -0.5f).value(), "/x -> Macro 3 sweeps 1 \u2013 -0.5");
  EXPECT_EQ(m.osc[1].range, (std::array<float, 2>{1, -0.5f}));
  EXPECT_EQ(set_range(m, "/x -> Macro 3", 0, 1).value(), "/x -> Macro 3 sweeps 0 \u2013 1");
  // Sweeping 0 to 1 is what a row does without a range, so it is stored as no range at all.
  EXPECT_EQ(m.osc[1].range, std::nullopt);
  EXPECT_EQ(set_scale(m, "cc74", 1).value(), "cc74 sweeps 100 % of its knob");
  EXPECT_EQ(set_scale(m, "cc74@MPK", 0.255f).value(), "cc74@MPK sweeps 26 % of its knob");
  EXPECT_EQ(m.mapping[0].scale, 1.0f);
  // The message rounds 25.5 % to 26 %, but the row keeps the exact value it was given.
  EXPECT_EQ(m.mapping[1].scale, 0.255f);
}

}  // namespace
}  // namespace vesk::midi
