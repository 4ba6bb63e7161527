// The MIDI inputs against the machine's real sequencer: where the kernel offers snd-virmidi, alsa-utils'
// amidi sends controller 74 into a virtual port while `identify_cc` listens, aseqdump lists the same
// port, and `midi_devices` lists it. A machine without /dev/snd, without alsa-utils or without the
// module skips, saying which; the in-memory MIDI service covers the same roads in every run
// (midi_inputs_test.cpp).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vesk_agent/midi_inputs.hpp"

namespace vesk::agent {
namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool have_program(const std::string& name) { return !run("command -v " + name).empty(); }

// The first snd-virmidi port ("Virtual Raw MIDI {card}-{device}") and the raw device amidi writes to.
struct Virtual {
  api::midi::MidiDeviceInfo port;
  std::string device;
};
std::optional<Virtual> virtual_port() {
  auto listed = midi_devices();
  if (!listed) return std::nullopt;
  for (const auto& p : *listed) {
    unsigned card = 0, number = 0;
    if (std::sscanf(p.name.c_str(), "Virtual Raw MIDI %u-%u", &card, &number) == 2)
      return Virtual{p, "hw:" + std::to_string(card) + "," + std::to_string(number)};
  }
  return std::nullopt;
}

TEST(MidiOutside, AmidiMovesControllerSeventyFourWhileIdentifyListens) {
  if (!std::filesystem::exists("/dev/snd"))
    GTEST_SKIP() << "no /dev/snd: this machine offers no ALSA devices, so snd-virmidi cannot be loaded";
  if (!std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq)";
  if (!have_program("amidi")) GTEST_SKIP() << "no amidi (alsa-utils)";
  if (!have_program("aseqdump")) GTEST_SKIP() << "no aseqdump (alsa-utils)";
  std::optional<Virtual> found = virtual_port();
  if (!found) {
    (void)run("modprobe snd-virmidi 2>/dev/null");
    found = virtual_port();
  }
  if (!found) GTEST_SKIP() << "no virtual MIDI device: the snd-virmidi module is not loaded and could not be loaded";

  // aseqdump sees the same port the service lists.
  const std::string ports = run("aseqdump -l");
  EXPECT_NE(ports.find("Virtual Raw MIDI"), std::string::npos) << ports;

  auto heard = std::async(std::launch::async, [] { return identify_cc(2.0f); });
  std::this_thread::sleep_for(400ms);
  (void)run("amidi -p " + found->device + " -S 'B0 4A 00 B0 4A 40 B0 4A 7F'");
  auto identified = heard.get();
  ASSERT_TRUE(identified) << identified.error().message;
  EXPECT_EQ(identified->device, found->port.name);
  EXPECT_EQ(identified->cc, 74u);
  EXPECT_EQ(identified->source, "cc74");
  EXPECT_FLOAT_EQ(identified->value, 1.0f);
  EXPECT_FLOAT_EQ(identified->span, 1.0f);
  EXPECT_EQ(identified->events, 3u);
  EXPECT_FALSE(found->port.id.empty()) << "devices lists the port with its id";
}

}  // namespace
}  // namespace vesk::agent
