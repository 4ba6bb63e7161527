#pragma once
// What the performance-recording and gesture tools answer: a finished take, a stopped capture, a
// queued gesture, the gestures running, and what each lane of a gesture did. The gesture and the
// portable pattern inside them are the document model's own records, referred to by name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_doc.hpp"

namespace vesk::api {

// A take landed in a block, with the performance as a portable pattern.
struct RecordResult {
  std::string summary;
  std::string target;
  std::vector<std::string> landed;
  uint32_t resolution = 0;
  double cycle_beats = 0;
  float cycle_s = 0;
  vesk::SequenceDoc sequence;
  std::vector<std::string> idle;
  std::vector<std::string> warnings;
};

// What one lane of a gesture did, in words and numbers. The octave members are present only for a
// frequency or pitch knob, and then together.
struct LaneDescription {
  std::string target;
  std::string label;
  std::string kind;
  std::string summary;
  float duration_s = 0;
  float start = 0;
  float end = 0;
  float low = 0;
  float high = 0;
  float extent_travel = 0;
  std::optional<float> extent_oct;
  float rate_travel_per_s = 0;
  std::optional<float> rate_oct_per_s;
  std::string shape;
  float r2 = 0;
  float monotonic_frac = 0;
  uint32_t reversals = 0;
  float max_dev_travel = 0;
  float max_dev_at_s = 0;
  Uint points;
};

// A stopped capture: the performance as a gesture, and what the fit decided.
struct CaptureResult {
  vesk::Gesture gesture;
  float duration_s = 0;
  std::vector<std::string> params;
  Uint notes;
  Uint samples;
  std::vector<std::string> idle;
  std::vector<LaneDescription> described;
  std::optional<std::string> saved_as;
  std::vector<std::string> warnings;
};

// A gesture queued, answered at once.
struct GestureQueued {
  uint64_t gesture_id = 0;
  std::optional<std::string> tag;
  float duration_s = 0;
  Uint lanes;
  float starts_in_s = 0;
  std::string loop_mode = "once";
  std::vector<uint64_t> cancelled;
  std::vector<std::string> warnings;
};

// One gesture running or waiting to start.
struct GestureStatus {
  uint64_t gesture_id = 0;
  std::optional<std::string> tag;
  float elapsed_s = 0;
  float duration_s = 0;
  std::string loop_mode = "once";
  uint32_t loops_done = 0;
  std::vector<std::string> params;
  std::vector<std::string> dangling;
  bool started = false;
};

// The lanes a gesture placed on this patch, and one sentence per lane it could not place.
struct GestureDescription {
  std::vector<LaneDescription> lanes;
  std::vector<std::string> warnings;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::RecordResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::LaneDescription)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::CaptureResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::GestureQueued)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::GestureStatus)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::GestureDescription)
