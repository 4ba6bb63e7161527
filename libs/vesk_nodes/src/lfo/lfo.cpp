// `lfo`: a low-frequency oscillator, free-running, synced to a cabled phase, or locked to the
// transport with a 100 ms glide when play starts away from the transport's phase.

#include <cmath>
#include <limits>
#include <memory>

#include "decl.hpp"
#include "decl.hpp"
#include "lfo/specs.hpp"
#include "sig.hpp"
#include "vesk_nodes/lfo.hpp"

namespace vesk::nodes::lfo {

using namespace decl;

float lfo_shape(int32_t shape, float p) noexcept {
  switch (shape) {
    case 1:
      return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
    case 2:
      return 2.0f * p - 1.0f;
    case 3:
      return p < 0.5f ? 1.0f : -1.0f;
    default:
      return std::sin(6.2831855f * p);
  }
}

namespace {

constexpr float kBelowOne = 0.99999994f;

// A 64-bit phase as a 32-bit float rounded toward negative infinity, below 1.
float floor_f32(double x) noexcept {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return std::min(f, kBelowOne);
}

uint32_t glide_samples(float sample_rate) noexcept {
  const float h = sig::round_half(0.1f * sample_rate);
  if (!(h > 0)) return 0;
  if (h >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(h);
}

int32_t shape_of(float v) noexcept {
  const int64_t s = sig::round_i64(v);
  return s < -2147483648LL ? std::numeric_limits<int32_t>::min()
                           : s > 2147483647LL ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(s);
}

}  // namespace

void Lfo::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn phase_in = io.input(kInPhase), shape = io.input(kInShape), rate = io.input(kInRate),
               sync = io.input(kInSync), offset = io.input(kInOffset), bipolar = io.input(kInBipolar);
  SlotOut out = io.output(0), phase_out = io.output(1);
  const bool cabled = io.fed(0);
  const uint32_t h = glide_samples(ctx.sample_rate);
  const double b = static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate);

  for (size_t i = 0; i < io.frames; ++i) {
    const int32_t w = shape_of(shape.left[i]);
    const float off = offset.left[i];
    float p;
    if (sync.left[i] < 0.5f) {
      s_.synced_last = false;
      p = floor_f32(sig::wrap(static_cast<double>(off) + s_.free_phase));
      s_.free_phase = sig::wrap(s_.free_phase + static_cast<double>(rate.left[i] / ctx.sample_rate));
    } else if (cabled) {
      s_.synced_last = false;
      const float base = sig::wrapf(phase_in.left[i] * ctx.beats_per_bar * rate.left[i]);
      p = sig::wrapf(base + off);
    } else {
      const double r = static_cast<double>(rate.left[i]);
      const double t = static_cast<double>(static_cast<float>(
          sig::wrap((ctx.beat + static_cast<double>(i) * b) * r)));
      auto gliding = [&] {
        s_.synced_phase = sig::wrap(t + s_.lock_error * static_cast<double>(s_.glide_remaining) /
                                            static_cast<double>(s_.glide_length));
        s_.glide_remaining -= 1;
      };
      if (!s_.synced_last) {
        s_.synced_phase = t;
        s_.locked = ctx.playing;
      } else {
        const double d = r * b;
        if (!ctx.playing) {
          s_.synced_phase = sig::wrap(s_.synced_phase + d);
          s_.locked = false;
        } else if (s_.locked) {
          if (s_.glide_remaining == 0) s_.synced_phase = t;
          else gliding();
        } else {
          const double next = sig::wrap(s_.synced_phase + d);
          const float pn = static_cast<float>(next), pc = static_cast<float>(s_.synced_phase),
                      pt = static_cast<float>(t);
          const float step = std::fabs(lfo_shape(w, sig::wrapf(pn + off)) - lfo_shape(w, sig::wrapf(pc + off)));
          const float jump = std::fabs(lfo_shape(w, sig::wrapf(pt + off)) - lfo_shape(w, sig::wrapf(pn + off)));
          if (h == 0 || step >= jump) {
            if (s_.glide_remaining == 0) s_.synced_phase = t;
            else gliding();
          } else {
            s_.lock_error = sig::wrap(next - t + 0.5) - 0.5;
            s_.glide_length = h;
            s_.glide_remaining = h;
            gliding();
          }
          s_.locked = true;
        }
      }
      s_.synced_last = true;
      p = sig::wrapf(static_cast<float>(s_.synced_phase) + off);
    }
    float v = lfo_shape(w, p);
    if (bipolar.left[i] < 0.5f) v = (v + 1.0f) * 0.5f;
    out.left[i] = out.right[i] = v;
    phase_out.left[i] = phase_out.right[i] = p;
  }
}

void Lfo::reset() noexcept { s_ = State{}; }

void Lfo::adopt_structure(Node& previous) noexcept {
  if (previous.type_id() != type_id()) return;
  s_ = static_cast<Lfo&>(previous).s_;
}

namespace lfo {
namespace {

std::unique_ptr<Node> make_lfo() { return std::make_unique<Lfo>(); }

constexpr std::string_view kShapeLabels[] = {"sine", "triangle", "saw", "square"};
constexpr std::string_view kSyncLabels[] = {"free", "synced"};
constexpr std::string_view kBipolarLabels[] = {"uni", "bi"};

constexpr KnobSpec kShape = stepped("shape", 0, 0, 0, 3, 33, kShapeLabels);
constexpr KnobSpec kRate = [] {
  KnobSpec k = knob("rate", 1, 2, 0.01f, 100, Taper::Log, 3, Unit::Hz);
  k.sync = KnobSync{0.01f, 100, 2, Unit::PerBeat};
  return k;
}();
constexpr KnobSpec kSync = with_modulation(stepped("sync", 2, 0, 0, 1, 33, kSyncLabels), Modulation::Structural);
constexpr KnobSpec kOffset = knob("offset", 3, 0, 0, 1, Taper::Linear, 23);
constexpr KnobSpec kBipolar = stepped("bipolar", 4, 1, 0, 1, 32, kBipolarLabels);

constexpr std::string_view kWords[] = {"lfo", "modulation", "vibrato", "tremolo", "sync"};
constexpr PortSpec kPorts[] = {
    [] {
      PortSpec p = input("phase", Signal::Phase, "0..1 phase ramp (synced mode reads this or grid phase)");
      p.switches_mode = true;
      return p;
    }(),
    knob_input("shape", Signal::Control, kShape, "shape knob: 0 sine, 1 triangle, 2 saw, 3 square (rounded)"),
    knob_input("rate", Signal::Control, kRate, "rate knob: Hz free-running, a division of the beat synced"),
    knob_input("sync", Signal::Control, kSync, "sync knob: 1 = tempo-synced rate"),
    knob_input("offset", Signal::Control, kOffset, "phase-offset knob in cycles — cables modulate around it"),
    knob_input("bipolar", Signal::Control, kBipolar, "range knob: 1 bipolar ±1, 0 unipolar 0..1"),
    output("out", Signal::Control, "LFO signal: ±1 bipolar or 0..1 unipolar"),
    output("phase", Signal::Phase, "the LFO's 0..1 phase ramp, offset applied — for Ø mappers"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace lfo

const ModuleSpec lfo::LFO{
    .id = "lfo",
    .description = "Low-frequency oscillator: sine/triangle/saw/square, free or tempo-synced, uni- or bipolar.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_lfo,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Lfo,
};

}  // namespace vesk::nodes::lfo
