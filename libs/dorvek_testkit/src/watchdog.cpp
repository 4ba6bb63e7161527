// A test program that hangs says which test it was in, then ends, before CTest's own limit kills it
// without a word (CTest kills a program past its TIMEOUT outright, and --gtest_brief=1 prints nothing
// of the test that is running).
//
// CTest hands every test program its limit in seconds as DORVEK_TEST_LIMIT (the top CMakeLists.txt,
// with TIMEOUT a little later). Past it, a thread of this file's writes the running test's name and,
// where gdb can be had, every thread's stack to standard error, and ends the program with status 124.
// Run by hand, without the variable, nothing of this starts.
//
// Linked into every test program with the rest of the testkit (an object library), so the listener
// is in place before main.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace dorvek::testkit {
namespace {

using Clock = std::chrono::steady_clock;

// All of it trivially destructible: the watch thread is detached and may outlive static destruction.
std::mutex g_name_lock;
char g_running[512] = "";  // "Suite.Test" of the test that is running, empty between tests
std::atomic<std::int64_t> g_test_started_ms{0};
std::atomic<bool> g_exiting{false};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string program_name() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "test program";
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Every thread's stack, from gdb attached for a moment; bounded, and skipped where gdb is missing.
void print_stacks() {
  if (std::system("command -v gdb >/dev/null 2>&1 && command -v timeout >/dev/null 2>&1") != 0) return;
  const std::string command = "timeout 40 gdb -p " + std::to_string(::getpid()) +
                              " -batch -nx -q -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 2>/dev/null";
  std::fflush(stderr);
  (void)std::system(command.c_str());
}

[[noreturn]] void give_up(long limit_s) {
  std::string running;
  {
    std::lock_guard<std::mutex> hold(g_name_lock);
    running = g_running;
  }
  const std::string program = program_name();
  if (!running.empty()) {
    const long into = static_cast<long>((now_ms() - g_test_started_ms.load()) / 1000);
    std::fprintf(stderr, "\n%s: %s was still running when the program's limit of %ld s ran out (%ld s into it) — taken as hung\n",
                 program.c_str(), running.c_str(), limit_s, into);
  } else if (g_exiting.load()) {
    std::fprintf(stderr, "\n%s: every test had ended, but the program had not exited when its limit of %ld s ran out — taken as hung at exit\n",
                 program.c_str(), limit_s);
  } else {
    std::fprintf(stderr, "\n%s: no test was running when the program's limit of %ld s ran out — taken as hung between tests\n",
                 program.c_str(), limit_s);
  }
  print_stacks();
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(124);
}

class Watch : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    const char* text = std::getenv("DORVEK_TEST_LIMIT");
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    const long limit_s = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || limit_s <= 0) {
      std::fprintf(stderr, "DORVEK_TEST_LIMIT=%s is no whole number of seconds — the program runs without its limit\n", text);
      return;
    }
    if (started_) return;  // --gtest_repeat starts the program's events once; be sure of it
    started_ = true;
    const auto deadline = Clock::now() + std::chrono::seconds(limit_s);
    // A quarter second's granularity is plenty against limits of minutes.
    std::thread([deadline, limit_s] {
      while (Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      give_up(limit_s);
    }).detach();
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> hold(g_name_lock);
    std::snprintf(g_running, sizeof g_running, "%s.%s", info.test_suite_name(), info.name());
    g_test_started_ms.store(now_ms());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(g_name_lock);
    g_running[0] = '\0';
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { g_exiting.store(true); }

 private:
  bool started_ = false;
};

// Appended at static initialisation: gtest's main, run after it, keeps the listeners it finds.
[[maybe_unused]] const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watch);
  return true;
}();

}  // namespace
}  // namespace dorvek::testkit
