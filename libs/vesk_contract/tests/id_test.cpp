/*
 * Checks generational ids, the records built from them, the port lookups and the allocator that
 * hands ids out and takes them back. An id is an index plus a generation; it is written as
 * "index:generation" text but also read from an object or an array. Most refusals are compared as
 * full messages, and where the text reader and the parsed-value reader word one differently, both
 * wordings are fixed. The allocator cases depend on call order, since each release changes what
 * the next allocate returns.
 */
#include "vesk_contract/id.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"

using namespace vesk;
namespace serial = dorvek::serial;
using nlohmann::json;

namespace {
// Tail shared by several refusals below. It has to match the library's wording exactly, including
// the dash.
const std::string kNodeExpect =
    "NodeId \u2014 a generational id as \"index:generation\", e.g. \"7:0\" for index 7, generation 0";

// Folds both outcomes into one string, so a single comparison shows whether the text was read or
// why not. The "read " prefix keeps an id apart from an error message.
std::string read_node_error(const std::string& text) {
  auto r = serial::from_json_text<NodeId>(text);
  return r ? "read " + r->text() : r.error().message;
}
}  // namespace

TEST(Id, TextAndDebugForms) {
  EXPECT_EQ(NodeId(7, 0).text(), "7:0");
  EXPECT_EQ(NodeId(4294967295u, 4294967295u).text(), "4294967295:4294967295");
  EXPECT_EQ(NodeId(7, 0).debug(), "NodeId { index: 7, generation: 0 }");
  EXPECT_EQ(PortId(1, 2).debug(), "PortId { index: 1, generation: 2 }");
  EXPECT_EQ(ControlId{3}.debug(), "ControlId(3)");
  // The extra parentheses are needed: the preprocessor would otherwise split the macro arguments
  // at the commas inside the braces.
  EXPECT_EQ((ParamRef{NodeId(7, 0), ControlId{3}}.debug()),
            "ParamRef { node: NodeId { index: 7, generation: 0 }, control: ControlId(3) }");
  EXPECT_EQ((Edge{PortId(1, 0), PortId(2, 0)}.debug()),
            "Edge { from: PortId { index: 1, generation: 0 }, to: PortId { index: 2, generation: 0 } }");
}

TEST(Id, OrderAndHash) {
  // Order is numeric, by index and then generation. Sorting by text would put "10:0" ahead of
  // "2:0".
  const std::set<NodeId> ids{NodeId(10, 1), NodeId(2, 0), NodeId(10, 0)};
  EXPECT_EQ((std::vector<NodeId>(ids.begin(), ids.end())),
            (std::vector<NodeId>{NodeId(2, 0), NodeId(10, 0), NodeId(10, 1)}));
  // The hash must depend on direction; a symmetric mix such as a plain xor of both ends would make
  // an edge and its reverse collide.
  EXPECT_NE(std::hash<Edge>{}(Edge{PortId(1, 0), PortId(2, 0)}),
            std::hash<Edge>{}(Edge{PortId(2, 0), PortId(1, 0)}));
}

TEST(ParseId, AcceptedTexts) {
  // Each half may carry surrounding whitespace, Unicode spaces included, one plus sign and leading
  // zeros, up to the 32-bit maximum.
  const std::pair<const char*, std::pair<uint32_t, uint32_t>> ok[] = {
      {"7:0", {7, 0}},         {" 7 : 0 ", {7, 0}},   {"+7:+0", {7, 0}},
      {"007:000", {7, 0}},     {"\t7\n:\r0\v", {7, 0}}, {"\u00a07:0\u3000", {7, 0}},
      {"4294967295:4294967295", {4294967295u, 4294967295u}},
  };
  for (const auto& [text, want] : ok) {
    auto id = parse_id(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(*id, want) << text;
  }
}

TEST(ParseId, RefusedTextsAreInvalidValues) {
  // Whitespace is trimmed around a half but not accepted within it, so "7 7:0" fails. 4294967296
  // is one past the 32-bit range and is refused, not wrapped.
  for (const char* text : {"7", "7:", ":0", "", "-1:0", "7:0:1", "7 0", "+:0", "7:x", "4294967296:0",
                           "7 7:0", "++7:0", "0x7:0"}) {
    EXPECT_FALSE(parse_id(text)) << text;
    // Going through `to_json_text` quotes the text as a JSON string, so the reader gets past the
    // JSON syntax and fails on the id itself.
    EXPECT_EQ(read_node_error(serial::to_json_text(std::string(text))),
              "invalid value: string " + serial::debug_str(text) + ", expected " + kNodeExpect)
        << text;
  }
}

TEST(IdJson, ObjectAndArrayForms) {
  EXPECT_EQ(read_node_error(R"({"index": 7, "generation": 0, "name": "x"})"), "read 7:0");
  // A repeated key is allowed here and the later one wins, giving 2:0. `Edge` refuses repeats.
  EXPECT_EQ(read_node_error(R"({"index": 1, "index": 2, "generation": 0})"), "read 2:0");
  EXPECT_EQ(read_node_error(R"({"index": 7})"),
            "NodeId: an id object needs both \"index\" and \"generation\"");
  EXPECT_EQ(serial::from_json_text<PortId>(R"({})").error().message,
            "PortId: an id object needs both \"index\" and \"generation\"");
  EXPECT_EQ(read_node_error(R"({"index": -7, "generation": 0})"),
            "invalid value: integer `-7`, expected u32");
  EXPECT_EQ(read_node_error("[7, 0]"), "read 7:0");
  EXPECT_EQ(read_node_error("[7]"), "invalid length 1, expected " + kNodeExpect);
  EXPECT_EQ(read_node_error("[]"), "invalid length 0, expected " + kNodeExpect);
  // The text reader takes two elements and then meets leftover input, while the parsed-value
  // reader below knows the whole length, 3. Hence two messages for one mistake.
  EXPECT_EQ(read_node_error("[7, 0, 1]"), "trailing characters");
  EXPECT_EQ(serial::from_json_value<NodeId>(json::parse("[7, 0, 1]")).error().message,
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_node_error("7"), "invalid type: integer `7`, expected " + kNodeExpect);
  EXPECT_EQ(read_node_error("true"), "invalid type: boolean `true`, expected " + kNodeExpect);
  EXPECT_EQ(read_node_error("null"), "invalid type: null, expected " + kNodeExpect);
  // Whichever form was read, an id is written as the string.
  EXPECT_EQ(serial::to_json_text(NodeId(7, 0)), "\"7:0\"");
}

TEST(IdJson, ControlIdAndPortDir) {
  EXPECT_EQ(serial::from_json_text<ControlId>("65535")->value, 65535);
  EXPECT_EQ(serial::from_json_text<ControlId>("65536").error().message,
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(serial::from_json_text<ControlId>("-1").error().message,
            "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(serial::from_json_text<ControlId>("3.5").error().message,
            "invalid type: floating point `3.5`, expected u16");
  EXPECT_EQ(*serial::from_json_text<PortDir>("\"Output\""), PortDir::Output);
  // A variant may also come as a one-key object with a null payload.
  EXPECT_EQ(*serial::from_json_text<PortDir>(R"({"Output": null})"), PortDir::Output);
  EXPECT_EQ(serial::from_json_text<PortDir>("\"output\"").error().message,
            "unknown variant `output`, expected `Input` or `Output`");
  // Text and parsed value word this refusal differently too.
  EXPECT_EQ(serial::from_json_text<PortDir>("3").error().message, "expected value");
  EXPECT_EQ(serial::from_json_value<PortDir>(json(3)).error().message,
            "invalid type: integer `3`, expected string or map");
}

TEST(IdJson, Records) {
  const Edge e{PortId(1, 0), PortId(2, 0)};
  EXPECT_EQ(*serial::from_json_text<Edge>(R"({"from": "1:0", "to": "2:0", "amount": 3})"), e);
  // A record also reads from an array holding its fields in declared order.
  EXPECT_EQ(*serial::from_json_text<Edge>(R"(["1:0", "2:0"])"), e);
  EXPECT_EQ(serial::to_json_text(e), R"({"from":"1:0","to":"2:0"})");
  EXPECT_EQ(serial::to_json_text(ParamRef{NodeId(7, 0), ControlId{3}}), R"({"node":"7:0","control":3})");

  const std::pair<const char*, const char*> refusals[] = {
      {R"({"from": "1:0"})", "missing field `to`"},
      {R"({"from": "1:0", "to": "2:0", "from": "3:0"})", "duplicate field `from`"},
      {R"(["1:0"])", "invalid length 1, expected struct Edge with 2 elements"},
      {R"("1:0->2:0")", "invalid type: string \"1:0->2:0\", expected struct Edge"},
  };
  for (const auto& [text, message] : refusals)
    EXPECT_EQ(serial::from_json_text<Edge>(text).error().message, message) << text;
  EXPECT_EQ(serial::from_json_text<ParamRef>(R"(["1:0"])").error().message,
            "invalid length 1, expected struct ParamRef with 2 elements");
  EXPECT_EQ(serial::from_json_text<PortTable>(R"([])").error().message,
            "invalid length 0, expected struct PortTable with 1 element");
  // The outer array is the record and `[0]` is its first field, the generations, so the free list
  // is what is missing.
  EXPECT_EQ(serial::from_json_text<IdAllocator<NodeId>>(R"([[0]])").error().message,
            "invalid length 1, expected struct IdAllocator with 2 elements");
  EXPECT_EQ(serial::from_json_text<IdAllocator<NodeId>>("7").error().message,
            "invalid type: integer `7`, expected struct IdAllocator");
}

TEST(PortTable, Lookups) {
  // Two entries share the name "out" but differ in direction, and the ids are out of order, so a
  // lookup that sorted or ignored direction would be caught.
  PortTable t{{{PortId(12, 0), "out", PortDir::Input}, {PortId(9, 0), "out", PortDir::Output},
               {PortId(3, 1), "gain", PortDir::Input}}};
  // By name alone the first entry wins, here the input 12:0. The direction is needed to reach 9:0.
  EXPECT_EQ(t.port_by_name("out"), PortId(12, 0));
  EXPECT_EQ(t.port_by_name_and_dir("out", PortDir::Output), PortId(9, 0));
  EXPECT_EQ(t.port_by_name("Out"), std::nullopt);
  EXPECT_EQ(t.names(), (std::vector<std::string_view>{"out", "out", "gain"}));
  EXPECT_EQ(t.dir_of(PortId(9, 0)), PortDir::Output);
  EXPECT_EQ(t.name_of(PortId(3, 1)), "gain");
  const auto e = t.entry_of(PortId(3, 1));
  ASSERT_TRUE(e);
  // The position is the zero-based place in the table, unrelated to the id's index.
  EXPECT_EQ(e->position, 2u);
  EXPECT_EQ(e->name, "gain");
  // Index 3 exists with generation 1, so a match needs both parts of the id.
  EXPECT_EQ(t.dir_of(PortId(3, 0)), std::nullopt);
  EXPECT_EQ(t.name_of(PortId(4, 0)), std::nullopt);
  EXPECT_EQ(t.entry_of(PortId(4, 0)).has_value(), false);

  PortTable two{{{PortId(12, 0), "in", PortDir::Input}, {PortId(9, 0), "out", PortDir::Output}}};
  const std::string text = serial::to_json_text(two);
  EXPECT_EQ(text, R"({"entries":[["12:0","in","Input"],["9:0","out","Output"]]})");
  EXPECT_EQ(*serial::from_json_text<PortTable>(text), two);
  // The outermost brackets are the record and the next pair its one field, the entry list.
  EXPECT_EQ(*serial::from_json_text<PortTable>(R"([[["12:0","in","Input"],["9:0","out","Output"]]])"), two);
  EXPECT_EQ(serial::from_json_text<PortTable>(R"({"entries":[["12:0","in"]]})").error().message,
            "invalid length 2, expected a tuple of size 3");
}

TEST(PortOwners, LaterRegistrationWins) {
  PortOwners owners;
  owners.register_port(PortId(5, 0), NodeId(1, 0));
  owners.register_port(PortId(5, 0), NodeId(2, 0));
  EXPECT_EQ(owners.owner_of(PortId(5, 0)), NodeId(2, 0));
  EXPECT_EQ(owners.owner_of(PortId(6, 0)), std::nullopt);
}

TEST(IdAllocator, AllocateReleaseReuse) {
  IdAllocator<NodeId> a;
  EXPECT_EQ(a.allocate(), NodeId(0, 0));
  EXPECT_EQ(a.allocate(), NodeId(1, 0));
  EXPECT_EQ(a.allocate(), NodeId(2, 0));
  a.release(NodeId(1, 0));
  // Release raises the slot's generation at once, from 0 to 1, and lists the index as free. That
  // makes 1:0 stale immediately and the next allocate return 1:1.
  EXPECT_EQ(serial::to_json_text(a), R"({"generations":[0,1,0],"free":[1]})");
  EXPECT_FALSE(a.is_live(NodeId(1, 0)));
  EXPECT_EQ(a.allocate(), NodeId(1, 1));
  EXPECT_TRUE(a.is_live(NodeId(1, 1)));

  IdAllocator<NodeId> b;
  for (int i = 0; i < 3; ++i) b.allocate();
  // Index 2 is released before 0, yet 0 comes back first. Both freed slots are reused before the
  // table would grow to index 3.
  b.release(NodeId(2, 0));
  b.release(NodeId(0, 0));
  EXPECT_EQ(b.allocate(), NodeId(0, 1));
  EXPECT_EQ(b.allocate(), NodeId(2, 1));

  // A generation at the 32-bit maximum wraps to 0 on release, so the slot stays usable and hands
  // out 0:0 again.
  IdAllocator<PortId> w{{4294967295u}, {}};
  w.release(PortId(0, 4294967295u));
  EXPECT_EQ(w.generations[0], 0u);
  EXPECT_EQ(w.allocate(), PortId(0, 0));
}

TEST(IdAllocatorDeathTest, StaleReleaseIsFatal) {
  IdAllocator<NodeId> a;
  for (int i = 0; i < 3; ++i) a.allocate();
  a.release(NodeId(1, 0));
  // Slot 1 is already at generation 1, so the old id no longer matches. Index 5 below lies beyond
  // the three slots. Each death statement runs in a child process, leaving `a` unchanged here.
  EXPECT_DEATH(a.release(NodeId(1, 0)), "double free or stale id");
  EXPECT_DEATH(a.release(NodeId(5, 0)), "double free or stale id");
}

TEST(IdAllocator, DamagedFreeListNeverReadsOutside) {
  // With two slots, index 9 is out of range and 1 is listed twice. Reading still succeeds;
  // `is_sound` is what reports the damage.
  auto a = serial::from_json_text<IdAllocator<NodeId>>(R"({"generations":[0,3],"free":[1,9,1]})");
  ASSERT_TRUE(a);  // read as written
  EXPECT_FALSE(a->is_sound());
  // The slot is handed out with its stored generation, 3. Index 0 is not in the free list, so the
  // next id needs a new slot, 2.
  EXPECT_EQ(a->allocate(), NodeId(1, 3));
  EXPECT_EQ(a->allocate(), NodeId(2, 0));  // 9 is skipped, the second 1 dropped
  IdAllocator<NodeId> fine{{0, 1}, {1}};
  EXPECT_TRUE(fine.is_sound());
}

TEST(IdSchemas, NamesPatternsDescriptions) {
  const json edge = serial::schema_of<Edge>();
  // A braced pair of strings inside braces builds a JSON object, whereas the flat list of two
  // strings on the next line builds an array.
  EXPECT_EQ(edge["properties"]["from"], json({{"$ref", "#/$defs/PortId"}}));
  EXPECT_EQ(edge["required"], json({"from", "to"}));
  // Pinning the byte length and the opening sentence catches most edits to the long description
  // without repeating it.
  EXPECT_EQ(edge["description"].get<std::string>().size(), 303u);
  EXPECT_EQ(edge["description"].get<std::string>().substr(0, 74),
            "A cable. `from` is an output, `to` is an input (validation enforces this).");
  const json& port = edge["$defs"]["PortId"];
  // The pattern is not the parser's exact rule: " 7 : 0 " parses without matching, and
  // "4294967296:0" matches but is refused.
  EXPECT_EQ(port["pattern"], "^\\d+:\\d+$");
  EXPECT_EQ(port["description"].get<std::string>().size(), 77u);
  // A title is optional but must be "Edge" if present. `contains` has to come first, because
  // indexing a const object with an absent key is undefined.
  EXPECT_FALSE(edge.contains("title") && edge["title"] != "Edge");

  const json param = serial::schema_of<ParamRef>();
  EXPECT_EQ(param["description"], "Addresses one param: a manifest control on a node instance.");
  EXPECT_EQ(param["$defs"]["ControlId"]["format"], "uint16");
  EXPECT_EQ(param["$defs"]["ControlId"]["maximum"], 65535);
  EXPECT_EQ(param["$defs"]["ControlId"]["description"],
            "Manifest-declared control id, stable per module *type*. Controls need no\n"
            "per-instance allocation: a control is addressed through its node and its\n"
            "set is fixed by the module type.");
  EXPECT_EQ(param["$defs"]["NodeId"]["type"], "string");
  EXPECT_EQ(serial::schema_of<PortDir>()["enum"], json({"Input", "Output"}));
  EXPECT_FALSE(serial::schema_of<PortDir>().contains("description"));
}
