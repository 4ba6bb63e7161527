// The tool router over a canned service: which tools it declares and how, and what an adapter does
// with arguments, replies and failures.
#include "vesk_api/router.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_service.hpp"
#include "dorvek_serial/json_value.hpp"
#include "fake_service.hpp"
#include "dorvek_api/mcp/result.hpp"

namespace {

using dorvek::api::CallOutcome;
using dorvek::api::ToolRouter;
using nlohmann::json;
using vesk::api::ToolId;
using vesk::api::VeskRequest;
using vesk_api_canned::CannedService;

// Runs one call to its end on this thread.
CallOutcome run(asio::awaitable<CallOutcome> call) {
  // A context of its own for each call, so nothing is left over from an earlier one.
  asio::io_context io;
  // Stays empty until the coroutine has finished, which is how the check below tells an ended call
  // from one that did not end.
  std::optional<CallOutcome> out;
  // The lambda captures `call` and `out` by reference. That holds because run() below blocks this
  // frame until the work is done. asio::detached discards an exception thrown by the call, so that
  // case also leaves `out` empty.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { out = co_await std::move(call); }, asio::detached);
  io.run();
  // Turns a missing outcome into an ordinary error, so the calling test fails with a message and
  // does not dereference an empty optional.
  if (!out) return dorvek::unexpected(dorvek::api::RpcError{0, "the call never ended"});
  return std::move(*out);
}

// GoogleTest builds a new fixture for each test, so recorded calls and armed failures do not leak
// between tests. `service` must be declared before `router`, whose initializer uses it. Both hold
// the same object, which lets a test inspect what the adapters did.
struct RouterFixture : ::testing::Test {
  std::shared_ptr<CannedService> service = std::make_shared<CannedService>();
  ToolRouter router = vesk::api::vesk_api_tool_router(service);

  // Looks up the route and runs it to the end, bypassing the server. A missing route is recorded
  // as a failure and returned as an error, since ADD_FAILURE does not leave the function.
  CallOutcome call(std::string_view tool, const json& args = json::object()) {
    const dorvek::api::Route* route = router.find(tool);
    if (!route) {
      ADD_FAILURE() << "no route " << tool;
      return dorvek::unexpected(dorvek::api::RpcError{});
    }
    return run(route->call(args));
  }
};

// A row's position in the table is its id. An unknown name is recorded as a failure; the id
// returned after that just satisfies the return type.
ToolId id_of(std::string_view name) {
  const auto& rows = vesk::api::VESK_API_META.methods;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return ToolId(i);
  ADD_FAILURE() << "no row " << name;
  return ToolId::analyze;
}

// The arguments object of tool `id` holding its record's default fields.
json default_arguments(ToolId id) {
  const VeskRequest r = vesk_api_fake::default_request(id);
  // Visits the record inside the request, so the result is the bare argument object that a route
  // takes, without the outer tool name that serialize() adds.
  return std::visit([](const auto& args) { return *dorvek::serial::try_to_json_value(args); }, r.variant());
}

TEST_F(RouterFixture, DeclaresTheRoutedToolsWithTheirRowsShortDescriptions) {
  size_t routed = 0;
  for (const dorvek::api::MethodMeta& m : vesk::api::VESK_API_META.methods) {
    // The id comes from the element's address within the array, so `m` has to stay a reference.
    // With a copy the subtraction would have no meaning.
    const ToolId id = ToolId(&m - vesk::api::VESK_API_META.methods.data());
    const dorvek::api::Route* r = router.find(m.name);
    // Compares both ways: a routed tool must be found, and one that is not routed must be absent.
    ASSERT_EQ(r != nullptr, vesk::api::routed(id)) << m.name;
    if (!r) continue;
    ++routed;
    EXPECT_EQ(r->tool.name, m.name);
    EXPECT_EQ(r->tool.description, m.short_desc) << m.name;
    // `listed` is the route's entry as ready JSON text, so it is parsed to check for keys that
    // must not be in it.
    const json listed = json::parse(r->listed);
    EXPECT_FALSE(listed.contains("title")) << m.name;
    EXPECT_FALSE(listed.contains("annotations")) << m.name;
    EXPECT_EQ((*r->tool.input_schema)["type"], "object") << m.name;
  }
  // Every tool of the table but `analyze`, which is none.
  EXPECT_EQ(routed, vesk::api::kToolCount - 1);
  // The loop only looks up names from the table. The size check also rules out a route that has no
  // row.
  EXPECT_EQ(router.size(), vesk::api::kToolCount - 1);
  EXPECT_FALSE(vesk::api::routed(ToolId::analyze));
}

TEST_F(RouterFixture, AToolTheRouterDoesNotHoldIsNotFound) {
  // A peer that drops what it is sent and never closes. The co_return makes send() a coroutine,
  // which its awaitable return type needs.
  struct Quiet final : dorvek::api::Peer {
    asio::awaitable<void> send(std::string) override { co_return; }
    bool closed() const override { return false; }
  };
  // The router answers an unknown name with a null pointer. Turning that into a protocol error is
  // the server's work, so this test goes through a real one.
  auto server = std::make_shared<dorvek::api::McpApiServer>(dorvek::api::ServerInfo{}, router, nullptr,
                                                            std::make_shared<Quiet>());
  const CallOutcome out = run(server->call_tool("analyze", json::object()));
  ASSERT_FALSE(out);
  // Code and text are compared together. analyze has a row in the table, yet a client sees the
  // same answer as for a name that does not exist.
  EXPECT_EQ(out.error(), (dorvek::api::RpcError{-32602, "tool not found"}));
  EXPECT_TRUE(service->calls().empty());
}

// Object replies publish their schema; lists, the families, the history replies and the replies
// documented without one do not.
TEST_F(RouterFixture, OutputSchemasAreObjectRootedAndOnlyForObjectReplies) {
  // Written out by hand, then compared below with publishes_output_schema() too, so changing that
  // function alone is not enough to publish or withdraw a schema.
  const std::set<std::string_view> with = {"get_graph", "insert_patch", "add_node", "containerize",
                                           "inline", "paste", "swap_kind", "pattern", "apply",
                                           "changes_since", "load_subgrid", "camera",
                                           "analyze_sample", "zero_crossings", "render_audio",
                                           "set_transport", "set_link", "set_macro", "launch", "launches",
                                           "scenes", "scene", "fire_scene", "morph", "load_bindings",
                                           "save_bindings", "queue_sequence", "bindings"};
  for (const dorvek::api::Route* r : router.routes()) {
    const bool has = r->tool.output_schema != nullptr;
    EXPECT_EQ(has, with.contains(r->tool.name)) << r->tool.name;
    const ToolId id = id_of(r->tool.name);
    EXPECT_EQ(has, vesk::api::publishes_output_schema(id)) << r->tool.name;
    // Without a schema the pointer is null and must not be dereferenced below.
    if (!has) continue;
    const json& s = *r->tool.output_schema;
    EXPECT_EQ(s["type"], "object") << r->tool.name;
    EXPECT_FALSE(s.contains("title")) << r->tool.name;
    EXPECT_FALSE(s.contains("description")) << r->tool.name;
  }
}

TEST_F(RouterFixture, ArgumentsAreReadBeforeTheServiceIsCalled) {
  struct Case {
    const char* what;
    json args;
    std::optional<std::string> refusal;  // none: the call reaches the service
  };
  const std::vector<Case> cases = {
      {"no arguments", json::object(), "failed to deserialize parameters: missing field `kind`"},
      {"wrong type", {{"kind", 3}}, std::nullopt},
      {"unknown key ignored", {{"kind", "vca"}, {"colour", "red"}}, std::nullopt},
      {"null optional", {{"kind", "vca"}, {"x", nullptr}}, std::nullopt},
      {"absent optional", {{"kind", "vca"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The service is shared by all the cases, so each one measures the calls against the count
    // just before it: unchanged for a refusal, one more for a success.
    const size_t before = service->calls().size();
    const CallOutcome out = call("add_node", c.args);
    // The wrong-type case is recognised by its numeric kind before `refusal` is looked at. Just
    // the code and the start of its message are fixed, while the missing field has its full text
    // compared.
    if (c.args.contains("kind") && c.args["kind"].is_number()) {
      ASSERT_FALSE(out) << c.what;
      EXPECT_EQ(out.error().code, -32602) << c.what;
      EXPECT_TRUE(out.error().message.starts_with("failed to deserialize parameters: ")) << out.error().message;
      EXPECT_EQ(service->calls().size(), before) << c.what;
    } else if (c.refusal) {
      ASSERT_FALSE(out) << c.what;
      EXPECT_EQ(out.error(), (dorvek::api::RpcError{-32602, *c.refusal})) << c.what;
      EXPECT_EQ(service->calls().size(), before) << c.what;
    } else {
      ASSERT_TRUE(out) << c.what << ": " << out.error().message;
      // A local copy of the record, so that the `args` pointer taken from it stays valid for the
      // checks below.
      const auto calls = service->calls();
      ASSERT_EQ(calls.size(), before + 1) << c.what;
      const auto* args = calls.back().args.get_if<ToolId::add_node>();
      ASSERT_NE(args, nullptr);
      EXPECT_EQ(args->kind, "vca");
      // A null x and an absent x must reach the service alike, as an unset optional.
      EXPECT_FALSE(args->x.has_value()) << c.what;
    }
  }
}

TEST_F(RouterFixture, AServiceErrorIsAnErrorResultWithItsMessage) {
  for (std::string_view tool : {"add_node", "remove_node", "set_arity", "undo"}) {
    // Armed anew before each call, because the failure is meant for the next operation alone.
    service->fail_next("no node 9:0 \u2014 get_graph lists the ids");
    // One object serves all four tools, since keys a tool does not know are ignored: undo uses
    // none of the three, set_arity takes node and n.
    json args = {{"kind", "x"}, {"node", "9:0"}, {"n", 2}};
    const CallOutcome out = call(tool, args);
    // Two levels of failure are kept apart. The outcome holds a value, since the call itself was
    // carried out, and the service's refusal is marked inside it by is_error.
    ASSERT_TRUE(out) << tool << ": " << out.error().message;
    EXPECT_TRUE(out->is_error) << tool;
    EXPECT_FALSE(out->structured) << tool;
    ASSERT_EQ(out->content.size(), 1u) << tool;
    EXPECT_EQ(out->content[0].text, "no node 9:0 \u2014 get_graph lists the ids") << tool;
  }
}

// A structured reply: the value as structured content and as its one text block, keys in byte
// order; a list goes out as its text alone.
TEST_F(RouterFixture, StructuredRepliesCarryTheSameCompactJson) {
  for (const dorvek::api::Route* r : router.routes()) {
    const std::string name(r->tool.name);
    // The default record supplies every argument a tool requires, so each route can be called
    // without a table of arguments.
    const json args = default_arguments(id_of(name));
    if (vesk::api::row(id_of(name)).media_reply) continue;  // blocks of their own
    const CallOutcome out = call(name, args);
    ASSERT_TRUE(out) << name << ": " << out.error().message;
    ASSERT_FALSE(out->is_error) << name << ": " << out->content[0].text;
    ASSERT_EQ(out->content.size(), 1u) << name;
    const std::string& text = out->content[0].text;
    const dorvek::api::MethodMeta& m = vesk::api::row(id_of(name));
    // A text reply need not be JSON, so it must leave the loop before the parse below.
    if (m.text_reply) {
      EXPECT_FALSE(out->structured) << name;
      continue;
    }
    const json value = json::parse(text);
    // Writing the parsed value again gives the same text only if the reply had no spaces and its
    // keys were sorted.
    EXPECT_EQ(text, value.dump()) << name;  // compact, keys in byte order
    EXPECT_EQ(out->structured, value.is_object()) << name;
  }
}

TEST_F(RouterFixture, AReplyThatCannotBeWrittenIsAnInternalError) {
  // Makes the next reply one that cannot be serialized. Unlike a refusal by the service, this
  // gives no result at all: the outcome itself is an error with code -32603.
  service->spoil_next();
  const CallOutcome out = call("get_graph");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, -32603);
  EXPECT_TRUE(out.error().message.starts_with("result failed to serialize: ")) << out.error().message;
}

TEST_F(RouterFixture, HelpIsTheInterfacesOwn) {
  const CallOutcome index = call("help");
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->is_error);
  // The expected text comes from the interface's own answer, so it follows the tool table. The
  // empty call list at the end shows that the service is not asked.
  EXPECT_EQ(index->content[0].text, *vesk::api::VeskApi::answer_help({}));
  const CallOutcome analyze = call("help", {{"tool", "analyze"}});
  ASSERT_TRUE(analyze);
  // Help on a tool that is not routed is an error result, not a protocol error, so the outcome
  // still holds a value.
  EXPECT_TRUE(analyze->is_error);
  EXPECT_TRUE(service->calls().empty());
}

// The adapter waits for an operation that completes later, on another thread.
TEST(RouterLater, AnOperationCompletingOnAnotherThreadResumesTheCall) {
  struct Later final : vesk_api_canned::CannedService {
    std::thread worker;
    // Destroying a thread that is still joinable ends the program. joinable() is false when camera
    // was never called or the test has already joined.
    ~Later() override {
      if (worker.joinable()) worker.join();
    }
    // Returns before the reply exists. `done` is captured by value because the parameter is gone
    // by the time the worker uses it.
    void camera(vesk::api::VeskApiCameraParams, vesk::api::Done<vesk::api::CameraView> done) override {
      worker = std::thread([done] {
        // The delay gives the calling coroutine time to suspend, so the reply normally arrives
        // while it is waiting and has to wake it from another thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done(vesk::api::CameraView{.x = 3, .y = 4, .zoom = 0.5f});
      });
    }
  };
  auto service = std::make_shared<Later>();
  ToolRouter router = vesk::api::vesk_api_tool_router(service);
  const json args = json::object();
  const CallOutcome out = run(router.find("camera")->call(args));
  // The worker lets go of its reference to the service as it ends: wait for that here, so the
  // last reference is never the worker's own (the service would join its thread from inside it).
  service->worker.join();
  ASSERT_TRUE(out);
  // x and y were given as the integers 3 and 4 but are written as 3.0 and 4.0, because whole
  // floating-point values keep their decimal point in JSON.
  EXPECT_EQ(out->content[0].text, R"({"x":3.0,"y":4.0,"zoom":0.5})");
}

}  // namespace
