// The outside check: liblo's oscsend (Debian's liblo-tools) sends into a listener on the loopback.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "dorvek_osc/pattern.hpp"
#include "dorvek_osc/recv.hpp"
#include "osc_bytes.hpp"

namespace dorvek::osc {
namespace {

using namespace std::chrono_literals;

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

// Runs oscsend with the arguments (our own fixed texts, quoted for the shell).
int oscsend(std::uint16_t port, const std::string& args) {
  const std::string command = "oscsend 127.0.0.1 " + std::to_string(port) + " " + args + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(OscOutside, OscsendReachesTheListener) {
  if (!on_path("oscsend")) GTEST_SKIP() << "oscsend not found (install liblo-tools): the outside check is skipped";
  auto bound = Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(bound.has_value()) << bound.error().message();
  Listener& l = *bound;
  const std::uint16_t port = l.local_address().port;

  ASSERT_EQ(oscsend(port, "/synth/1/cutoff ihfdsTFN -7 9000000000 0.5 -2.25 'héllo wörld'"), 0);
  auto in = l.recv_timeout(5s);
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->packet, test::msg("/synth/1/cutoff", {std::int32_t{-7}, std::int64_t{9000000000}, 0.5f, -2.25,
                                                      std::string("héllo wörld"), true, false, Nil{}}));
  EXPECT_EQ(in->from.ip_text(), "127.0.0.1");

  // A pattern address arrives as sent and matches the addresses it names.
  ASSERT_EQ(oscsend(port, "'/mixer/{1,3}/g*' f 0.25"), 0);
  in = l.recv_timeout(5s);
  ASSERT_TRUE(in.has_value());
  const Message* m = in->packet.message();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->address, "/mixer/{1,3}/g*");
  EXPECT_EQ(m->args, std::vector<Value>{0.25f});
  EXPECT_TRUE(matches(m->address, "/mixer/3/gain"));
  EXPECT_FALSE(matches(m->address, "/mixer/2/gain"));

  // A symbol ("S") is not read: the datagram is dropped, and the next one still arrives.
  ASSERT_EQ(oscsend(port, "/a S sym"), 0);
  ASSERT_EQ(oscsend(port, "/after i 1"), 0);
  in = l.recv_timeout(5s);
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->packet, test::msg("/after", {std::int32_t{1}}));
  EXPECT_EQ(l.dropped(), 1u);
}

}  // namespace
}  // namespace dorvek::osc
