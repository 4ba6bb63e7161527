// The performance, gesture, controller and library-listing routes over the canned service: a
// family's answer per action on the wire, the records that go out as structured content, and a
// `listen` capture travelling from the service into the result without a copy.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_service.hpp"
#include "dorvek_api/mcp/result.hpp"
#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/router.hpp"

namespace {

using dorvek::api::CallOutcome;
using dorvek::api::ContentBlock;
using nlohmann::json;
namespace va = vesk::api;

// The conversion result is dereferenced with no check, so pass only values that are known to
// encode. A failing one would not show up here as a test failure.
json reply_json(const auto& v) { return *dorvek::serial::try_to_json_value(v); }

// Runs one tool call to its end on the calling thread, so the tests read as plain synchronous
// code. An unknown tool is recorded as a test failure and also comes back as an error, which keeps
// a caller's own assertion on the outcome meaningful.
CallOutcome call(const dorvek::api::ToolRouter& router, std::string_view tool, const json& args) {
  const dorvek::api::Route* route = router.find(tool);
  if (!route) {
    ADD_FAILURE() << "no route " << tool;
    return dorvek::unexpected(dorvek::api::RpcError{});
  }
  asio::io_context io;
  // Stays empty until the coroutine stores an outcome. The lambda captures by reference, which
  // works because the loop below runs before these locals go away.
  std::optional<CallOutcome> out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { out = co_await route->call(args); }, asio::detached);
  // Returns once the context has no work left. The detached spawn drops an exception thrown by the
  // coroutine, so a throw and a stalled call both leave the outcome empty and end in the error
  // below.
  io.run();
  if (!out) return dorvek::unexpected(dorvek::api::RpcError{0, "the call never ended"});
  return std::move(*out);
}

// The test framework builds a new fixture for each test, so recorded calls or a prepared failure
// on the canned service can't leak from one test into another.
struct FamilyRoutes : ::testing::Test {
  std::shared_ptr<vesk_api_canned::CannedService> service = std::make_shared<vesk_api_canned::CannedService>();
  // Must stay declared after the service, because members are initialised in declaration order and
  // the router is built from that pointer.
  dorvek::api::ToolRouter router = va::vesk_api_tool_router(service);
};

// A family writes its payload alone: a record also goes out as structured content, a list or a
// confirmation as its text block alone. No family publishes an output schema.
TEST_F(FamilyRoutes, EachActionAnswersItsPayloadAlone) {
  using vesk_api_canned::sample;
  // The last column says whether the payload must also appear as structured content: true for the
  // object payloads, false for strings and arrays. The two preset rows show that the kind may be
  // written as a plain string or as an object with a null value, and that both give the same rows.
  const struct {
    const char* tool;
    json args;
    json payload;
    bool structured;
  } cases[] = {
      {"take", {{"action", "arm"}, {"node", "3:0"}},
       "armed seq \u2014 press record or call take stop to end", false},
      {"take", {{"action", "curve"}}, "armed seq \u2014 press record or call take stop to end", false},
      {"take", {{"action", "stop"}}, reply_json(vesk_api_canned::sample_landed()), true},
      {"take", {{"action", "get"}}, reply_json(vesk_api_canned::sample_arm()), true},
      {"gesture", {{"action", "queue"}}, reply_json(sample<va::GestureQueued>()), true},
      {"gesture", {{"action", "list"}}, reply_json(vesk_api_canned::canned<va::ToolId::gesture>({.action = va::GestureAction::List})), false},
      {"gesture", {{"action", "get"}}, reply_json(vesk::Gesture{}), true},
      {"gesture", {{"action", "cancel"}}, "cancelled gesture 4", false},
      {"midi", {{"action", "devices"}}, json::parse(R"([{"id":"24:0","name":"MPK mini"}])"), false},
      {"midi", {{"action", "map"}}, reply_json(vesk_api_canned::sample_mappings()), true},
      {"midi", {{"action", "identify"}}, json::parse(R"({"cc":74,"device":"MPK","events":12,"source":"cc74",
                                                        "span":0.800000011920929,"value":0.5})"), true},
      {"list_library", json::object(), reply_json(sample<va::LibraryView>()), true},
      {"list_library", {{"kind", "presets"}}, reply_json(vesk_api_canned::sample_presets()), false},
      {"list_library", {{"kind", {{"presets", nullptr}}}}, reply_json(vesk_api_canned::sample_presets()), false},
  };
  for (const auto& c : cases) {
    // The parentheses matter: they make the literal join the dumped string first. Without them two
    // character pointers would be added, which does not compile.
    const std::string what = c.tool + (" " + c.args.dump());
    const CallOutcome out = call(router, c.tool, c.args);
    // A failed outcome is a protocol error, which is different from a result flagged as an error;
    // the next check covers the flag.
    ASSERT_TRUE(out) << what << ": " << out.error().message;
    EXPECT_FALSE(out->is_error) << what;
    // Fatal, because the next line indexes the first block.
    ASSERT_EQ(out->content.size(), 1u) << what;
    // The expected text is the payload's own JSON encoding, so a wrapper object or a variant name
    // around the payload would make the comparison fail.
    EXPECT_EQ(out->content[0].text, dorvek::serial::value_text(c.payload)) << what;
    EXPECT_EQ(out->structured, c.structured) << what;
    // The lookup can be dereferenced here because the call above already succeeded through the
    // same route.
    EXPECT_EQ(router.find(c.tool)->tool.output_schema, nullptr) << what;
  }
  // A confirmation's text block is its JSON encoding, in quotes.
  const CallOutcome done = call(router, "gesture", {{"action", "clear"}});
  ASSERT_TRUE(done);
  // The quotes belong to the expected text. The canned service gives the same sentence for clear
  // as for cancel in the table above.
  EXPECT_EQ(done->content[0].text, R"("cancelled gesture 4")");
  // The listing kind is read before the service is called.
  const size_t before = service->calls().size();
  // An unreadable argument ends as a protocol error with no result at all, using the JSON-RPC code
  // for invalid params, and the message names both the rejected spelling and the accepted one.
  const CallOutcome bad = call(router, "list_library", {{"kind", "patches"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, -32602);
  EXPECT_NE(bad.error().message.find("unknown variant `patches`, expected `presets`"), std::string::npos)
      << bad.error().message;
  // An unchanged call count shows that the arguments were refused before the service was reached.
  EXPECT_EQ(service->calls().size(), before);
}

// The listing's schema: the shelves record, then the preset rows, each with its line.
TEST(LibraryListingSchema, AnyOfTheShelvesThenThePresetRows) {
  const json s = dorvek::api::schema_of<va::LibraryListing>();
  EXPECT_EQ(s["title"], "LibraryListing");
  EXPECT_EQ(s["description"], "What `list_library` answers.");
  ASSERT_EQ(s["anyOf"].size(), 2u);
  EXPECT_EQ(s["anyOf"][0], json::parse(R"({"$ref":"#/$defs/LibraryView","description":"No `kind`: every shelf."})"));
  EXPECT_EQ(s["anyOf"][1], json::parse(R"({"type":"array","items":{"$ref":"#/$defs/PresetView"},
                                           "description":"`kind: presets`."})"));
  EXPECT_TRUE(s["$defs"].contains("ShelfView"));
  // Searched with its quotes, so only a whole JSON string equal to the variant name would match,
  // not a longer word that contains it.
  EXPECT_EQ(s.dump().find("\"Shelves\""), std::string::npos);
  // The type can describe itself through the call above and still yield no output schema, which
  // agrees with the null output schema checked on the list_library route.
  EXPECT_EQ(dorvek::api::output_schema_for<va::LibraryListing>(), nullptr);
}

// The records of the performance tools go out as structured content and its text; the text tools
// as the service's text.
TEST_F(FamilyRoutes, PerformanceRecordsAndTextsAsTheirToolsAnswer) {
  using vesk_api_canned::sample;
  // Every row here must go out as structured content, so the last column tracks something else:
  // whether the route publishes an output schema. The stop_capture, load_gesture, load_sequence
  // and osc rows are structured without publishing one.
  const struct {
    const char* tool;
    json args;
    json payload;
    bool schema;
  } cases[] = {
      {"set_transport", json::object(), reply_json(sample<va::TransportView>()), true},
      {"set_macro", {{"slot", 2}, {"value", 0.1}}, reply_json(sample<va::TransportView>()), true},
      {"set_link", json::object(), reply_json(sample<va::LinkView>()), true},
      {"launch", {{"node", "3:0"}}, reply_json(sample<va::LaunchesView>()), true},
      {"launches", json::object(), reply_json(sample<va::LaunchesView>()), true},
      {"fire_scene", {{"name", "drop"}}, reply_json(sample<va::LaunchesView>()), true},
      {"scenes", json::object(), reply_json(sample<va::ScenesView>()), true},
      {"scene", {{"action", "capture"}, {"name", "drop"}}, reply_json(sample<va::ScenesView>()), true},
      {"morph", {{"action", "show"}}, reply_json(sample<va::MorphView>()), true},
      {"stop_capture", json::object(), reply_json(sample<va::CaptureResult>()), false},
      {"load_gesture", {{"name", "sweep"}}, reply_json(vesk::Gesture{}), false},
      {"load_sequence", {{"name", "line"}}, reply_json(vesk::SequenceDoc{}), false},
      {"queue_sequence", {{"name", "line"}}, reply_json(sample<va::GestureQueued>()), true},
      {"load_bindings", {{"name", "live"}}, reply_json(sample<va::MidiMappingsView>()), true},
      {"save_bindings", {{"name", "live"}}, reply_json(sample<va::MidiMappingsView>()), true},
      {"osc", {{"action", "bindings"}}, reply_json(sample<va::osc::OscBindingsView>()), false},
      {"bindings", json::object(), reply_json(sample<va::BindingsView>()), true},
      {"render_audio", {{"kavel", json::object()}}, reply_json(sample<dorvek::kavel::RenderAudioResponse>()), true},
  };
  for (const auto& c : cases) {
    const CallOutcome out = call(router, c.tool, c.args);
    ASSERT_TRUE(out) << c.tool << ": " << out.error().message;
    ASSERT_EQ(out->content.size(), 1u) << c.tool;
    EXPECT_EQ(out->content[0].text, dorvek::serial::value_text(c.payload)) << c.tool;
    EXPECT_TRUE(out->structured) << c.tool;
    // Comparing the presence with the flag tests both directions: a schema that goes missing
    // fails, and so does one that appears on a tool that should have none.
    EXPECT_EQ(router.find(c.tool)->tool.output_schema != nullptr, c.schema) << c.tool;
  }
  const json transport = reply_json(sample<va::TransportView>());
  // The macro is a float widened to double on the wire, so 0.1 reads back as 0.10000000149011612.
  // Comparing with a plain 0.1 would fail.
  EXPECT_EQ(transport["macros"][2], 0.10000000149011612);
  EXPECT_EQ(transport["launch_quantize"], "2\u00d71/8");
  // These tools answer with text, so their routes must exist and carry no output schema.
  for (const char* tool : {"start_capture", "save_gesture", "save_sequence"}) {
    const dorvek::api::Route* r = router.find(tool);
    ASSERT_NE(r, nullptr) << tool;
    EXPECT_EQ(r->tool.output_schema, nullptr) << tool;
  }
  const CallOutcome started = call(router, "start_capture", json::object());
  ASSERT_TRUE(started);
  // The text is the bare word without quotes, unlike a family's confirmation, which goes out
  // JSON-encoded.
  EXPECT_EQ(started->content, std::vector<ContentBlock>{ContentBlock::of_text("done")});
  EXPECT_FALSE(started->structured);
  // A refusal is the service's sentence, flagged, with no record.
  service->fail_next("no live patch \u2014 open one first");
  // The outcome itself succeeds and the refusal sits inside the result, in contrast to the
  // unreadable listing kind, which fails the outcome. The sentence is also sent unquoted, although
  // this tool belongs to a family that quotes its confirmations.
  const CallOutcome refused = call(router, "take", {{"action", "get"}});
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is_error);
  EXPECT_EQ(refused->content, std::vector<ContentBlock>{ContentBlock::of_text("no live patch \u2014 open one first")});
  EXPECT_FALSE(refused->structured);
}

// A five-megabyte capture reaches the result's audio block in the buffer the service filled.
TEST(ListenRoute, TheCaptureIsMovedIntoTheResultNotCopied) {
  struct Capturing : vesk_api_canned::CannedService {
    // Kept only to compare addresses after the call; it is never read through.
    const char* wav = nullptr;
    void listen(va::Params<va::ToolId::listen>, va::Done<va::ListenView> done) override {
      va::ListenView v = vesk_api_canned::sample<va::ListenView>();
      // Far longer than a string's inline storage, so the characters live on the heap and a move
      // hands over that same allocation.
      v.wav_base64.assign(5'000'000, 'A');
      // Taken before the move below, since afterwards the local view no longer owns the buffer.
      wav = v.wav_base64.data();
      done(std::move(v));
    }
  };
  auto service = std::make_shared<Capturing>();
  const dorvek::api::ToolRouter router = va::vesk_api_tool_router(service);
  const CallOutcome out = call(router, "listen", {{"seconds", 2}});
  ASSERT_TRUE(out) << out.error().message;
  // The audio is the second block, so the count is checked before it is indexed.
  ASSERT_EQ(out->content.size(), 2u);
  EXPECT_EQ(out->content[1].kind, ContentBlock::Kind::Audio);
  EXPECT_EQ(out->content[1].data.size(), 5'000'000u);
  // Equal addresses are the actual proof. A copy made while the original was still alive would
  // have to sit at another address, even with the same size and content.
  EXPECT_EQ(out->content[1].data.data(), service->wav);
}

}  // namespace
