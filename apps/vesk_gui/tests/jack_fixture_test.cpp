// The JACK fixture's takes: a take that the JACK side let down (a client the server dropped, no
// device seen while the server is up, the server gone by itself) runs again on a server started
// anew; a take that failed on its own, or after the test stopped the server itself, is the test's
// result at once; a fault that shows in every take ends the test after three takes with the last
// take's failures.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "jack_fixture.hpp"

// A namespace of the file's own: the tests compile as one unit, beside files with helpers of these names.
namespace vesk::gui::jack_fixture_tests {
namespace {

using namespace std::chrono_literals;
using testing::JackServer;

// A JACK client (jack_metro) that the server loses without a close: killed outright once its port
// is there, and waited for until the server has dropped its port.
void drop_a_client(JackServer& jack) {
  ASSERT_TRUE(testing::on_path("jack_metro")) << "jack_metro not found (jackd2)";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    (void)::freopen("/dev/null", "w", stdout);
    (void)::freopen("/dev/null", "w", stderr);
    ::execlp("jack_metro", "jack_metro", "-n", "dropped", "-b", "120", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 1500 && jack.ports("dropped:").empty(); ++i) std::this_thread::sleep_for(20ms);
  const bool came = !jack.ports("dropped:").empty();
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(came) << "jack_metro's port never came";
  for (int i = 0; i < 1500 && !jack.ports("dropped:").empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(jack.ports("dropped:").empty()) << "the server never dropped the killed client";
}

struct Case {
  const char* name;
  std::function<void(JackServer&, int take)> steps;  // take counts from 1
  int takes;                                         // the steps run this often
  int failures;                                      // and leave this many failures to the test
};

const Case kCases[] = {
    {"a client the server dropped, on the first take",
     [](JackServer& jack, int take) {
       if (take > 1) return;
       drop_a_client(jack);
       ADD_FAILURE() << "the output's ports went";
     },
     2, 0},
    {"no device seen while the server is up, on the first take",
     [](JackServer&, int take) {
       if (take == 1) ADD_FAILURE() << "no audio (no default audio output device) \u2014 UI only";
     },
     2, 0},
    {"the device just listed gone from RtAudio's list, on the first take",
     [](JackServer&, int take) {
       if (take == 1)
         ADD_FAILURE() << "no audio input (audio device error: RtApi::openStream: input device parameter value is "
                          "invalid.) \u2014 the patch is silent";
     },
     2, 0},
    {"the program's own output taken for the input, the server's device not listed, on the first take",
     [](JackServer&, int take) {
       if (take == 1) ADD_FAILURE() << "input_name() is \"JACK: vesk\", not \"JACK: system\"";
     },
     2, 0},
    {"the server gone by itself, on the first take",
     [](JackServer& jack, int take) {
       if (take > 1) return;
       // Not through the fixture's stop: as when the server dies under the test. Waited for
       // without reaping it, which is the fixture's to do.
       ASSERT_GT(jack.pid(), 0);
       ASSERT_EQ(::kill(jack.pid(), SIGKILL), 0);
       siginfo_t info{};
       ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(jack.pid()), &info, WEXITED | WNOWAIT), 0);
       ADD_FAILURE() << "audio stream error: the server is gone";
     },
     2, 0},
    {"a failure of the test's own, with the server up",
     [](JackServer&, int) { ADD_FAILURE() << "the level read 0.3, not 0.25"; }, 1, 1},
    {"no device seen after the test stopped the server itself",
     [](JackServer& jack, int) {
       jack.stop();
       ADD_FAILURE() << "no audio (no default audio output device) \u2014 UI only";
     },
     1, 1},
    {"no device seen on every take",
     [](JackServer&, int) { ADD_FAILURE() << "no audio input (the device is no longer there)"; }, 3, 1},
};

TEST(JackFixture, TakesAgainOnlyWhatTheJackSideLetDownAndAtMostThreeTimes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    JackServer jack;
    if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
    int takes = 0;
    ::testing::TestPartResultArray left;
    {
      ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &left);
      jack.take([&] { c.steps(jack, ++takes); });
    }
    int failures = 0;
    for (int i = 0; i < left.size(); ++i) failures += left.GetTestPartResult(i).failed() ? 1 : 0;
    EXPECT_EQ(takes, c.takes);
    EXPECT_EQ(failures, c.failures);
    // Every take after the first ran on a server started anew, which answers.
    if (c.takes > 1) EXPECT_FALSE(jack.ports("system:playback_").empty());
  }
}

}  // namespace
}  // namespace vesk::gui::jack_fixture_tests
