#include "dorvek_serial/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace dorvek {
namespace {

Result<int, std::string> half(int x) {
  if (x % 2 != 0) return unexpected(std::to_string(x) + " is odd — pass an even number");
  return x / 2;
}

TEST(Result, HoldsAValueOrAnError) {
  const auto even = half(8);
  ASSERT_TRUE(even);
  EXPECT_EQ(*even, 4);
  const auto odd = half(3);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "3 is odd — pass an even number");
}

// Counts the live objects and how each was made, to check which special member each operation
// of a Result runs on its two sides.
struct Counted {
  static inline int live = 0;
  static inline int copies = 0;
  static inline int moves = 0;
  static inline int copy_assigns = 0;
  static inline int move_assigns = 0;
  static void reset() { live = copies = moves = copy_assigns = move_assigns = 0; }

  explicit Counted(std::string t) : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; ++copies; }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; ++moves; }
  Counted& operator=(const Counted& o) { text = o.text; ++copy_assigns; return *this; }
  Counted& operator=(Counted&& o) noexcept {
    text = std::move(o.text);
    ++move_assigns;
    return *this;
  }
  ~Counted() { --live; }

  std::string text;
};

using Both = Result<Counted, std::string>;
using Failing = Result<int, Counted>;

Both value_of(std::string t) { return Counted(std::move(t)); }
Both error_of(std::string t) { return unexpected(std::move(t)); }

TEST(Result, CopiesAndMovesTheSideItHolds) {
  Counted::reset();
  {
    const Both a = value_of("a");
    const Both b = a;
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text, "a");
    EXPECT_EQ(a->text, "a");
    EXPECT_EQ(Counted::copies, 1);

    Both c = value_of("c");
    const int moves = Counted::moves;
    const Both d = std::move(c);
    EXPECT_EQ(d->text, "c");
    EXPECT_EQ(Counted::moves, moves + 1);

    const Both e = error_of("e");
    const Both f = e;
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "e");
    Both g = error_of("g");
    const Both h = std::move(g);
    EXPECT_EQ(h.error(), "g");
    EXPECT_EQ(Counted::live, 4);  // a, b, c (moved from, but still alive) and d
  }
  EXPECT_EQ(Counted::live, 0);

  {
    Failing bad = unexpected(Counted("bad"));
    const Failing copy = bad;
    EXPECT_EQ(copy.error().text, "bad");
    const Failing moved = std::move(bad);
    EXPECT_EQ(moved.error().text, "bad");
    EXPECT_EQ(Counted::live, 3);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Result, AssignsWithinAndAcrossTheTwoSides) {
  Counted::reset();
  {
    Both r = value_of("first");
    const Both other = value_of("second");
    r = other;  // value over value: assigned in place
    EXPECT_EQ(r->text, "second");
    EXPECT_EQ(Counted::copy_assigns, 1);
    EXPECT_EQ(Counted::live, 2);

    r = error_of("refused");  // error over value: the value is destroyed
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "refused");
    EXPECT_EQ(Counted::live, 1);

    const Both refused_again = error_of("refused again");
    r = refused_again;  // error over error
    EXPECT_EQ(r.error(), "refused again");

    r = other;  // value over error: the value is copied in
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "second");
    EXPECT_EQ(Counted::live, 2);

    r = value_of("third");  // value over value, moved
    EXPECT_EQ(r->text, "third");
    EXPECT_EQ(Counted::move_assigns, 1);
    EXPECT_EQ(Counted::live, 2);

    Both e = error_of("moved error");
    r = std::move(e);  // error over value, moved
    EXPECT_EQ(r.error(), "moved error");
    EXPECT_EQ(Counted::live, 1);

    r = value_of("back");  // value over error, moved
    EXPECT_EQ(r->text, "back");
    EXPECT_EQ(Counted::live, 2);

    const Both& same = r;
    r = same;  // assigning a Result to itself leaves it as it was
    EXPECT_EQ(r->text, "back");
  }
  EXPECT_EQ(Counted::live, 0);

  {
    Failing r = 4;
    r = unexpected(Counted("no"));
    EXPECT_EQ(r.error().text, "no");
    EXPECT_EQ(Counted::live, 1);
    r = 5;
    EXPECT_EQ(*r, 5);
    EXPECT_EQ(Counted::live, 0);
    const Failing no = unexpected(Counted("no again"));
    const int copies = Counted::copies;
    const int copy_assigns = Counted::copy_assigns;
    r = no;  // error over value: copied in
    EXPECT_EQ(r.error().text, "no again");
    EXPECT_EQ(Counted::copies, copies + 1);
    r = no;  // error over error: assigned in place
    EXPECT_EQ(Counted::copy_assigns, copy_assigns + 1);
    EXPECT_EQ(Counted::live, 2);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Result, AMoveOnlyValueStaysMoveOnly) {
  using Owning = Result<std::unique_ptr<int>, std::string>;
  static_assert(!std::is_copy_constructible_v<Owning>);
  static_assert(!std::is_copy_assignable_v<Owning>);
  static_assert(std::is_nothrow_move_constructible_v<Owning>);
  static_assert(std::is_nothrow_move_assignable_v<Owning>);

  Owning a = std::make_unique<int>(7);
  Owning b = std::move(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(**b, 7);
  EXPECT_EQ(*a, nullptr);
  std::unique_ptr<int> taken = std::move(b).value();
  EXPECT_EQ(*taken, 7);
  b = unexpected(std::string("gone"));
  EXPECT_EQ(b.error(), "gone");
  b = Owning(std::make_unique<int>(8));
  EXPECT_EQ(**b, 8);
}

// A Result of trivial parts stays trivial to copy, so it is still passed and returned in
// registers; moving one of a string cannot throw, so containers of them move rather than copy.
enum class Code { kRefused };
static_assert(std::is_trivially_copyable_v<Result<int, Code>>);
static_assert(std::is_trivially_copyable_v<Result<Ok, Code>>);
static_assert(std::is_trivially_destructible_v<Result<Ok, Code>>);
static_assert(!std::is_trivially_copyable_v<Result<std::string, Code>>);
static_assert(std::is_nothrow_move_constructible_v<Result<std::string, std::string>>);
static_assert(!std::is_default_constructible_v<Result<int, Code>>);
static_assert(sizeof(Result<int, Code>) == 2 * sizeof(int));

// The checks hold in every build, Release included (where a plain assert would vanish).
TEST(ResultDeathTest, ReadingTheWrongSideStops) {
  EXPECT_DEATH((void)half(3).value(), "the value of an error was read");
  EXPECT_DEATH((void)*half(3), "the value of an error was read");
  EXPECT_DEATH((void)half(8).error(), "the error of a value was read");
}

}  // namespace
}  // namespace dorvek
