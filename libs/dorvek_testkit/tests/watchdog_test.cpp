// The watch that names a hung test: the program runs itself again with a test that never ends and a
// limit of two seconds, and must end by itself, saying which test it was in.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

namespace {

// Run only by the test below, which asks for it by name.
TEST(Watch, DISABLED_NeverEnds) {
  std::promise<void> never;
  never.get_future().wait();
}

TEST(Watch, AProgramPastItsLimitNamesTheRunningTestAndEnds) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string command = std::string("DORVEK_TEST_LIMIT=2 '") + self +
                              "' --gtest_also_run_disabled_tests --gtest_filter=Watch.DISABLED_NeverEnds 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 124) << out;
  EXPECT_NE(out.find("Watch.DISABLED_NeverEnds was still running when the program's limit of 2 s ran out"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("taken as hung"), std::string::npos) << out;
}

TEST(Watch, ALimitThatIsNoNumberIsSaidAndTheProgramRunsOn) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string command = std::string("DORVEK_TEST_LIMIT=soon '") + self + "' --gtest_filter=Watch.Nothing 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("DORVEK_TEST_LIMIT=soon is no whole number of seconds"), std::string::npos) << out;
}

TEST(Watch, Nothing) {}

}  // namespace
