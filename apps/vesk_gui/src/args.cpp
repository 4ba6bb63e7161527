/*
 * Turns the launch arguments into an Args value, or into a text for the caller to show. Ports go
 * through parse_port and tool lists through mcp::parse_tools, while an argument without a leading
 * dash is kept as a file.
 */
#include "vesk_gui/args.hpp"

#include "dorvek_serial/text.hpp"
#include "vesk_gui/mcp.hpp"

namespace vesk::gui {

// Takes decimal digits after at most one plus sign: "+80" gives 80, while "+" and "" give nothing.
// The range test follows every digit, so value can't outgrow uint32_t; "65536" fails at 6553 * 10
// + 6.
std::optional<uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

dorvek::Result<Args, std::string> parse_args(std::span<const std::string> args) {
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Help leaves by the error path, so the caller gets the usage text in place of Args.
    if (a == "-h" || a == "--help") return dorvek::unexpected(std::string(kUsage));
    if (a == "--mcp" || a == "--no-mcp") {
      out.mcp = a == "--mcp";
    } else if (a == "--link" || a == "--no-link") {
      out.link = a == "--link";
    } else if (a == "--osc" || a == "--no-osc") {
      out.osc = a == "--osc";
    } else if (a == "--port" || a == "-p" || a == "--tools" || a == "--osc-port") {
      const std::string_view name = a == "-p" ? std::string_view("--port") : a;
      if (i + 1 >= args.size()) return dorvek::unexpected(std::string(name) + " needs a value");
      // Stepping i here keeps the value from being read again as an argument.
      const std::string& value = args[++i];
      if (name == "--tools") {
        out.tools = mcp::parse_tools(value);
        continue;
      }
      const auto port = parse_port(value);
      if (!port) return dorvek::unexpected("invalid port " + dorvek::serial::debug_str(value));
      (name == "--port" ? out.port : out.osc_port) = *port;
    } else if (!a.empty() && a.front() == '-') {
      return dorvek::unexpected("unknown argument " + dorvek::serial::debug_str(a) + "\n" + std::string(kUsage));
    } else {
      out.files.emplace_back(a);
    }
  }
  return out;
}

}  // namespace vesk::gui
