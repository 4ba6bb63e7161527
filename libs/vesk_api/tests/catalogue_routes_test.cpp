// The catalogue, sample, media, document and library routes over the canned service: what each
// kind of answer becomes on the wire.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_service.hpp"
#include "dorvek_api/mcp/result.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/router.hpp"

namespace {

using dorvek::api::CallOutcome;
using dorvek::api::ContentBlock;
using nlohmann::json;

// gtest builds a new fixture for each test, so calls noted and failures armed in one test don't
// carry into another. `service` must stay declared before `router`: members initialise in
// declaration order, and the router is built from the service.
struct CatalogueRoutes : ::testing::Test {
  std::shared_ptr<vesk_api_canned::CannedService> service =
      std::make_shared<vesk_api_canned::CannedService>();
  dorvek::api::ToolRouter router = vesk::api::vesk_api_tool_router(service);

  // Runs a route's coroutine to its end and hands back what it returned, so the tests can stay
  // synchronous. An unknown tool is recorded as a test failure and also answered with an error,
  // because the caller still needs a value to return on.
  CallOutcome call(std::string_view tool, const json& args) {
    const dorvek::api::Route* route = router.find(tool);
    if (!route) {
      ADD_FAILURE() << "no route " << tool;
      return dorvek::unexpected(dorvek::api::RpcError{});
    }
    // A context per call: `run()` returns once this context has no work left, so a coroutine
    // waiting on something that is not work of this context leaves `out` empty instead of blocking
    // the test.
    asio::io_context io;
    std::optional<CallOutcome> out;
    // The lambda reaches `out`, `route` and `args` by reference, which holds because `run()`
    // executes it before this frame ends. `detached` discards an exception thrown by the route, so
    // a throw also shows up as an empty `out`.
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { out = co_await route->call(args); }, asio::detached);
    io.run();
    if (!out) return dorvek::unexpected(dorvek::api::RpcError{0, "the call never ended"});
    return std::move(*out);
  }
};

TEST_F(CatalogueRoutes, MediaAnswerTheirSummaryThenTheirPayloadAndNothingElse) {
  const struct {
    const char* tool;
    json args;
    std::string summary;
    ContentBlock media;
  } cases[] = {
      {"listen", {{"seconds", 2}},
       vesk_api_canned::sample<vesk::api::ListenView>().summary(),
       ContentBlock::audio(vesk_api_canned::kCannedWav, "audio/wav")},
      {"screenshot", json::object(),
       "screenshot: 1600x1000 px of root (camera x=0.00 y=0.00 zoom=1.00); also saved to "
       "/tmp/vesk-screenshot-1-0.png",
       ContentBlock::image(vesk_api_canned::kCannedPng, "image/png")},
  };
  // Each tool is called twice, first for its media and then for a refusal. The second row expects
  // a success right after the first row's refusal, so `fail_next` must be used up by exactly one
  // call.
  for (const auto& c : cases) {
    const CallOutcome out = call(c.tool, c.args);
    ASSERT_TRUE(out) << c.tool << ": " << out.error().message;
    EXPECT_FALSE(out->is_error) << c.tool;
    EXPECT_FALSE(out->structured) << c.tool;
    ASSERT_EQ(out->content.size(), 2u) << c.tool;
    EXPECT_EQ(out->content[0], ContentBlock::of_text(c.summary)) << c.tool;
    EXPECT_EQ(out->content[1], c.media) << c.tool;
    // No schema is published for these tools, which agrees with `structured` being false on their
    // results.
    EXPECT_EQ(router.find(c.tool)->tool.output_schema, nullptr) << c.tool;

    // The wire form: a text block, then the media block with its data and MIME type.
    const json wire = dorvek::api::result_json(*out);
    EXPECT_FALSE(wire.contains("structuredContent")) << wire.dump();
    EXPECT_EQ(wire["content"][0]["type"], "text");
    EXPECT_EQ(wire["content"][1]["data"], c.media.data);
    EXPECT_EQ(wire["content"][1]["mimeType"], c.media.mime_type);

    // A refusal is one text block flagged as an error.
    service->fail_next("no live patch — open one first");
    const CallOutcome refused = call(c.tool, c.args);
    // The refusal is still a value, not an error of the call: the outcome holds a result whose
    // `is_error` is set. Only an `RpcError` would make this assertion fail.
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is_error);
    EXPECT_EQ(refused->content, std::vector<ContentBlock>{ContentBlock::of_text("no live patch — open one first")});
    EXPECT_FALSE(refused->structured);
  }
  // The loop compares the listen text with `summary()` itself, so a changed wording would pass
  // there. This literal prefix pins the actual figures and their format.
  EXPECT_TRUE(vesk_api_canned::sample<vesk::api::ListenView>().summary().starts_with(
      "listened 2.00 s @ 48000 Hz — rms 0.250, peak 0.500"));
}

// Records go out as structured content and as its text; lists and the document as their text alone.
TEST_F(CatalogueRoutes, StructuredRepliesCarryAnObjectOnlyWhereThereIsOne) {
  // `text_starts` is a prefix, so a row pins the first keys, their order and the number format
  // without repeating the whole sample. The `get_document` row shows that a null document still
  // goes out as one block, with the text `null`.
  const struct {
    const char* tool;
    json args;
    bool structured;
    const char* text_starts;
  } cases[] = {
      {"analyze_sample", {{"node", "1:0"}}, true, R"({"bars":1.0,"bpm":120.0,"confidence":0.75,)"},
      {"zero_crossings", {{"node", "1:0"}, {"position_s", 0.5}}, true, R"({"after":{"file_pos":)"},
      {"list_modules", json::object(), false, R"([{"arrays":[{"control":2,"default":[],)"},
      {"list_packs", json::object(), false, R"([{"name":"factory","version":"1.0.0"}])"},
      {"get_document", json::object(), false, "null"},
  };
  for (const auto& c : cases) {
    const CallOutcome out = call(c.tool, c.args);
    ASSERT_TRUE(out) << c.tool << ": " << out.error().message;
    ASSERT_EQ(out->content.size(), 1u) << c.tool;
    EXPECT_TRUE(out->content[0].text.starts_with(c.text_starts)) << c.tool << ": " << out->content[0].text;
    // `structured` is a flag, not a second copy of the data. The object is therefore read from the
    // text block, which must parse to an object wherever the flag is set.
    EXPECT_EQ(out->structured, c.structured) << c.tool;
    if (c.structured) {
      EXPECT_TRUE(json::parse(out->content[0].text).is_object()) << c.tool;
    }
  }
  // A kind with no primary path writes both members as null.
  const json modules = json::parse(call("list_modules", json::object())->content[0].text);
  // `modules` is const, so indexing it requires the key to exist; a member left out instead of
  // written as null would break this line. `arrays` is the opposite case, left out when there are
  // none, and so it is asked for with `contains`.
  EXPECT_TRUE(modules[1]["primary_in"].is_null());
  EXPECT_TRUE(modules[1]["primary_out"].is_null());
  EXPECT_FALSE(modules[1].contains("arrays"));
}

TEST_F(CatalogueRoutes, TextToolsAnswerTheServicesText) {
  // The loop checks that each of these tools has a route and publishes no output schema; it runs
  // none of them. `load_sample` below stands for the group in an actual call.
  for (const char* tool : {"load_sample", "warp_sample", "collect_samples", "install_samples",
                           "set_document", "save_patch", "load_patch", "import_patch", "export_patch",
                           "load_preset", "save_preset", "move_document", "create_folder",
                           "rename_folder", "delete_folder", "tag_document", "reset_library_layout",
                           "install_pack"}) {
    const dorvek::api::Route* r = router.find(tool);
    ASSERT_NE(r, nullptr) << tool;
    EXPECT_EQ(r->tool.output_schema, nullptr) << tool;
  }
  const CallOutcome out = call("load_sample", {{"node", "1:0"}, {"path", "/samples/kick.wav"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->content, std::vector<ContentBlock>{ContentBlock::of_text("done")});
  EXPECT_FALSE(out->structured);
  // A reading fault never reaches the service.
  const size_t before = service->calls().size();
  // `position_s` is required, so the arguments fail to read. The answer is then an `RpcError` with
  // -32602, JSON-RPC's code for invalid params, and not a result flagged `is_error` as a refusal
  // by the service is.
  const CallOutcome bad = call("zero_crossings", {{"node", "1:0"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (dorvek::api::RpcError{-32602, "failed to deserialize parameters: missing field `position_s`"}));
  EXPECT_EQ(service->calls().size(), before);
}

}  // namespace
