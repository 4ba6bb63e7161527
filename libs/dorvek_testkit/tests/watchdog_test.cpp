// The watch that names a hung test: the program runs itself again with a test that never ends and a
// limit of two seconds, and must end by itself, saying which test it was in.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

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

// Run only by the test below, which asks for it by name.
TEST(Watch, DISABLED_NeverEnds) {
  std::promise<void> never;
  never.get_future().wait();
}

TEST(Watch, AProgramPastItsLimitNamesTheRunningTestAndEnds) {
  const SelfRun run = run_self("DORVEK_TEST_LIMIT=2", "--gtest_also_run_disabled_tests --gtest_filter=Watch.DISABLED_NeverEnds");
  EXPECT_EQ(run.status, 124) << run.out;
  EXPECT_NE(run.out.find("Watch.DISABLED_NeverEnds was still running when the program's limit of 2 s ran out"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("taken as hung"), std::string::npos) << run.out;
}

TEST(Watch, ALimitThatIsNoNumberIsSaidAndTheProgramRunsOn) {
  const SelfRun run = run_self("DORVEK_TEST_LIMIT=soon", "--gtest_filter=Watch.Nothing");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("DORVEK_TEST_LIMIT=soon is no whole number of seconds"), std::string::npos) << run.out;
}

TEST(Watch, Nothing) {}

}  // namespace
