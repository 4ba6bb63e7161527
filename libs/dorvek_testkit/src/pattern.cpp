/*
 * Runs std::regex over string views and returns the groups as owned strings. Each call compiles
 * its pattern afresh, so a malformed one throws std::regex_error instead of returning nothing.
 */
#include "dorvek_testkit/pattern.hpp"

#include <regex>

namespace dorvek::testkit {

namespace {

// The match holds only iterators into the caller's text; str() copies each group, so the result
// may outlive it.
std::vector<std::string> groups_of(const std::match_results<std::string_view::const_iterator>& m) {
  std::vector<std::string> groups;
  groups.reserve(m.size());
  for (const auto& g : m) groups.push_back(g.str());
  return groups;
}

}  // namespace

std::optional<std::vector<std::string>> regex_match(std::string_view text, std::string_view pattern) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, std::regex(pattern.begin(), pattern.end()))) return std::nullopt;
  return groups_of(m);
}

std::optional<std::vector<std::string>> regex_search(std::string_view text, std::string_view pattern) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(text.begin(), text.end(), m, std::regex(pattern.begin(), pattern.end()))) return std::nullopt;
  return groups_of(m);
}

}  // namespace dorvek::testkit
