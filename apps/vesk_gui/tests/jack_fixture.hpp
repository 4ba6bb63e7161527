#pragma once
// A JACK server of the test's own for the tests that play through a real audio stream: `jackd
// -v --no-realtime -t 10000 -d dummy` at 48 kHz with 256-frame periods (two capture and two playback
// ports, or playback ports alone, as a machine whose only card plays) under a test server name leased for
// the fixture's life (JACK_DEFAULT_SERVER is set for the test process, so the application's clients
// reach it and nothing else on the machine is disturbed), waited for with `jack_wait -w`, and the
// JACK tools that list ports and record them (`jack_lsp`, `jack_rec`). Stopped and reaped when the
// fixture goes. Tests skip with "jackd not found (jackd2)" where the server or its tools are
// missing; once a server has failed to come up in this process, the later tests skip at once with
// the same reason instead of waiting for it again.
//
// A test runs its steps through `take`: on a busy machine the JACK server now and then lets a take
// down by itself (it throws off a client that answered its notices late, or refuses the client the
// program opens to list its devices, so that the program sees no JACK device while the server is
// up), and `take` then starts the server anew and runs the steps again, three takes at most, saying
// why on standard output. A take that failed for any other reason is the test's result at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "dorvek_audio_device/jack_seam.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/jack_name.hpp"

namespace vesk::gui::testing {

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all(path);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The lines a shell command printed.
inline std::vector<std::string> lines_of(const std::string& command) {
  std::vector<std::string> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out.push_back(std::move(text));
  }
  ::pclose(pipe);
  return out;
}

// Each connection the server lists (`jack_lsp -c`): a port and a port it is connected to.
inline std::vector<std::pair<std::string, std::string>> connections() {
  std::vector<std::pair<std::string, std::string>> out;
  std::string port;
  for (std::string& line : lines_of("jack_lsp -c 2>/dev/null")) {
    if (line.empty()) continue;
    if (line.front() != ' ' && line.front() != '\t') {
      port = std::move(line);
      continue;
    }
    out.emplace_back(port, line.substr(line.find_first_not_of(" \t")));
  }
  return out;
}

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What the JACK server (verbose) writes when it lets a client down or a client lets it down: a notice
// the client did not answer in time (ClientNotify, NotifyAddClient), a client's cycle it waited for
// in vain, a client's socket that broke, a client it dropped without the client closing.
inline bool jack_let_a_client_down(std::string_view line) {
  for (std::string_view sign : {" fails name = ", "LockedTimedWait error", "Cannot read socket", "Cannot write socket",
                                "JackEngine::ClientKill ref = "})
    if (line.find(sign) != std::string_view::npos) return true;
  return false;
}

// What the program says when it sees no JACK device, or loses the one it had: with the test's server
// up, the server refused the program's client, or threw it off. Then the layer finds no default
// device, or another client with ports of that direction (a failure naming the program's own
// output, "JACK: vesk", counts as well), or the device is gone between listing and joining.
inline bool names_a_missing_device(std::string_view message) {
  for (std::string_view sign : {"no default audio output device", "no default audio input device",
                                "the device is no longer there", "device parameter value is invalid", "JACK: vesk",
                                "the JACK server refused the program's client"})
    if (message.find(sign) != std::string_view::npos) return true;
  return false;
}

class JackServer {
 public:
  // Starts the server; the reason to skip when it cannot run here (empty when it runs). JACK
  // servers starting at once on one machine (other tests' own) now and then keep one another
  // from coming up, so a server that does not is started again, three times at most.
  // `captures`: the server's capture ports (0: it only plays).
  std::string start(uint32_t rate = 48000, uint32_t period = 256, uint32_t captures = 2) {
    for (const char* tool : {"jackd", "jack_wait", "jack_lsp", "jack_rec"})
      if (!on_path(tool)) return "jackd not found (jackd2)";
    static std::string failed;  // why a server did not come up earlier in this process
    if (!failed.empty()) return failed;
    rate_ = rate;
    period_ = period;
    captures_ = captures;
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
      why = start_once(rate, period, captures);
      if (why.empty()) return why;
    }
    failed = why;
    return why;
  }

  std::string start_once(uint32_t rate, uint32_t period, uint32_t captures = 2) {
    if (!lease_) lease_ = dorvek::testkit::JackServerName::lease();
    if (!lease_) return "every JACK test server name is in use by other tests";
    name_ = lease_->name();
    log_ = std::filesystem::temp_directory_path() / ("vesk_jackd_" + name_ + "_" + std::to_string(::getpid()) + ".log");
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const std::string r = std::to_string(rate), p = std::to_string(period), c = std::to_string(captures);
    std::fflush(nullptr);  // the child must not write this process's buffered output again
    pid_ = ::fork();
    if (pid_ < 0) return "the JACK server could not be started (fork failed)";
    if (pid_ == 0) {
      // The server's messages, verbose, go to its log, which `take` reads (appended to across restarts).
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
      }
      // A long client timeout: on a busy machine a client's cycle can take longer than the default
      // half second, and the server would throw the client (the program's input, jack_metro) off.
      ::execlp("jackd", "jackd", "-v", "--no-realtime", "-t", "10000", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(),
               "-p", p.c_str(), "-C", c.c_str(), "-P", "2", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (std::system("jack_wait -w -t 10 >/dev/null 2>&1") != 0) {
      stop();
      return "`jackd -d dummy` did not come up";
    }
    // The server that answers must be this one: one that ended at once (its name taken after all)
    // leaves the test talking to a stranger.
    if (int status = 0; ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "`jackd -d dummy` ended as it started";
    }
    // The server answers a moment before its driver's ports are there.
    for (int tries = 0; tries < 100; ++tries) {
      if (!ports("system:playback_").empty()) return {};
      ::usleep(100'000);
    }
    stop();
    return "`jackd -d dummy` came up without its playback ports";
  }

  // Runs a test's steps (everything after `start`) and, when the JACK side let the take down,
  // starts the server anew and runs them again, three takes at most. The JACK side let a take
  // down when the take failed and, while the test had not stopped the server itself, the server
  // ended by itself, or its log shows a client it let down (`jack_let_a_client_down`), or a
  // failure names a missing device (`names_a_missing_device`) while the server was up, or the
  // program gave up waiting on its client before the test ended or froze the server. The last
  // take's failures, and any take's that the JACK side did not explain, are the test's.
  void take(const std::function<void()>& steps) {
    constexpr int kTakes = 3;
    for (int n = 1;; ++n) {
      stopped_by_test_ = false;
      given_up_from_ = dorvek::audio::jack_seam::given_up();
      given_up_undisturbed_.reset();
      log_from_ = log_size();
      log_to_.reset();
      ::testing::TestPartResultArray results;
      {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        steps();
      }
      const std::string why = jack_side_of(results);
      if (why.empty() || n == kTakes) {
        if (n > 1) ::testing::Test::RecordProperty("jack_takes", n);
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& r = results.GetTestPartResult(i);
          GTEST_MESSAGE_AT_(r.file_name(), r.line_number(), r.message(), r.type());
        }
        return;
      }
      const ::testing::TestPartResult& first = first_failure(results);
      std::printf("[ RETAKE   ] take %d of %d let down by the JACK side (%s), at %s:%d: %s\n"
                  "[ RETAKE   ] the JACK server starts anew and the steps run again\n",
                  n, kTakes, why.c_str(), first.file_name() ? first.file_name() : "?", first.line_number(),
                  first.summary());
      std::fflush(stdout);
      if (const std::string again = start_again(); !again.empty()) {
        ADD_FAILURE() << "the JACK server did not come up again for another take: " << again;
        return;
      }
    }
  }

  // Starts the server anew (after ending it, where it runs) as `start` did, and as there, one that
  // does not come up is started again, three times at most.
  std::string start_again() {
    stop();
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
      why = start_once(rate_, period_, captures_);
      if (why.empty()) break;
    }
    return why;
  }

  // Ends the server (as when it is stopped mid-run; with SIGKILL, as when it crashes) and reaps it.
  // A frozen server is let go on after the signal, to hear it. A test may end it from a thread of
  // the backend's (at a seam) while its own thread ends it too: one ends it, the other finds it gone.
  void stop(int signal = SIGTERM) {
    std::lock_guard lock(stopping_);
    if (pid_ > 0) {
      disturbed();
      log_to_ = log_size();  // what the server wrote past here is its own ending
      stopped_by_test_ = true;
      ::kill(pid_, signal);
      if (frozen_) ::kill(pid_, SIGCONT);
      frozen_ = false;
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  ~JackServer() {
    stop();
    ::unsetenv("JACK_DEFAULT_SERVER");
    if (!log_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(log_, ignored);
    }
  }

  // The server's process, or -1 while none runs.
  pid_t pid() const { return pid_; }

  // Freezes the server (SIGSTOP: it answers nothing and ends no client), and lets it go on.
  void freeze() {
    std::lock_guard lock(stopping_);
    if (pid_ > 0) disturbed();
    if (pid_ > 0 && ::kill(pid_, SIGSTOP) == 0) frozen_ = true;
  }
  void thaw() {
    std::lock_guard lock(stopping_);
    if (pid_ > 0 && frozen_) ::kill(pid_, SIGCONT);
    frozen_ = false;
  }

  // The server's ports whose names begin with `prefix`, in listing order.
  std::vector<std::string> ports(const std::string& prefix) const {
    std::vector<std::string> out;
    for (std::string& line : lines_of("jack_lsp 2>/dev/null"))
      if (line.rfind(prefix, 0) == 0) out.push_back(std::move(line));
    return out;
  }

  // Records `ports` for `seconds` into a 16-bit WAV file (blocking); whether jack_rec succeeded.
  // (Its 32-bit form turns a full-scale 1.0 into -1.0.)
  bool record(const std::vector<std::string>& ports, double seconds, const std::filesystem::path& file) const {
    std::string command = "jack_rec -f " + shell_quoted(file.string()) + " -d " + std::to_string(seconds) + " -b 16";
    for (const std::string& port : ports) command += " " + shell_quoted(port);
    command += " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

 private:
  size_t log_size() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(log_, ignored);
    return ignored ? 0 : static_cast<size_t>(size);
  }

  static const ::testing::TestPartResult& first_failure(const ::testing::TestPartResultArray& results) {
    for (int i = 0; i < results.size(); ++i)
      if (results.GetTestPartResult(i).failed()) return results.GetTestPartResult(i);
    return results.GetTestPartResult(0);
  }

  // Why the JACK side let this take down, or empty where the take passed or failed on its own.
  // The test ends or freezes the server: what the program gives up on from here is the test's.
  void disturbed() {
    if (!given_up_undisturbed_) given_up_undisturbed_ = dorvek::audio::jack_seam::given_up();
  }

  std::string jack_side_of(const ::testing::TestPartResultArray& results) {
    bool failed = false, missing = false;
    for (int i = 0; i < results.size(); ++i) {
      const ::testing::TestPartResult& r = results.GetTestPartResult(i);
      failed = failed || r.failed();
      missing = missing || (r.failed() && names_a_missing_device(r.message()));
    }
    if (!failed) return {};
    // The server's log of this take, up to the test's own stop of the server.
    std::string letdown;
    {
      std::ifstream in(log_);
      in.seekg(static_cast<std::streamoff>(log_from_));
      size_t at = log_from_;
      for (std::string line; (!log_to_ || at < *log_to_) && std::getline(in, line); at += line.size() + 1)
        if (letdown.empty() && jack_let_a_client_down(line)) letdown = line;
    }
    if (!letdown.empty()) return "the JACK server let a client down: \"" + letdown + "\"";
    // A wait on the program's client given up (its deadline passed) while the test had not ended
    // or frozen the server yet: a machine too loaded to answer in time.
    if (given_up_undisturbed_.value_or(dorvek::audio::jack_seam::given_up()) > given_up_from_)
      return "the program gave up waiting on a server the test had left alone";
    if (stopped_by_test_) return {};
    if (int status = 0; pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "the JACK server ended by itself";
    }
    if (missing && pid_ > 0) return "the program saw no JACK device while the test's server was up";
    return {};
  }

  std::optional<dorvek::testkit::JackServerName> lease_;
  std::string name_;
  pid_t pid_ = -1;
  uint32_t rate_ = 48000, period_ = 256, captures_ = 2;
  std::filesystem::path log_;  // the server's messages
  size_t log_from_ = 0;        // where the running take's part of the log begins
  std::optional<size_t> log_to_;  // where the test stopped the server, if it did
  bool stopped_by_test_ = false;
  bool frozen_ = false;
  int given_up_from_ = 0;                     // the backend's waits given up, at the take's start
  std::optional<int> given_up_undisturbed_;   // and when the test first ended or froze the server
  std::mutex stopping_;  // `stop`, `freeze` and `thaw`, from whichever thread
};

// A WAV file's channels as floats (PCM 16, 24 or 32 bits, or 32-bit float), or none.
inline std::optional<std::vector<std::vector<float>>> read_wav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  uint32_t format = 0, channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (body + size > bytes.size()) break;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = u16(body);
      channels = u16(body + 2);
      bits = u16(body + 14);
      if (format == 0xFFFE && size >= 26) format = u16(body + 24);  // the extensible form's sub-format
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && channels > 0 && bits % 8 == 0 && bits > 0) {
      const size_t width = bits / 8, frames = size / (width * channels);
      std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
      for (size_t f = 0; f < frames; ++f) {
        for (size_t c = 0; c < channels; ++c) {
          const unsigned char* s = bytes.data() + body + (f * channels + c) * width;
          float v = 0;
          if (format == 3 && bits == 32) {
            std::memcpy(&v, s, 4);
          } else if (format == 1) {
            int64_t x = 0;
            for (size_t b = 0; b < width; ++b) x |= static_cast<int64_t>(s[b]) << (8 * b);
            const int64_t sign = int64_t{1} << (bits - 1);
            if (x & sign) x -= sign << 1;
            v = static_cast<float>(static_cast<double>(x) / static_cast<double>(sign));
          } else {
            return std::nullopt;
          }
          out[c][f] = v;
        }
      }
      return out;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// What callback threads did between the entry and the exit of their callbacks, summed over calls:
// a callback hook calls `tally` on entry and on exit.
struct CallbackTally {
  std::atomic<size_t> allocations{0}, frees{0}, locks{0};
};
inline thread_local size_t t_tally_allocations = 0, t_tally_frees = 0, t_tally_locks = 0;
inline void tally(bool entering, CallbackTally& totals, std::atomic<size_t>& calls) noexcept {
  using namespace dorvek::testkit;
  if (entering) {
    t_tally_allocations = thread_allocations();
    t_tally_frees = thread_frees();
    t_tally_locks = thread_mutex_locks();
    return;
  }
  totals.allocations += thread_allocations() - t_tally_allocations;
  totals.frees += thread_frees() - t_tally_frees;
  totals.locks += thread_mutex_locks() - t_tally_locks;
  ++calls;
}

}  // namespace vesk::gui::testing
