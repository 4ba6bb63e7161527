// Edit commands: the JSON value form, its refusals, the schema, and Author's text form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"
#include "json_check.hpp"
#include "vesk_contract/command.hpp"

using namespace vesk;
namespace serial = dorvek::serial;
using nlohmann::json;
using vesk::testing::value_error;

namespace {

// Goes through the JSON value form before making text, so the expected strings in the tests cover
// key order, float widening and nulls together.
std::string written(const EditCommand& c) { return serial::value_text(serial::to_json_value(c)); }

// A refused text records a failure with the reader's message and returns a default command, so the
// calling test carries on to its own comparison instead of reading an empty result.
EditCommand read_value(std::string_view text) {
  auto r = serial::from_json_value<EditCommand>(json::parse(text));
  EXPECT_TRUE(r.has_value()) << text << " → " << (r ? "" : r.error().message);
  return r ? *r : EditCommand{};
}

// One of every command, optional fields filled where `filled`.
std::vector<EditCommand> every_command(bool filled) {
  // An identifier is an index followed by a generation, so NodeId(7, 0) is written "7:0" and
  // PortId(4, 2) is "4:2".
  const NodeId n(7, 0);
  const ParamRef p{NodeId(3, 1), ControlId{2}};
  const Edge e{PortId(1, 0), PortId(4, 2)};
  const Pos at{1.5f, -2.0f};
  Launch launch = Launch::off(NodeId(5, 0));
  NoteLane lane;
  lane.resolution = 16;
  lane.notes.push_back(NoteEvent{0, 4, 0.25f, 0.8f, std::nullopt});
  const SampleRef kick{"drums/kick", std::nullopt, std::nullopt, 22050, 1, 44100};
  // The order has to be the order of the command variant: the round-trip test compares each
  // entry's index with its position here. Six entries react to `filled`, namely Containerize,
  // SetSample, SetColor, AddPattern, DuplicatePattern and AssignMorph. Optional members nested
  // deeper, as in the ramp or the note, stay empty in both runs.
  std::vector<EditCommand> all = {
      cmd::AddNode{{"sine_osc"}, at},
      cmd::RemoveNode{n},
      cmd::Connect{PortId(1, 0), PortId(4, 2)},
      cmd::Disconnect{e},
      cmd::SetEdgeAmount{e, -0.5f},
      cmd::SurfaceMacro{p, 3},
      cmd::LoadSubgrid{{"bass/acid"}, at},
      cmd::Containerize{{n, NodeId(8, 2)}, filled ? std::optional<Pos>(at) : std::nullopt},
      cmd::Inline{NodeId(9, 0)},
      cmd::Paste{"{\"nodes\":[]}", at},
      cmd::SwapKind{n, {"lowpass"}},
      cmd::SetArity{n, 5},
      cmd::SetArray{p, {0.0f, 0.1f, 1.0f}},
      cmd::SetSequence{p, Sequence(SequenceRamp{std::nullopt, 1.0f, std::nullopt, 4.0f, std::nullopt})},
      cmd::SetNotes{p, lane},
      cmd::SetSample{p, filled ? std::optional<SampleRef>(kick) : std::nullopt},
      cmd::SetParam{p, 440.0f},
      cmd::SetPosition{n, at},
      cmd::Rename{n, "lead"},
      cmd::SetColor{n, filled ? std::optional<Color>(Color{255, 0, 12}) : std::nullopt},
      cmd::SetMuted{n, true},
      cmd::SetScene{"verse", {launch}},
      cmd::RenameScene{"verse", "chorus"},
      cmd::RemoveScene{"chorus"},
      cmd::MoveScene{"verse", 2},
      cmd::SelectPattern{n, "2"},
      cmd::AddPattern{n, filled ? std::optional<std::string>("fill") : std::nullopt},
      cmd::DuplicatePattern{n, filled ? std::optional<std::string>("copy") : std::nullopt},
      cmd::RemovePattern{n, "fill"},
      cmd::RenamePattern{n, "1", "intro"},
      cmd::SetMorphEnd{MorphEnd::B, {MorphValue{p, 0.75f}}},
      cmd::AssignMorph{filled ? std::optional<uint8_t>(7) : std::nullopt},
  };
  return all;
}

}  // namespace

TEST(EditCommand, EveryCommandWritesAndReadsBack) {
  // Both runs are needed because an optional field takes two written forms, its value or null, and
  // each has to read back as it was.
  for (bool filled : {true, false}) {
    const auto all = every_command(filled);
    // Fatal on purpose: the loop below uses the position to index kEditCommandNames, so a list of
    // another length must stop the test first. A command added to the variant but not to
    // every_command() ends up here.
    ASSERT_EQ(all.size(), kEditCommandKinds);
    for (size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ(all[i].index(), i);
      const json v = serial::to_json_value(all[i]);
      // A command is written as an object with one key, its name, whose value holds the fields.
      // The next check takes the first key, so this one must hold before it.
      ASSERT_TRUE(v.is_object() && v.size() == 1) << v.dump();
      EXPECT_EQ(v.begin().key(), kEditCommandNames[i]);
      EXPECT_EQ(command_name(all[i]), kEditCommandNames[i]);
      auto back = serial::from_json_value<EditCommand>(v);
      ASSERT_TRUE(back) << v.dump() << " → " << back.error().message;
      // Compares whole commands, floats included. Widening a float to double is exact, so 0.1f in
      // SetArray comes back as the same float.
      EXPECT_EQ(*back, all[i]) << v.dump();
    }
  }
}

TEST(EditCommand, WrittenKeysAreSortedAndFloatsWidened) {
  // The input puts "kind" before "at" and uses integers; the output has "at" first and 0.0, since
  // the fields passed through a float and a sorted object.
  EXPECT_EQ(written(read_value(R"({"AddNode": {"kind": "sine_osc", "at": {"x": 0, "y": 0}}})")),
            R"({"AddNode":{"at":{"x":0.0,"y":0.0},"kind":"sine_osc"}})");
  EXPECT_EQ(written(cmd::SetColor{NodeId(7, 0), Color{1, 2, 3}}),
            R"({"SetColor":{"color":[1,2,3],"node":"7:0"}})");
  // 0.1f is not 0.1: its exact value, shown as a double, starts 0.10000000149011612, and that is
  // what gets written.
  EXPECT_EQ(written(cmd::SetParam{{NodeId(3, 0), ControlId{1}}, 0.1f}),
            R"({"SetParam":{"param":{"control":1,"node":"3:0"},"value":0.10000000149011612}})");
  // Floats inside nested values are widened too.
  EXPECT_EQ(written(cmd::SetMorphEnd{MorphEnd::A, {MorphValue{{NodeId(3, 0), ControlId{1}}, 0.1f}}}),
            R"({"SetMorphEnd":{"end":"a","values":[{"param":{"control":1,"node":"3:0"},)"
            R"("value":0.10000000149011612}]}})");
  // Optional fields holding nothing are written as null, never left out.
  EXPECT_EQ(written(cmd::Containerize{{NodeId(1, 0)}, std::nullopt}),
            R"({"Containerize":{"at":null,"nodes":["1:0"]}})");
  // A default AssignMorph has no slot, which is the unassigning form.
  EXPECT_EQ(written(cmd::AssignMorph{}), R"({"AssignMorph":{"slot":null}})");
  // Non-finite floats become null; reading null back into a float is refused.
  EXPECT_EQ(written(cmd::SetParam{{NodeId(3, 0), ControlId{1}}, std::numeric_limits<float>::infinity()}),
            R"({"SetParam":{"param":{"control":1,"node":"3:0"},"value":null}})");
  // Only the NaN element turns into null; its neighbour and the array's length are kept.
  EXPECT_EQ(written(cmd::SetArray{{NodeId(3, 0), ControlId{1}}, {NAN, 1.0f}}),
            R"({"SetArray":{"array":{"control":1,"node":"3:0"},"values":[null,1.0]}})");
  // Shows that writing a non-finite value is one-way: the null produced above cannot be read back
  // as a SetParam value.
  EXPECT_EQ(value_error<EditCommand>(R"({"SetParam":{"param":{"control":1,"node":"3:0"},"value":null}})"),
            "invalid type: unit value, expected f32");
}

TEST(EditCommand, ReadingForms) {
  // Extra keys are ignored; identifiers take their object and array forms; integers read as floats.
  EXPECT_EQ(read_value(R"({"SetParam":{"value":3,"extra":[1],"param":[{"index":3,"generation":0},1]}})"),
            EditCommand(cmd::SetParam{{NodeId(3, 0), ControlId{1}}, 3.0f}));
  // A port is given once as an [index, generation] pair and once as "index:generation" text, and
  // both name the same kind of identifier.
  EXPECT_EQ(read_value(R"({"Connect":{"from":[1,0],"to":"4:2"}})"),
            EditCommand(cmd::Connect{PortId(1, 0), PortId(4, 2)}));
  // Optional fields absent or null hold nothing.
  const std::pair<const char*, EditCommand> optional_cases[] = {
      {R"({"AddPattern":{"node":"7:0"}})", cmd::AddPattern{NodeId(7, 0), std::nullopt}},
      {R"({"AddPattern":{"node":"7:0","name":null}})", cmd::AddPattern{NodeId(7, 0), std::nullopt}},
      {R"({"DuplicatePattern":{"node":"7:0"}})", cmd::DuplicatePattern{NodeId(7, 0), std::nullopt}},
      {R"({"Containerize":{"nodes":[]}})", cmd::Containerize{{}, std::nullopt}},
      {R"({"SetSample":{"control":{"node":"1:0","control":0},"sample":null}})",
       cmd::SetSample{{NodeId(1, 0), ControlId{0}}, std::nullopt}},
      {R"({"SetColor":{"node":"7:0","color":null}})", cmd::SetColor{NodeId(7, 0), std::nullopt}},
      {R"({"SetColor":{"node":"7:0"}})", cmd::SetColor{NodeId(7, 0), std::nullopt}},
      {R"({"AssignMorph":{}})", cmd::AssignMorph{}},
      {R"({"AssignMorph":{"slot":200}})", cmd::AssignMorph{200}},
      {R"({"SetArity":{"node":"7:0","n":0}})", cmd::SetArity{NodeId(7, 0), 0}},
  };
  // Slot 200 and arity 0 are accepted, so reading checks just the field's integer type; narrower
  // limits such as the 0-7 given in the slot's description are not applied at this stage.
  for (const auto& [text, expected] : optional_cases) EXPECT_EQ(read_value(text), expected) << text;
}

TEST(EditCommand, Refusals) {
  // The expected list is built from kEditCommandNames, so a new command needs no edit here. The
  // first name gets only a backtick in front and later ones a comma too, giving "one of `AddNode`,
  // `RemoveNode`" and so on.
  std::string all = "one of ";
  for (size_t i = 0; i < kEditCommandNames.size(); ++i)
    all += (i ? ", `" : "`") + std::string(kEditCommandNames[i]) + "`";
  // Strings are owned, not views, because two expected messages are put together with the list
  // above. Two wordings recur: "invalid type" for a JSON value of the wrong kind, such as 1.5 for
  // a u8, and "invalid value" for the right kind out of range, such as 256 or -1.
  const std::pair<std::string, std::string> cases[] = {
      // The command's shape.
      {R"("RemoveNode")", "invalid type: unit variant, expected struct variant"},
      {R"("Nope")", "unknown variant `Nope`, expected " + all},
      {R"({"addNode":{"kind":"x","at":[0,0]}})", "unknown variant `addNode`, expected " + all},
      {R"({"AddNode":{"kind":"x","at":[0,0]},"RemoveNode":{"node":"1:0"}})",
       "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"([1])", "invalid type: sequence, expected string or map"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
      {R"(null)", "invalid type: unit value, expected string or map"},
      {R"({"RemoveNode":["1:0"]})", "invalid type: sequence, expected struct variant"},
      {R"({"RemoveNode":"1:0"})", "invalid type: string \"1:0\", expected struct variant"},
      {R"({"RemoveNode":null})", "invalid type: unit value, expected struct variant"},
      // Missing fields, the optional ones included where they are not optional.
      {R"({"AddNode":{"kind":"x"}})", "missing field `at`"},
      {R"({"AddPattern":{"name":"x"}})", "missing field `node`"},
      {R"({"Containerize":{"at":[0,0]}})", "missing field `nodes`"},
      {R"({"SetSample":{"sample":null}})", "missing field `control`"},
      {R"({"SetColor":{"color":[1,2,3]}})", "missing field `node`"},
      {R"({"RenamePattern":{"node":"1:0","to":"b"}})", "missing field `from`"},
      // Field values.
      {R"({"AssignMorph":{"slot":256}})", "invalid value: integer `256`, expected u8"},
      {R"({"AssignMorph":{"slot":-1}})", "invalid value: integer `-1`, expected u8"},
      {R"({"AssignMorph":{"slot":1.5}})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"SurfaceMacro":{"param":["1:0",1],"bank_slot":"2"}})",
       "invalid type: string \"2\", expected u8"},
      {R"({"SetArity":{"node":"7:0","n":-1}})", "invalid value: integer `-1`, expected usize"},
      {R"({"SetArity":{"node":"7:0","n":2.5}})", "invalid type: floating point `2.5`, expected usize"},
      {R"({"MoveScene":{"name":"a","index":null}})", "invalid type: unit value, expected usize"},
      {R"({"SetColor":{"node":"7:0","color":[1,2]}})", "invalid length 2, expected an array of length 3"},
      {R"({"SetColor":{"node":"7:0","color":[1,2,3,4]}})", "invalid length 4, expected fewer elements in array"},
      {R"({"SetColor":{"node":"7:0","color":[1,256,3]}})", "invalid value: integer `256`, expected u8"},
      {R"({"SetColor":{"node":"7:0","color":"red"}})",
       "invalid type: string \"red\", expected an array of length 3"},
      {R"({"SetColor":{"node":"7:0","color":[1,null,3]}})", "invalid type: unit value, expected u8"},
      {R"({"Rename":{"node":"7:0","name":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"AddNode":{"kind":null,"at":[0,0]}})", "invalid type: unit value, expected a string"},
      {R"({"LoadSubgrid":{"def":["a"],"at":[0,0]}})", "invalid type: sequence, expected a string"},
      {R"({"SetMuted":{"node":"7:0","muted":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"SetParam":{"param":["1:0",1],"value":"1"}})", "invalid type: string \"1\", expected f32"},
      {R"({"SetEdgeAmount":{"edge":["1:0","2:0"],"amount":true}})",
       "invalid type: boolean `true`, expected f32"},
      {R"({"SetArray":{"array":["1:0",1],"values":[1,null]}})", "invalid type: unit value, expected f32"},
      {R"({"SetArray":{"array":["1:0",1],"values":{}}})", "invalid type: map, expected a sequence"},
  };
  // Messages are compared in full, so any change of wording, quoting or backticks in the reader
  // shows up here; the input text is printed to tell the cases apart.
  for (const auto& [text, message] : cases) EXPECT_EQ(value_error<EditCommand>(text), message) << text;
}

TEST(EditCommand, SchemaIsOneOfTheCommands) {
  // Without a second argument the schema describes input; the output form is requested further
  // down and differs in which fields are required.
  const json doc = serial::schema_of<EditCommand>();
  ASSERT_TRUE(doc.contains("oneOf"));
  const json& one_of = doc["oneOf"];
  ASSERT_EQ(one_of.size(), kEditCommandKinds);
  size_t described = 0;
  for (size_t i = 0; i < one_of.size(); ++i) {
    const std::string name(kEditCommandNames[i]);
    const json& s = one_of[i];
    EXPECT_EQ(s["type"], "object");
    // The command's name is the one required key, and with additionalProperties false this states
    // in the schema what the reader enforces, a map with a single key.
    EXPECT_EQ(s["required"], json::array({name}));
    EXPECT_EQ(s["additionalProperties"], false);
    EXPECT_EQ(s["properties"].size(), 1u);
    EXPECT_EQ(s["properties"][name]["type"], "object") << name;
    // The inner object leaves additionalProperties out because the reader ignores unknown fields
    // there, as the "extra" key in ReadingForms shows.
    EXPECT_FALSE(s["properties"][name].contains("additionalProperties"));
    // The bool adds 0 or 1, so the sum is the number of commands that have a description.
    described += s.contains("description");
  }
  // 32 commands less the eight that DocumentationOpenings lists as undescribed leaves 24.
  EXPECT_EQ(described, 24u);

  // AddNode is compared whole because it has no description; it also fixes the overall layout,
  // with both field types given as references into $defs.
  EXPECT_EQ(one_of[0], json::parse(R"({"type":"object","additionalProperties":false,"required":["AddNode"],
      "properties":{"AddNode":{"type":"object","required":["kind","at"],
        "properties":{"kind":{"$ref":"#/$defs/ModuleKind"},"at":{"$ref":"#/$defs/Pos"}}}}})"));
  EXPECT_EQ(one_of[2]["description"], "Additive — fan-in sums, never replaces an existing edge (G5).");
  EXPECT_EQ(one_of[19]["description"], "Display color (RGB); `None` restores the kind's default.");

  // Takes the schema as an argument so the same lookup serves the input and the output form. The
  // numbers passed to it are positions in the command variant, for example 7 for Containerize and
  // 31 for AssignMorph, so reordering the variant shifts them.
  auto body = [&](const json& d, size_t i) { return d["oneOf"][i]["properties"][std::string(kEditCommandNames[i])]; };
  // Field schemas.
  EXPECT_EQ(body(doc, 11)["properties"]["n"], json::parse(R"({"type":"integer","format":"uint","minimum":0})"));
  EXPECT_EQ(body(doc, 5)["properties"]["bank_slot"],
            json::parse(R"({"type":"integer","format":"uint8","minimum":0,"maximum":255})"));
  EXPECT_EQ(body(doc, 4)["properties"]["amount"], json::parse(R"({"type":"number","format":"float"})"));
  EXPECT_EQ(body(doc, 12)["properties"]["values"],
            json::parse(R"({"type":"array","items":{"type":"number","format":"float"}})"));
  EXPECT_EQ(body(doc, 7)["properties"]["nodes"], json::parse(R"({"type":"array","items":{"$ref":"#/$defs/NodeId"}})"));
  // An optional field whose type is written inline adds "null" to its type list and keeps its
  // other limits, here exactly three items of 0 to 255.
  EXPECT_EQ(body(doc, 19)["properties"]["color"], json::parse(R"({"type":["array","null"],
      "items":{"type":"integer","format":"uint8","minimum":0,"maximum":255},"minItems":3,"maxItems":3})"));
  EXPECT_EQ(body(doc, 31)["properties"]["slot"],
            json::parse(R"({"type":["integer","null"],"format":"uint8","minimum":0,"maximum":255})"));
  EXPECT_EQ(body(doc, 26)["properties"]["name"],
            json::parse(R"({"type":["string","null"],"description":"`None` picks the smallest free digit name."})"));
  // An optional field whose type is a reference has no type list to extend, so null becomes a
  // second branch of anyOf.
  EXPECT_EQ(body(doc, 15)["properties"]["sample"],
            json::parse(R"({"anyOf":[{"$ref":"#/$defs/SampleRef"},{"type":"null"}]})"));
  // The field's own description sits beside anyOf, not inside the referenced Pos definition, which
  // other commands share.
  EXPECT_EQ(body(doc, 7)["properties"]["at"],
            json::parse(R"({"anyOf":[{"$ref":"#/$defs/Pos"},{"type":"null"}],
                "description":"Shell position; `None` places it at the selection's centroid."})"));
  EXPECT_EQ(body(doc, 25)["properties"]["name"]["description"],
            "The pattern's name — patterns are named, scenes reference the\nname, chips show it.");

  // Input leaves the optional fields out of `required`; output requires every field.
  const json out = serial::schema_of<EditCommand>(serial::Contract::Write);
  // Each row holds a command's position, then the required fields for input and for output.
  // RenamePattern, number 29, has no optional field and acts as the control: both of its lists are
  // the same.
  const std::tuple<size_t, json, json> required[] = {
      {7, {"nodes"}, {"nodes", "at"}},
      {15, {"control"}, {"control", "sample"}},
      {19, {"node"}, {"node", "color"}},
      {26, {"node"}, {"node", "name"}},
      {27, {"node"}, {"node", "name"}},
      {29, {"node", "from", "to"}, {"node", "from", "to"}},
  };
  for (const auto& [i, in_req, out_req] : required) {
    EXPECT_EQ(body(doc, i)["required"], in_req) << i;
    EXPECT_EQ(body(out, i)["required"], out_req) << i;
  }
  // With its single field optional, AssignMorph has no required list at all on input, not an empty
  // one. On output the slot is always present, if only as null, so it is required.
  EXPECT_FALSE(body(doc, 31).contains("required"));
  EXPECT_EQ(body(out, 31)["required"], json::array({"slot"}));

  // The shared definitions the commands refer to.
  for (const char* def : {"NodeId", "PortId", "Edge", "ParamRef", "Pos", "ModuleKind", "SubgridRef", "Launch",
                          "MorphEnd", "MorphValue", "SampleRef", "Sequence", "NoteLane"})
    EXPECT_TRUE(doc["$defs"].contains(def)) << def;
  // Compares the complete definition, so an additional key such as a title would fail here;
  // ModuleKind below is checked key by key because only the start of its description is compared.
  EXPECT_EQ(doc["$defs"]["SubgridRef"],
            json({{"type", "string"},
                  {"description", "Library key of a saved subgrid definition. Value semantics: loading\n"
                                  "instantiates a copy."}}));
  EXPECT_EQ(doc["$defs"]["ModuleKind"]["type"], "string");
  EXPECT_FALSE(doc["$defs"]["ModuleKind"].contains("title"));
  EXPECT_TRUE(doc["$defs"]["ModuleKind"]["description"].get<std::string>().starts_with(
      "Which module type to instantiate; an open set fed by the in-tree,\n"
      "dynamic-native, and WASM registries alike."));
}

TEST(EditCommand, DocumentationOpenings) {
  const json doc = serial::schema_of<EditCommand>();
  // Pairs a command's position with the start of its description. Testing a prefix leaves the rest
  // of a long text free to change, but the line breaks inside the prefix have to match exactly.
  const std::pair<size_t, std::string_view> openings[] = {
      {4, "MDEP (IDEAS #40) — set one cable's amount: the factor its contribution\nis scaled by before it is "
          "summed into its destination."},
      {5, "Routes a param into a macro bank slot; auto-registers a C3 `Scalar`\nprobe on the post-modulation "
          "value (G4)."},
      {8, "The exact inverse of [`Self::Containerize`]: dissolve a subgrid shell\ninto its parent, splicing "
          "its interior cables back through the\nboundary."},
      {22, "Rename a scene; the new name follows the same bare-name rule and\nmust not collide."},
      {23, "Delete a scene by name."},
      {27, "Duplicate the **selected** pattern into the next free slot and\nselect the copy — "
           "duplicate-then-tweak, the session-view\nworkflow; the `+` chip's gesture."},
      {31, "Assign the morph to a macro bank slot (0-7), or `None` to\nunassign."},
  };
  for (const auto& [i, opening] : openings) {
    const std::string text = doc["oneOf"][i]["description"];
    EXPECT_TRUE(text.starts_with(opening)) << kEditCommandNames[i] << ": " << text;
    // Descriptions must not end in a line break, whatever follows the tested opening.
    EXPECT_FALSE(text.ends_with("\n")) << kEditCommandNames[i];
  }
  // These eight positions are the complement of the 24 counted in SchemaIsOneOfTheCommands; giving
  // one of them a description means changing both tests.
  for (size_t i : {0, 1, 3, 6, 12, 16, 17, 18})
    EXPECT_FALSE(doc["oneOf"][i].contains("description")) << kEditCommandNames[i];
}

TEST(Author, TextForm) {
  // The empty agent name checks that an agent without a name still reads back as an agent and does
  // not turn into another kind of author.
  for (const Author& a : {Author::human(), Author::by_agent("claude"), Author::by_agent(""), Author::preset()}) {
    const std::string text = serial::to_json_text(a);
    auto back = serial::from_json_text<Author>(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, a) << text;
  }
  // Kinds without content are written as a bare string, while an agent becomes an object whose
  // value is the name itself, not a map of fields.
  EXPECT_EQ(serial::to_json_text(Author::human()), R"("Human")");
  EXPECT_EQ(serial::to_json_text(Author::by_agent("x")), R"({"Agent":"x"})");
  EXPECT_EQ(serial::to_json_text(Author::preset()), R"("Preset")");
  // A kind without content can also be read from an object holding null, though it is never
  // written that way here.
  EXPECT_EQ(*serial::from_json_text<Author>(R"({"Human":null})"), Author::human());
  EXPECT_EQ(*serial::from_json_text<Author>(R"({"Preset":null})"), Author::preset());
  // A bare "Agent" is refused because that kind needs a name, "human" because matching is
  // case-sensitive, and 3 because the name has to be a string.
  const std::pair<const char*, const char*> cases[] = {
      {R"("Agent")", "invalid type: unit variant, expected newtype variant"},
      {R"("human")", "unknown variant `human`, expected one of `Human`, `Agent`, `Preset`"},
      {R"({"Robot":"x"})", "unknown variant `Robot`, expected one of `Human`, `Agent`, `Preset`"},
      {R"({"Agent":3})", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(serial::from_json_text<Author>(text).error().message, message) << text;
  // The text stops where the value should begin, so this is a syntax error and not a refused
  // value; just the reported line is checked, and it counts from 1.
  EXPECT_EQ(serial::from_json_text<Author>(R"({"Agent":)").error().line, 1u);
}

TEST(ModuleKind, DebugAndJson) {
  EXPECT_EQ(ModuleKind{"sine_osc"}.debug(), R"(ModuleKind("sine_osc"))");
  // The debug form escapes a quote inside the key, so a"b appears as a\"b between the outer
  // quotes.
  EXPECT_EQ(SubgridRef{"a\"b"}.debug(), R"(SubgridRef("a\"b"))");
  EXPECT_EQ(ModuleKind{}.name, "");
  EXPECT_EQ(serial::to_json_text(ModuleKind{"lowpass"}), R"("lowpass")");
  // Both wrapper types are plain JSON strings, with no object around the name or key.
  EXPECT_EQ(serial::from_json_text<SubgridRef>(R"("bass/acid")")->key, "bass/acid");
}
