/*
 * Tests the text form of patches, gestures and sequences by encoding values, decoding the text and
 * comparing. A patch is one JSON object holding metadata, the document and, when there is
 * something to undo, the history. Bad metadata or malformed JSON refuses the whole patch, whereas
 * a history that does not fit is dropped and explained in a note beside the document. Peeking at
 * metadata and minting patch ids are covered as well.
 */
#include "vesk_format/patch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "dorvek_testkit/pattern.hpp"
#include "fixture.hpp"

namespace {

using namespace vesk;
using fixture::commit;
using fixture::push_add;
namespace dser = dorvek::serial;

// Returns the outermost keys in the order in which they are written, which is what the envelope
// test compares.
std::vector<std::string> top_keys(const std::string& text) {
  auto node = dser::parse_json(text);
  EXPECT_TRUE(node);
  std::vector<std::string> keys;
  for (const auto& [k, v] : node->members) keys.push_back(k);
  return keys;
}

// Gives each metadata field a value other than its default, so a field lost in writing or reading
// shows up in a comparison. The macro values are exact in binary and come back from text
// unchanged.
PatchMeta full_meta() {
  PatchMeta m;
  m.name = "Acid Line";
  m.description = "squelch";
  m.creator = "me";
  m.order = 3;
  m.tags = {"bass", "acid"};
  m.macro_values = std::array<float, 8>{1, 0.5f, 0, 0, 0, 0, 0, 0.25f};
  m.bindings = "nanokontrol";
  m.patch_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  return m;
}

struct Edited {
  Document doc = Document::create();
  History history;
};

// Leaves the rename undone, so the current entry (1) is not the newest (2) and the saved position
// matters. The morph slot is set outside commit and so belongs to the document but to no history
// entry.
Edited edited() {
  Edited e;
  const NodeId a = push_add(e.history, e.doc, "sine_osc", "add sine");
  e.history.push(commit(e.doc, "rename", [&](Document& d) { d.set_name(a, "lead"); }), e.doc);
  e.history.undo(e.doc);
  e.doc.morph.slot = 2;
  return e;
}

TEST(PatchFile, EnvelopeKeysInOrderAndOnlyTheFileEndsWithALineFeed) {
  Edited e = edited();
  const std::string file = encode_patch_file(e.doc, e.history, full_meta());
  // Metadata comes first and the history last, so the document's own keys sit together between
  // them.
  EXPECT_EQ(top_keys(file), (std::vector<std::string>{"name", "description", "creator", "order", "tags",
                                                      "macro_values", "bindings", "patch_id", "schema_version",
                                                      "nodes", "edges", "macros", "node_ids", "port_ids", "poly",
                                                      "edge_amounts", "voice", "scenes", "morph", "history"}));
  ASSERT_EQ(file.back(), '\n');
  // Together with the check above, this pins exactly one line feed at the end.
  EXPECT_NE(file[file.size() - 2], '\n');
  EXPECT_EQ(file.substr(0, 24), "{\n  \"name\": \"Acid Line\",");
  // A flat array stays on one line, and whole numbers keep their ".0" as floats.
  EXPECT_NE(file.find("\n  \"macro_values\": [1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.25],\n"), std::string::npos);

  const std::string bare = encode_patch(e.doc, History());
  EXPECT_EQ(bare.back(), '}');
  EXPECT_EQ(top_keys(bare).front(), "schema_version");
  EXPECT_EQ(top_keys(bare).back(), "morph");
  // Default metadata and an empty history add no keys, so the text is the same as that of the
  // plain encoder.
  EXPECT_EQ(encode_patch_with_meta(e.doc, History(), PatchMeta{}), bare);
}

TEST(PatchFile, DecodingGivesBackTheDocumentHistoryAndMetadata) {
  Edited e = edited();
  const std::string file = encode_patch_file(e.doc, e.history, full_meta());
  auto back = decode_patch_meta(file);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->document, e.doc);
  EXPECT_EQ(back->meta, full_meta());
  EXPECT_FALSE(back->note);
  // The histories are compared through their JSON text, which covers the entries and the current
  // position.
  EXPECT_EQ(dser::to_json_text(back->history), dser::to_json_text(e.history));
  // The bound of 1000 is what a decoded tree is given.
  EXPECT_EQ(back->history.tree().bound(), 1000u);
  // Encoding what was decoded gives the same bytes, so loading and saving a patch leaves the file
  // unchanged.
  EXPECT_EQ(encode_patch_file(back->document, back->history, back->meta), file);

  // A history holding only its root is not written, and reads back as a fresh tree.
  const std::string root_only = encode_patch_file(e.doc, History(), PatchMeta{});
  EXPECT_EQ(root_only.find("\"history\""), std::string::npos);
  auto fresh = decode_patch_meta(root_only);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->history.is_empty());
  EXPECT_EQ(fresh->history.tree().current(), 0u);
}

// Puts extra members at the front of a valid document by cutting off its opening brace and writing
// a new one. `members` must end with a comma unless it is empty, as in "order":2.5, followed by
// the document's first key.
std::string with_members(const std::string& members) {
  const std::string doc = encode_patch(Document::create(), History());
  return "{" + members + doc.substr(1);
}

TEST(PatchFile, MetadataRefusalsAndDefaults) {
  struct Case {
    std::string members;
    std::string message;  // empty: decodes
  };
  // Null counts as absent for the optional fields, but not for `name`. A repeated key is refused
  // only if it is one that is read, so two `comment` members pass. For `macro_values`, seven
  // elements give a length error, while with nine the reader stops after the eighth and reports
  // the rest as trailing characters.
  const Case cases[] = {
      {R"("order":-1,)", "invalid value: integer `-1`, expected u32"},
      {R"("order":2.5,)", "invalid type: floating point `2.5`, expected u32"},
      {R"("order":null,)", ""},
      {R"("macro_values":[1,2,3,4,5,6,7],)", "invalid length 7, expected an array of length 8"},
      {R"("macro_values":[1,2,3,4,5,6,7,8,9],)", "trailing characters"},
      {R"("macro_values":null,"bindings":null,"patch_id":null,)", ""},
      {R"("name":"a","name":"b",)", "duplicate field `name`"},
      {R"("name":null,)", "invalid type: null, expected a string"},
      {R"("comment":"hello","comment":"again",)", ""},
      {R"("history":null,)", ""},
      {R"("history":null,"history":null,)", "duplicate field `history`"},
  };
  for (const Case& c : cases) {
    auto p = decode_patch_meta(with_members(c.members));
    if (c.message.empty()) {
      EXPECT_TRUE(p) << c.members << ": " << p.error().to_string();
      // A patch that decodes must also come back with default metadata, so a null or a skipped
      // member leaves nothing behind.
      if (p) { EXPECT_EQ(p->meta, PatchMeta{}) << c.members; }
    } else {
      ASSERT_FALSE(p) << c.members;
      EXPECT_EQ(p.error().message, c.message) << c.members;
    }
  }
}

TEST(PatchFile, TextThatIsNoPatchIsRefused) {
  // The array nests 129 levels, one past the limit that holds for members that are read.
  std::string deep = with_members("\"x\":" + std::string(129, '[') + std::string(129, ']') + ",");
  // A member no reader reads is skipped, however deep it nests.
  EXPECT_TRUE(decode_patch_meta(deep));
  // Inside what is read, nesting past 128 levels is refused.
  const std::string deep_tx = R"({"author":"Human","label":"x","scope":"0:0","ops":[],"provenance":)" +
                              std::string(200, '[') + std::string(200, ']') + "}";
  auto nested = decode_patch_meta(with_members(R"("history":{"version":1,"nodes":[{},{"parent":0,"tx":)" + deep_tx +
                                               R"(}],"current":1},)"));
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "recursion limit exceeded");
  auto trailing = decode_patch_meta(with_members("") + " x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message, "trailing characters");
  auto list = decode_patch_meta("[]");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message, "invalid type: sequence, expected struct PatchEnvelope");
  auto no_nodes = decode_patch_meta(R"({"schema_version":2})");
  ASSERT_FALSE(no_nodes);
  EXPECT_EQ(no_nodes.error().message, "missing field `nodes`");
  // The version is reported even though the node list is empty and could not form a usable tree.
  auto wrong_version = decode_patch_meta(with_members(R"("history":{"version":2,"nodes":[],"current":0},)"));
  ASSERT_FALSE(wrong_version);
  EXPECT_EQ(wrong_version.error().message, "saved history uses format version 2; this build reads version 1");
}

TEST(PatchFile, AHistoryThatDoesNotFitIsLeftOutWithANote) {
  Edited e = edited();
  // Drop the block the history's entries work on: the rename and the add no longer replay.
  Document without = e.doc;
  // The id tables still hold the removed block's id, so the complaint is about replaying and not
  // about an unknown id. Only entry 1 is applied, and undoing works last operation first, so the
  // first step to fail is removing the block's "out" port.
  without.remove_node_raw(NodeId(1, 0));
  auto p = decode_patch_meta(encode_patch_file(without, e.history, PatchMeta{}));
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_TRUE(p->history.is_empty());
  ASSERT_TRUE(p->note);
  EXPECT_EQ(*p->note, "the saved undo history does not fit this patch and was left out: entry 1 does not undo: RemovePort on a missing node");

  // A damaged document keeps no history either; the note gives the damage.
  Document dangling = e.doc;
  // The edge joins two ports that no block has. The history itself would fit here, but it is still
  // dropped because the document fails its integrity check.
  dangling.edges.push_back(Edge{PortId(40, 0), PortId(41, 0)});
  auto d = decode_patch_meta(encode_patch_file(dangling, e.history, PatchMeta{}));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->history.is_empty());
  ASSERT_TRUE(d->note);
  EXPECT_EQ(*d->note, misfit_note(*integrity_fault(dangling)));
}

// JSON has no way to write NaN or infinity, so each becomes 0 and the file stays readable; the
// finite 0.5 beside them is untouched.
TEST(PatchFile, ANonFiniteMacroValueIsWrittenAsZero) {
  PatchMeta m;
  m.macro_values = std::array<float, 8>{std::numeric_limits<float>::quiet_NaN(), INFINITY, 0.5f, 0, 0, 0, 0, 0};
  auto p = decode_patch_meta(encode_patch_file(Document::create(), History(), m));
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(p->meta.macro_values, (std::array<float, 8>{0, 0, 0.5f, 0, 0, 0, 0, 0}));
}

TEST(PatchMeta, PeekReadsOnlyMetadataAndNeverFails) {
  Edited e = edited();
  auto meta = PatchMeta::peek(encode_patch_file(e.doc, e.history, full_meta()));
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, full_meta());
  // A gesture is a JSON object without patch metadata, so peeking gives defaults. Text that is no
  // object, or metadata of the wrong type, gives no value at all.
  auto of_gesture = PatchMeta::peek(encode_gesture(Gesture{}));
  ASSERT_TRUE(of_gesture);
  EXPECT_EQ(*of_gesture, PatchMeta{});
  // The document is not read: a broken one does not matter.
  EXPECT_TRUE(PatchMeta::peek(R"({"name":"x","nodes":7})"));
  EXPECT_FALSE(PatchMeta::peek("not json"));
  EXPECT_FALSE(PatchMeta::peek("[1]"));
  EXPECT_FALSE(PatchMeta::peek(R"({"order":-1})"));

  PatchMeta unnamed;
  // Only the part after the last slash becomes the name, and a name that is already set wins over
  // the stem.
  EXPECT_EQ(unnamed.or_stem("folder/sub/leaf").name, "leaf");
  EXPECT_EQ(unnamed.or_stem("leaf").name, "leaf");
  EXPECT_EQ(full_meta().or_stem("folder/leaf").name, "Acid Line");
  EXPECT_EQ(unnamed.or_name("Fallback").name, "Fallback");
}

TEST(PatchId, MintedIdsHaveTheUuidShapeAndDiffer) {
  // The third group must start with 4 and the fourth with 8, 9, a or b, the version and variant
  // marks of a random UUID.
  const char* const shape = "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$";
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = mint_patch_id();
    EXPECT_TRUE(dorvek::testkit::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // A repeated id would leave the set smaller than the number of ids minted.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(GestureAndSequenceFiles, EndWithTheirClosingBraceAndReadBack) {
  Gesture g;
  g.units = TimeUnits::Beats;
  const std::string gtext = encode_gesture(g);
  // Unlike a patch file, these texts end at the brace with no line feed after it.
  EXPECT_EQ(gtext.back(), '}');
  auto gback = decode_gesture(gtext);
  ASSERT_TRUE(gback) << gback.error().to_string();
  EXPECT_EQ(*gback, g);

  SeqLane lane;
  lane.name = "cutoff";
  lane.resolution = 4;
  lane.content = Sequence(Sequence::Points{{Point::plain(0, 1)}, std::nullopt});
  const SequenceDoc s = SequenceDoc::make("riff", {lane});
  const std::string stext = encode_sequence(s);
  EXPECT_EQ(stext.back(), '}');
  auto sback = decode_sequence(stext);
  ASSERT_TRUE(sback) << sback.error();
  EXPECT_EQ(*sback, s);
  SequenceDoc wrong = s;
  // Encoding does not validate, so the bad version reaches the text and it is decoding that
  // refuses it, with the same message validate gives.
  wrong.version = 99;
  auto refused = decode_sequence(encode_sequence(wrong));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), wrong.validate().error().message);
  // Broken JSON has to be refused as an error too, not just a sequence that parses and fails
  // validation.
  EXPECT_FALSE(decode_sequence("{"));
}

}  // namespace
