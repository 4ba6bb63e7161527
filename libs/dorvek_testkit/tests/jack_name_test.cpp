#include "dorvek_testkit/jack_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace dorvek::testkit {
namespace {

// Leases are exclusive while held (also within one process: each holds its own open file) and the
// pool is small and fixed; a released name is leased again.
TEST(JackServerName, NamesComeFromASmallPoolAndAreHeldUntilReleased) {
  std::vector<JackServerName> held;
  std::set<std::string> names;
  while (auto n = JackServerName::lease()) {
    names.insert(n->name());
    held.push_back(std::move(*n));
    ASSERT_LE(held.size(), 4u);
  }
  EXPECT_EQ(names.size(), held.size());  // never one name twice
  if (held.empty()) GTEST_SKIP() << "other processes hold every name of the pool";
  const std::string first = held.front().name();
  held.erase(held.begin());
  auto again = JackServerName::lease();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name(), first);
}

}  // namespace
}  // namespace dorvek::testkit
