#pragma once
// The command line of vesk-gui. Every option is matched exactly and case-sensitively; a value is
// the next argument taken verbatim, even when it begins with "-". A switch given twice, or with its
// opposite, takes the last one. An argument that does not begin with "-" is a patch file handed to
// the program at launch (a desktop entry's `Exec=vesk-gui %F`): the open-with list takes it.
//
// The first error, or the help, ends the parse: its message goes to standard error and the program
// ends with status 1 before anything else starts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"

namespace vesk::gui {

// One line of 124 characters; it names neither "-p" nor "-h", which are taken all the same.
inline constexpr std::string_view kUsage =
    "usage: vesk-gui [--mcp | --no-mcp] [--port N] [--tools TIER,TIER|all] [--link | --no-link] "
    "[--osc | --no-osc] [--osc-port N]";

// The parsed line: each value unset unless its option is given.
struct Args {
  std::optional<bool> mcp;                        // --mcp, --no-mcp
  std::optional<uint16_t> port;                   // --port N, -p N
  std::optional<std::vector<std::string>> tools;  // --tools LIST, as `mcp::parse_tools` reads it
  std::optional<bool> link;                       // --link, --no-link
  std::optional<bool> osc;                        // --osc, --no-osc
  std::optional<uint16_t> osc_port;               // --osc-port N
  std::vector<std::string> files;                 // patch files handed over at launch, in order
  bool operator==(const Args&) const = default;
};

// The arguments after the program path. The error is the whole message: "unknown argument \"--x\""
// with a line break and the usage, "--port needs a value", "invalid port \"65536\"", or, for
// "-h" and "--help", the usage alone.
dorvek::Result<Args, std::string> parse_args(std::span<const std::string> args);

// A port: an unsigned decimal of at most 65535 with an optional leading "+"; nothing otherwise.
std::optional<uint16_t> parse_port(std::string_view text);

}  // namespace vesk::gui
