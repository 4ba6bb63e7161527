/*
 * Writes help texts from a service's method table: an index by tier, one tool's reference, or an
 * error that lists the tools. help uses reference for a single tool, and reference closes with the
 * phrase from returns.
 */
#include "dorvek_api/meta/service.hpp"

#include "meta/quote.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::api {

// The order of the tests decides: media wins over text, and text over the reply type, so a method
// with both flags gets the media phrase.
std::string MethodMeta::returns() const {
  if (media_reply) {
    return "rich MCP content: a text summary plus the payload itself as an image/audio content "
           "block (`" + std::string(reply_type) + "` on the typed path)";
  }
  if (text_reply) return "confirmation text";
  if (reply_type == kAnyValueReply) return "the patch document (JSON)";
  return "`" + std::string(reply_type) + "` (structured JSON)";
}

std::string MethodMeta::reference() const {
  std::string out = "### `";
  out += name;
  out += "`\n\n";
  out += long_desc;
  out += '\n';
  if (!args.empty()) {
    out += '\n';
    for (const ArgMeta& a : args) {
      out += "- `";
      out += a.name;
      out += '`';
      if (a.optional) out += " *(optional)*";
      out += " \u2014 ";
      out += a.doc;
      out += '\n';
    }
  }
  out += "\nReturns ";
  out += returns();
  out += ".\n";
  return out;
}

Result<std::string, std::string> ServiceMeta::help(std::optional<std::string_view> tool,
                                                   std::span<const std::string_view> tiers) const {
  if (!tool) {
    std::string out;
    for (std::string_view t : tiers) {
      out += "## ";
      out += t;
      out += "\n\n";
      for (const MethodMeta& m : tier(t)) {
        out += "- `";
        out += m.name;
        out += "` \u2014 ";
        out += m.short_desc;
        out += '\n';
      }
      out += '\n';
    }
    return out;
  }
  for (const MethodMeta& m : methods) {
    if (m.name != *tool) continue;
    if (m.is_tool) return m.reference();
    // A row that is no tool gets the same error as an unknown name.
    break;
  }
  // The requested name may hold anything, so it is quoted and escaped.
  std::string err = "no tool named " + serial::debug_str(*tool) + "; tools: ";
  bool first = true;
  for (const MethodMeta& m : tools()) {
    if (!first) err += ", ";
    first = false;
    err += one_line(m.name);
  }
  return unexpected(std::move(err));
}

}  // namespace dorvek::api
