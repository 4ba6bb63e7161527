#pragma once
// Network tests run only inside a network namespace that the test makes for itself, never on the
// machine's own interfaces. The test binary runs the test again as `unshare -n` (as root) or
// `unshare --map-root-user -n`, with DORVEK_LINK_NETNS set; inside, the loopback is brought up with
// multicast and a route for 224.0.0.0/4. Where no namespace can be made the test is skipped.
//
//   TEST(Suite, Name) {
//     LINK_IN_NETNS();  // the parent stops here with the child's outcome
//     ...               // the body runs in the namespace
//   }

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dorvek::link::netns {

struct Outcome {
  bool inside = false;              // run the body
  std::optional<std::string> skip;  // skip with this message
};

// In the parent: runs the current test in a fresh namespace and reports its failures. Inside:
// prepares the loopback.
Outcome enter();

// Runs a shell command; true on exit status 0.
bool sh(const std::string& command);

// Whether a program is on the PATH.
bool have(const std::string& program);

// Waits up to two seconds for the interface's operational state to be up, as seen from the calling
// thread's namespace. A veth end gets there a moment after both ends are up (the kernel reports it
// with a delay); until then it is not running and a node leaves it out.
bool wait_carrier(const std::string& name);

}  // namespace dorvek::link::netns

#define LINK_IN_NETNS()                                          \
  do {                                                           \
    const auto link_netns_outcome = ::dorvek::link::netns::enter(); \
    if (link_netns_outcome.skip) GTEST_SKIP() << *link_netns_outcome.skip; \
    if (!link_netns_outcome.inside) return;                      \
  } while (false)
