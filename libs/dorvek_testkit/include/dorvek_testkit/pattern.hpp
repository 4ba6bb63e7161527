#pragma once
// Regular expressions for tests (ECMAScript, as std::regex), compiled in this library's one unit:
// <regex> costs a test unit a few seconds of compile time wherever it is included.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvek::testkit {

// The groups of `pattern` matching the whole of `text` (group 0: the text itself; a group that took
// no part: empty), or nothing when it does not match.
std::optional<std::vector<std::string>> regex_match(std::string_view text, std::string_view pattern);
// The groups of the first match of `pattern` within `text` (group 0: the matched part), or nothing.
std::optional<std::vector<std::string>> regex_search(std::string_view text, std::string_view pattern);

}  // namespace dorvek::testkit
