// Sampler: plays a slice of an audio file — an authored span, a live window inside it and a playhead.
// Five modes: one-shot (a trigger plays the window once as one declicked grain), direct (the head is
// read out), grain (overlapping grains spawned from the head), vocoder (the phase vocoder
// resynthesises the audio at the head, pitch apart from speed) and warp (the whole file follows the
// transport's beat through the warp markers, a grain spawned at each marker).
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "decl.hpp"
#include "oscillator/specs.hpp"
#include "sig.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_node/sample/buffer.hpp"
#include "vesk_nodes/vocoder.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::nodes::oscillator::sampler {

namespace {

using namespace decl;
using util::round_i32;
using sig::wrap_mod;

// Stands for "not set yet" in head_, last_warp_ and the cursor positions of process. It has to be
// tested with std::isnan, because NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using sig::kPi;

// The controls of the arrays, the sample slot and the structural knobs.
enum Control : uint16_t { kSlicesControl = 6, kSampleControl = 7, kWindowControl = 8, kCacheControl = 9, kBeatsControl = 10 };
// These are port indices and must follow the order of kPorts. The window, cache and record inputs
// come after lag there and are not read by process.
enum Input : size_t { kInMode, kInSlice, kInBegin, kInLength, kInScan, kInTrig, kInPitch, kInGrain, kInLag };
enum Output : size_t { kOutOut, kOutPos, kOutDuration };

double clamp01(double x) noexcept { return x > 0 ? (x < 1 ? x : 1.0) : 0.0; }  // NaN → 0
// fmod into [0, m); an empty span pins to its start.
double wrap_in(double x, double m) noexcept { return m > 0 ? wrap_mod(x, m) : 0.0; }

struct Frame {
  float left = 0;
  float right = 0;
};

// The member order matters: spawns fill this by position, with fade_out before fade_in. A grain
// reads at start + speed * age, wrapped into its segment, and is idle once its duration is 0.
struct Grain {
  double start = 0;          // absolute file frame
  double segment_start = 0;  // the frames the grain wraps inside
  double segment_length = 1;
  double speed = 1;          // file frames per output frame
  double age = 0;            // output frames since spawn
  double duration = 0;       // output frames; 0 is idle
  double fade_out = 1;
  double fade_in = 1;
  double gain = 1;

  // The envelope at the grain's current age.
  double envelope() const noexcept {
    // A raised cosine: at age 50 of a 100-frame fade the factor is 0.5. A fade_in of 0 starts the
    // grain at full level.
    const double in = fade_in > 0 ? 0.5 - 0.5 * std::cos(kPi * std::min(age / fade_in, 1.0)) : 1.0;
    // Measured from the end, so it stays at 1 until the last fade_out frames. With duration 1000,
    // fade_out 100 and age 950 it is 0.5. The divisor must be above 0, which the spawns ensure by
    // a floor of one frame.
    const double out = std::clamp((duration - age) / fade_out, 0.0, 1.0);
    return in * gain * (0.5 - 0.5 * std::cos(kPi * out));
  }
};

// One stereo frame at a fractional position, looping inside [a, a + n); none when a streamed page
// is not cached.
// audio thread: no lock, no allocation
bool read_at(const SampleBuffer& buffer, double a, double n, double p, Frame& out) noexcept {
  const double fl = std::floor(p);
  // The test turns a negative or NaN position into 0 before the cast, which would be undefined for
  // NaN.
  const int64_t i0 = fl > 0 ? static_cast<int64_t>(fl) : 0;
  // The neighbour wraps to the start of the span, so a loop interpolates across its seam. With a =
  // 100, n = 50 and p = 149.25 the result is three quarters of frame 149 and one quarter of frame
  // 100.
  const double i1d = a + wrap_in(static_cast<double>(i0) + 1.0 - a, n);
  const int64_t i1 = i1d > 0 ? static_cast<int64_t>(std::floor(i1d)) : 0;
  const float t = static_cast<float>(p - fl);
  Frame f0, f1;
  if (const sample::InMemory* m = buffer.memory()) {
    const auto at = [m](int64_t i, Frame& f) {
      const size_t k = static_cast<size_t>(i);
      // Reads past the end give silence, and a file without a right channel plays its left on both
      // sides.
      f.left = k < m->left.size() ? m->left[k] : 0.0f;
      f.right = m->right.empty() ? f.left : (k < m->right.size() ? m->right[k] : 0.0f);
    };
    at(i0, f0);
    at(i1, f1);
  } else if (const sample::Streamed* s = buffer.stream()) {
    const auto a0 = s->frame(static_cast<size_t>(i0));
    const auto a1 = s->frame(static_cast<size_t>(i1));
    // Both neighbours are needed to interpolate. On failure out is left untouched, and the caller
    // decides what to play instead.
    if (!a0 || !a1) return false;
    f0 = {a0->left, a0->right};
    f1 = {a1->left, a1->right};
  }
  out.left = f0.left + (f1.left - f0.left) * t;
  out.right = f0.right + (f1.right - f0.right) * t;
  // A buffer that is neither in memory nor streamed leaves both frames at zero, so it reads as
  // silence and counts as present.
  return true;
}

// The vocoder's view of the file: each position wrapped into the span, then into the file.
class FileSource final : public vocoder::Source {
 public:
  // Null until process fills in these fields, which it does before each vocoder call; read
  // dereferences the pointer without a test.
  const SampleBuffer* buffer = nullptr;
  double span_start = 0;
  double span_length = 0;
  double frames = 0;

  // audio thread: no lock, no allocation
  float read(size_t channel, int64_t position) noexcept override {
    double q = span_start + wrap_in(static_cast<double>(position) - span_start, span_length);
    q = wrap_in(q, frames);
    const size_t k = static_cast<size_t>(q);
    if (const sample::InMemory* m = buffer->memory()) {
      const std::vector<float>& c = channel == 1 && !m->right.empty() ? m->right : m->left;
      return k < c.size() ? c[k] : 0.0f;
    }
    if (const sample::Streamed* s = buffer->stream()) {
      const auto f = s->frame(k);
      if (!f) {
        // The flag is only raised here. process clears it before asking for a sample and looks at
        // it afterwards, so one missing frame among many reads marks the whole sample.
        missing = true;
        return 0.0f;
      }
      return channel == 1 ? f->right : f->left;
    }
    return 0.0f;
  }
};

// Slices, beats, sample and vocoder window arrive through the setters and survive reset. The play
// state (head, grains, countdown, gains and so on) is cleared by reset and copied by
// adopt_structure; a new play field belongs in both.
class Sampler : public Node {
 public:
  // Starts with the whole file as one slice, and with the 2048-point window that is the window
  // knob's default.
  Sampler()
      : vocoder_(std::make_unique<vocoder::PhaseVocoder>(2048)), buffer_(SampleBuffer::empty()) {
    slices_[0] = 0;
    slices_[1] = 1;
    slice_count_ = 2;
    reset();
  }

  // Takes the buffer and hands back the one it held.
  // audio thread: no lock, no allocation, no release
  void set_sample(uint16_t control, SampleBufferRef& buffer) noexcept override {
    // A swap leaves the old reference with the caller, so dropping it, and perhaps freeing the
    // audio, does not happen here. A null reference is ignored, since process dereferences buffer_
    // unchecked.
    if (control == kSampleControl && buffer) buffer_.swap(buffer);
  }

  // audio thread: no lock, no allocation
  void set_array(uint16_t control, std::span<const float> values) noexcept override {
    if (control == kSlicesControl) {
      // Clearing the lowest bit drops an odd last value, so a start without its length is left
      // out: five values become two pairs.
      slice_count_ = std::min(values.size(), slices_.size()) & ~size_t{1};
      std::copy_n(values.begin(), slice_count_, slices_.begin());
    } else if (control == kBeatsControl) {
      beat_count_ = std::min(values.size(), beats_.size());
      std::copy_n(values.begin(), beat_count_, beats_.begin());
    }
  }

  // Control thread: `window` rebuilds the vocoder.
  void configure(uint16_t control, float value) override {
    if (control != kWindowControl) return;
    const int32_t index = std::clamp(round_i32(value), 0, 2);
    // This allocates, and the new vocoder begins without the history of the old one.
    vocoder_ = std::make_unique<vocoder::PhaseVocoder>(vocoder::window_frames(index));
  }

  // audio thread: no lock, no allocation
  void reset() noexcept override {
    // A NaN head makes the next playable frame begin at the window start, as a trigger would.
    head_ = kNaN;
    grains_.fill(Grain{});
    next_slot_ = 0;
    countdown_ = 0;
    trig_high_ = false;
    last_warp_ = kNaN;
    frame_counter_ = 0;
    vocoder_->reset();
    last_good_ = Frame{};
    data_gain_ = 1.0f;
    warp_gain_ = 1.0f;
  }

  // The playing state carries over; the vocoder starts its resynthesis afresh.
  // audio thread: no lock, no allocation
  void adopt_structure(Node& previous) noexcept override {
    // The type check is what makes the cast below valid; a node of another kind leaves this one in
    // its fresh state.
    if (previous.type_id() != type_id()) return;
    const auto& old = static_cast<const Sampler&>(previous);
    head_ = old.head_;
    grains_ = old.grains_;
    next_slot_ = old.next_slot_;
    countdown_ = old.countdown_;
    trig_high_ = old.trig_high_;
    last_warp_ = old.last_warp_;
    frame_counter_ = old.frame_counter_;
    last_good_ = old.last_good_;
    data_gain_ = old.data_gain_;
    warp_gain_ = old.warp_gain_;
  }

  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;

 private:
  void spawn(const Grain& g) noexcept {
    // The slots are used in turn, so a fifth spawn overwrites the oldest grain even if it still
    // sounds.
    grains_[next_slot_] = g;
    next_slot_ = (next_slot_ + 1) % grains_.size();
  }
  // Sums the sounding grains; false when a frame was missing.
  bool render(Frame& out) noexcept;
  // The marker segment of the file (frames) that holds a position.
  void segment_of(const warp::WarpMap& map, double frames, double at, double& start,
                  double& length) const noexcept;

  std::unique_ptr<vocoder::PhaseVocoder> vocoder_;
  SampleBufferRef buffer_;
  std::array<float, 64> slices_{};
  size_t slice_count_ = 0;
  std::array<float, 32> beats_{};
  size_t beat_count_ = 0;
  // Counted in file frames from the slice's start, not from the file's.
  double head_ = kNaN;
  std::array<Grain, 4> grains_{};
  size_t next_slot_ = 0;
  double countdown_ = 0;
  double last_warp_ = kNaN;
  // Doubles as the playhead of vocoder mode, which advances from here and not from head_.
  double frame_counter_ = 0;
  Frame last_good_;
  float data_gain_ = 1;
  float warp_gain_ = 1;
  bool trig_high_ = false;
  FileSource source_;
};

// Relies on the markers being in ascending order, as it stops at the first one beyond the
// position. With 1000 frames and markers at 0.2 and 0.5, position 300 gives start 200 and length
// 300, and 600 gives 500 and 500. A position exactly on a marker belongs to the segment that
// marker opens.
void Sampler::segment_of(const warp::WarpMap& map, double frames, double at, double& start,
                         double& length) const noexcept {
  double lo = 0, hi = frames;
  for (const warp::Marker& m : map.markers()) {
    const double x = m.file * frames;
    if (x <= at)
      lo = x;
    else {
      hi = x;
      break;
    }
  }
  start = lo;
  length = hi - lo;
}

// Moves each sounding grain on by one frame, so it must run once per output frame.
bool Sampler::render(Frame& out) noexcept {
  bool present = true;
  out = Frame{};
  for (Grain& g : grains_) {
    if (!(g.duration > 0) || !(g.age < g.duration)) continue;
    const double position =
        g.segment_start + wrap_in(g.speed * g.age + g.start - g.segment_start, g.segment_length);
    Frame f;
    const double env = g.envelope();
    if (read_at(*buffer_, g.segment_start, g.segment_length, position, f)) {
      out.left += static_cast<float>(env * f.left);
      out.right += static_cast<float>(env * f.right);
    } else {
      present = false;
    }
    // The age advances even when the frame was missing, so a grain keeps its timing and ends on
    // schedule.
    g.age += 1;
    if (g.age >= g.duration) g.duration = 0;
  }
  return present;
}

// For each frame this finds the slice, then the window, then the position, and after that the mode
// makes the sound and the gains fade it. Frames with nothing to play leave the loop body early, so
// the order decides which state still moves on in them.
void Sampler::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn mode_in = io.input(kInMode), slice_in = io.input(kInSlice), begin_in = io.input(kInBegin),
               length_in = io.input(kInLength), scan_in = io.input(kInScan), trig_in = io.input(kInTrig),
               pitch_in = io.input(kInPitch), grain_in = io.input(kInGrain), lag_in = io.input(kInLag);
  const bool scan_fed = io.fed(kInScan);
  const SlotOut out = io.output(kOutOut), pos = io.output(kOutPos), duration = io.output(kOutDuration);
  const SampleBuffer& buffer = *buffer_;
  const double sr = ctx.sample_rate;

  // File facts and the warp map of this block.
  const double file_frames = static_cast<double>(buffer.frames());
  const double rate = buffer.sample_rate_hz();
  const bool mono = buffer.mono();
  const double file_seconds = rate > 0 ? file_frames / rate : 0.0;
  // One beat as a share of the file: at 120 BPM in a 4-second file it is 0.5 / 4 = 0.125. Without
  // a length or a tempo it is 0.
  const double beat_length =
      file_seconds > 0 && ctx.tempo > 0 ? (60.0 / ctx.tempo) / file_seconds : 0.0;
  const warp::WarpMap map = warp::WarpMap::from_tables(
      {slices_.data(), slice_count_}, {beats_.data(), beat_count_}, beat_length);
  // The tiny floor keeps the loop length above 0, since it is used as a modulus below.
  const double loop_beats = std::max(map.loop_beats(), std::ldexp(1.0, -52));
  const double beats_per_frame = ctx.tempo / 60.0 / sr;
  // Turns the block's beat into a whole number of frames, so the beat of frame j is one product
  // and rounding errors do not add up along the block.
  const double k0 = beats_per_frame > 0 ? std::round(ctx.beat / beats_per_frame) : 0.0;
  // The step that carries a gain from 0 to 1 in 5 ms, which is 240 frames at 48 kHz.
  const float ramp = 1.0f / std::max(0.005f * ctx.sample_rate, 1.0f);

  double first_abs = kNaN, last_abs = kNaN;
  for (size_t j = 0; j < io.frames; ++j) {
    frame_counter_ += 1;
    const int32_t mode = round_i32(mode_in.left[j]);

    // The slice: the whole file in warp mode or without a pair.
    double s0 = 0, end = 1;
    const size_t pairs = slice_count_ / 2;
    if (mode != 4 && pairs >= 1) {
      const int32_t i = std::clamp(round_i32(slice_in.left[j]), 0, static_cast<int32_t>(pairs) - 1);
      s0 = clamp01(slices_[2 * i]);
      // The slice is cut at the end of the file: start 0.75 with length 0.5 ends at 1.
      end = std::min(s0 + std::max(static_cast<double>(slices_[2 * i + 1]), 0.0), 1.0);
    }
    const double span = (end - s0) * file_frames;  // P
    const double slice_start = s0 * file_frames;
    // An empty slice or file is silent. The trigger and head state are not touched, so a gate that
    // rises meanwhile still counts as an edge once there is something to play.
    if (!(span > 0)) {
      out.left[j] = out.right[j] = 0;
      pos.left[j] = pos.right[j] = 0;
      duration.left[j] = duration.right[j] = 0;
      continue;
    }
    const float seconds = rate > 0 ? static_cast<float>(span / rate) : 0.0f;
    duration.left[j] = duration.right[j] = seconds;

    // The window and the trigger.
    const double begin = clamp01(begin_in.left[j]), length = clamp01(length_in.left[j]);
    const double win_start = span * begin, win_length = span * length;  // S, W
    const bool high = trig_in.left[j] >= 0.5f;
    const bool trigger = high && !trig_high_;
    trig_high_ = high;
    // The head returns to the window start in whichever mode is running; a patched scan overrides
    // it below.
    if (trigger || std::isnan(head_)) head_ = win_start;

    // The position inside the slice.
    double u;
    if (mode == 4) {
      double b = (k0 + static_cast<double>(j)) * beats_per_frame;
      // In warp mode scan is an offset added to the transport, in whole loops: 0.5 moves the
      // position half a loop ahead.
      if (scan_fed) b += scan_in.left[j] * loop_beats;
      const double wb = begin * loop_beats, wl = length * loop_beats;
      // The window is applied in beats. With an 8-beat loop, begin 0.25 and length 0.5, it covers
      // beats 2 to 6, and beat 7 becomes 2 + (5 mod 4) = 3.
      b = wl > 0 ? wb + wrap_mod(b - wb, wl) : wb;
      b = wrap_mod(b, loop_beats);
      u = map.file_pos(b) * file_frames;
    } else {
      double h = scan_fed ? scan_in.left[j] * span : head_;
      h = win_length > 0 ? win_start + wrap_mod(h - win_start, win_length) : win_start;
      // A window may run past the slice's end, hence the second wrap. In a slice of 1000 frames
      // with begin 0.8 and length 0.5, a head at 1250 lies inside the window and plays frame 250.
      u = wrap_mod(h, span);
    }
    float position = static_cast<float>(u / span);
    const double previous_warp = last_warp_;
    // The old value is saved first because marker crossings are found between the two. Other modes
    // store NaN, so coming back to warp mode counts as a fresh start.
    last_warp_ = mode == 4 ? u : kNaN;
    // While scan is patched the head stands still, and it resumes from there once the cable is
    // gone.
    if (!scan_fed) head_ = u + 1;

    // The transport gate of warp mode.
    const float target = mode == 4 && !ctx.playing ? 0.0f : 1.0f;
    if (warp_gain_ < target)
      warp_gain_ = std::min(warp_gain_ + ramp, target);
    else if (warp_gain_ > target)
      warp_gain_ = std::max(warp_gain_ - ramp, target);
    // With the gate fully closed the frame ends here: grains do not age and the countdown stands
    // still until the transport runs again.
    if (warp_gain_ == 0.0f) {
      pos.left[j] = pos.right[j] = position;
      out.left[j] = out.right[j] = 0;
      continue;
    }

    Frame frame;
    bool present = true;
    double absolute = slice_start + u;
    if (mode == 3) {
      double v = win_length > 0
                     ? win_start + wrap_mod(frame_counter_ - lag_in.left[j] * sr - win_start,
                                            win_length)
                     : win_start;
      v = wrap_mod(v, span);
      position = static_cast<float>(v / span);
      absolute = slice_start + v;
      source_.buffer = &buffer;
      source_.span_start = slice_start + win_start;
      // An empty window would pin the vocoder's reads to a single frame, so the slice length is
      // used instead.
      source_.span_length = win_length > 0 ? win_length : span;
      source_.frames = file_frames;
      source_.missing = false;
      const auto s = vocoder_->next_sample(mono ? 1 : 2, source_, absolute,
                                           dsp::exp2(pitch_in.left[j]));
      frame = {s.left, s.right};
      present = !source_.missing;
    } else if (mode == 1) {
      present = read_at(buffer, slice_start, span, absolute, frame);
    } else {
      // Milliseconds to output frames, at least one: 60 ms at 48 kHz is 2880.
      const double grain_frames = std::max(std::max(static_cast<double>(grain_in.left[j]), 0.0) *
                                               0.001 * sr, 1.0);
      const double speed = std::exp2(static_cast<double>(pitch_in.left[j]));
      // Used as a fade length and so as a divisor in the envelope, hence the floor of 1.
      const double half = std::max(grain_frames / 2, 1.0);
      if (mode == 0) {
        if (trigger) {
          // The output frames needed to cross the window: 48000 file frames at speed 2 take 24000.
          // DBL_MIN keeps the division from meeting a zero speed.
          const double d = std::max(win_length / std::max(speed, DBL_MIN), 1.0);
          // The grain knob sets the fades here, capped at a quarter of the duration so that the
          // middle half plays at full level. A 1000-frame shot with a 2880-frame setting gets
          // fades of 250.
          double c = std::isnan(grain_frames) ? d / 4 : std::min(d / 4, grain_frames);
          c = std::max(c, 1.0);
          spawn(Grain{slice_start + u, slice_start, span, speed, 0, d, c, c, 1});
        }
      } else if (mode == 4) {
        countdown_ -= 1;
        bool marker_spawn = false;
        double at = u;
        // A fresh start, or a position that jumped back as the loop wrapped, acts like a marker.
        // The countdown test holds this off until a quarter grain has passed since the last spawn,
        // which had set it to half a grain.
        if ((std::isnan(previous_warp) || previous_warp > u) && countdown_ <= grain_frames / 4) {
          marker_spawn = true;
        } else if (!std::isnan(previous_warp)) {
          for (const warp::Marker& m : map.markers()) {
            const double x = m.file * file_frames;
            // The interval excludes the previous position and includes the present one, so a
            // marker fires once per pass. Moving from 499.6 to 500.3 over a marker at 500 starts
            // the grain at exactly 500.
            if (previous_warp < x && x <= u) {
              marker_spawn = true;
              at = x;
              break;
            }
          }
        }
        double seg_start = 0, seg_length = 0;
        if (marker_spawn) {
          const double short_fade = std::max(0.003 * sr, 1.0);
          for (Grain& g : grains_) {
            if (!(g.duration > 0) || !(g.age < g.duration)) continue;
            // Grains that end within 3 ms anyway keep their own fade.
            if (g.duration - g.age <= 0.003 * sr) continue;
            // The present level is frozen into the gain before the fades are changed. With no
            // fade-in and a full fade-out still ahead, the envelope continues from that same level
            // without a step; setting the fades first would lose it.
            g.gain = g.envelope();
            g.fade_in = 0;
            g.fade_out = short_fade;
            g.duration = g.age + short_fade;
          }
          segment_of(map, file_frames, at, seg_start, seg_length);
          // No fade-in, so an attack sitting on the marker keeps its edge while the older grains
          // fade beneath it.
          spawn(Grain{at, seg_start, seg_length, speed, 0, grain_frames, half, 0, 1});
          countdown_ = grain_frames / 2;
        } else if (trigger || countdown_ <= 0) {
          segment_of(map, file_frames, u, seg_start, seg_length);
          spawn(Grain{u, seg_start, seg_length, speed, 0, grain_frames, half, half, 1});
          // Half a grain between spawns lets the falling half of one grain overlap the rising half
          // of the next, and the two raised cosines add up to 1.
          countdown_ = grain_frames / 2;
        }
      } else {  // grain, and any mode value that names no other
        countdown_ -= 1;
        if (trigger || countdown_ <= 0) {
          spawn(Grain{slice_start + u, slice_start, span, speed, 0, grain_frames, half, half, 1});
          countdown_ = grain_frames / 2;
        }
      }
      // Runs in the three grain-based modes, so grains already sounding play on after a switch
      // between them. Direct and vocoder mode skip it, and grains left over there pause at their
      // present age.
      present = render(frame);
    }
    pos.left[j] = pos.right[j] = position;
    if (std::isnan(first_abs)) first_abs = absolute;
    last_abs = absolute;

    // Missing data holds the last good frame while the sound fades out.
    if (present) {
      data_gain_ = std::min(data_gain_ + ramp, 1.0f);
      // Stored before the gain is applied, so the hold keeps the full level and data_gain_ alone
      // does the fading.
      last_good_ = frame;
    } else {
      data_gain_ = std::max(data_gain_ - ramp, 0.0f);
      frame = last_good_;
    }
    float gain = data_gain_;
    if (warp_gain_ < 1.0f)
      gain *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * static_cast<double>(warp_gain_)));
    out.left[j] = frame.left * gain;
    out.right[j] = frame.right * gain;
  }

  // Tell a streamed file where the head plays, so its reader keeps that part cached.
  if (const sample::Streamed* s = buffer.stream(); s && !std::isnan(last_abs)) {
    const double distance = last_abs - first_abs;
    int64_t direction = 0;
    if (!std::isnan(distance))
      direction = distance >= 9.2e18 ? INT64_MAX : distance <= -9.2e18 ? INT64_MIN
                                                                        : static_cast<int64_t>(distance);
    s->report_cursor(std::max(last_abs, 0.0), direction);
  }
}

// The positions are the mode numbers that process compares against, so reordering the labels means
// changing those tests as well.
constexpr std::string_view kModeLabels[] = {"one-shot", "direct", "grain", "vocoder", "warp"};
constexpr std::string_view kWindowLabels[] = {"transients", "balanced", "low notes"};
constexpr std::string_view kPitchAliases[] = {"tune"};
constexpr KnobSpec kMode = with_labels(knob("mode", 0, 1, 0, 4, Taper::Stepped, 33), kModeLabels);
constexpr KnobSpec fixed(KnobSpec k) {
  k.modulation = Modulation::Fixed;
  return k;
}
// The maximum of 31 matches the 32 pairs that fit in slices_.
constexpr KnobSpec kSlice = fixed(knob("slice", 1, 0, 0, 31, Taper::Stepped, 18));
constexpr KnobSpec kBegin =
    with_group(knob("begin", 2, 0, 0, 1, Taper::Linear, 30, Unit::Percent), "region");
constexpr KnobSpec kLength =
    with_group(knob("length", 3, 1, 0, 1, Taper::Linear, 29, Unit::Percent), "region");
// Four octaves either way give grain speeds from 1/16 to 16.
constexpr KnobSpec kPitch = with_mod_scale(
    knob("pitch", 4, 0, -4, 4, Taper::Linear, 5, Unit::Octaves), ModScale::travel(0.125f));
constexpr KnobSpec kGrain = knob("grain", 5, 60, 1, 500, Taper::Log, 12, Unit::Milliseconds);
constexpr KnobSpec kWindow =
    structural(with_labels(knob("window", kWindowControl, 1, 0, 2, Taper::Stepped, 33), kWindowLabels));
// configure ignores this control; it is tied to the sample slot through SAMPLES.
constexpr KnobSpec kCache = structural(knob("cache", kCacheControl, 30, 2, 300, Taper::Linear, 7, Unit::Seconds));

constexpr PortSpec mode_switch(PortSpec p) {
  p.switches_mode = true;
  return p;
}
constexpr PortSpec reading(PortSpec p) {
  p.reading = true;
  return p;
}

constexpr std::string_view kKeywords[] = {"sampler", "sample", "granular", "grain", "slice", "audio"};
// New ports before lag would shift the indices in Input, and outputs must keep the order of
// Output.
constexpr PortSpec kPorts[] = {
    knob_input("mode", Signal::Control, kMode,
               "whether the head is the sound (direct), spawns grains, resynthesises, or follows "
               "the transport through the warp markers"),
    knob_input("slice", Signal::Control, kSlice, "which authored slice plays; authored, not modulated"),
    knob_input("begin", Signal::Phase, kBegin, "window start, within the slice"),
    knob_input("length", Signal::Phase, kLength, "window length, within the slice"),
    mode_switch(input("scan", Signal::Phase, "playhead; unpatched, plays")),
    input("trig", Signal::Gate, "fires a grain from the head"),
    with_aliases(knob_input("pitch", Signal::Pitch, kPitch,
                            "how far from as-recorded to play, in octaves (v/oct): grain speed in "
                            "the grain arms, a pitch shift in vocoder"),
                 kPitchAliases),
    knob_input("grain", Signal::Control, kGrain,
               "grain length; in one-shot the declick, in direct unread"),
    input("lag", Signal::Control,
          "how far behind the head to listen, in seconds; a rising ramp freezes"),
    knob_input("window", Signal::Control, kWindow,
               "resynthesis window: short keeps transients sharp, long resolves low partials (1024 "
               "/ 2048 / 4096 points — 21 / 43 / 85 ms at 48 kHz)"),
    knob_input("cache", Signal::Control, kCache,
               "how much of a file too large to hold in memory is kept around as it plays; no "
               "effect on a file small enough to hold"),
    input("record", Signal::Audio,
          "what ⌥R records into this sampler; never played — a take becomes a file it plays"),
    output("out", Signal::Audio, "the grain, stereo"),
    output("pos", Signal::Phase, "the head, in slice coordinates"),
    reading(output("duration", Signal::Control, "the slice's length in seconds; 0 with nothing loaded")),
};

constexpr float kDefaultSlices[] = {0, 1};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

// The maximum lengths equal the sizes of slices_ and beats_, and set_array cuts off whatever goes
// beyond them.
const ArraySpec ARRAYS[2] = {
    ArraySpec{.name = "slices",
              .description = "slices in pairs, file-normalized: start, length, start, length, …",
              .default_values = kDefaultSlices,
              .min_len = 2,
              .max_len = 64,
              .min = 0,
              .max = 1,
              .control = kSlicesControl},
    ArraySpec{.name = "beats",
              .description = "the beat each slice's start lands on, one per slice — the warp "
                             "markers; empty is un-warped",
              .min_len = 0,
              .max_len = 32,
              .min = 0,
              .max = 512,
              .control = kBeatsControl},
};

const SampleDecl SAMPLES[1] = {
    SampleDecl{"sample", "the audio file this sampler plays, referenced by shelf name", kSampleControl, kCacheControl},
};

const ModuleSpec SAMPLER = {
    .id = "sampler",
    .description =
        "Plays a slice of an audio file: an authored span, a live window inside it, and a playhead.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Sampler>,
    .primary_in = "scan",
    .primary_out = "out",
    .width = 6,
    .height = 3,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::sampler
