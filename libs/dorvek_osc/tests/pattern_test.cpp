/*
 * Holds OSC address validation, pattern matching and the ordered address table to fixed
 * expectations. The matcher faces a table of hand-written cases first, then a plain recursive
 * matcher whose verdict on pseudo-random texts it must share. That reference recurses for nearly
 * each pattern byte and repeats work when it backtracks, so it gets texts of at most nine bytes.
 * Long texts go to the matcher alone, on a thread with a small stack, and the results come back
 * through flags that are checked after the join.
 */
#include "dorvek_osc/pattern.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dorvek_testkit/alloc_guard.hpp"

namespace dorvek::osc {
namespace {

TEST(OscAddress, Validation) {
  const std::string slash = "an address begins with '/'";
  // The address is a std::string so that the case with an embedded NUL keeps the byte after it.
  // With several reserved characters the first is named: "/a,b?" reports ','. U+0085 takes two
  // bytes in UTF-8 but is reported as one character.
  const struct {
    std::string address;
    std::string text;  // empty when valid
  } cases[] = {
      {"", slash},
      {"a/b", slash},
      {"/a b", "' ' is reserved and cannot appear in an address"},
      {"/a*", "'*' is reserved and cannot appear in an address"},
      {"/a\tb", "'\\t' is reserved and cannot appear in an address"},
      {"/a\x7f", "'\\u{7f}' is reserved and cannot appear in an address"},
      {"/a\u0085", "'\\u{85}' is reserved and cannot appear in an address"},
      {std::string("/a\0b", 4), "'\\0' is reserved and cannot appear in an address"},
      {"/x/{a,b}", "'{' is reserved and cannot appear in an address"},
      {"/x#", "'#' is reserved and cannot appear in an address"},
      {"/a,b?", "',' is reserved and cannot appear in an address"},
      {"/[1]", "'[' is reserved and cannot appear in an address"},
      {"/mixer/1-8", ""},
      {"/a!b", ""},
      {"/", ""},
      {"/écran/ü\u00a0", ""},  // U+00A0 is past the control characters
  };
  for (const auto& c : cases) {
    const auto e = validate_address(c.address);
    if (c.text.empty()) {
      // The streamed part is evaluated only when the expectation fails, which is when `e` holds an
      // error to read.
      EXPECT_FALSE(e.has_value()) << c.address << ": " << e->text();
    } else {
      ASSERT_TRUE(e.has_value()) << c.address;
      EXPECT_EQ(e->text(), c.text);
    }
  }
}

// A match must use up both texts, so "/a" does not match "/a/". Malformed patterns are ordinary
// input here: they give false, not an error.
TEST(OscPattern, MatchesTable) {
  const struct {
    const char* pattern;
    const char* address;
    bool result;
  } cases[] = {
      {"/a/*", "/a/b", true},
      {"/a/*", "/a/b/c", false},  // "*" never crosses "/"
      {"/*", "/", true},          // an empty run
      {"/[!a-c]x", "/dx", true},
      {"/[!a-c]x", "/bx", false},
      {"/[!a-c]x", "/x", false},  // the set needs a byte
      {"/[a-]", "/-", true},      // "-" at the end is a member
      {"/[]", "/a", false},       // an empty set
      {"/[!]", "/z", true},
      {"/[!]", "//", false},      // a set never matches "/"
      {"/{foo,bar}/x", "/bar/x", true},
      {"/{a,ab}c", "/abc", true},  // the second alternative after the first fails
      {"/{}a", "/a", true},        // an empty alternative
      {"/{a", "/{a", false},       // an unclosed brace never matches, not even itself
      {"/a", "/a/", false},
      // Beyond the table: the other forms and their corners.
      {"/a/?", "/a/b", true},
      {"/a?", "/a/", false},
      {"/[a-c][0-9]", "/b7", true},
      {"/[c-a]", "/b", false},  // a reversed range holds nothing
      {"/[-a]", "/-", true},
      {"/[a", "/[a", false},
      {"/{x,}y", "/y", true},  // a trailing comma is an empty alternative
      {"/{a/b,c}", "/a/b", true},  // alternatives may hold "/"
      {"/*/*/c", "/a/b/c", true},
      {"/**x", "/abx", true},
      {"/*a*a*a*a*b", "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"/*a*a*a*a*b", "/xaxaxaxaxb", true},
      {"/a", "/a", true},
      {"", "", true},
      {"/a]}!", "/a]}!", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches(c.pattern, c.address), c.result) << c.pattern << " against " << c.address;
}

// The plain recursive reading of the pattern rules, for short texts only.
bool reference_set(std::string_view set, unsigned char b) {
  // This must come before the negation test: "[]" matches nothing, while "[!]" goes on with an
  // empty rest, hits nothing and is flipped to true.
  if (set.empty()) return false;
  const bool negated = set[0] == '!';
  if (negated) set.remove_prefix(1);
  bool hit = false;
  for (std::size_t k = 0; k < set.size();) {
    // A range needs a byte on both sides of the '-'. In "a-" at k = 0, 0 + 2 < 2 is false, so 'a'
    // and then '-' count as plain members.
    if (k + 2 < set.size() && set[k + 1] == '-') {
      // The casts keep bytes from 0x80 up in order where char is signed. A reversed range such as
      // "c-a" can hold no byte but still uses up its three.
      hit = hit || (static_cast<unsigned char>(set[k]) <= b && b <= static_cast<unsigned char>(set[k + 2]));
      k += 3;
    } else {
      hit = hit || static_cast<unsigned char>(set[k]) == b;
      k += 1;
    }
  }
  return hit != negated;
}

// True when the whole of `p` matches the whole of `a`. Each case handles the front of the pattern
// and leaves the rest to a recursive call.
bool reference_match(std::string_view p, std::string_view a) {
  if (p.empty()) return a.empty();
  switch (p[0]) {
    case '*':
      // Tries runs of 0, 1, 2… bytes. The end test follows the attempt, so the run that stops at
      // the end of the text or just before a '/' is tried too.
      for (std::size_t k = 0;; ++k) {
        if (reference_match(p.substr(1), a.substr(k))) return true;
        if (k == a.size() || a[k] == '/') return false;
      }
    case '?': return !a.empty() && a[0] != '/' && reference_match(p.substr(1), a.substr(1));
    case '[': {
      // The first ']' closes the set, so "[]" is an empty set and not one that holds ']'.
      const auto close = p.find(']', 1);
      if (close == std::string_view::npos || a.empty() || a[0] == '/') return false;
      return reference_set(p.substr(1, close - 1), static_cast<unsigned char>(a[0])) &&
             reference_match(p.substr(close + 1), a.substr(1));
    }
    case '{': {
      const auto close = p.find('}', 1);
      if (close == std::string_view::npos) return false;
      std::string_view alts = p.substr(1, close - 1);
      for (;;) {
        const auto comma = alts.find(',');
        // Without a comma, substr(0, npos) yields all that is left, which is the last alternative.
        // Its bytes are compared literally, so a '*' inside braces is no wildcard.
        const std::string_view alt = alts.substr(0, comma);
        // The rest of the pattern is tried with each alternative: for "{a,ab}c" on "abc", "a"
        // leaves "bc" and fails, then "ab" leaves "c" and matches.
        if (a.starts_with(alt) && reference_match(p.substr(close + 1), a.substr(alt.size()))) return true;
        if (comma == std::string_view::npos) return false;
        // After "x," an empty text remains, and the next turn takes it as an empty alternative.
        alts.remove_prefix(comma + 1);
      }
    }
    default: return !a.empty() && a[0] == p[0] && reference_match(p.substr(1), a.substr(1));
  }
}

TEST(OscPattern, AgreesWithTheRecursiveRulesOnRandomTexts) {
  const std::string pattern_bytes = "ab/*?[]!-{},";
  const std::string address_bytes = "ab/-!,";
  // The fixed start value makes every run test the same texts. It must not be zero, because the
  // shifts and xors below would then yield zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&](std::size_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % n);
  };
  int matched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string p = "/", a = "/";
    // next(9) gives 0 to 8 bytes after the leading '/', drawn mostly from special characters, so
    // unclosed sets and braces come up as well.
    for (std::size_t k = next(9); k > 0; --k) p += pattern_bytes[next(pattern_bytes.size())];
    for (std::size_t k = next(8); k > 0; --k) a += address_bytes[next(address_bytes.size())];
    const bool want = reference_match(p, a);
    matched += want;
    ASSERT_EQ(matches(p, a), want) << p << " against " << a;
  }
  EXPECT_GT(matched, 100);  // the texts are not all misses
}

TEST(OscPattern, ShortSearchesAllocateNothing) {
  // Declared first, so it is alive during all five calls, which cover hits and misses.
  dorvek::testkit::AllocGuard guard;
  EXPECT_TRUE(matches("/mixer/[0-9]/g?in", "/mixer/3/gain"));
  EXPECT_FALSE(matches("/mixer/1/gain", "/mixer/1/pan"));
  EXPECT_TRUE(matches("/mixer/*/gain", "/mixer/12/gain"));
  EXPECT_FALSE(matches("/mixer/*/gain", "/mixer/12/pan"));
  EXPECT_TRUE(matches("/{mixer,synth}/{1,2,3}/*", "/synth/3/cutoff"));
}

// Runs `body` on a thread with a 256 KiB stack: a matcher that recursed once per byte would
// overflow it.
void on_small_stack(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The size has to be in the attributes before the thread is created; std::thread offers no way
  // to set it.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // Without captures the lambda converts to the plain function pointer pthread_create takes, so
  // `body` travels through the void pointer.
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  // On failure this leaves only the helper, not the calling test.
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  // Joining before the return keeps `body` and the locals it refers to alive while the thread uses
  // them, and makes its writes visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(OscPattern, LongAddressesAndManyStarsKeepTheStackFlat) {
  // Each flag starts at the opposite of what is expected below, so the test fails if the body
  // never ran.
  bool long_literal = false, long_mismatch = true, stars = false, stars_fail = true, braces = false;
  on_small_stack([&] {
    const std::string address = "/" + std::string(59999, 'a');
    long_literal = matches(address, address);
    // The texts differ only in their last byte, after 60000 equal ones.
    long_mismatch = matches(address + "b", address + "c");
    const std::string many = "/" + std::string(30000, '*');
    stars = matches(many, "/some/thing") == false && matches(many, "/something");
    // The address holds no 'b', so this fails, but trying every way to share the bytes among 30000
    // stars would not end in reasonable time.
    stars_fail = matches(many + "b", address);
    std::string alts = "/";
    // Each group takes one or two bytes, so the whole matches 1000 to 2000 of them. For 1500, 500
    // groups must take "aa", though "a" comes first.
    for (int k = 0; k < 1000; ++k) alts += "{a,aa}";
    braces = matches(alts, "/" + std::string(1500, 'a')) && !matches(alts + "b", "/" + std::string(1500, 'a'));
  });
  EXPECT_TRUE(long_literal);
  EXPECT_FALSE(long_mismatch);
  EXPECT_TRUE(stars);
  EXPECT_FALSE(stars_fail);
  EXPECT_TRUE(braces);
}

TEST(OscAddressSpace, RegisterKeepsOneEntryAtItsFirstPlace) {
  AddressSpace<int> space;
  EXPECT_FALSE(space.register_address("/a", 1).has_value());
  EXPECT_FALSE(space.register_address("/b", 2).has_value());
  // Registering an address again is no error: it replaces the value, 1 by 3, and the entry stays
  // ahead of "/b".
  EXPECT_FALSE(space.register_address("/a", 3).has_value());
  const auto bad = space.register_address("/c d", 4);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->text(), "' ' is reserved and cannot appear in an address");
  // Two entries also show that the refused address was not added. The check must stop the test,
  // since the lines below index the entries.
  ASSERT_EQ(space.size(), 2u);
  EXPECT_EQ(space.entries()[0].address, "/a");
  EXPECT_EQ(space.entries()[0].value, 3);
  EXPECT_EQ(space.entries()[1].address, "/b");
  EXPECT_EQ(space.entries()[1].value, 2);
  // Dispatch acts on every entry the pattern matches.
  int hits = 0;
  for (const auto& e : space.entries())
    if (matches("/?", e.address)) ++hits;
  EXPECT_EQ(hits, 2);
}

}  // namespace
}  // namespace dorvek::osc
