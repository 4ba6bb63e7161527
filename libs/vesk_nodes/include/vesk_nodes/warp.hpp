#pragma once
// Warp maps: places in a sampler's file tied to beats of the transport, so that the sampler's warp
// mode plays the file in time with the patch. The markers live in the sampler's two arrays: `slices`
// (control 6: start and length pairs, file-normalized) and `beats` (control 10: the beat each slice's
// start lands on). `WarpMap` is built from them every block on the audio thread; everything else here
// (marker proposals from the audio, marker edits, the edit commands that warp or un-warp a sampler)
// runs on other threads and allocates freely.

#include <array>
#include <functional>
#include <string>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vesk_contract/command.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::nodes::warp {

inline constexpr size_t kMaxMarkers = 32;
inline constexpr uint16_t kSlicesControl = 6;
inline constexpr uint16_t kBeatsControl = 10;
inline constexpr uint16_t kModeControl = 0;

// One marker: a file position (0..1) and the beat it plays at.
struct Marker {
  double file = 0;
  double beat = 0;
};

class WarpMap {
 public:
  // Markers from the arrays: pair i is (slices[2i] clamped to 0..1, beats[i]) while both arrays have
  // one, at most 32; a pair with a non-finite beat, or that does not move both position and beat
  // forward, is skipped. `beat_length` is the fraction of the file one beat covers at the tempo.
  // audio thread: no lock, no allocation
  static WarpMap from_tables(std::span<const float> slices, std::span<const float> beats,
                             double beat_length) noexcept;

  std::span<const Marker> markers() const { return {markers_.data(), count_}; }
  double beat_length() const { return beat_length_; }

  // The file position (0..1) that plays at a beat.
  // audio thread: no lock, no allocation
  double file_pos(double beat) const noexcept;
  // The beat at which a file position plays (bisection over the loop).
  // audio thread: no lock, no allocation
  double beat_of(double position) const noexcept;
  // The beat at which the file's end plays; at least 2^-52.
  // audio thread: no lock, no allocation
  double loop_beats() const noexcept;

 private:
  double slope_at(size_t marker) const noexcept;

  std::array<Marker, kMaxMarkers> markers_{};
  size_t count_ = 0;
  double beat_length_ = 0;
};

// A marker as the analysis proposes it and the tools edit it.
struct MarkerPair {
  float file = 0;
  float beat = 0;
  bool operator==(const MarkerPair&) const = default;
};

struct Hit {
  float seconds = 0;
  float strength = 0;  // (0, 1], relative to the loudest onset
  bool operator==(const Hit&) const = default;
};

// What listening to a file proposes.
struct Analysis {
  std::vector<Hit> hits;
  std::vector<MarkerPair> markers;  // one per beat of the proposed grid
  std::vector<bool> snapped;        // per marker: moved to a zero crossing
  float duration_s = 0;
  float sample_rate = 0;
  float tempo_bpm = 0;  // 0 when none was found
  float confidence = 0;
  float bars = 0;       // loop length in bars of four beats
  float downbeat_s = 0;

  // The arrays that would hold the proposed markers.
  std::pair<std::vector<float>, std::vector<float>> tables() const;
};

// The arrays for a list of markers: sorted by position, at most 32, the slices tiled from their
// starts, the beats in the same order.
std::pair<std::vector<float>, std::vector<float>> tables(std::span<const MarkerPair> markers);
// Slices covering the file from the first start to the end: each start clamped to 0..1, sorted,
// repeats removed, at most 32, each slice reaching the next start (the last reaching 1).
std::vector<float> tiled(std::span<const float> starts);
// A position (0..1) moved to the zero crossing at it (within 5 ms), else the nearest one before it;
// the flag says whether it moved.
std::pair<bool, float> snap(std::span<const float> samples, float sample_rate, float position);
// Moves slice `index`'s start to `position`, clamped between its neighbours' starts, and keeps the
// slices tiled. Nothing happens past the last slice.
void move_marker(std::vector<float>& slices, size_t index, float position);
// The mix (left + right) / 2 of a buffer's frames held in memory (a streamed buffer: its head).
std::vector<float> mono(const SampleBuffer& buffer);
// Onsets, tempo (60..200 BPM) and a beat grid of mono samples, one marker per beat.
Analysis propose(std::span<const float> samples, bool snap_markers, float sample_rate);
// `propose` over a buffer's mono mix; nothing for a streamed buffer (too long to analyse).
std::optional<Analysis> analyze(const SampleBuffer& buffer, bool snap_markers);

// The edits that warp a sampler to these markers: its slices, its beats, and mode 4 (warp). No
// markers: no beats and the warp mode, the slices left as they are (the table holds at least one).
std::vector<EditCommand> warp_commands(NodeId node, std::span<const MarkerPair> markers);
// The edits that un-warp it: no beats, mode 1 (direct); the slices stay.
std::vector<EditCommand> unwarp_commands(NodeId node);
// A sampler whose record holds beats.
bool is_warped(const NodeRecord& record);

// What the sample store says of a reference: its change report ("{} changed since this patch was
// saved ({:.2} s → {:.2} s)") when the store has a resolved entry for it and the content differs;
// nothing otherwise. The sample store answers it; tests give their own.
using ChangeReportOf = std::function<std::optional<std::string>(const SampleRef&)>;

// The line shown on a sample-playing block whose file changed since the patch was saved: the store's
// report for the sample in the kind's first sample slot, with " — re-run Warp to re-listen" when
// the node is warped. Nothing when the kind has no slot, the record no sample there, or the store
// nothing to say.
std::optional<std::string> change_report(const NodeRecord& record, const Registry& registry,
                                         const ChangeReportOf& report_of);

}  // namespace vesk::nodes::warp
