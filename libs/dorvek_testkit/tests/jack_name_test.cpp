#include "dorvek_testkit/jack_name.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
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

// A name under which a server still answers is never leased: here a real one left running under a
// name whose lease has been given up, as a crashed test leaves it.
TEST(JackServerName, ANameWhoseServerStillAnswersIsPassedOver) {
  EXPECT_FALSE(JackServerName::lease([](const std::string&) { return true; }));
  if (std::system("command -v jackd >/dev/null && command -v jack_wait >/dev/null") != 0)
    GTEST_SKIP() << "jackd not found (jackd2)";
  auto lease = JackServerName::lease();
  if (!lease) GTEST_SKIP() << "other processes hold every name of the pool";
  const std::string left = lease->name();
  const pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    (void)::freopen("/dev/null", "w", stdout);
    (void)::freopen("/dev/null", "w", stderr);
    ::execlp("jackd", "jackd", "--no-realtime", "-n", left.c_str(), "-d", "dummy", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = jack_server_answers(left);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  lease.reset();
  if (up) {
    std::vector<JackServerName> held;
    while (auto n = JackServerName::lease()) {
      EXPECT_NE(n->name(), left);
      held.push_back(std::move(*n));
    }
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  if (!up) GTEST_SKIP() << "`jackd -d dummy` did not come up";
  EXPECT_FALSE(jack_server_answers(left));
}

}  // namespace
}  // namespace dorvek::testkit
