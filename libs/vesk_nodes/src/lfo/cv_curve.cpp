// `cv_curve`: up to eight drawn curve lanes read along a cycle that an incoming clock drives.

#include <algorithm>
#include <array>
#include <memory>

#include "decl.hpp"
#include "decl.hpp"
#include "lfo/specs.hpp"
#include "dorvek_serial/fatal.hpp"
#include "vesk_node/pattern.hpp"
#include "sig.hpp"
#include "vesk_nodes/lfo.hpp"

namespace vesk::nodes::lfo {

using namespace decl;

// Each frame runs in a fixed order: the clock moves the follower, the follower gives the play
// head, and every lane reads its curve there, scales it and smooths it.
void CvCurve::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn clock = io.input(kInClock), steps = io.input(kInSteps), amount = io.input(kInAmount),
               slew = io.input(kInSlew);
  SlotOut phase = io.output(kOutPhase);
  // Output 0 is the phase, so the lanes are the outputs after it, capped at the number of curves
  // held. The subtraction is unsigned and relies on the phase output being present.
  const size_t lanes = std::min(io.outputs.size() - 1, kLanes);
  std::array<SlotOut, kLanes> out{};
  for (size_t k = 0; k < lanes; ++k) out[k] = io.output(kOutLanes + k);
  // The shift drops the phase output's bit, leaving one bit per lane: with three lanes the rest
  // must equal binary 111. The loop below writes every lane without testing whether it is taken.
  DORVEK_ASSERT(lanes == 0 || (io.taken >> 1) == (uint32_t{1} << lanes) - 1, "filled for every lane above");

  for (size_t i = 0; i < io.frames; ++i) {
    // The lower bound of 1 also keeps the division by `pass` below from dividing by zero.
    const uint64_t pass = static_cast<uint64_t>(sig::rounded_in(steps.left[i], 1, 64));
    follow_.advance(clock.left[i], pass, 1, seq::Direction::Up);
    float head = -1.0f;
    if (follow_.started) {
      // The fraction fills in the movement between pulses. With 16 steps, head 3 and fraction 0.5,
      // the position is 3.5 / 16 = 0.21875.
      head = std::clamp((static_cast<float>(follow_.head) + follow_.fraction()) / static_cast<float>(pass), 0.0f, 1.0f);
    }
    phase.left[i] = phase.right[i] = head;
    // The phase output shows -1 until the first pulse, but a curve cannot be read there, so the
    // lanes wait at the curve's starting value.
    const float q = std::max(head, 0.0f);
    for (size_t k = 0; k < lanes; ++k) {
      // A lane without a curve aims at 0 and still passes through the slew, so it glides there
      // instead of jumping.
      const float x = curves_[k] ? sample_cycle(*curves_[k], q) : 0.0f;
      // Amount is applied before the smoothing, so a sudden change of depth is slewed as well.
      slew_[k] = sig::one_pole(slew_[k], x * amount.left[i], slew.left[i], ctx.sample_rate);
      out[k].left[i] = out[k].right[i] = slew_[k];
    }
  }
}

// The curves stay in place; only the play position and the smoothing start over.
void CvCurve::reset() noexcept {
  follow_.clear();
  slew_.fill(0.0f);
}

void CvCurve::set_sequence(uint16_t control, const Sequence& sequence) {
  // Controls outside the lanes' range are ignored, as the difference below is used directly as an
  // array index.
  if (control < kFirstControl || control >= kFirstControl + kLanes) return;
  curves_[control - kFirstControl] = sequence;
}

namespace {

// A lane's curve, prepared off the audio thread.
class PreparedCurve final : public Prepared {
 public:
  PreparedCurve(uint16_t control, const Sequence& s) : Prepared(control), curve(s) {}
  // This has the same optional type as a lane's slot in the node, which lets `apply_prepared`
  // exchange the two with a swap.
  std::optional<Sequence> curve;
};

}  // namespace

// The copying happens here and leaves the node untouched; the new curve takes effect only in
// `apply_prepared`.
std::unique_ptr<Prepared> CvCurve::prepare_sequence(uint16_t control, const Sequence& sequence) const {
  if (control < kFirstControl || control >= kFirstControl + kLanes) return nullptr;
  return std::make_unique<PreparedCurve>(control, sequence);
}

void CvCurve::apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept {
  // The cast yields null for an empty pointer or for another kind of prepared object, and both are
  // ignored.
  auto* p = dynamic_cast<PreparedCurve*>(prepared.get());
  if (!p || p->control() < kFirstControl || p->control() >= kFirstControl + kLanes) return;
  // The swap hands the replaced curve back inside `prepared`, which the caller still owns. The old
  // curve is therefore destroyed when the caller lets go of it, not during this call.
  curves_[p->control() - kFirstControl].swap(p->curve);
}

namespace cv_curve {
namespace {

std::unique_ptr<Node> make_cv_curve() { return std::make_unique<CvCurve>(); }

constexpr std::string_view kLengthAlias[] = {"length"};
constexpr KnobSpec kSteps = with_group(stepped("steps", 2, 16, 1, 64, 18), "pass");
constexpr KnobSpec kAmount = with_group(knob("amount", 1, 1, -2, 2, Taper::Linear, 9, Unit::Percent), "pass");
constexpr KnobSpec kSlew = with_group(knob("slew", 0, 0, 0, 5, Taper::Linear, 11, Unit::Seconds), "pass");

constexpr std::string_view kWords[] = {"sequencer", "curve", "cv", "modulation", "performance"};
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, "rising edges drive the cycle; `steps` of them is one pass of the curve"),
    [] {
      PortSpec p = knob_input("steps", Signal::Control, kSteps,
                           "how many clock pulses one pass of the curve takes — cables step it");
      p.aliases = kLengthAlias;
      return p;
    }(),
    knob_input("amount", Signal::Control, kAmount, "depth knob scaling every lane — cables modulate around it"),
    knob_input("slew", Signal::Control, kSlew, "slew knob in seconds; 0 follows the curve exactly — cables modulate around it"),
    output("phase", Signal::Phase, "play-head position, 0..1 across the cycle, continuous; negative until the first pulse"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace cv_curve

const ModuleSpec cv_curve::CV_CURVE{
    .id = "cv_curve",
    .description = "Clocked curve lanes: drawn shapes read on a real time axis, with depth and slew.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_cv_curve,
    .primary_in = "clock",
    .primary_out = std::nullopt,
    .width = 5,
    .height = 3,
    .category = Category::Lfo,
};

// Lane k's curve arrives under control `kFirstControl` + k, the same numbering that `set_sequence`
// and `prepare_sequence` turn back into an index.
const VariadicSpec cv_curve::CURVE_TAIL{
    .lane_knob_template = std::nullopt,
    .base = "lane",
    .description = "one drawn curve, read at the head's phase",
    .min_count = 1,
    .max_count = 8,
    .control_base = CvCurve::kFirstControl,
    .dir = PortDir::Output,
    .signal = Signal::Control,
};

}  // namespace vesk::nodes::lfo
