#pragma once
// The offline bounce: a document rendered without an audio device. A request (length in beats,
// tempo, bar length, sample rate) is checked, the document compiled for the request's rate, the
// plan run block by block as fast as it goes, every block measured by a `Meter` and handed to a
// sink, and the whole summed up in a `Report`.
//
// Callers: the bounce prompt (`Spec::why_not`, `render_to` into a WAV file, `Report::summary`), the
// sample take (`why_not_within` 60 s, `render_window`, `peak`, `stereo_rms`) and render jobs that
// drive a plan of their own (`compile_offline`, `Meter`). Never on the audio thread; every failure is
// a returned text.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {
struct Plan;  // vesk_engine/runtime/plan.hpp, for the callers of `compile_offline`
}

namespace vesk::analysis::bounce {

// The longest request `why_not` lets through, and the release tail `render_to` adds after it.
inline constexpr float kCeilingSeconds = 900.0f;
inline constexpr float kTailSeconds = 1.0f;
inline constexpr float kWindowCeilingSeconds = 60.0f;
// The longest render the agent's `listen` embeds in its reply.
inline constexpr float kListenCeilingSeconds = 20.0f;
inline constexpr float kMinSampleRate = 8000.0f;
inline constexpr float kMaxSampleRate = 192000.0f;

using Macros = std::array<float, 8>;

struct Spec {
  float beats = 0;       // the length; valid when positive and finite
  float bpm = 120;       // below 1 (or not a number) counts as 1
  float bar_beats = 4;   // sets the time signature when positive and finite
  float sample_rate = 48000;

  // Nothing when the request can be bounced, else why not (ceiling 900 s).
  std::optional<std::string> why_not() const;
  std::optional<std::string> why_not_within(float ceiling_seconds) const;
  // beats × 60 / max(bpm, 1), in double precision.
  double seconds() const noexcept;
};

// What `render_frames` is given beside the request.
struct Window {
  double start_beat = 0;  // the transport moves there when positive and finite
  uint64_t frames = 0;
  float ceiling = kCeilingSeconds;
};

// The running measurement of a render.
struct Meter {
  uint64_t frames = 0;
  double left_sum = 0;
  double right_sum = 0;
  float peak = 0;  // a NaN sample never wins
  bool finite = true;

  // Allocates nothing.
  void add(std::span<const float> left, std::span<const float> right) noexcept;
};

struct Report {
  uint64_t frames = 0;
  float seconds = 0;
  float sample_rate = 0;
  float peak = 0;
  float rms = 0;

  static Report of(const Meter& meter, float sample_rate) noexcept;
  // "2.0 s, peak -6.0 dB", with " — over full scale" or " — this patch made no sound; check the ⚠ line".
  std::string summary() const;
};

// Receives each rendered block (left, right of equal length); nothing, or the refusal's text.
using Sink = std::function<std::optional<std::string>(std::span<const float>, std::span<const float>)>;

// A sink appending to two lists; never fails.
Sink collect(std::vector<float>& left, std::vector<float>& right);

// A sink that keeps nothing.
Sink discard();

float peak(std::span<const float> left, std::span<const float> right) noexcept;
float stereo_rms(std::span<const float> left, std::span<const float> right) noexcept;

// Frames of `x` (a count in double precision): nearest, halves away from zero; negative and NaN 0,
// past 64 bits saturated.
uint64_t nearest_frames(double x) noexcept;

// Nothing when a bounce renders at `sample_rate`, else "sample_rate must be in [8000, 192000], got
// {rate}".
std::optional<std::string> rate_refusal(float sample_rate);

dorvek::Result<Plan, std::string> compile_offline(const Document& doc, const Registry& registry, const Macros& macros,
                                                  const samples::SampleSource& source, float sample_rate);

// The worker of the other two.
dorvek::Result<Report, std::string> render_frames(const Document& doc, const Registry& registry, const Spec& spec,
                                                  const Window& window, const samples::SampleSource& source,
                                                  const Macros& macros, const Sink& sink);

// The request's length plus one second of release tail, from beat 0, ceiling 900 s.
dorvek::Result<Report, std::string> render_to(const Document& doc, const Registry& registry, const Spec& spec,
                                              const samples::SampleSource& source, const Macros& macros,
                                              const Sink& sink);

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
  Report report;
};

// The request's length alone (at least one frame) from `start_beat`, ceiling 60 s, collected.
dorvek::Result<Rendered, std::string> render_window(const Document& doc, const Registry& registry, const Spec& spec,
                                                   const samples::SampleSource& source, double start_beat,
                                                   const Macros& macros);

}  // namespace vesk::analysis::bounce
