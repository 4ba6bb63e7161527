// The watch that names a hung test: the program runs itself again with a test that never ends and
// limits of a few seconds, and must end by itself, saying which test it was in.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

// This program run again with `args` (after the environment's assignments), and what it wrote.
struct SelfRun {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string out;  // standard output and error
};
SelfRun run_self(const std::string& env, const std::string& args) {
  SelfRun run;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return run;
  self[n] = '\0';
  FILE* pipe = ::popen((env + " '" + self + "' " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) run.out += chunk;
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// Run by the tests below, which ask for them (DORVEK_TEST_HANG_ON_PURPOSE); skipped otherwise. Three
// tests that take two seconds each, as a slow healthy test does, then one that never ends.
class HangOnPurpose : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* asked = std::getenv("DORVEK_TEST_HANG_ON_PURPOSE");
    if (asked == nullptr || *asked == '\0') GTEST_SKIP() << "runs only when DORVEK_TEST_HANG_ON_PURPOSE is set";
  }
  // Time spent on purpose: nothing is waited for.
  static void take_two_seconds() { std::this_thread::sleep_for(std::chrono::seconds(2)); }
};
TEST_F(HangOnPurpose, TakesTwoSeconds) { take_two_seconds(); }
TEST_F(HangOnPurpose, TakesTwoSecondsAgain) { take_two_seconds(); }
TEST_F(HangOnPurpose, TakesTwoSecondsOnceMore) { take_two_seconds(); }
TEST_F(HangOnPurpose, NeverEnds) {
  std::promise<void> never;
  never.get_future().wait();
}

TEST(Watch, AProgramPastItsLimitNamesTheRunningTestAndEnds) {
  const SelfRun run = run_self("DORVEK_TEST_HANG_ON_PURPOSE=1 DORVEK_TEST_LIMIT=2 DORVEK_TEST_LIMIT_PER_TEST=",
                               "--gtest_filter=HangOnPurpose.NeverEnds");
  EXPECT_EQ(run.status, 124) << run.out;
  EXPECT_NE(run.out.find("HangOnPurpose.NeverEnds was still running when the program's limit of 2 s ran out"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("taken as hung"), std::string::npos) << run.out;
}

// The slow tests before it take 6 s of the program's 20, twice the per-test limit: each passes, as the
// limit starts again with each test, and the one that hangs is named when its own 3 s are up.
TEST(Watch, ATestPastThePerTestLimitIsNamedWhateverTheTestsBeforeItTook) {
  const SelfRun run = run_self("DORVEK_TEST_HANG_ON_PURPOSE=1 DORVEK_TEST_LIMIT=20 DORVEK_TEST_LIMIT_PER_TEST=3",
                               "--gtest_filter='HangOnPurpose.*'");
  EXPECT_EQ(run.status, 124) << run.out;
  EXPECT_NE(run.out.find("[       OK ] HangOnPurpose.TakesTwoSecondsOnceMore"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("HangOnPurpose.NeverEnds was still running when the per-test limit of 3 s ran out"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("the program's limit"), std::string::npos) << run.out;
}

TEST(Watch, ALimitThatIsNoNumberIsSaidAndTheProgramRunsOn) {
  for (const char* name : {"DORVEK_TEST_LIMIT", "DORVEK_TEST_LIMIT_PER_TEST"}) {
    const SelfRun run = run_self(std::string(name) + "=soon", "--gtest_filter=Watch.Nothing");
    EXPECT_EQ(run.status, 0) << name << "\n" << run.out;
    EXPECT_NE(run.out.find(std::string(name) + "=soon is no whole number of seconds"), std::string::npos)
        << name << "\n" << run.out;
  }
}

TEST(Watch, Nothing) {}

}  // namespace
