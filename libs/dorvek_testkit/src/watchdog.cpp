// A test program that hangs says which test it was in, then ends, before CTest's own limit kills it
// without a word (CTest kills a program past its TIMEOUT outright, and --gtest_brief=1 prints nothing
// of the test that is running).
//
// CTest hands every test program two limits in seconds (cmake/TestLimits.cmake): each test's,
// DORVEK_TEST_LIMIT_PER_TEST, which starts again with each test (and with each stretch between tests:
// a suite's setup, the program's exit), and the whole program's, DORVEK_TEST_LIMIT, with CTest's
// TIMEOUT a little later. Past either, a thread of this file's writes the running test's name and,
// where gdb can be had, every thread's stack to standard error, and ends the program with status 124.
// Run by hand, without the variables, nothing of this starts.
//
// Linked into every test program with the rest of the testkit (an object library), so the listener
// is in place before main.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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
std::atomic<std::int64_t> g_stretch_started_ms{0};  // when the test, or the stretch between tests, began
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

// `which` names the limit that ran out: "the per-test limit" or "the program's limit".
[[noreturn]] void give_up(const char* which, long limit_s) {
  std::string running;
  {
    std::lock_guard<std::mutex> hold(g_name_lock);
    running = g_running;
  }
  const std::string program = program_name();
  if (!running.empty()) {
    const long into = static_cast<long>((now_ms() - g_test_started_ms.load()) / 1000);
    std::fprintf(stderr, "\n%s: %s was still running when %s of %ld s ran out (%ld s into it) — taken as hung\n",
                 program.c_str(), running.c_str(), which, limit_s, into);
  } else if (g_exiting.load()) {
    std::fprintf(stderr, "\n%s: every test had ended, but the program had not exited when %s of %ld s ran out — taken as hung at exit\n",
                 program.c_str(), which, limit_s);
  } else {
    std::fprintf(stderr, "\n%s: no test was running when %s of %ld s ran out — taken as hung between tests\n",
                 program.c_str(), which, limit_s);
  }
  print_stacks();
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(124);
}

// The whole seconds in the variable `name`; 0 when it is unset, or not such a number (which is said).
long limit_from(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long limit_s = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || limit_s <= 0) {
    std::fprintf(stderr, "%s=%s is no whole number of seconds — the program runs without that limit\n", name, text);
    return 0;
  }
  return limit_s;
}

class Watch : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    if (started_) return;  // --gtest_repeat starts the program's events once; be sure of it
    started_ = true;
    const long program_s = limit_from("DORVEK_TEST_LIMIT");
    const long each_s = limit_from("DORVEK_TEST_LIMIT_PER_TEST");
    if (program_s == 0 && each_s == 0) return;
    g_stretch_started_ms.store(now_ms());
    const std::int64_t program_end_ms = program_s > 0 ? now_ms() + program_s * 1000 : INT64_MAX;
    // A quarter second's granularity is plenty against limits of minutes.
    std::thread([program_end_ms, program_s, each_s] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::int64_t now = now_ms();
        if (each_s > 0 && now - g_stretch_started_ms.load() >= each_s * 1000) give_up("the per-test limit", each_s);
        if (now >= program_end_ms) give_up("the program's limit", program_s);
      }
    }).detach();
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> hold(g_name_lock);
    std::snprintf(g_running, sizeof g_running, "%s.%s", info.test_suite_name(), info.name());
    g_test_started_ms.store(now_ms());
    g_stretch_started_ms.store(now_ms());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(g_name_lock);
    g_running[0] = '\0';
    g_stretch_started_ms.store(now_ms());
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    g_stretch_started_ms.store(now_ms());
    g_exiting.store(true);
  }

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
