#include "dorvek_machine/resident.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dorvek::machine {
namespace {

using namespace std::chrono_literals;

// A clock the test moves and a reader that answers from a script, counting its calls.
struct Scripted {
  Resident::Clock::time_point now{};
  std::vector<std::optional<uint64_t>> answers;
  size_t calls = 0;

  Resident make() {
    return Resident([this]() -> std::optional<uint64_t> { return answers.at(calls++); },
                    [this] { return now; });
  }
};

TEST(Resident, ReadsAtMostOnceASecond) {
  Scripted s;
  s.answers = {4096, 8192, 12288};
  Resident r = s.make();
  EXPECT_EQ(s.calls, 1u);  // the first sample is taken at once
  s.now += 300ms;
  EXPECT_EQ(r.sample(), 4096u);
  s.now += 300ms;
  EXPECT_EQ(r.sample(), 4096u);
  EXPECT_EQ(s.calls, 1u);
  s.now += 400ms;  // one whole second since the first sample
  EXPECT_EQ(r.sample(), 8192u);
  EXPECT_EQ(s.calls, 2u);
  s.now += 999ms;
  EXPECT_EQ(r.sample(), 8192u);
  EXPECT_EQ(s.calls, 2u);
}

TEST(Resident, AFailedReadIsAbsentAndRetriedASecondLater) {
  Scripted s;
  s.answers = {std::nullopt, std::nullopt, 65536};
  Resident r = s.make();
  EXPECT_EQ(r.sample(), std::nullopt);
  s.now += 500ms;
  EXPECT_EQ(r.sample(), std::nullopt);
  EXPECT_EQ(s.calls, 1u);  // an absent value is not retried within the second either
  s.now += 500ms;
  EXPECT_EQ(r.sample(), std::nullopt);
  EXPECT_EQ(s.calls, 2u);
  s.now += 1s;
  EXPECT_EQ(r.sample(), 65536u);
}

TEST(Resident, ParsesStatm) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {"2718 311 244 47 0 380 0\n", 311u * 4096u},
      {"1 0 0 0 0 0 0", 0u},
      {"2718\n", std::nullopt},
      {"", std::nullopt},
      {"x 311", std::nullopt},
      {"1 -3", std::nullopt},
      {"1 18446744073709551615", std::nullopt},  // overflows with the page size
  };
  for (const Case& c : cases) EXPECT_EQ(parse_statm(c.text, 4096), c.bytes) << c.text;
}

TEST(Resident, TheSystemTellsThisProcessSize) {
  const auto bytes = resident_bytes();
  if (!bytes) GTEST_SKIP() << "this system has no /proc/self/statm";
  EXPECT_GT(*bytes, 0u);
  Resident r;
  EXPECT_TRUE(r.sample().has_value());
}

}  // namespace
}  // namespace dorvek::machine
