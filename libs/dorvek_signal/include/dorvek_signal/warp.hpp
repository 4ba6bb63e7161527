#pragma once
// Warp markers: places in a loop tied to beats, so that a player can follow a beat through them.
// The markers live in two tables: slices (start and length pairs, file-normalised) and beats (the
// beat each slice's start lands on). `WarpMap` is the map from beats to file positions they make,
// built from the tables without allocating (a player builds it every block on the audio thread);
// everything else here (the tables for a list of markers, marker edits, zero-crossing snaps, and
// the markers that listening to a loop proposes: onsets, tempo and a beat grid) is pure functions
// that allocate freely, off the audio thread.

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace dorvek::warp {

inline constexpr size_t kMaxMarkers = 32;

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
// Onsets, tempo (60..200 BPM) and a beat grid of mono samples, one marker per beat.
Analysis propose(std::span<const float> samples, bool snap_markers, float sample_rate);

}  // namespace dorvek::warp
