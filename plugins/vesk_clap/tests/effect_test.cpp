// The effect variant on a track: it starts by passing the track through, and every preset of the
// factory's fx folder works on what the track gives it.

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "processor_rig.hpp"
#include "vesk_shipped/presets.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk::clap {
namespace {

using minihost::Audio;
using minihost::Events;
using testing::ActiveRig;

constexpr float kAmplitude = 0.31622777f;  // -10 dBFS

// Plays `blocks` blocks of a 440 Hz sine at -10 dBFS (or silence) into the effect; the RMS of the
// left output over the last half of them.
float played_through(const ActiveRig& rig, int blocks, bool sine) {
  Audio audio(256, 2, 2);
  Events events;
  double sum = 0;
  size_t counted = 0;
  for (int b = 0; b < blocks; ++b) {
    for (uint32_t i = 0; i < 256; ++i) {
      const double t = static_cast<double>(b * 256 + i) / 48000.0;
      const float v = sine ? kAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * t)) : 0.0f;
      audio.in[0][i] = audio.in[1][i] = v;
    }
    EXPECT_EQ(rig.run(audio, events), abi::kProcessContinue);
    if (b < blocks / 2) continue;
    for (const float v : audio.out[0]) sum += double(v) * v;
    counted += audio.out[0].size();
  }
  return static_cast<float>(std::sqrt(sum / static_cast<double>(counted)));
}

float dbfs(float rms) { return 20.0f * std::log10(std::max(rms * std::numbers::sqrt2_v<float>, 1e-9f)); }

TEST(PluginEffect, StartsOnAPatchThatPassesItsTrackThrough) {
  ActiveRig rig(PluginVariant::Effect);
  ASSERT_TRUE(rig.active);
  std::multiset<std::string> kinds;
  for (const auto& [id, node] : rig.core().editor.builder.doc().nodes)
    if (id != kRootId) kinds.insert(node.kind);
  EXPECT_EQ(kinds, (std::multiset<std::string>{"audio_in", "audio_out"}));
  const float level = played_through(rig, 40, true);
  EXPECT_NEAR(level, kAmplitude / std::numbers::sqrt2_v<float>, 1e-4f);
}

// Each fx preset, loaded into the effect as a host loads a factory preset, is fed a -10 dBFS sine:
// it sounds, and the pure effects are silent when the track is.
TEST(PluginEffect, EveryFxPresetPlaysTheTrackItIsOn) {
  const auto& folders = shipped::factory().manifest.folders;
  const auto fx = folders.find("fx");
  ASSERT_NE(fx, folders.end());
  ASSERT_EQ(fx->second.size(), 5u);
  for (const std::string& entry : fx->second) {
    const std::string stem = entry.substr(entry.find('/') + 1);
    SCOPED_TRACE(stem);
    auto preset = presets::shipped_document(LibraryKind::presets, stem);
    ASSERT_TRUE(preset);
    const bool own_sound = preset->document.first_of_kind_in(kRootId, "clock") ||
                           preset->document.first_of_kind_in(kRootId, "keyboard");
    float levels[2];
    for (const bool sine : {false, true}) {
      ActiveRig rig(PluginVariant::Effect);
      // As a host loads it from its preset browser: the factory preset by its load key.
      ASSERT_TRUE(rig.ext<abi::PluginPresetLoad>("clap.preset-load/2")
                      .from_location(rig.plugin, abi::kPresetLocationPlugin, nullptr, stem.c_str()));
      EXPECT_EQ(rig.core().editor.builder.doc().nodes.size(), preset->document.nodes.size());
      levels[sine] = played_through(rig, 200, sine);  // about 1 s
    }
    std::printf("%-18s %6.1f dBFS out for a -10 dBFS sine, %6.1f dBFS for silence\n", stem.c_str(), dbfs(levels[1]),
                dbfs(levels[0]));
    EXPECT_GT(dbfs(levels[1]), -20.0f);
    EXPECT_LT(dbfs(levels[1]), 0.0f);
    if (!own_sound) {
      EXPECT_LT(dbfs(levels[0]), -90.0f);
    }
  }
}

}  // namespace
}  // namespace vesk::clap
