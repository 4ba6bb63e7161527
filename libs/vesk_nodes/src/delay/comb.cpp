// Comb: a feedback comb resonating at multiples of 1/time, its loop damped by a one-pole low-pass.
#include <algorithm>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay {

bool comb_lanes_avx2 = simd::wide();

}  // namespace vesk::nodes::delay

namespace vesk::nodes::delay::comb {

using simd::F4;
using simd::F8;

namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInTime = 1, kInFeedback = 2, kInDamp = 3 };
enum Output : size_t { kOutOut = 0 };

using namespace decl;

class Comb : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), time = io.input(kInTime), feedback = io.input(kInFeedback),
                 damp = io.input(kInDamp);
    const SlotOut out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    // A mono voice runs the left line only while the right one would hold the same frames; the
    // first block that differs gives the right line the left one's frames first.
    const bool one = lines_.mono(mono::inputs_same(io, kInIn) && mono::same_state(memory_[0], memory_[1]));
    // A knob the runtime marks as held (a constant between its moves) is taken at its word.
    const Knobs k{time.left.data(), feedback.left.data(), damp.left.data(), io.frames, sr,
                  io.holds(kInTime) || holds(time.left.data(), io.frames),
                  io.holds(kInDamp) || holds(damp.left.data(), io.frames)};
    run(lines_.left, memory_[0], in.left.data(), out.left.data(), k);
    if (one) {
      memory_[1] = memory_[0];
      mono::copy_left(out);
      io.twins(kOutOut);
    } else {
      run(lines_.right, memory_[1], in.right.data(), out.right.data(), k);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    lines_.clear();
    memory_[0] = memory_[1] = 0;
  }

 private:
  // The per-frame knobs of a block, shared by the channels.
  struct Knobs {
    const float *time, *feedback, *damp;
    size_t frames;
    float sample_rate;
    bool time_still, damp_still;
  };

  static float step(Line& line, float& m, float in, float d, float fb, float keep) noexcept {
    const float y = line.read(d);
    m = m + (y - m) * keep;
    line.write(in + fb * m);
    return y;
  }
  // Frame i alone.
  static void frame(Line& line, float& m, const float* in, float* out, const Knobs& k, size_t i) noexcept {
    const float d = bounded(ms_frames(k.time[i], k.sample_rate));
    out[i] = step(line, m, in[i], d, k.feedback[i], 1.0f - k.damp[i]);
  }
  // The damping memory over four frames whose reads are y: m + (y − m)·keep, frame after frame.
  static F4 damped(float& m, F4 y, F4 keep) noexcept {
    alignas(16) float yv[4], kv[4], mv[4];
    y.store_aligned(yv);
    keep.store_aligned(kv);
    for (size_t j = 0; j < 4; ++j) mv[j] = m = m + (yv[j] - m) * kv[j];
    return F4::set(mv[0], mv[1], mv[2], mv[3]);
  }
  // The same undamped (keep 1), where the memory usually lands on y exactly: the lanes first take
  // each frame's predecessor to be the one before's y and compute at once; the lanes are kept when
  // every guess holds the bits the frame before really produced (then each lane did its frame's
  // operations on its frame's operands), and computed frame after frame otherwise.
  static F4 undamped(float& m, F4 y) noexcept {
    const F4 one = F4::splat(1.0f);
    const F4 guess = four::after(m, y);
    const F4 c = guess + (y - guess) * one;
    const int same = four::same_bits(c, y);
    if ((same & 7) != 7) return damped(m, y, one);
    // Where the last lane holds y's bits too, the memory is taken from y: the same bits, and the
    // next group's guess need not wait for this group's arithmetic.
    m = same & 8 ? four::last(y) : four::last(c);
    return c;
  }
  // Eight frames' memory undamped: each lane takes its predecessor to be the y of the frame before
  // (where the memory usually lands) and computes; then, while some lane's predecessor is not what
  // the lane before it computed, again from those. Every round settles at least one more lane (the
  // first lane's predecessor is the memory itself), and once no predecessor changes, every lane did
  // its frame's operations on its frame's operands: the bits of frame after frame.
  VESK_SIMD_INLINE static F8 undamped8(float& m, F8 y) noexcept {
    const F8 one = F8::splat(1.0f), memory = F8::splat(m);
    F8 before = simd::mix<8, 0, 1, 2, 3, 4, 5, 6>(y, memory);
    F8 c = before + (y - before) * one;
    const int same = bits(as_ints(c) == as_ints(y));
    if ((same & 0x7f) == 0x7f) {
      // Where the last lane lands on its y too, the memory is taken from y: the same bits, and the
      // next group need not wait for this group's arithmetic.
      if (same & 0x80)
        m = four::last(high_half(y));
      else
        m = four::last(high_half(c));
      return c;
    }
    for (;;) {
      const F8 next = simd::mix<8, 0, 1, 2, 3, 4, 5, 6>(c, memory);
      if (bits(as_ints(next) == as_ints(before)) == 0xff) break;
      before = next;
      c = before + (y - before) * one;
    }
    m = four::last(high_half(c));
    return c;
  }
  // One channel's block of a time that holds and no damping, eight frames at a time where the
  // processor has AVX2: each group of eight reads its taps, takes the memory as `undamped8` does and
  // writes, every lane doing its frame's operations of the four-frame groups (the same bits). A group
  // whose taps or writes the ring's end splits runs as two groups of four, and the frames after the
  // last whole group as `four::run` runs them. False, with nothing done, where the delay is not a
  // number, reaches under eight frames or before the last clear.
  VESK_SIMD_WIDE static bool run_wide(Line& line, float& memory, const float* in, float* out, const Knobs& k) noexcept {
    const float d = bounded(ms_frames(k.time[0], k.sample_rate));
    four::Reach r;
    if (k.frames < 8 || !four::still(d, line.fresh, r) || r.n[0] < 8) return false;
    const size_t reach = static_cast<size_t>(r.n[0]);
    const F8 f = F8::splat(d - static_cast<float>(r.n[0]));
    float m = memory;
    const auto four_frames = [&](size_t i) VESK_SIMD_LAMBDA {
      const F4 y = line.read4(r);
      const F4 mm = undamped(m, y);
      line.write4(F4::load(in + i) + F4::load(k.feedback + i) * mm);
      y.store(out + i);
    };
    size_t i = 0;
    // The groups before either the taps or the writes reach the ring's end, straight through.
    if (const size_t runs = line.runs8(reach, k.frames / 8)) {
      const float* tap = line.tap_at(reach);
      float* to = line.write_at();
      for (; i < runs * 8; i += 8) {
        const F8 a = F8::load(tap + i), b = F8::load(tap + i - 1);
        const F8 y = a + (b - a) * f;
        const F8 mm = undamped8(m, y);
        (F8::load(in + i) + F8::load(k.feedback + i) * mm).store(to + i);
        y.store(out + i);
      }
      line.wrote8(runs);
    }
    for (; i + 8 <= k.frames; i += 8) {
      F8 a, b;
      if (!line.room8() || !line.taps8(reach, a, b)) {
        four_frames(i);
        four_frames(i + 4);
        continue;
      }
      const F8 y = a + (b - a) * f;
      const F8 mm = undamped8(m, y);
      line.write8(F8::load(in + i) + F8::load(k.feedback + i) * mm);
      y.store(out + i);
    }
    simd::leave_wide();  // back to four-lane code (unoptimised builds do not clear them on their own)
    for (; i + 4 <= k.frames; i += 4) four_frames(i);
    for (; i < k.frames; ++i) frame(line, m, in, out, k, i);
    memory = m;
    return true;
  }

  // One channel's block: four frames at a time where the reads allow it.
  static void run(Line& line, float& memory, const float* in, float* out, const Knobs& k) noexcept {
    const bool still_undamped = k.damp_still && 1.0f - k.damp[0] == 1.0f;
    if (comb_lanes_avx2 && still_undamped && k.time_still && run_wide(line, memory, in, out, k)) return;
    float m = memory;  // kept apart from the line's frames while the block runs
    four::run(
        k.frames, line.fresh, k.time_still, bounded(ms_frames(k.time[0], k.sample_rate)),
        [&](size_t i) { return four::bounded(four::ms_frames(F4::load(k.time + i), k.sample_rate)); },
        [&](size_t i, const four::Reach& r) __attribute__((always_inline)) {
          const F4 y = line.read4(r);
          const F4 mm = still_undamped ? undamped(m, y)
                                           : damped(m, y, F4::splat(1.0f) - F4::load(k.damp + i));
          line.write4(F4::load(in + i) + F4::load(k.feedback + i) * mm);
          y.store(out + i);
        },
        [&](size_t i) { frame(line, m, in, out, k, i); });
    memory = m;
  }

  LinePair<Line> lines_;
  float memory_[2] = {0, 0};
};

constexpr KnobSpec kTime = knob("time", 0, 10, 0.05f, 2000, Taper::Log, 6, Unit::Milliseconds);
constexpr KnobSpec kFeedback =
    knob("feedback", 1, 0.5f, -0.99f, 0.99f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kDamp = knob("damp", 2, 0, 0, 0.99f, Taper::Linear, 9, Unit::Percent);
constexpr std::string_view kKeywords[] = {"comb", "resonator", "karplus", "string", "feedback"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to comb-filter"),
    knob_input("time", Signal::Control, kTime, "time knob in ms — cables modulate around it"),
    knob_input("feedback", Signal::Control, kFeedback,
               "feedback knob (RT60 = -3·time/log10|feedback|) — cables modulate around it"),
    knob_input("damp", Signal::Control, kDamp, "damp knob — cables modulate around it"),
    output("out", Signal::Audio, "resonates at multiples of 1/time; peak gain 1/(1−feedback)"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec COMB = {
    .id = "comb",
    .description = "Feedback comb filter resonating at multiples of 1/time, with damping.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Comb>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::comb
