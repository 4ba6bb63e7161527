// The request encoding, the provenance and journal form of a call: {"tool": {every argument}}.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_testkit/floats.hpp"
#include "fake_service.hpp"

using dorvek::testkit::kInf;
using dorvek::testkit::kNaN;
using namespace vesk::api;

namespace {

// Turns the result into text so each case compares whole strings. A failed serialize() comes back
// as "error: ..." instead of stopping the test, so the reason appears in the mismatch of the case
// that failed and the other cases still run.
std::string encoded(const VeskRequest& r) {
  auto v = r.serialize();
  if (!v) return "error: " + v.error().to_string();
  return dorvek::serial::value_text(*v);
}

// Strips the outer {"tool": ...} layer by looking up the request's own name. On failure it records
// the error and returns a null value, which has size 0 and no items, so callers fail their own
// comparisons without dereferencing an empty result.
nlohmann::json arguments_of(const VeskRequest& r) {
  auto v = r.serialize();
  EXPECT_TRUE(v.has_value());
  return v ? (*v)[std::string(r.name())] : nlohmann::json();
}

}  // namespace

// The expected texts list keys in byte order, not in the order the fields are set: connect is
// filled from from_node onwards, yet its text starts with "amount". An unset optional keeps its
// key, so add_node with just a kind still writes with_companion, x and y as null.
TEST(RequestEncoding, EveryArgumentIsWrittenAndUnsetOnesAreNull) {
  const std::pair<VeskRequest, std::string_view> cases[] = {
      {VeskApiAddNodeParams{.kind = "osc"},
       R"({"add_node":{"kind":"osc","with_companion":null,"x":null,"y":null}})"},
      {VeskApiUndoParams{}, R"({"undo":{}})"},
      {VeskApiListModulesParams{}, R"({"list_modules":{}})"},
      {VeskApiConnectParams{.from_node = "3:0", .from_port = "out", .to_node = "4:0", .to_port = "in"},
       R"({"connect":{"amount":null,"from_node":"3:0","from_port":"out","to_node":"4:0","to_port":"in"}})"},
      // An optional set to zero, false or empty text is that value.
      {VeskApiRandomizeArrayParams{.node = "7:0", .full_range = false, .seed = 0},
       R"({"randomize_array":{"array":null,"full_range":false,"node":"7:0","seed":0}})"},
      {VeskApiPasteParams{.patch = "p", .subgrid = ""},
       R"({"paste":{"patch":"p","subgrid":"","x":null,"y":null}})"},
      // Floats widened exactly; doubles unchanged; integers stay integers, whole floats stay floats.
      {VeskApiSetParamParams{.node = "7:0", .control = "cutoff", .value = 0.1f},
       R"({"set_param":{"control":"cutoff","node":"7:0","value":0.10000000149011612}})"},
      {VeskApiSetTransportParams{.beats = 0.1},
       R"({"set_transport":{"bar_beats":null,"beats":0.1,"bpm":null,"launch_quantize":null,"playing":null,"time_signature":null}})"},
      {VeskApiSetMacroParams{.slot = 1, .value = 1.0f}, R"({"set_macro":{"slot":1,"value":1.0}})"},
      // Not finite: null, in required members and per element.
      {VeskApiSetParamParams{.node = "7:0", .control = "cutoff", .value = kNaN},
       R"({"set_param":{"control":"cutoff","node":"7:0","value":null}})"},
      {VeskApiSetModulationAmountParams{.from_node = "1:0", .from_port = "o", .to_node = "2:0", .to_port = "i", .amount = -kInf},
       R"({"set_modulation_amount":{"amount":null,"from_node":"1:0","from_port":"o","to_node":"2:0","to_port":"i"}})"},
      {VeskApiSetArrayParams{.node = "7:0", .array = "steps", .values = {0.5f, kNaN, kInf, 1.0f}},
       R"({"set_array":{"array":"steps","node":"7:0","values":[0.5,null,null,1.0]}})"},
      // Enumerations by name.
      {VeskApiMorphParams{.action = MorphAction::CaptureA}, R"({"morph":{"action":"capture_a","slot":null}})"},
      {VeskApiListLibraryParams{.kind = LibraryKind::Presets}, R"({"list_library":{"kind":"presets"}})"},
      {VeskApiListLibraryParams{}, R"({"list_library":{"kind":null}})"},
      {VeskApiCameraParams{.fit = CameraFit::Selection},
       R"({"camera":{"fit":"selection","x":null,"y":null,"zoom":null}})"},
      {VeskApiLaunchParams{.node = "5:0", .state = LaunchStateArg::Toggle},
       R"({"launch":{"from_top":null,"node":"5:0","pattern":null,"quantize":null,"state":"toggle"}})"},
      {VeskApiApplyParams{}, R"({"apply":{"commands":[]}})"},
      {VeskApiHelpParams{}, R"({"help":{"tool":null}})"},
      {VeskApiReplayParams{.from_seq = 12}, R"({"replay":{"from_seq":12}})"},
      {VeskApiContainerizeParams{.nodes = {"3:0", "4:0"}},
       R"({"containerize":{"nodes":["3:0","4:0"],"x":null,"y":null}})"},
  };
  // The tool name is added to the message because the table is one loop, and a mismatch would
  // otherwise not say which row it came from.
  for (const auto& [request, text] : cases) EXPECT_EQ(encoded(request), text) << request.name();
}

// These records have many optional arguments. Just the action is set here, so the remaining keys
// appear because unset arguments are written too, not left out.
TEST(RequestEncoding, TheControllerToolsAlwaysWriteEveryMember) {
  VeskApiMidiParams midi{.action = MidiAction::MapLaunch};
  const nlohmann::json m = arguments_of(midi);
  std::vector<std::string> keys;
  // items() walks the object in key order, so the comparison below checks the order of the names
  // as well as which ones are present: a missing, extra or renamed argument fails it.
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "array", "cc", "control", "device", "from_top",
                                            "full_range", "invert", "node", "pattern", "quantize",
                                            "scale", "scene", "seconds", "state"}));
  EXPECT_EQ(m["action"], "map_launch");
  // Here the number of members is enough, nulls included. Adding or removing an argument of either
  // tool changes its count and must be matched here.
  EXPECT_EQ(arguments_of(VeskApiOscParams{.action = OscAction::Bind}).size(), 17u);
  EXPECT_EQ(arguments_of(VeskApiBindingsParams{}).size(), 11u);
  const nlohmann::json g = arguments_of(VeskApiGestureParams{.action = GestureAction::List});
  // The vector is reused. Without clearing it, the gesture's names would be appended to the 15
  // midi names and the comparison could not hold.
  keys.clear();
  for (const auto& [k, v] : g.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "at_s", "cancel_mode", "gesture", "gesture_id",
                                            "loop_mode", "name", "tag"}));
}

TEST(RequestEncoding, EveryVariantWritesOneMemberPerArgument) {
  // The cast relies on tool ids running from 0 to kToolCount - 1 without gaps, in the same order
  // as the rows of the table.
  for (size_t k = 0; k < kToolCount; ++k) {
    const VeskRequest r = vesk_api_fake::default_request(ToolId(k));
    auto v = r.serialize();
    // This has to be an ASSERT: the lines below dereference the result, which holds no value after
    // a failure.
    ASSERT_TRUE(v.has_value()) << r.name();
    ASSERT_EQ(v->size(), 1u);
    // Subscripting a value that is not const adds a null member when the key is missing. A wrong
    // tag therefore shows up as a null here, and the is_object() check that follows catches it.
    const nlohmann::json& args = (*v)[std::string(r.name())];
    ASSERT_TRUE(args.is_object()) << r.name();
    // The equal count and the containment loop below work together: the loop finds arguments the
    // encoding lacks, and the count finds members the table does not name.
    EXPECT_EQ(args.size(), row(ToolId(k)).args.size()) << r.name();
    for (const auto& a : row(ToolId(k)).args) EXPECT_TRUE(args.contains(std::string(a.name))) << a.name;
  }
}

TEST(RequestEncoding, ADocumentIsCopiedWithEveryObjectKeySorted) {
  // The document is given as text. Sorting reaches every depth: "z","a" becomes "a","z" at the
  // top, and the object inside the array goes from "d","c" to "c","d". Array elements themselves
  // must keep their order, since it carries meaning in JSON.
  VeskApiSetDocumentParams doc{.document = {R"({"z":1,"a":{"y":[{"d":0.5,"c":null}],"b":true}})"}};
  EXPECT_EQ(encoded(doc), R"({"set_document":{"document":{"a":{"b":true,"y":[{"c":null,"d":0.5}]},"z":1}}})");
}

TEST(RequestEncoding, ANestedValueThatCannotBeWrittenEndsTheEncodingWithItsError) {
  // Only text made by hand can fail: a document that is no JSON value.
  const VeskRequest r = VeskApiSetDocumentParams{.document = {R"({"a":)"}};
  // The text {"a": ends after the colon, so it cannot be spliced in as a value. The failure has to
  // come back through the result of the whole request, not as a partly written object.
  const auto v = r.serialize();
  // error() may be read only when there is no value, so the test stops here if the encoding
  // succeeded.
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().message, "spliced text is not one JSON value — keep only text a JSON writer made");
  // A record made without a document holds null.
  EXPECT_EQ(encoded(VeskApiSetDocumentParams{}), R"({"set_document":{"document":null}})");
}
