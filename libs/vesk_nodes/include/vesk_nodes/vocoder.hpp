#pragma once
// The phase vocoder shared by the sampler's vocoder mode and `lag_delay`: asked for one output sample
// at a time with a free read position in some source and a pitch ratio. Every quarter frame it
// analyses the frame at the read position, advances each bin's synthesis phase by its measured
// advance times the ratio, moves each bin's energy to the bin of its scaled frequency, locks the
// phases around each spectral peak to the peak's, and overlap-adds the inverse transform into an
// output ring. A read position that stands still keeps sounding: the frozen spectrum's phases go on
// turning. One vocoder serves one or two channels.
//
// Built on the control thread (it plans its transform and allocates every buffer there); after that
// `next_sample` and `reset` run on the audio thread without locks or allocation.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorvek_signal/rt.hpp"

namespace vesk::nodes::vocoder {

// Where the frames come from. `read` answers one sample of a channel (0 left, 1 right) at a whole
// source position; a reader that cannot answer returns 0 and sets `missing`, which the caller reads
// and clears.
class Source {
 public:
  // audio thread: no lock, no allocation
  virtual float read(size_t channel, int64_t position) noexcept = 0;
  bool missing = false;

 protected:
  ~Source() = default;
};

// The running state of one channel; every list has N/2 + 1 entries except the output ring (N).
struct Channel {
  explicit Channel(size_t frame_size);

  int64_t analysed = 0;  // source position of the frame last analysed
  bool analysed_valid = false;
  int64_t previous = 0;  // position of the frame whose phases are `previous_phases`
  bool previous_valid = false;
  std::vector<float> previous_phases;
  std::vector<float> synth;  // synthesis phases
  bool synth_ready = false;
  std::vector<float> magnitudes;
  std::vector<float> advance;   // measured phase advance per hop, radians
  std::vector<uint16_t> peak;   // the spectral peak each bin belongs to
  std::vector<float> offset;    // each bin's phase relative to its peak's, in [−π, π]
  std::vector<float> ring;      // overlap-added output not yet read (N)

  // Every value 0, every flag cleared.
  // audio thread: no lock, no allocation
  void clear() noexcept;
};

// One stereo output sample.
struct StereoSample {
  float left = 0;
  float right = 0;
};

class PhaseVocoder {
 public:
  // A vocoder of frame size N (1024, 2048 or 4096; anything else gives 2048). Control thread.
  explicit PhaseVocoder(size_t frame_size);

  // The next output sample for a read position in source frames and a pitch ratio (a ratio that is
  // not a positive finite number counts as 1). Channels: 1 or 2 (0 counts as 1, more as 2); with one
  // the right equals the left.
  // audio thread: no lock, no allocation
  StereoSample next_sample(size_t channels, Source& source, double position, float ratio) noexcept;

  // Back to the state of creation: phases, magnitudes, maps and rings zeroed, flags cleared.
  // audio thread: no lock, no allocation
  void reset() noexcept;

  size_t frame_size() const { return n_; }
  size_t hop() const { return hop_; }

 private:
  void transform(size_t channel, Source& source, int64_t start) noexcept;
  void advance_phase(Channel& ch, float ratio) noexcept;
  void lock_to_peaks(Channel& ch) noexcept;
  void emit(Channel& ch, float ratio) noexcept;

  size_t n_;
  size_t hop_;
  Channel channels_[2];
  dorvek::rt::RealtimeFft fft_;
  std::vector<float> window_;
  std::vector<std::complex<float>> work_;
  std::vector<float> phases_;        // analysis phases of the last transform
  std::vector<uint16_t> peak_list_;  // scratch: the peaks of the frame being locked
  size_t countdown_ = 0;             // output samples before the next analysis
  size_t ring_pos_ = 0;
};

// The frame size a stepped window index picks: 0 → 1024, 1 → 2048, 2 and above → 4096.
size_t window_frames(int32_t index);

}  // namespace vesk::nodes::vocoder
