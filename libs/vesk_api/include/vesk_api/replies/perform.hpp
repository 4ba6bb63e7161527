#pragma once
// What the performance tools answer: the running shell's transport and macros, its tempo-sync
// session, the launch state, the scene list, the knob morph, and the record-arm setting with the
// take running now. None of it is document data except the scenes and the morph ends.
//
// Launch quantisations are written as `LaunchQuantize::spell()` writes them: "now", "bar",
// "2 bars", "1/8", "2×1/8".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"
#include "vesk_api/replies/session.hpp"

namespace vesk::api {

// The clock the shell plays against and the eight macros it is turning. The loop members are
// present together (a host looping) or not at all.
struct TransportView {
  float bpm = 120;
  bool playing = false;
  double beats = 0;
  double bar_start = 0;
  float bar_beats = 4;
  std::string time_signature = "4/4";
  int64_t bar = 0;
  double beat_in_bar = 0;
  std::optional<double> loop_start;
  std::optional<double> loop_end;
  std::string launch_quantize = "now";
  std::array<float, 8> macros{};

  // Sets both loop members, or clears both.
  void set_loop(std::optional<std::pair<double, double>> loop);
};

// The standalone transport's tempo-sync session. A disabled session reads state "off" and has no
// tempo, shared transport or lock error; the offsets are always written.
struct LinkView {
  bool enabled = false;
  std::string state = "off";
  Uint peers;
  std::optional<double> tempo_bpm;
  std::optional<bool> playing;
  double quantum = 4;
  std::optional<std::string> failure;
  double offset_ms = 0;
  std::optional<double> output_latency_ms;
  double patch_latency_ms = 0;
  std::optional<double> lock_error_ms;
};

// One launch in flight.
struct ArmedLaunchView {
  std::string node;
  std::string name;
  bool muted = false;
  std::optional<std::string> pattern;
};

// Both halves of the launch state: what is armed, and what is muted now.
struct LaunchesView {
  std::vector<ArmedLaunchView> armed;
  std::vector<BlockRefView> muted;
  std::string launch_quantize = "now";
  std::vector<PatternOverrideView> patterns;
};

// One stored scene action, read back. A deleted node reads back with an empty name.
struct SceneActionView {
  std::string node;
  std::string name;
  std::string state;
  std::optional<std::string> pattern;
  std::string quantize;
  bool from_top = false;
};

struct SceneView {
  std::string name;
  bool active = false;
  std::vector<SceneActionView> actions;
};

// The scene list in strip order.
struct ScenesView {
  std::vector<SceneView> scenes;
};

// One differing captured pair.
struct MorphPairView {
  std::string node;
  std::string name;
  std::string knob;
  float a = 0;
  float b = 0;
};

// Both ends of the morph (null until captured), the macro it rides (null while unassigned) and
// the pairs a sweep moves.
struct MorphView {
  Nullable<Uint> a;
  Nullable<Uint> b;
  Nullable<uint32_t> macro_slot;
  std::optional<std::string> macro_name;
  std::vector<MorphPairView> pairs;

  // Assigns the macro slot and its player's name ("Macro 3" for slot 2), or clears both.
  void set_macro(std::optional<uint32_t> slot);
};

// A running take: counting in (beats_until_start, never 0) or recording (bar, from 1).
struct RunningTakeView {
  std::string destination;
  std::string phase;
  std::optional<uint32_t> beats_until_start;
  std::optional<uint32_t> bar;
  std::optional<uint32_t> length_bars;
};

// What the record key will arm with, and the take running now if one is.
struct RecordArmView {
  std::string quantize = "bar";
  uint32_t count = 1;
  std::string div;
  std::optional<uint32_t> length_bars;
  std::optional<RunningTakeView> running;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::TransportView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::LinkView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ArmedLaunchView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::LaunchesView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::SceneActionView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::SceneView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ScenesView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::MorphPairView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::MorphView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::RunningTakeView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::RecordArmView)
