#pragma once
// What a sampler's file holds, as `analyze_sample` and `zero_crossings` answer it. File positions
// are fractions of the file's length (0 to 1), times seconds into the file. The proposal's markers
// are the same `WarpMarker` that `warp_sample` reads, so an answer can be written back unchanged.

#include <optional>
#include <vector>

#include "vesk_api/args/types.hpp"
#include "vesk_api/replies/reply.hpp"

namespace vesk::api {

// One hit found in the file.
struct SampleOnset {
  float s = 0;
  std::optional<float> beats;  // on the proposed grid, when the hit lies near a beat of it
  float strength = 0;          // (0, 1], relative to the loudest hit
};

// What `analyze_sample` heard, and the markers it would write. Silence: bpm and confidence 0.
struct SampleAnalysis {
  float duration_s = 0;
  float sample_rate = 0;
  std::vector<SampleOnset> onsets;
  float bpm = 0;
  float confidence = 0;
  float bars = 0;
  float downbeat_s = 0;
  std::vector<WarpMarker> markers;
};

// One place where the file crosses zero.
struct ZeroCrossing {
  float s = 0;
  float file_pos = 0;
  bool rising = false;
};

// The nearest crossings either side of a point; a side with none within reach is left out.
struct ZeroCrossings {
  float position_s = 0;
  std::optional<ZeroCrossing> before;
  std::optional<ZeroCrossing> after;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::SampleOnset)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::SampleAnalysis)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ZeroCrossing)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ZeroCrossings)
