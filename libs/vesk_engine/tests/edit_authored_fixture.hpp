#pragma once
// A small registry and builder for the pattern, scene and morph commands: "player" banks patterns
// (a step array and a note lane) and carries a log, a stepped, a structural and a linear knob;
// "vca" holds no bank.

#include <gtest/gtest.h>

#include <string>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::authored {

inline constexpr uint16_t kFreq = 0;    // log, 20 Hz to 20 kHz
inline constexpr uint16_t kSteps = 1;   // stepped, 0 to 8
inline constexpr uint16_t kVoices = 2;  // structural
inline constexpr uint16_t kLevel = 4;   // linear, 0 to 1
inline constexpr uint16_t kStepArray = 10;
inline constexpr uint16_t kLane = 11;

inline constexpr float kDefaultSteps[] = {0.25f, 0.5f};
inline constexpr ArraySpec kArrays[] = {
    {.name = "steps", .default_values = kDefaultSteps, .min_len = 1, .max_len = 8, .control = kStepArray},
    {.name = "notes", .min_len = 1, .max_len = 64, .default_resolution = 16, .control = kLane,
     .kind = ArrayKind::Notes},
};
inline const PortSpec kPlayerPorts[] = {
    {.knob = KnobSpec{.taper = Taper::Log, .default_value = 440, .min = 20, .max = 20000, .control = kFreq},
     .name = "freq"},
    {.knob = KnobSpec{.taper = Taper::Stepped, .default_value = 2, .min = 0, .max = 8, .control = kSteps},
     .name = "steps"},
    {.knob = KnobSpec{.default_value = 1, .min = 1, .max = 8, .control = kVoices,
                      .modulation = Modulation::Structural},
     .name = "voices"},
    {.knob = KnobSpec{.default_value = 0.5f, .control = kLevel}, .name = "level"},
    {.name = "out", .dir = PortDir::Output},
};
inline constexpr ParamSpec kPlayerParams[] = {
    {.name = "freq", .default_value = 440, .min = 20, .max = 20000, .control = kFreq},
    {.name = "steps", .default_value = 2, .min = 0, .max = 8, .control = kSteps},
    {.name = "voices", .default_value = 1, .min = 1, .max = 8, .control = kVoices},
    {.name = "level", .default_value = 0.5f, .control = kLevel},
};
inline const PortSpec kVcaPorts[] = {{.name = "out", .dir = PortDir::Output}};
inline const ModuleSpec kPlayer{.id = "player", .ports = kPlayerPorts, .params = kPlayerParams};
inline const ModuleSpec kVca{.id = "vca", .ports = kVcaPorts};

inline const Registry& registry() {
  static const Registry reg = [] {
    Registry r;
    r.register_with_arrays(kPlayer, kArrays);
    r.register_banks(kPlayer);
    r.register_with_arrays(kVca);
    return r;
  }();
  return reg;
}

struct Fixture : ::testing::Test {
  GraphBuilder g{registry()};

  // A block of a kind with its default knobs and content, outside any transaction.
  NodeId block(std::string name, const ModuleSpec& spec = kPlayer) {
    const NodeId id = g.insert_manifest_node(spec, kRootId, std::move(name), std::nullopt, 0, 0);
    return id;
  }
  const NodeRecord& node(NodeId n) const { return *g.doc().node(n); }

  void ok(const EditCommand& c) {
    auto r = g.apply(c);
    EXPECT_TRUE(r.has_value()) << command_name(c) << ": " << (r ? "" : r.error().text());
  }
  // Applies a command that must change nothing: no entry in the history, the same content.
  void unchanged(const EditCommand& c) {
    const Document before = g.doc();
    const size_t entries = g.history().tree().live_count();
    auto r = g.apply(c);
    EXPECT_TRUE(r.has_value()) << command_name(c) << ": " << (r ? "" : r.error().text());
    EXPECT_EQ(g.history().tree().live_count(), entries) << command_name(c);
    EXPECT_TRUE(same_content(before)) << command_name(c);
  }
  // Applies a command that must be refused; the content must stay as it was. Gives the text.
  std::string refused(const EditCommand& c) {
    const Document before = g.doc();
    const size_t entries = g.history().tree().live_count();
    auto r = g.apply(c);
    EXPECT_FALSE(r.has_value()) << command_name(c);
    EXPECT_EQ(g.history().tree().live_count(), entries) << command_name(c);
    EXPECT_TRUE(same_content(before)) << command_name(c);
    return r ? std::string() : r.error().text();
  }
  bool same_content(const Document& before) const {
    return g.doc().nodes == before.nodes && g.doc().scenes == before.scenes && g.doc().morph == before.morph;
  }
};

}  // namespace vesk::authored
