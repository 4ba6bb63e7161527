#pragma once
// The offline render core: a render job's target compiled for one rate with the running patch's
// mutes, patterns and launches put on the fresh plan (`compile_target`), then played for an exact
// number of frames with scheduled notes, per-note expressions and an optional gesture, measured as
// it goes and either kept in memory or handed block by block to a writer (`render_frames`).
// `render_samples` is the short form of the listening and analysis renders: up to 60 s of the
// target with notes and a gesture, kept in memory.
//
// Measured ports ("lpf.out", "3:0.audio_out") are captured block by block (a per-voice port summed
// over its sounding voices) and read once the render ends: level, peak, spectral centroid and at
// most five spectral peaks, loudest first.
//
// Every failure is one text and nothing else of the render: a writer's first error (the render
// still runs to its end, unwritten), a NaN or infinity in the output or in a measured port, notes
// for a patch without note inputs, the refusals of the compiler, the gesture compiler and the note
// scheduler. The render loop allocates nothing per block: the output lists and captures are
// reserved once; with a writer nothing grows with the length but the captures.
//
// Any thread but an audio thread; no lock; the job is only read.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_agent/error.hpp"
#include "vesk_agent/render.hpp"
#include "vesk_api/replies/media.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_mcp/render/expressions.hpp"

namespace vesk::mcp {

using agent::Served;

// The longest short render, and the rate it takes by default.
inline constexpr float kShortRenderSeconds = 60.0f;
inline constexpr uint32_t kDefaultRenderRate = 48000;

// Receives one block (left, right of equal length): nothing, or the error that stops the writing.
using BlockWriter = std::function<std::optional<std::string>(std::span<const float>, std::span<const float>)>;

// A sample at or below this level (-60 dBFS) counts as near silence at the end of a render.
inline constexpr float kEndQuiet = 0.001f;

struct Rendered {
  std::vector<float> left, right;  // empty when a writer took the audio
  analysis::bounce::Meter meter;
  // How many frames the render ends with that are all near silence (both channels); the loudest
  // sample of the last block, and of the block the release tail starts in.
  uint64_t quiet_end_frames = 0;
  float last_block_peak = 0;
  float tail_start_peak = 0;
  std::vector<std::string> warnings;  // the gesture compiler's
  std::map<std::string, api::PortReduction> ports;
  float sample_rate = 0;
};

// What `render_frames` plays besides the plan.
struct FramesRequest {
  uint64_t frames = 0;
  std::span<const NoteSpec> notes;
  std::span<const std::optional<uint8_t>> streams;  // per note; may be shorter or empty
  float sample_rate = 48000;
  std::span<const ExpressionEvent> expressions;     // in frame order
  const Gesture* gesture = nullptr;
  std::optional<uint64_t> largest_block;             // 0 counts as 1; none: the plan's 512
  std::span<const std::string> ports;                // port references to measure
  const BlockWriter* writer = nullptr;               // none: the audio is kept in the lists
  uint64_t tail_from = UINT64_MAX;                   // the first frame of the release tail, if any
};

// The target compiled at `sample_rate` with the job's mutes, patterns and node launches on it.
Served<Plan> compile_target(const agent::RenderJob& job, float sample_rate);

// Plays `request.frames` frames of `plan` (consumed).
Served<Rendered> render_frames(const agent::RenderJob& job, Plan plan, const FramesRequest& request);

// `seconds` in (0, 60] of the target at `sample_rate` (48000 when absent), with the notes and the
// gesture, kept in memory: "seconds must be in (0, 60], got {}" otherwise.
Served<Rendered> render_samples(const agent::RenderJob& job, std::optional<uint32_t> sample_rate,
                                std::span<const NoteSpec> notes, const Gesture* gesture, float seconds,
                                std::span<const std::string> ports);

// The reading of one stereo signal: rms and peak of both channels, and the spectrum of their mean.
api::PortReduction reading(std::span<const float> left, std::span<const float> right, float sample_rate);

}  // namespace vesk::mcp
