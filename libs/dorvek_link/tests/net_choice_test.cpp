/*
 * Tests how interfaces and addresses are chosen, without touching the host's network. The host's
 * address list, the route lookup and the join and leave calls are passed in as lambdas, so each
 * case states its whole input and compares the result exactly. The cases follow an interface from
 * candidate to joined to rescanned, then check which address is announced to a peer and whose
 * datagrams are let in.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "dorvek_link/net.hpp"

namespace dorvek::link {
namespace {

using net::HostAddress;

// The netmask expected where an address comes without one: a named interface, the route's source,
// or the loopback fallback.
const Ipv4 kHost32 = Ipv4::of(255, 255, 255, 255);
const Ipv4 kMask8 = Ipv4::of(255, 0, 0, 0);
const Ipv4 kMask24 = Ipv4::of(255, 255, 255, 0);
const Ipv4 kMask16 = Ipv4::of(255, 255, 0, 0);

// Runs the choice on fixed answers. An empty `listed` stands for a listing that failed, which is
// not the same input as a list with no usable address.
std::vector<Interface> choose(const JoinOptions& o, std::optional<std::vector<HostAddress>> listed,
                              std::optional<Ipv4> route = std::nullopt) {
  return net::interfaces_with(o, [&] { return listed; }, [&] { return route; });
}

// The listing would fail here and there is no route, so the result can come from the option alone.
TEST(NetChoice, ANamedInterfaceIsTheOnlyCandidateWithoutListing) {
  JoinOptions o;
  o.interface = Ipv4::of(10, 0, 0, 5);
  bool listed = false;
  const auto got = net::interfaces_with(
      o, [&] { listed = true; return std::optional<std::vector<HostAddress>>{}; }, [] { return std::optional<Ipv4>{}; });
  EXPECT_FALSE(listed);
  EXPECT_EQ(got, (std::vector<Interface>{{Ipv4::of(10, 0, 0, 5), kHost32}}));
}

TEST(NetChoice, CandidatesFromTheHostsAddresses) {
  const JoinOptions o;
  // Loopback stays even when not reported running; a stopped interface and a tunnel never count.
  EXPECT_EQ(choose(o, std::vector<HostAddress>{{Ipv4::of(127, 0, 0, 1), kMask8, false, false},
                                               {Ipv4::of(192, 168, 1, 9), kMask24, false, false},
                                               {Ipv4::of(10, 8, 0, 1), kHost32, true, true}}),
            (std::vector<Interface>{{Ipv4::of(127, 0, 0, 1), kMask8}}));
  // Sorted by address; of one address with two netmasks the smaller netmask stays.
  EXPECT_EQ(choose(o, std::vector<HostAddress>{{Ipv4::of(192, 168, 1, 7), kMask24, true, false},
                                               {Ipv4::of(0, 0, 0, 0), kMask8, true, false},
                                               {Ipv4::of(10, 0, 0, 2), kMask24, true, false},
                                               {Ipv4::of(10, 0, 0, 2), kMask16, true, false},
                                               {Ipv4::of(127, 0, 0, 1), kMask8, true, false}}),
            (std::vector<Interface>{{Ipv4::of(10, 0, 0, 2), kMask16},
                                    {Ipv4::of(127, 0, 0, 1), kMask8},
                                    {Ipv4::of(192, 168, 1, 7), kMask24}}));
}

TEST(NetChoice, WithNothingListedTheRouteSourceOrLoopback) {
  const JoinOptions o;
  const std::vector<Interface> lo = {{Ipv4::of(127, 0, 0, 1), kHost32}};
  EXPECT_EQ(choose(o, std::nullopt, Ipv4::of(10, 1, 2, 3)), (std::vector<Interface>{{Ipv4::of(10, 1, 2, 3), kHost32}}));
  // A list whose one entry is a tunnel leaves no candidate, so it falls back to the route just as
  // a failed listing does.
  EXPECT_EQ(choose(o, std::vector<HostAddress>{{Ipv4::of(10, 8, 0, 1), kHost32, true, true}}, Ipv4::of(10, 1, 2, 3)),
            (std::vector<Interface>{{Ipv4::of(10, 1, 2, 3), kHost32}}));
  EXPECT_EQ(choose(o, std::nullopt, std::nullopt), lo);
  EXPECT_EQ(choose(o, std::nullopt, Ipv4::of(0, 0, 0, 0)), lo);
}

TEST(NetChoice, AnExistingMembershipCountsAsJoined) {
  const std::vector<Interface> cands = {{Ipv4::of(10, 0, 0, 1), kMask24},
                                        {Ipv4::of(10, 0, 1, 1), kMask24},
                                        {Ipv4::of(127, 0, 0, 1), kMask8}};
  // The callback returns an errno, or 0 for success. EADDRINUSE means the socket is already a
  // member there, so cands[0] is kept; ENODEV drops cands[1] without stopping the loop, and
  // cands[2] is still tried.
  const auto joined = net::join_each(cands, [](const Interface& i) {
    if (i.address == Ipv4::of(10, 0, 0, 1)) return EADDRINUSE;
    if (i.address == Ipv4::of(10, 0, 1, 1)) return ENODEV;
    return 0;
  });
  EXPECT_EQ(joined, (std::vector<Interface>{cands[0], cands[2]}));
}

TEST(NetChoice, ARescanLeavesVanishedInterfacesAndJoinsNewOnesOnce) {
  const Interface a{Ipv4::of(10, 0, 0, 1), kMask24}, b{Ipv4::of(10, 0, 1, 1), kMask24},
      c{Ipv4::of(10, 0, 2, 1), kMask24}, lo{Ipv4::of(127, 0, 0, 1), kMask8};
  std::vector<Interface> left, joins;
  auto leave = [&](const Interface& i) { left.push_back(i); };
  // The test on c comes first in the lambda below, so the count falls just when c is tried: 1
  // gives ENODEV, 0 gives success.
  int failures = 1;  // c's first join fails: tried again at the next rescan
  auto join = [&](const Interface& i) {
    joins.push_back(i);
    return i == c && failures-- > 0 ? ENODEV : 0;
  };
  // b is missing from the new candidates and is left; a and lo are in both lists and are not
  // touched. `joins` records attempts, so c appears there although it is absent from the returned
  // list, which is what makes the next rescan try it again.
  auto list = net::rescan_with({lo, a, b}, {c, lo, a}, leave, join);
  EXPECT_EQ(left, (std::vector<Interface>{b}));
  EXPECT_EQ(joins, (std::vector<Interface>{c}));
  EXPECT_EQ(list, (std::vector<Interface>{a, lo}));
  list = net::rescan_with(list, {c, lo, a}, leave, join);
  EXPECT_EQ(joins, (std::vector<Interface>{c, c}));
  EXPECT_EQ(list, (std::vector<Interface>{a, c, lo}));
  list = net::rescan_with(list, {c, lo, a}, leave, join);
  EXPECT_EQ(joins.size(), 2u);  // nothing joined twice
  EXPECT_EQ(left.size(), 1u);
}

TEST(NetChoice, UnicastEndpointAddress) {
  const std::vector<Interface> two = {{Ipv4::of(127, 0, 0, 1), kMask8}, {Ipv4::of(192, 168, 1, 7), kMask24}};
  struct Case {
    Ipv4 to;
    Ipv4 announced;
  };
  const Case cases[] = {
      {Ipv4::of(192, 168, 1, 20), Ipv4::of(192, 168, 1, 7)},
      {Ipv4::of(127, 0, 0, 1), Ipv4::of(127, 0, 0, 1)},
      {Ipv4::of(10, 1, 1, 1), Ipv4::of(192, 168, 1, 7)},
      {Ipv4::of(192, 168, 1, 7), Ipv4::of(192, 168, 1, 7)},
      {Ipv4::of(127, 5, 5, 5), Ipv4::of(127, 0, 0, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(net::unicast_source(c.to, two), c.announced) << c.to.text();
  const std::vector<Interface> lo_only = {{Ipv4::of(127, 0, 0, 1), kMask8}};
  // Loopback is announced to an outside address when nothing else is joined; with no interface at
  // all there is no answer.
  EXPECT_EQ(net::unicast_source(Ipv4::of(10, 1, 1, 1), lo_only), Ipv4::of(127, 0, 0, 1));
  EXPECT_FALSE(net::unicast_source(Ipv4::of(10, 1, 1, 1), {}));
  const std::vector<Interface> subnets = {{Ipv4::of(10, 0, 0, 1), kMask24}, {Ipv4::of(10, 0, 1, 1), kMask24}};
  EXPECT_EQ(net::unicast_source(Ipv4::of(10, 0, 1, 9), subnets), Ipv4::of(10, 0, 1, 1));
}

TEST(NetChoice, EndpointAddressesAreReplacedAndNothingElse) {
  Discovery d{{Timeline{500'000, 0, 0}, Endpoint{Ipv4::of(1, 2, 3, 4), 99}, Raw{key_of("mep6"), {1}}}, NodeId::of("abcdefgh"), 0, 1, 5};
  const Discovery out = net::with_endpoint_address(d, Ipv4::of(10, 0, 0, 1));
  // The address changes and port 99 stays.
  EXPECT_EQ(out.entries[1], (Entry{Endpoint{Ipv4::of(10, 0, 0, 1), 99}}));
  EXPECT_EQ(out.entries[0], d.entries[0]);
  EXPECT_EQ(out.entries[2], d.entries[2]);
}

TEST(NetChoice, StrangersOutsideTheJoinedSubnetsAreNotHeard) {
  const std::vector<Interface> subnets = {{Ipv4::of(192, 168, 1, 7), kMask24}};
  EXPECT_TRUE(net::admits(IpAddr::of(Ipv4::of(192, 168, 1, 200)), subnets));
  EXPECT_TRUE(net::admits(IpAddr::of(Ipv4::of(127, 0, 0, 1)), subnets));
  EXPECT_FALSE(net::admits(IpAddr::of(Ipv4::of(192, 168, 2, 1)), subnets));
  EXPECT_FALSE(net::admits(IpAddr::of(Ipv4::of(8, 8, 8, 8)), subnets));
  IpAddr v6;
  v6.v6 = true;
  EXPECT_FALSE(net::admits(v6, subnets));
}

}  // namespace
}  // namespace dorvek::link
