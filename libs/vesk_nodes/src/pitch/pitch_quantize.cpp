// `pitch_quantize`: snaps a pitch signal to the nearest note of a twelve-step scale.

#include <cmath>
#include <limits>
#include <memory>

#include "decl.hpp"
#include "decl.hpp"
#include "pitch/specs.hpp"
#include "sig.hpp"
#include "vesk_node/scale.hpp"
#include "vesk_nodes/pitch.hpp"

namespace vesk::nodes::pitch {

namespace pitch_quantize {
// The control of the scale array.
constexpr uint16_t kScaleControl = 0;
}  // namespace pitch_quantize

using namespace decl;

// Works in semitones and searches the notes around the pitch for the nearest allowed one. With
// classes 0 and 3 open, pitch 0.2 is 2.4 semitones; note 3 is nearest, giving 0.25. A rotate of 1
// opens notes 1 and 4 instead, and 1 wins.
float quantize(uint16_t mask, float pitch, float rotate) noexcept {
  // An empty scale has no note to snap to, so the pitch passes unchanged.
  if (mask == 0) return pitch;
  const float s = pitch * 12.0f;
  // Converting a not-a-number or an out-of-range float to an integer is undefined, hence the test
  // and the clamp.
  const int32_t u = std::isnan(s) ? 0 : static_cast<int32_t>(std::floor(std::clamp(s, -12000.0f, 12000.0f)));
  const int32_t r = static_cast<int32_t>(sig::rounded_in(rotate, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
  bool found = false;
  int32_t best = u;
  float best_d = 0;
  // An open class recurs every 12 semitones, so its nearest note is at most 6 away from s. As s
  // lies between u and u + 1, this window holds that note.
  for (int32_t j = u - 6; j <= u + 7; ++j) {
    // Subtracted in 64 bits, since r may lie near the 32-bit limits, where a signed overflow is
    // undefined.
    if (!scale::allows(mask, static_cast<int32_t>(static_cast<int64_t>(j) - r))) continue;
    const float d = std::fabs(s - static_cast<float>(j));
    // The strict comparison keeps the lower note on a tie, as j rises.
    if (!found || d < best_d) {
      found = true;
      best = j;
      best_d = d;
    }
  }
  return static_cast<float>(best) / 12.0f;
}

namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInRotate = 1 };
enum Output : size_t { kOutOut = 0 };

}  // namespace

// Each channel follows its own rotate input, read per frame, but both share one mask.
void PitchQuantize::process(NodeIo& io, const BlockContext&) noexcept {
  const SlotIn in = io.input(kInIn);
  const SlotIn rotate = io.input(kInRotate);
  SlotOut out = io.output(kOutOut);
  for (size_t f = 0; f < io.frames; ++f) {
    out.left[f] = quantize(mask_, in.left[f], rotate.left[f]);
    out.right[f] = quantize(mask_, in.right[f], rotate.right[f]);
  }
}

// Packs the scale into mask_ once here, so that process only tests bits.
void PitchQuantize::set_array(uint16_t control, std::span<const float> values) noexcept {
  if (control == pitch_quantize::kScaleControl) mask_ = scale::mask_of(values);
}

namespace {

std::unique_ptr<Node> make_pitch_quantize() { return std::make_unique<PitchQuantize>(); }

// The range spans 96 semitones, and 0.125 of that is 12, so one unit of cable moves the scale an
// octave.
constexpr KnobSpec kRotate =
    with_mod_scale(stepped("rotate", 1, 0, -48, 48, 23), ModScale::travel(0.125f));
constexpr KnobSpec kRotateKnob = [] {
  KnobSpec k = kRotate;
  k.unit = Unit::Semitones;
  return k;
}();

constexpr std::string_view kWords[] = {"quantizer", "scale", "pitch", "snap", "key", "rotate"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Pitch, "pitch signal (octaves relative to A4)"),
    knob_input("rotate", Signal::Control, kRotateKnob,
            "rotate knob in semitones — the whole set moves up by it; cables add in v/oct"),
    output("out", Signal::Pitch, "pitch snapped to the nearest allowed pitch class"),
};
constexpr auto kParams = decl::params_of<kPorts>();
// With every class open, the default snaps to the nearest semitone.
constexpr float kAllClasses[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

const ModuleSpec pitch_quantize::PITCH_QUANTIZE{
    .id = "pitch_quantize",
    .description = "Snaps a pitch signal to the nearest note of a scale; `rotate` moves the scale.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_pitch_quantize,
    .primary_in = "in",
    .primary_out = "out",
    .width = 5,
    .height = 2,
    .category = Category::Pitch,
};

// Equal length limits fix the array at twelve elements, and control must stay the number set_array
// compares against.
const std::array<ArraySpec, 1> pitch_quantize::ARRAYS = {ArraySpec{
    .name = "scale",
    .description = "one element per pitch class, 1 lets it through — index 0 is A, 3 is C",
    .default_values = kAllClasses,
    .min_len = 12,
    .max_len = 12,
    .min = 0,
    .max = 1,
    .control = pitch_quantize::kScaleControl,
    .kind = ArrayKind::Steps,
}};

}  // namespace vesk::nodes::pitch
