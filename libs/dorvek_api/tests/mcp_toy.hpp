/*
 * Each tool is described twice, and the two halves are tied by name alone: kRows gives its tier
 * and place in the listing, while router() gives its schemas and its handler. A call's arguments
 * are read through Serial into a plain struct and passed to the handler coroutine, whose reply
 * goes back through text_response or json_response. The macro that specialises Serial and Schema
 * is used at global scope, which is why namespace mcp_toy closes and opens again around it. Tests
 * compare against these texts, numbers and orders literally, so a change here changes their
 * expectations.
 */
#pragma once
// The worked example's service served over MCP, for the server's tests and the stdio test program:
// ping (edit, text reply), hush (no tool), meter (perform, structured reply), plus readings
// (organise, a list reply) and tiers (session, switches the enabled tiers and tells listeners).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "dorvek_api/mcp/json_response.hpp"
#include "dorvek_api/mcp/route.hpp"
#include "dorvek_api/mcp/server.hpp"
#include "dorvek_api/meta/tool_spec.hpp"

namespace mcp_toy {

struct NoArgs {};
inline constexpr auto kNoArgs = dorvek::serial::record<NoArgs>("McpToyNoArgs", "No arguments.");

// A call must carry channel, or it is answered with "missing field `channel`"; window_ms may be
// left out, as it is optional.
struct MeterArgs {
  uint32_t channel = 0;
  std::optional<uint32_t> window_ms;
};
inline constexpr auto kMeterArgs = dorvek::serial::record<MeterArgs>(
    "McpToyMeterArgs", "Arguments of meter.",
    dorvek::serial::field("channel", &MeterArgs::channel, "Channel index."),
    dorvek::serial::field("window_ms", &MeterArgs::window_ms, "Averaging window."));

struct TiersArgs {
  std::vector<std::string> tiers;
};
inline constexpr auto kTiersArgs = dorvek::serial::record<TiersArgs>(
    "McpToyTiersArgs", "Arguments of tiers.",
    dorvek::serial::field("tiers", &TiersArgs::tiers, "Tiers to enable."));

// The reply of meter; its record writes "level" before "bar_beats".
struct Level {
  // The handlers fill Level by position, as in Level{0.25f, 4.5, a.channel}, so the order of these
  // members matters to them. The record's order does not reach the client: keys come out sorted,
  // "bar_beats" first.
  float level = 0;
  double bar_beats = 0;
  uint32_t channel = 0;
};
inline constexpr auto kLevel = dorvek::serial::record<Level>(
    "McpToyLevel", "A level reading.", dorvek::serial::field("level", &Level::level),
    dorvek::serial::field("bar_beats", &Level::bar_beats), dorvek::serial::field("channel", &Level::channel));

}  // namespace mcp_toy

// Expand this outside every namespace, since it specialises templates of dorvek::serial by
// qualified name. NAME has to be a string literal because id() joins it to its prefix as adjacent
// literals: "McpToyLevel" gives "mcp_toy::McpToyLevel".
#define MCP_TOY_RECORD(T, K, NAME)                                                       \
  template <>                                                                            \
  struct dorvek::serial::Serial<T> {                                                     \
    static T read(In in) { return read_record(in, K); }                                  \
    static void write(Writer& w, const T& v) { write_record(w, K, v); }                  \
  };                                                                                     \
  template <>                                                                            \
  struct dorvek::serial::Schema<T> {                                                     \
    static std::string name() { return NAME; }                                           \
    static std::string id() { return "mcp_toy::" NAME; }                                 \
    [[maybe_unused]] static constexpr bool is_inline = false;                            \
    static nlohmann::json build(SchemaGen& g) { return record_schema(g, K); }            \
  };

// These stand before router(), whose adapters and output schemas use the specialisations; one
// declared after its first use would be ill-formed.
MCP_TOY_RECORD(mcp_toy::NoArgs, mcp_toy::kNoArgs, "McpToyNoArgs")
MCP_TOY_RECORD(mcp_toy::MeterArgs, mcp_toy::kMeterArgs, "McpToyMeterArgs")
MCP_TOY_RECORD(mcp_toy::TiersArgs, mcp_toy::kTiersArgs, "McpToyTiersArgs")
MCP_TOY_RECORD(mcp_toy::Level, mcp_toy::kLevel, "McpToyLevel")

namespace mcp_toy {

using dorvek::api::ApiError;
using dorvek::api::CallOutcome;

// The trailing true is given for window_ms alone, the one std::optional member of MeterArgs, so
// the two have to change together.
inline constexpr dorvek::api::ArgMeta kMeterArgMeta[] = {{"channel", "Channel index."},
                                                         {"window_ms", "Averaging window.", true}};
inline constexpr dorvek::api::ArgMeta kTiersArgMeta[] = {{"tiers", "Tiers to enable."}};
// Row order decides the listing order inside a tier. hush leaves is_tool unset and has no route in
// router(), so calling it gives "tool not found".
inline constexpr dorvek::api::MethodMeta kRows[] = {
    {.name = "ping", .method = "ping", .short_desc = "Check the service.",
     .long_desc = "Check the service. Nothing changes.", .tier = "edit", .reply_type = "string",
     .is_tool = true, .text_reply = true},
    {.name = "hush", .method = "hush", .short_desc = "Hush.", .long_desc = "Hush.", .reply_type = "string",
     .text_reply = true},
    {.name = "meter", .method = "meter", .short_desc = "Read the level.",
     .long_desc = "Read the level, averaged.", .tier = "perform", .args = kMeterArgMeta,
     .reply_type = "McpToyLevel", .is_tool = true},
    {.name = "readings", .method = "readings", .short_desc = "List the channels.",
     .long_desc = "List the channels.", .tier = "organise", .reply_type = "Vec<McpToyLevel>", .is_tool = true},
    {.name = "tiers", .method = "tiers", .short_desc = "Switch the tool tiers.",
     .long_desc = "Switch the tool tiers.", .tier = "session", .args = kTiersArgMeta, .reply_type = "string",
     .is_tool = true, .text_reply = true},
};
inline constexpr dorvek::api::ServiceMeta kService{"McpToy", kRows, "tests/mcp_toy.hpp"};
// Listings go through the tiers in this order before they look at row order: with all four
// enabled, readings (organise) comes before meter (perform), although its row is later.
inline constexpr std::string_view kTierNames[] = {"edit", "organise", "perform", "session"};

inline dorvek::api::ServerInfo info() {
  return {.implementation = {"toy-mcp", "0.1.0", "Toy meters"}, .instructions = "Meters for tests."};
}

// The router over a shared tier filter (the tiers tool switches it and tells listeners).
inline dorvek::api::ToolRouter router(std::shared_ptr<dorvek::api::Tiers> tiers) {
  using namespace dorvek::api;
  // The tiers handler captures the shared pointer by value, so the filter lives at least as long
  // as that handler.
  ToolRouter r;
  r.add(tool_spec<NoArgs>("ping", "Check the service."),
        typed_adapter<NoArgs>([](NoArgs) -> asio::awaitable<CallOutcome> {
          co_return text_response(std::string("pong"));
        }));
  // The output schema is that of an object, so the listing shows it; the list schema given for
  // readings below is left out of its declaration.
  r.add(tool_spec<MeterArgs>("meter", "Read the level.", output_schema_for<Level>()),
        typed_adapter<MeterArgs>([](MeterArgs a) -> asio::awaitable<CallOutcome> {
          // Channel 7 passes and 9 is refused. The refusal is an ApiError, so the client gets a
          // normal result with isError set. A negative channel fails earlier, while the arguments
          // are read as unsigned.
          if (a.channel > 7) {
            co_return json_response(dorvek::Result<Level, ApiError>(
                dorvek::unexpected(ApiError{"channel " + std::to_string(a.channel) +
                                            " does not exist \u2014 channels are 0 to 7"})));
          }
          // 0.25 and 4.5 are exact in binary, so the reply text shows them without rounding
          // digits.
          co_return json_response(dorvek::Result<Level, ApiError>(Level{0.25f, 4.5, a.channel}));
        }));
  r.add(tool_spec<NoArgs>("readings", "List the channels.", output_schema_for<std::vector<Level>>()),
        typed_adapter<NoArgs>([](NoArgs) -> asio::awaitable<CallOutcome> {
          co_return json_response(dorvek::Result<std::vector<Level>, ApiError>(
              std::vector<Level>{{0.5f, 1, 0}, {0.125f, 2, 1}}));
        }));
  r.add(tool_spec<TiersArgs>("tiers", "Switch the tool tiers."),
        typed_adapter<TiersArgs>([tiers](TiersArgs a) -> asio::awaitable<CallOutcome> {
          std::string out;
          for (std::string_view t : tiers->set(a.tiers)) out += (out.empty() ? "" : ", ") + std::string(t);
          // The notification runs detached, so the reply does not wait for slow listeners. It
          // starts after set(), so a client that lists again on hearing it sees the new tiers.
          asio::co_spawn(co_await asio::this_coro::executor, tiers->notify(), asio::detached);
          co_return text_response(std::move(out));
        }));
  return r;
}

}  // namespace mcp_toy
