#include "vesk_mcp/pipeline/session.hpp"

// g++ 12 takes asio's coroutine frame allocator for a mismatched pair; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <mutex>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "vesk_api/meta.hpp"
#include "vesk_api/router.hpp"

namespace vesk::mcp {

namespace {

size_t text_limit(std::string_view argument) {
  static constexpr std::string_view kPaths[] = {"path", "output_path", "folder", "save_as", "patch", "instance",
                                                "subgrid", "into"};
  static constexpr std::string_view kTexts[] = {"description", "query"};
  for (std::string_view p : kPaths) {
    if (p == argument) return kMaxPathArgument;
  }
  for (std::string_view t : kTexts) {
    if (t == argument) return kMaxTextArgument;
  }
  return kMaxNameArgument;
}

// The first text nested in `v` longer than `limit`: where it is (below the argument) and its size.
std::optional<std::pair<std::string, size_t>> long_text_in(const nlohmann::json& v, size_t limit) {
  if (v.is_string()) {
    const size_t n = v.get_ref<const std::string&>().size();
    if (n > limit) return std::pair<std::string, size_t>{"", n};
    return std::nullopt;
  }
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (auto found = long_text_in(v[i], limit)) {
        found->first = fmt::format("[{}]{}", i, found->first);
        return found;
      }
    }
  } else if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      if (key.size() > limit) return std::pair<std::string, size_t>{"." + key.substr(0, 16) + "…", key.size()};
      if (auto found = long_text_in(value, limit)) {
        found->first = "." + key + found->first;
        return found;
      }
    }
  }
  return std::nullopt;
}

asio::awaitable<dorvek::api::CallOutcome> checked_call(dorvek::api::CallAdapter call, const nlohmann::json& arguments) {
  if (std::optional<std::string> why = argument_too_long(arguments)) {
    co_return dorvek::api::error_response(dorvek::api::ApiError{std::move(*why)});
  }
  co_return co_await call(arguments);
}

// The service's router with every call's arguments checked for length first.
dorvek::api::ToolRouter checked_router(const std::shared_ptr<api::VeskApi>& service) {
  dorvek::api::ToolRouter all = api::vesk_api_tool_router(service);
  dorvek::api::ToolRouter out;
  for (const dorvek::api::Route* r : all.routes()) {
    out.add(r->tool, [call = r->call](const nlohmann::json& arguments) { return checked_call(call, arguments); });
  }
  return out;
}

}  // namespace

std::optional<std::string> argument_too_long(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  for (const auto& [name, value] : arguments.items()) {
    // A text argument, or a list of texts, by what it names; a text deeper in a record by the
    // record limit.
    const bool texts = value.is_string() || (value.is_array() && !value.empty() && value.front().is_string());
    const size_t limit = texts ? text_limit(name) : kMaxNestedText;
    const auto found = long_text_in(value, limit);
    if (!found) continue;
    if (found->first.empty()) {
      return fmt::format("argument `{}` is {} bytes long, more than the {} bytes it may have \u2014 give a shorter one",
                         name, found->second, limit);
    }
    return fmt::format("argument `{}` holds a text of {} bytes at `{}{}`, more than the {} bytes one may have \u2014 "
                       "give a shorter one",
                       name, found->second, name, found->first, limit);
  }
  return std::nullopt;
}

dorvek::api::ServerInfo server_info() {
  dorvek::api::ServerInfo info;
  info.implementation = {std::string(kServerName), std::string(kServerVersion), std::string(kServerTitle)};
  info.instructions = std::string(agent_guide());
  return info;
}

std::shared_ptr<dorvek::api::Tiers> make_tiers(std::span<const std::string> requested) {
  return dorvek::api::Tiers::create(api::VESK_API_META, api::VESK_API_TIERS, requested);
}

std::shared_ptr<const dorvek::api::ToolRouter> shared_router(const std::shared_ptr<api::VeskApi>& service) {
  // The routers made, by the service they call: a router holds its service, so while any session
  // holds the router the service is there to be matched; once none does the entry has expired.
  static std::mutex m;
  static std::vector<std::pair<std::weak_ptr<api::VeskApi>, std::weak_ptr<const dorvek::api::ToolRouter>>> made;
  std::lock_guard lk(m);
  std::erase_if(made, [](const auto& e) { return e.second.expired(); });
  for (const auto& [svc, router] : made) {
    if (svc.lock() == service) {
      if (auto r = router.lock()) return r;
    }
  }
  auto r = std::make_shared<const dorvek::api::ToolRouter>(checked_router(service));
  made.emplace_back(service, r);
  return r;
}

std::shared_ptr<dorvek::api::McpApiServer> mcp_server_for(std::shared_ptr<api::VeskApi> service,
                                                          std::shared_ptr<dorvek::api::Tiers> tiers,
                                                          std::shared_ptr<dorvek::api::Peer> peer) {
  static const auto info = std::make_shared<const dorvek::api::ServerInfo>(server_info());
  return std::make_shared<dorvek::api::McpApiServer>(info, shared_router(service), std::move(tiers), std::move(peer));
}

}  // namespace vesk::mcp
