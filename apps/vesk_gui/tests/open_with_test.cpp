// Files handed to a second program reach the running one: who listens, what a message may carry,
// a socket left behind, two programs started at once, and the private folder.

#include "vesk_gui/open_with.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;

// Everything on the process-wide list, taken (only the newest patch of it).
std::optional<fs::path> taken() { return open_with::take_patch(); }

template <class Pred>
bool soon(Pred pred) {
  for (int i = 0; i < 400 && !pred(); ++i) std::this_thread::sleep_for(5ms);
  return pred();
}

// The address of the socket in the folder, through the folder's descriptor (a scratch folder's
// path can be too long for a socket's); the descriptor stays open for the test.
sockaddr_un address_in(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(dir) + "/open.sock";
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

// One raw message to the socket in the folder; the answer byte, or 0 when none came.
char send_raw(const fs::path& folder, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = address_in(folder);
  char answer = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    size_t at = 0;
    while (at < message.size()) {
      const ssize_t n = ::send(fd, message.data() + at, message.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    if (::recv(fd, &answer, 1, 0) != 1) answer = 0;
  }
  ::close(fd);
  return answer;
}

struct Handover : ::testing::Test {
  testing::ScratchHome home;
  fs::path folder;
  void SetUp() override {
    (void)taken();
    auto made = open_with::socket_folder(home.storage);
    ASSERT_TRUE(made) << made.error();
    folder = *made;
  }
};

TEST_F(Handover, TheFolderIsPrivateAndUnderTheHomeOfItsOwn) {
  EXPECT_EQ(folder, home.path / "config" / "dorvek-vesk" / "open-with");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder opened to others is closed again.
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(open_with::socket_folder(home.storage));
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Handover, ASecondProgramHandsItsPatchFilesToTheFirst) {
  open_with::Claimed first = open_with::claim(folder, {});
  ASSERT_TRUE(first.listener) << first.trouble.value_or("");
  std::atomic<int> woken{0};
  first.listener->set_wake([&] { ++woken; });

  const std::vector<std::string> files = {"notes.txt", "a.veskpatch", "sub/b.VESKPATCH"};
  open_with::Claimed second = open_with::claim(folder, files);
  EXPECT_TRUE(second.handed_over);
  EXPECT_FALSE(second.listener);
  EXPECT_FALSE(second.trouble);
  ASSERT_TRUE(soon([&] { return woken.load() == 1; }));
  EXPECT_EQ(taken(), fs::current_path() / "sub/b.VESKPATCH");  // the newest, made absolute

  // Nothing to hand over: the second runs on its own, neither sending nor listening.
  open_with::Claimed plain = open_with::claim(folder, std::vector<std::string>{"x.wav"});
  EXPECT_FALSE(plain.handed_over);
  EXPECT_FALSE(plain.listener);
  EXPECT_FALSE(plain.trouble);
  EXPECT_EQ(woken.load(), 1);

  // When the first ends, its socket goes with it.
  first.listener.reset();
  EXPECT_FALSE(fs::exists(folder / "open.sock"));
}

TEST_F(Handover, AMessageBeyondTheLimitsIsRefusedWhole) {
  open_with::Claimed first = open_with::claim(folder, {});
  ASSERT_TRUE(first.listener);
  EXPECT_EQ(first.listener->socket(), folder / "open.sock");
  std::string many;
  for (size_t i = 0; i <= open_with::kMaxPaths; ++i) many += "/p" + std::to_string(i) + ".veskpatch" + '\0';
  const std::string big = std::string(open_with::kMaxMessageBytes, 'a') + ".veskpatch" + '\0';
  struct Case {
    std::string what;
    std::string message;
    char answer;
  };
  const std::vector<Case> cases = {
      {"65 paths", many, 'n'},
      {"over 64 KiB", big, 'n'},
      {"an empty path", std::string("/a.veskpatch\0\0", 14), 'n'},
      {"no final NUL", "/a.veskpatch", 'n'},
      {"nothing", "", 'n'},
      {"one path", std::string("/ok.veskpatch\0", 14), 'k'},
  };
  for (const Case& c : cases) EXPECT_EQ(send_raw(folder, c.message), c.answer) << c.what;
  EXPECT_EQ(taken(), fs::path("/ok.veskpatch"));
}

TEST_F(Handover, ASocketLeftBehindIsReplaced) {
  // A socket bound and never listened on, as a program that crashed leaves it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = address_in(folder);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(fs::exists(folder / "open.sock"));
  open_with::Claimed claimed = open_with::claim(folder, std::vector<std::string>{"a.veskpatch"});
  EXPECT_FALSE(claimed.handed_over);
  ASSERT_TRUE(claimed.listener) << claimed.trouble.value_or("");
  EXPECT_EQ(send_raw(folder, std::string("/b.veskpatch\0", 13)), 'k');
  EXPECT_EQ(taken(), fs::path("/b.veskpatch"));
}

TEST_F(Handover, OfTwoProgramsStartedAtOnceOneListens) {
  for (int round = 0; round < 10; ++round) {
    open_with::Claimed a, b;
    std::thread other([&] { b = open_with::claim(folder, {}); });
    a = open_with::claim(folder, {});
    other.join();
    EXPECT_EQ(int(bool(a.listener)) + int(bool(b.listener)), 1) << "round " << round;
    EXPECT_FALSE(a.trouble);
    EXPECT_FALSE(b.trouble);
  }
}

}  // namespace
}  // namespace vesk::gui
