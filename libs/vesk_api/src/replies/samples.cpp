// The sample-analysis records.

#include "reply_schema.hpp"
#include "vesk_api/replies/samples.hpp"

namespace vesk::api {
namespace {

using dorvek::serial::field;
using dorvek::serial::record;

// Each `field` pairs a string key with a member pointer, so a C++ member can be renamed while its
// key stays as it is. `strength` is measured against the loudest hit, which therefore reads 1.
constexpr auto kSampleOnset = record<SampleOnset>(
    "SampleOnset", "One hit the ear found in a sampler's file.",
    field("s", &SampleOnset::s, "Seconds into the file."),
    field("beats", &SampleOnset::beats,
          "Where it falls on the proposed grid, in beats from the first marker\n"
          "— absent when there is no grid, or the hit is not near a beat."),
    field("strength", &SampleOnset::strength, "How much arrived, `(0, 1]` relative to the loudest hit."));

// A zero is an answer here: `bpm` is 0 when nothing periodic was heard, so a reader must test it
// before dividing by it. Bars count four beats each, so 8 beats read as 2 bars and 9 beats as
// 2.25.
constexpr auto kSampleAnalysis = record<SampleAnalysis>(
    "SampleAnalysis", "What `analyze_sample` heard, and the markers it would write.",
    field("duration_s", &SampleAnalysis::duration_s),
    field("sample_rate", &SampleAnalysis::sample_rate),
    field("onsets", &SampleAnalysis::onsets, "Every hit, in time order."),
    field("bpm", &SampleAnalysis::bpm, "The tempo the hits imply; `0` when nothing periodic was heard."),
    field("confidence", &SampleAnalysis::confidence,
          "How periodic the file is at that tempo, `0..=1` — `0` for silence."),
    field("bars", &SampleAnalysis::bars,
          "Loop length in bars of four at the proposed markers — a whole\n"
          "number for a loop trimmed to the bar, and honestly not for one with\n"
          "a tail."),
    field("downbeat_s", &SampleAnalysis::downbeat_s,
          "Where the first downbeat is guessed to be, in seconds."),
    field("markers", &SampleAnalysis::markers,
          "The proposal `warp_sample` writes when given no markers: one per\n"
          "beat of the grid, beats `0, 1, 2, …`."));

// `s` and `file_pos` give the same place in two units: 0.5 seconds into a 2-second file is
// position 0.25.
constexpr auto kZeroCrossing = record<ZeroCrossing>(
    "ZeroCrossing", "One place a sampler's file crosses zero.",
    field("s", &ZeroCrossing::s, "Seconds into the file, fractional."),
    field("file_pos", &ZeroCrossing::file_pos,
          "File position, `0..=1` — the number a slice or a marker takes."),
    field("rising", &ZeroCrossing::rising,
          "`true` when the signal goes from below the axis to above it."));

// The two sides are not symmetric: a crossing exactly at the point counts as `after`. With
// crossings at 1.0 and 1.5 and the point at 1.5, `before` is 1.0 and `after` is 1.5.
constexpr auto kZeroCrossings = record<ZeroCrossings>(
    "ZeroCrossings", "The nearest zero crossings either side of a point in a sampler's file.",
    field("position_s", &ZeroCrossings::position_s, "The point asked about, in seconds."),
    field("before", &ZeroCrossings::before, "The nearest crossing before it, if one is within reach."),
    field("after", &ZeroCrossings::after,
          "The nearest crossing at or after it, if one is within reach."));

}  // namespace
}  // namespace vesk::api

// These lines stand outside vesk::api because the macro opens dorvek::serial itself, which is also
// why each record is passed by its qualified name. The writer and the schema are handed the same
// record, so the two cannot drift apart.
VESK_API_REPLY_RECORD(SampleOnset, vesk::api::kSampleOnset)
VESK_API_REPLY_RECORD(SampleAnalysis, vesk::api::kSampleAnalysis)
VESK_API_REPLY_RECORD(ZeroCrossing, vesk::api::kZeroCrossing)
VESK_API_REPLY_RECORD(ZeroCrossings, vesk::api::kZeroCrossings)
