// `clock`: a 0/1 gate on a musical division of the transport, or of a cabled phase.

#include <algorithm>
#include <memory>

#include "decl.hpp"
#include "decl.hpp"
#include "lfo/specs.hpp"
#include "note_io/voice_knobs.hpp"
#include "sig.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_nodes/lfo.hpp"

namespace vesk::nodes::lfo {

using namespace decl;

float clock::ppb(float division) noexcept { return ppb_at(division); }

// The gate is worked out afresh for each frame from a position, with no member written, so a jump
// of the transport or the phase takes effect on the very frame it arrives.
void Clock::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn phase = io.input(kInPhase), div = io.input(kInDiv), mult = io.input(kInMult);
  SlotOut out = io.output(kOutOut);
  const bool cabled = io.fed(kInPhase);
  // Only the transport path depends on playing; a cabled phase drives the gate whether or not the
  // transport runs. The outputs are filled with zeros before returning because the frame loop that
  // writes them is skipped.
  if (!cabled && !ctx.playing) {
    std::fill(out.left.begin(), out.left.end(), 0.0f);
    std::fill(out.right.begin(), out.right.end(), 0.0f);
    return;
  }
  for (size_t i = 0; i < io.frames; ++i) {
    double pulses;
    if (cabled) {
      const float ppb = nearest_expressible_ppb(div.left[i], ctx.beats_per_bar);
      // One sweep of the phase from 0 to 1 counts as one bar. With 4 pulses per beat, a multiplier
      // of 1 and 4 beats per bar, the sweep holds 16 pulses, and a phase of 0.25 lies at pulse 4.
      const float per_bar = ppb * mult.left[i] * ctx.beats_per_bar;
      pulses = static_cast<double>(per_bar) * static_cast<double>(phase.left[i]) + 1e-6;
    } else {
      const float ppb = clock::ppb(div.left[i]) * mult.left[i];
      // `ctx.beat` is the position at frame 0, and each frame adds its share of a beat: at tempo
      // 120 and 48000 Hz, frame 24000 lies one beat later. Double precision keeps these tiny steps
      // from being lost once the beat count is large.
      const double position = ctx.beat + static_cast<double>(i) * static_cast<double>(ctx.tempo) / 60.0 /
                                             static_cast<double>(ctx.sample_rate);
      // The small offset absorbs rounding just below a whole pulse. A position computed as
      // 3.9999999 would wrap to nearly 1 and read low; with the offset it passes 4 and the gate
      // rises on time.
      pulses = static_cast<double>(ppb) * position + 1e-6;
    }
    // The gate is high for the first half of every pulse: position 4.25 wraps to 0.25 and gives 1,
    // while 4.5 wraps to 0.5 and gives 0.
    const float v = sig::wrap(pulses) < 0.5 ? 1.0f : 0.0f;
    out.left[i] = out.right[i] = v;
  }
}

namespace clock {
namespace {

std::unique_ptr<Node> make_clock() { return std::make_unique<Clock>(); }

constexpr std::string_view kRateAlias[] = {"rate"};
constexpr KnobSpec kDiv = stepped("div", 1, 7, 0, 17, 3, note_io::kDivisionLabels);
constexpr KnobSpec kMult = [] {
  KnobSpec k = stepped("mult", 0, 1, 1, 64, 26);
  k.unit = Unit::Ratio;
  return k;
}();

constexpr std::string_view kWords[] = {"clock", "tempo", "transport", "trigger", "sync", "division"};
constexpr PortSpec kPorts[] = {
    [] {
      PortSpec p = input("phase", Signal::Phase, "0..1 phase ramp driving the clock (defaults to grid phase)");
      // Feeding this port makes `process` count pulses from the phase instead of the transport's
      // beat.
      p.switches_mode = true;
      return p;
    }(),
    knob_input("div", Signal::Control, kDiv, "division selector: 1/1 … 1/32, dotted and triplet — cables step through the grid"),
    [] {
      PortSpec p = knob_input("mult", Signal::Control, kMult,
                           "multiplier on the division (1 = the division itself) — cables modulate around it");
      p.aliases = kRateAlias;
      return p;
    }(),
    output("out", Signal::Gate, "0/1 gate at the selected division × mult; silent while stopped"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace clock

const ModuleSpec clock::CLOCK{
    .id = "clock",
    .description = "0/1 gate on a musical division of the transport tempo (× a multiplier); silent while the transport is stopped.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_clock,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Lfo,
};

}  // namespace vesk::nodes::lfo
