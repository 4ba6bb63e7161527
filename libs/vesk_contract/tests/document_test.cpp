/*
 * Builds documents in memory, as repr values and as JSON, then checks that these forms lead back
 * to the same document and that broken input gives an exact error message. Many tests start from
 * one of two fixtures: the fixed text of a new document, which is edited by string replacement, or
 * a small patch whose ids follow from its allocation order. State that the repr does not carry is
 * either rebuilt on reading, like the port owners, or starts empty, like the journal. The later
 * tests cover lookups, the ordered control lists and the integrity checks on documents damaged on
 * purpose.
 */
#include "vesk_contract/document.hpp"

#include <gtest/gtest.h>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"

using namespace vesk;
namespace serial = dorvek::serial;
using nlohmann::json;

namespace {

// Used both as the expected output, byte for byte, and as the input that other tests cut up. A
// change to key order, spacing or number format therefore breaks the replacements in Refusals as
// well as the direct comparisons.
constexpr const char* kNewDocText =
    R"({"schema_version":2,"nodes":[["0:0",{"kind":"root","name":"root","owner":null,"pos":{"x":0.0,"y":0.0},)"
    R"("color":null,"ports":{"entries":[]},"params":[],"terminal_port":null}]],"edges":[],)"
    R"("macros":[null,null,null,null,null,null,null,null],"node_ids":{"generations":[0],"free":[]},)"
    R"("port_ids":{"generations":[],"free":[]},"poly":[]})";

Sequence ramp() { return Sequence(SequenceRamp{0.0f, 1.0f, std::nullopt, 2.0f, Curve::Exp}); }
NoteLane lane() { return NoteLane{96, {NoteEvent{0, 24, 0.25f, 0.5f, std::nullopt}}, Positions::Metrical}; }
SampleRef kick() { return SampleRef{"drums/kick", std::nullopt, std::nullopt, 100, 1, 48000}; }

// A patch with two top-level blocks joined by a cable, one inside a subgrid, and every list used.
Document small_patch() {
  // Ids follow from the order of the calls below: the root holds node 0:0, then osc is 1:0, shell
  // 2:0 and inner 3:0, while the ports are out 0:0 and in 1:0. Other tests use these ids as
  // literals, so a new block or port has to be added after the existing ones.
  Document d = Document::create();
  auto add = [&](std::string kind, NodeId owner) {
    // Taking ids from the allocator keeps its generations in step with the nodes, which
    // integrity_fault checks.
    const NodeId id = d.node_ids.allocate();
    NodeRecord r;
    r.kind = std::move(kind);
    r.name = r.kind + " " + std::to_string(id.index);
    r.owner = owner;
    d.nodes.emplace(id, std::move(r));
    return id;
  };
  auto port = [&](NodeId n, std::string name, PortDir dir) {
    const PortId p = d.port_ids.allocate();
    d.nodes[n].ports.entries.push_back({p, std::move(name), dir});
    // The owner map repeats what the port lists say. Without this line the patch would differ from
    // its own round trip, because from_repr fills the map from the nodes.
    d.port_owners.register_port(p, n);
    return p;
  };
  const NodeId osc = add("saw_osc", kRootId);
  const NodeId shell = add("subgrid", kRootId);
  const NodeId inner = add("svf", shell);
  const PortId out = port(osc, "out", PortDir::Output);
  const PortId in = port(inner, "in", PortDir::Input);
  // An edge names the output first and the input second; the pair is also the key for its amount.
  d.edges.push_back({out, in});
  d.edge_amounts[{out, in}] = 0.5f;
  d.poly[out] = true;
  d.macros[2] = ParamRef{inner, ControlId{1}};
  // Taken after the last add, so no node is inserted while the reference is in use.
  NodeRecord& o = d.nodes[osc];
  o.pos = {3.5f, -1.0f};
  o.color = Color{255, 0, 16};
  o.params.push_back({ControlId{0}, "freq", 440.0f});
  o.arrays.push_back({ControlId{3}, "steps", {0.1f, -0.55f}});
  o.sequences.push_back({ControlId{4}, "mod", ramp()});
  o.notes.push_back({ControlId{5}, "notes", lane()});
  o.samples.push_back({ControlId{6}, "sample", kick()});
  o.patterns.push_back({1, "B", {}, {}, {}});
  o.pattern_name = "A";
  d.scenes.push_back(Scene{"drop", {}});
  d.morph.slot = 4;
  return d;
}

size_t member_count(const std::string& text) { return json::parse(text).size(); }

}  // namespace

TEST(Document, NewHoldsOnlyTheRoot) {
  // The root takes index 0 at generation 0, so the node allocator starts with one entry while the
  // port allocator starts with none.
  const Document d = Document::create();
  ASSERT_EQ(d.nodes.size(), 1u);
  const NodeRecord* root = d.node(kRootId);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->kind, "root");
  EXPECT_EQ(root->name, "root");
  EXPECT_FALSE(root->owner);
  EXPECT_EQ(d.node_ids.generations, std::vector<uint32_t>{0});
  EXPECT_TRUE(d.node_ids.free.empty() && d.port_ids.generations.empty());
  for (const auto& m : d.macros) EXPECT_FALSE(m);
  EXPECT_EQ(d.schema_version, 2u);
  EXPECT_EQ(serial::to_json_text(d), kNewDocText);
}

TEST(Document, NodesInNumericIdOrder) {
  DocumentRepr r = Document::create().to_repr();
  // Given out of order on purpose. Sorting is by index and then generation, as numbers: compared
  // as text, "10:0" would come before "2:0". The allocator of this repr knows only index 0, and
  // from_repr still accepts the other ids.
  for (NodeId id : {NodeId(10, 1), NodeId(2, 0), NodeId(10, 0), NodeId(3, 1), NodeId(3, 0)})
    r.nodes.push_back({id, NodeRecord{"x", "x"}});
  const Document d = Document::from_repr(std::move(r));
  std::vector<NodeId> order;
  for (const auto& [id, rec] : d.to_repr().nodes) order.push_back(id);
  EXPECT_EQ(order, (std::vector<NodeId>{NodeId(0, 0), NodeId(2, 0), NodeId(3, 0), NodeId(3, 1), NodeId(10, 0),
                                        NodeId(10, 1)}));
}

TEST(Document, ReprRoundTripRebuildsPortOwners) {
  Document d = small_patch();
  // Recording, summed and voice are set so that their loss shows: a document built from a repr
  // starts with all three at their empty state.
  d.journal.recording = true;
  d.summed.insert(PortId(1, 0));
  d.voice[NodeId(3, 0)] = NodeId(3, 0);
  const Document back = Document::from_repr(d.to_repr());
  EXPECT_EQ(back.nodes, d.nodes);
  EXPECT_EQ(back.edges, d.edges);
  EXPECT_EQ(back.edge_amounts, d.edge_amounts);
  EXPECT_EQ(back.macros, d.macros);
  // The owner map is not part of the repr, so equality here means it was derived again from the
  // port lists.
  EXPECT_EQ(back.port_owners, d.port_owners);
  EXPECT_EQ(back.scenes, d.scenes);
  EXPECT_EQ(back.morph, d.morph);
  EXPECT_TRUE(back.summed.empty() && back.voice.empty());
  EXPECT_FALSE(back.journal.recording);
  EXPECT_TRUE(back.journal.ops.empty());
}

TEST(Document, RepeatedNodeIdKeepsTheLaterRecord) {
  DocumentRepr r = Document::create().to_repr();
  r.nodes.push_back({NodeId(1, 0), NodeRecord{"first", "a"}});
  // The same id twice is not an error in from_repr; the record further back in the list replaces
  // the earlier one.
  r.nodes.push_back({NodeId(1, 0), NodeRecord{"second", "b"}});
  EXPECT_EQ(Document::from_repr(std::move(r)).node(NodeId(1, 0))->kind, "second");
}

TEST(DocumentJson, RoundTripThroughTextAndValue) {
  const Document d = small_patch();
  const std::string text = serial::to_json_text(d);
  auto back = serial::from_json_text<Document>(text);
  ASSERT_TRUE(back) << back.error().message;
  // Compared as reprs because only what the repr holds can survive the text.
  EXPECT_EQ(back->to_repr(), d.to_repr());
  EXPECT_EQ(serial::to_json_text(*back), text);
  // A whole float keeps its decimal point, so 440 is written as 440.0.
  EXPECT_NE(text.find(R"("value":440.0)"), std::string::npos);

  const json v = serial::to_json_value(d);
  EXPECT_EQ(v.begin().key(), "edge_amounts");  // an in-memory object keeps its keys sorted
  // The sorted object offers the fields in another order than the text does, so reading must go by
  // key and not by position.
  auto from_value = serial::from_json_value<Document>(v);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(from_value->to_repr(), d.to_repr());
}

TEST(DocumentJson, AdditiveTailOfTheDocument) {
  Document d = Document::create();
  // The seven members are the ones in kNewDocText. The tail after them is edge_amounts, voice,
  // scenes and morph, and it is left out while those hold nothing.
  EXPECT_EQ(member_count(serial::to_json_text(d)), 7u);

  Document morph_only = d;
  // Slot 0 is a set slot and differs from no slot, so morph has to be written. As the last field
  // of the tail it brings the three before it along, empty or null.
  morph_only.morph.slot = 0;
  const std::string t = serial::to_json_text(morph_only);
  EXPECT_NE(t.find(R"("poly":[],"edge_amounts":[],"voice":null,"scenes":[],"morph":{"a":[],"b":[],"slot":0}})"),
            std::string::npos)
      << t;

  Document scenes_only = d;
  scenes_only.scenes.push_back(Scene{"a", {}});
  const std::string s = serial::to_json_text(scenes_only);
  // Seven fixed members plus edge_amounts, voice and scenes make 10. The tail stops at the last
  // field that holds something, so morph stays out.
  EXPECT_EQ(member_count(s), 10u);
  EXPECT_NE(s.find(R"("edge_amounts":[],"voice":null,"scenes":[{)"), std::string::npos) << s;
  EXPECT_EQ(s.find("morph"), std::string::npos);
}

TEST(DocumentJson, AdditiveTailOfANode) {
  struct Case {
    NodeRecord record;
    size_t members;
    const char* last_key;
  };
  NodeRecord muted{"k", "n"};
  muted.muted = true;
  NodeRecord pattern{"k", "n"};
  pattern.pattern = 3;
  NodeRecord named{"k", "n"};
  named.pattern_name = "verse";
  NodeRecord notes{"k", "n"};
  notes.notes.push_back({ControlId{1}, "notes", lane()});
  // The count shows how far the tail reaches. A plain record has 8 members; muted is the tenth
  // because the empty arrays before it is written too, and a pattern name at the very end forces
  // all 16.
  const Case cases[] = {{NodeRecord{"k", "n"}, 8, "terminal_port"},
                        {muted, 10, "muted"},
                        {notes, 12, "notes"},
                        {pattern, 15, "pattern"},
                        {named, 16, "pattern_name"}};
  for (const auto& c : cases) {
    const std::string text = serial::to_json_text(c.record);
    // This parser keeps members in text order, which the check of the last key needs; nlohmann's
    // default object would sort them.
    const auto parsed = serial::parse_json(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->members.size(), c.members) << text;
    EXPECT_EQ(parsed->members.back().first, c.last_key) << text;
  }
  EXPECT_NE(serial::to_json_text(muted).find(R"("terminal_port":null,"arrays":[],"muted":true})"), std::string::npos);
}

TEST(DocumentJson, ReadingDefaultsAndVoice) {
  // The text has no tail at all, so each field of the tail must come out at its default.
  auto d = serial::from_json_text<Document>(kNewDocText);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->edge_amounts.empty() && d->scenes.empty());
  EXPECT_EQ(d->morph, Morph{});
  EXPECT_EQ(serial::to_json_text(*d), kNewDocText);

  std::string with_voice = kNewDocText;
  // Inserts just before the closing brace. The nodes 1:0 and 2:0 do not exist in this text, and
  // reading accepts the entry all the same.
  with_voice.insert(with_voice.size() - 1, R"(,"voice":{"1:0":"2:0"})");
  d = serial::from_json_text<Document>(with_voice);
  ASSERT_TRUE(d) << d.error().message;
  // Voice can be read but is not written back, so the output equals the text without it.
  EXPECT_EQ(serial::to_json_text(*d), kNewDocText);
}

TEST(DocumentJson, Refusals) {
  auto with = [](const std::string& from, const std::string& to) {
    std::string t = kNewDocText;
    // Replaces the first match in a fresh copy. The searched text must occur in kNewDocText:
    // otherwise find gives npos and replace throws.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Records can also be given as arrays, and then the error counts the elements that were read.
  // "[2]" supplies schema_version and ends, hence length 1. The node ["root","root"] supplies kind
  // and name, hence length 2; the rest of the old record is kept as node 1:0 so that the text
  // stays well formed.
  const std::pair<std::string, std::string> cases[] = {
      {with("null,null,null,null,null,null,null,null", "null,null,null,null,null,null,null"),
       "invalid length 7, expected an array of length 8"},
      {with(R"("pos":{"x":0.0,"y":0.0},)", ""), "missing field `pos`"},
      {with(R"("schema_version":2,)", ""), "missing field `schema_version`"},
      {with(R"("poly":[])", R"("poly":[],"poly":[])"), "duplicate field `poly`"},
      {with(R"("color":null)", R"("color":[1,2])"), "invalid length 2, expected an array of length 3"},
      {with(R"("color":null)", R"("color":[1,2,256])"), "invalid value: integer `256`, expected u8"},
      {with(R"(["0:0",{"kind")", R"(["0:0",["root","root"]],["1:0",{"kind")"),
       "invalid length 2, expected struct NodeRecord with 16 elements"},
      {"[2]", "invalid length 1, expected struct DocumentRepr with 11 elements"},
      {"7", "invalid type: integer `7`, expected struct DocumentRepr"},
      {with(R"("kind":"root")", R"("kind":1)"), "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [text, message] : cases) {
    auto d = serial::from_json_text<Document>(text);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error().message, message) << text;
  }
}

TEST(DocumentJson, NodeWithoutOwnerAndPositionalNode) {
  // Owner, color and terminal_port are absent here and read as empty, whereas a missing pos is
  // refused. The position itself may be an array inside a record given by keys.
  auto r = serial::from_json_text<NodeRecord>(R"({"kind":"k","name":"n","pos":[1,2],"ports":{"entries":[]},"params":[]})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->owner);
  EXPECT_EQ(r->pos, (Pos{1, 2}));
  // Eight elements end at terminal_port. The array form may stop there and leave the tail at its
  // defaults, but not earlier.
  r = serial::from_json_text<NodeRecord>(R"(["k","n","1:0",[3,4],null,{"entries":[]},[],null])");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->owner, NodeId(1, 0));
  EXPECT_TRUE(r->arrays.empty() && !r->muted && r->pattern_name.empty());
}

TEST(DocumentJson, Pos) {
  EXPECT_EQ(*serial::from_json_text<Pos>("[3, 4]"), (Pos{3, 4}));
  EXPECT_EQ(serial::from_json_text<Pos>("[3]").error().message, "invalid length 1, expected struct Pos with 2 elements");
  // The two readers report a surplus element differently: the text reader finds characters left
  // after the second number, while the in-memory array already knows its length of 3.
  EXPECT_EQ(serial::from_json_text<Pos>("[3, 4, 5]").error().message, "trailing characters");
  EXPECT_EQ(serial::from_json_value<Pos>(json::parse("[3, 4, 5]")).error().message,
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(serial::from_json_text<Pos>("\"3,4\"").error().message,
            "invalid type: string \"3,4\", expected struct Pos");
  // Floats are written with the shortest digits that give the same float back, so 0.1f does not
  // appear as 0.10000000149.
  EXPECT_EQ(serial::to_json_text(Pos{0.1f, 440.0f}), R"({"x":0.1,"y":440.0})");
  const json s = serial::schema_of<Pos>();
  EXPECT_EQ(s["description"], "Node position in the editor canvas \u2014 layout metadata, no audio meaning.");
  EXPECT_EQ(s["required"], json({"x", "y"}));
  EXPECT_EQ(s["properties"]["x"], json({{"type", "number"}, {"format", "float"}}));
}

TEST(DocumentJson, ValueRecords) {
  EXPECT_EQ(serial::from_json_text<ParamValue>("[1]").error().message,
            "invalid length 1, expected struct ParamValue with 3 elements");
  EXPECT_EQ(serial::from_json_text<SampleValue>(R"({"control":1,"name":"s"})").error().message,
            "missing field `sample`");
  EXPECT_EQ(serial::from_json_text<PatternSlot>("[1,\"a\",[],[]]").error().message,
            "invalid length 4, expected struct PatternSlot with 5 elements");
  EXPECT_EQ(serial::from_json_text<ArrayValue>("null").error().message,
            "invalid type: null, expected struct ArrayValue");
  const ArrayValue a{ControlId{2}, "steps", {1.0f, 0.5833333f}};
  EXPECT_EQ(serial::to_json_text(a), R"({"control":2,"name":"steps","values":[1.0,0.5833333]})");
}

// ---- Queries --------------------------------------------------------------------------------

TEST(DocumentQueries, AbsentThingsGiveNothing) {
  Document d = small_patch();
  EXPECT_TRUE(d.node(NodeId(1, 0)));
  // Same index, other generation: a stale id must not find the node that holds the index.
  EXPECT_FALSE(d.node(NodeId(1, 1)));
  EXPECT_FALSE(d.node_mut(NodeId(1, 1)));
  EXPECT_FALSE(d.port_by_name(NodeId(1, 1), "out"));
  EXPECT_EQ(d.port_by_name(NodeId(1, 0), "out"), PortId(0, 0));
  // The name matches but the port is an output, so the direction rules it out.
  EXPECT_EQ(d.port_by_name_and_dir(NodeId(1, 0), "out", PortDir::Input), std::nullopt);
  EXPECT_EQ(d.edge_amount(Edge{PortId(0, 0), PortId(1, 0)}), 0.5f);
  // The reversed pair is a different edge. An edge without a stored amount, known or not, reads as
  // 1.0.
  EXPECT_EQ(d.edge_amount(Edge{PortId(1, 0), PortId(0, 0)}), 1.0f);
  EXPECT_EQ(d.edge_amount(Edge{PortId(7, 0), PortId(8, 0)}), 1.0f);
  EXPECT_TRUE(d.is_poly(PortId(0, 0)));
  EXPECT_FALSE(d.is_poly(PortId(1, 0)));
  EXPECT_EQ(d.port_owner(PortId(1, 0)), NodeId(3, 0));
  EXPECT_FALSE(d.port_owner(PortId(9, 0)));
  ASSERT_TRUE(d.param_slot(ParamRef{NodeId(1, 0), ControlId{0}}));
  // The slot points into the document, so writing through it changes what the node reports.
  d.param_slot(ParamRef{NodeId(1, 0), ControlId{0}})->value = 220.0f;
  EXPECT_EQ(d.node(NodeId(1, 0))->param(ControlId{0}), 220.0f);
  EXPECT_FALSE(d.param_slot(ParamRef{NodeId(1, 0), ControlId{9}}));
  // Scene names are matched with case; a hit gives the index along with the scene.
  EXPECT_FALSE(d.scene("Drop"));
  EXPECT_EQ(d.scene("drop")->first, 0u);
}

TEST(DocumentQueries, ControlEntries) {
  const Document d = small_patch();
  const NodeRecord& o = *d.node(NodeId(1, 0));
  EXPECT_EQ(*o.array(ControlId{3}), (std::vector<float>{0.1f, -0.55f}));
  EXPECT_EQ(*o.sequence(ControlId{4}), ramp());
  EXPECT_EQ(*o.note_lane(ControlId{5}), lane());
  EXPECT_EQ(*o.sample(ControlId{6}), kick());
  // Controls 3 to 6 exist, but in other lists than the ones asked here, so a lookup must not cross
  // from one list to another.
  EXPECT_FALSE(o.array(ControlId{4}) || o.sequence(ControlId{3}) || o.note_lane(ControlId{6}) ||
               o.sample(ControlId{5}) || o.param(ControlId{1}));
}

TEST(DocumentQueries, SetControlEntry) {
  auto entry = [](uint16_t c) { return NoteLaneValue{ControlId{c}, "n" + std::to_string(c), lane()}; };
  auto controls = [](const std::vector<NoteLaneValue>& l) {
    std::vector<uint16_t> out;
    for (const auto& e : l) out.push_back(e.control.value);
    return out;
  };
  // A new entry goes where the control number keeps the list ascending: 5 lands between 4 and 9, 0
  // at the front and 12 at the end.
  for (auto [c, want] : std::vector<std::pair<uint16_t, std::vector<uint16_t>>>{
           {5, {1, 4, 5, 9}}, {0, {0, 1, 4, 9}}, {12, {1, 4, 9, 12}}}) {
    std::vector<NoteLaneValue> list{entry(1), entry(4), entry(9)};
    EXPECT_FALSE(set_control_entry(list, ControlId{c}, "new", lane()));
    EXPECT_EQ(controls(list), want);
  }
  std::vector<NoteLaneValue> list{entry(1), entry(4), entry(9)};
  NoteLane other = lane();
  other.resolution = 7;
  // Replacing returns the old value and keeps the old name; the name passed in counts only when
  // the entry is created.
  EXPECT_EQ(set_control_entry(list, ControlId{4}, "renamed", other), lane());
  EXPECT_EQ(list[1].name, "n4");
  EXPECT_EQ(list[1].lane.resolution, 7u);
  // An empty value removes the entry and returns what it held. Doing so again finds nothing, and
  // the list stays as it is.
  EXPECT_EQ(set_control_entry(list, ControlId{4}, "", std::nullopt)->resolution, 7u);
  EXPECT_EQ(controls(list), (std::vector<uint16_t>{1, 9}));
  EXPECT_FALSE(set_control_entry(list, ControlId{4}, "", std::nullopt));
  EXPECT_EQ(list.size(), 2u);

  std::vector<SampleValue> samples;
  EXPECT_FALSE(set_control_entry(samples, ControlId{2}, "sample", kick()));
  EXPECT_EQ(samples.at(0).sample, kick());
}

TEST(DocumentQueries, EffectivelyMuted) {
  Document d = small_patch();
  EXPECT_FALSE(d.effectively_muted(NodeId(3, 0)));
  d.nodes[NodeId(2, 0)].muted = true;  // the shell
  EXPECT_TRUE(d.effectively_muted(NodeId(3, 0)));
  EXPECT_FALSE(d.effectively_muted(NodeId(1, 0)));
  d.nodes[kRootId].muted = true;  // never counts
  EXPECT_FALSE(d.effectively_muted(NodeId(1, 0)));
  EXPECT_FALSE(d.effectively_muted(NodeId(9, 0)));
  // An owner cycle from a damaged file ends the walk.
  d.nodes[NodeId(2, 0)].muted = false;
  // Now 2:0 and 3:0 own each other. The mute on 2:0 was lifted first, since otherwise the walk
  // from 3:0 would meet it and answer true.
  d.nodes[NodeId(2, 0)].owner = NodeId(3, 0);
  EXPECT_FALSE(d.effectively_muted(NodeId(3, 0)));
}

TEST(DocumentQueries, KindsVoicesPatterns) {
  Document d = small_patch();
  EXPECT_EQ(d.first_of_kind_in(kRootId, "subgrid"), NodeId(2, 0));
  // Only direct children count: the svf sits inside the shell, not in the root.
  EXPECT_FALSE(d.first_of_kind_in(kRootId, "svf"));
  EXPECT_EQ(d.first_of_kind_in(NodeId(2, 0), "svf"), NodeId(3, 0));
  d.voice = {{NodeId(1, 0), NodeId(5, 0)}, {NodeId(3, 0), NodeId(5, 0)}, {NodeId(5, 0), NodeId(5, 0)},
             {NodeId(2, 0), NodeId(4, 0)}};
  // Owners come out sorted and without repeats, although 5:0 appears three times as a value.
  EXPECT_EQ(d.voice_owners(), (std::vector<NodeId>{NodeId(4, 0), NodeId(5, 0)}));
  EXPECT_EQ(d.voiced_by(NodeId(1, 0)), NodeId(5, 0));
  EXPECT_FALSE(d.voiced_by(NodeId(9, 0)));

  NodeRecord r{"step_seq", "s"};
  r.pattern = 2;
  r.pattern_name = "B";
  r.patterns = {{3, "C", {}, {}, {}}, {0, "A", {}, {}, {}}};
  using P = std::vector<std::pair<uint32_t, std::string>>;
  // The live pattern is kept in the record's own fields and the others in the list. The result
  // merges both and sorts by number, so live slot 2 falls between 0 and 3.
  EXPECT_EQ(r.pattern_slots(), (P{{0, "A"}, {2, "B"}, {3, "C"}}));
  EXPECT_EQ(r.pattern_name_of(2), "B");
  EXPECT_EQ(r.pattern_name_of(3), "C");
  EXPECT_EQ(r.pattern_slot_of("B"), 2u);
  EXPECT_FALSE(r.pattern_slot_of(""));
  EXPECT_TRUE(NodeRecord{}.pattern_slots().empty());
  NodeRecord unnamed{"k", "n"};
  // A live slot without a name gives nothing rather than an empty string.
  unnamed.pattern = 0;
  EXPECT_FALSE(unnamed.pattern_name_of(0));
}

// ---- Integrity ------------------------------------------------------------------------------

TEST(DocumentIntegrity, FindsWhatADamagedFileHolds) {
  // The untouched patch has no fault, so what the copies below report comes from their one change.
  EXPECT_EQ(integrity_fault(small_patch()), std::nullopt);

  Document cycle = small_patch();
  cycle.nodes[NodeId(2, 0)].owner = NodeId(3, 0);
  EXPECT_EQ(find_owner_cycle(cycle), NodeId(2, 0));
  EXPECT_EQ(*integrity_fault(cycle),
            "node 2:0 is enclosed by a cycle of subgrids \u2014 the patch is damaged; open an earlier copy of it");

  Document dangling = small_patch();
  dangling.edges.push_back({PortId(0, 0), PortId(7, 0)});
  EXPECT_EQ(find_dangling_cable(dangling), (Edge{PortId(0, 0), PortId(7, 0)}));

  Document freed = small_patch();
  // The patch uses node indices 0 to 3, so 1 is in use and 9 lies beyond what was handed out.
  freed.node_ids.free.push_back(1);
  EXPECT_EQ(*node_allocator_fault(freed), "the node allocator frees index 1, which is still in use");
  freed.node_ids.free = {9};
  EXPECT_EQ(*node_allocator_fault(freed), "the node allocator frees index 9, which it never handed out");
  Document twice = small_patch();
  // Adds a port index 2 that no node uses. Without it, freeing 2 would be reported as an index
  // never handed out, not as a double entry.
  twice.port_ids.generations.push_back(0);
  twice.port_ids.free = {2, 2};
  EXPECT_EQ(*port_allocator_fault(twice), "the port allocator frees index 2 twice");
  Document unknown = small_patch();
  unknown.nodes[NodeId(8, 0)] = NodeRecord{"k", "n", kRootId};
  EXPECT_EQ(*node_allocator_fault(unknown), "node 8:0 was not handed out by the node allocator");
}
