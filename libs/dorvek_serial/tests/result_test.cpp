#include "dorvek_serial/result.hpp"

#include <gtest/gtest.h>

#include <string>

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

// The checks hold in every build, Release included (where a plain assert would vanish).
TEST(ResultDeathTest, ReadingTheWrongSideStops) {
  EXPECT_DEATH((void)half(3).value(), "the value of an error was read");
  EXPECT_DEATH((void)*half(3), "the value of an error was read");
  EXPECT_DEATH((void)half(8).error(), "the error of a value was read");
}

}  // namespace
}  // namespace dorvek
