/*
 * Renders a document offline to stereo and measures the result. render_to and render_window turn a
 * Spec into a frame count and a Window; both end in render_frames, which compiles a plan, sets its
 * transport and drives it in host buffers through BounceSink. That sink meters a sub-block first
 * and then hands it to the caller's Sink, and Report::of condenses the meter after the last
 * buffer. Refusals come back as text, tested in this order: length, rate, compilation, sink,
 * finite samples.
 */
#include "vesk_engine/analysis/bounce.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/source.hpp"

namespace vesk::analysis::bounce {

namespace {

// max(bpm, 1), with a tempo that is not a number counted as 1 too.
double tempo_of(float bpm) noexcept { return bpm >= 1.0f ? static_cast<double>(bpm) : 1.0; }

// Measures every sub-block and hands it to the sink until the sink first refuses.
class BounceSink final : public BlockSink {
 public:
  BounceSink(Meter& meter, const Sink& sink) : meter_(meter), sink_(sink) {}

  void after(const Plan& plan, size_t offset, size_t frames) noexcept override {
    (void)offset;
    const auto [left, right] = master(plan, frames);
    meter_.add(left, right);
    // A refusal is latched: the remaining sub-blocks of the same host buffer still arrive and are
    // metered, but the sink is not called again. With an empty sink the render is measured and
    // nothing more.
    if (error_ || !sink_) return;
    error_ = sink_(left, right);
  }

  // The move leaves error_ engaged with a moved-from text, so failed() still answers true
  // afterwards; take the error once, after the last block.
  std::optional<std::string> take_error() { return std::move(error_); }
  bool failed() const { return error_.has_value(); }

 private:
  Meter& meter_;
  const Sink& sink_;
  std::optional<std::string> error_;
};

}  // namespace

// Eight beats at 120 BPM last 8 * 60 / 120 = 4 s; with a tempo of 0 or NaN, tempo_of answers 1 and
// they last 480 s. render_frames gives the transport the same clamped tempo, so length and
// playback agree.
double Spec::seconds() const noexcept { return static_cast<double>(beats) * 60.0 / tempo_of(bpm); }

std::optional<std::string> Spec::why_not() const { return why_not_within(kCeilingSeconds); }

std::optional<std::string> Spec::why_not_within(float ceiling_seconds) const {
  using dorvek::serial::display_f32;
  // The negated comparison also catches NaN, which fails every ordering test; positive infinity
  // needs the second check.
  if (!(beats > 0.0f) || !std::isfinite(beats))
    return fmt::format("a bounce needs a length in beats, got {}", display_f32(beats));
  const double length = seconds();
  if (length > static_cast<double>(ceiling_seconds))
    return fmt::format(
        "{} beats at {} BPM is {:.1f} s; the ceiling is {} s (the fixed {} s release tail is added on top and is "
        "not counted against it)",
        display_f32(beats), display_f32(bpm), length, display_f32(ceiling_seconds), display_f32(kTailSeconds));
  return std::nullopt;
}

namespace {

// Adds one channel's squares to `sum`, raises `top` to its largest |sample| (a NaN never wins) and
// answers whether every sample was finite.
bool measure(std::span<const float> x, double& sum, float& top) noexcept {
  bool all_finite = true;
  for (float v : x) {
    sum += static_cast<double>(v) * static_cast<double>(v);
    all_finite = all_finite && std::isfinite(v);
    if (std::fabs(v) > top) top = std::fabs(v);
  }
  return all_finite;
}

}  // namespace

void Meter::add(std::span<const float> left, std::span<const float> right) noexcept {
  // Frames are counted from the left channel alone, so both spans must have the same length.
  frames += left.size();
  double l = 0;
  double r = 0;
  // Kept in two named results: calling measure inside one && chain would skip the right channel's
  // sum and peak once the left had a bad sample.
  const bool left_finite = measure(left, l, peak);
  const bool right_finite = measure(right, r, peak);
  left_sum += l;
  right_sum += r;
  finite = finite && left_finite && right_finite;
}

Report Report::of(const Meter& meter, float sample_rate) noexcept {
  Report out;
  out.frames = meter.frames;
  out.sample_rate = sample_rate;
  out.seconds = static_cast<float>(static_cast<double>(meter.frames) / static_cast<double>(sample_rate));
  out.peak = meter.peak;
  // Without frames there is nothing to divide by and rms keeps its default. Otherwise it is the
  // root of the two channels' averaged power: 0.6 on the left and 0.8 on the right give sqrt((0.36
  // + 0.64) / 2), about 0.707.
  if (meter.frames > 0) {
    const double n = static_cast<double>(meter.frames);
    const float l = static_cast<float>(std::sqrt(meter.left_sum / n));
    const float r = static_cast<float>(std::sqrt(meter.right_sum / n));
    out.rms = std::sqrt((l * l + r * r) / 2.0f);
  }
  return out;
}

std::string Report::summary() const {
  const std::string level = peak > 1e-9f ? fmt::format("{:.1f} dB", 20.0 * std::log10(static_cast<double>(peak)))
                                         : std::string("silent");
  std::string line = fmt::format("{:.1f} s, peak {}", seconds, level);
  // Exactly 1.0 gets no remark. The second test is negated so that a NaN peak falls on the
  // no-sound side; a peak of 1e-6 prints -120.0 dB and still gets that remark.
  if (peak > 1.0f) line += " — over full scale";
  else if (!(peak >= 1.585e-5f)) line += " — this patch made no sound; check the ⚠ line";
  return line;
}

// The sink holds references, so both vectors must stay alive for as long as it is called.
Sink collect(std::vector<float>& left, std::vector<float>& right) {
  return [&left, &right](std::span<const float> l, std::span<const float> r) -> std::optional<std::string> {
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
    return std::nullopt;
  };
}

Sink discard() {
  return [](std::span<const float>, std::span<const float>) -> std::optional<std::string> { return std::nullopt; };
}

float peak(std::span<const float> left, std::span<const float> right) noexcept {
  float top = 0;
  double unused = 0;
  measure(left, unused, top);
  measure(right, unused, top);
  return top;
}

float stereo_rms(std::span<const float> left, std::span<const float> right) noexcept {
  const auto rms = [](std::span<const float> x) {
    if (x.empty()) return 0.0;
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * static_cast<double>(v);
    return std::sqrt(sum / static_cast<double>(x.size()));
  };
  const double l = rms(left);
  const double r = rms(right);
  return static_cast<float>(std::sqrt((l * l + r * r) / 2.0));
}

uint64_t nearest_frames(double x) noexcept {
  // NaN, zero and negatives become 0.
  if (!(x > 0.0)) return 0;
  const double rounded = std::round(x);  // halves away from zero
  // The constant is 2^64, the first double past the uint64_t range. Casting it or anything larger
  // would be undefined, so the count saturates instead.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(rounded);
}

std::optional<std::string> rate_refusal(float sample_rate) {
  if (sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate) return std::nullopt;
  return fmt::format("sample_rate must be in [{}, {}], got {}", dorvek::serial::display_f32(kMinSampleRate),
                     dorvek::serial::display_f32(kMaxSampleRate), dorvek::serial::display_f32(sample_rate));
}

dorvek::Result<Plan, std::string> compile_offline(const Document& doc, const Registry& registry, const Macros& macros,
                                                  const samples::SampleSource& source, float sample_rate) {
  if (auto refusal = rate_refusal(sample_rate)) return dorvek::unexpected(std::move(*refusal));
  compile::CompileOptions options;
  // kHostBuffer in render_frames counts in blocks of this size; change the two together.
  options.max_block = 512;
  options.voice_budget = 256;
  options.sample_rate = sample_rate;
  auto plan = compile::compile_with(doc, registry, options, nullptr, source);
  if (!plan) return dorvek::unexpected("patch does not compile: " + plan.error().text());
  plan->macros->set_values(macros);
  return std::move(*plan);
}

dorvek::Result<Report, std::string> render_frames(const Document& doc, const Registry& registry, const Spec& spec,
                                                  const Window& window, const samples::SampleSource& source,
                                                  const Macros& macros, const Sink& sink) {
  if (auto refusal = spec.why_not_within(window.ceiling)) return dorvek::unexpected(std::move(*refusal));
  auto compiled = compile_offline(doc, registry, macros, source, spec.sample_rate);
  if (!compiled) return dorvek::unexpected(std::move(compiled.error()));
  Plan& plan = *compiled;
  Transport& transport = *plan.transport;
  transport.set_bpm(static_cast<float>(tempo_of(spec.bpm)));
  // A bar length or start beat that is zero, negative or not finite is passed over, and the
  // transport keeps what the compiled plan gave it.
  if (spec.bar_beats > 0.0f && std::isfinite(spec.bar_beats)) transport.set_bar_beats(spec.bar_beats);
  if (window.start_beat > 0.0 && std::isfinite(window.start_beat)) transport.set_beats(window.start_beat);

  Meter meter;
  BounceSink receiver(meter, sink);
  BlockSource blocks;  // no input, no gestures, no limit of its own: the plan's largest block
  // Host buffers of 128 largest blocks: a sink that refuses ends the render at the end of the
  // buffer it refused in, rather than after the whole length.
  constexpr uint64_t kHostBuffer = uint64_t{512} * 128;
  for (uint64_t done = 0; done < window.frames && !receiver.failed();) {
    const uint64_t n = std::min(kHostBuffer, window.frames - done);
    blocks.run(plan, static_cast<size_t>(n), receiver);
    done += n;
  }
  // The sink's own error comes first. Finiteness is judged after the whole render, so by then the
  // sink has already received the bad samples.
  if (auto error = receiver.take_error()) return dorvek::unexpected(std::move(*error));
  if (!meter.finite) return dorvek::unexpected(std::string("render produced non-finite samples (NaN/inf) — check the patch"));
  return Report::of(meter, spec.sample_rate);
}

dorvek::Result<Report, std::string> render_to(const Document& doc, const Registry& registry, const Spec& spec,
                                              const samples::SampleSource& source, const Macros& macros,
                                              const Sink& sink) {
  const double rate = static_cast<double>(spec.sample_rate);
  const uint64_t tail = nearest_frames(rate * static_cast<double>(kTailSeconds));
  // At least one frame of music, even for a length that rounds to 0. Unusable beats also get a
  // count here, but render_frames refuses them before using it. Two seconds at 48000 Hz give 96000
  // frames plus the tail.
  const uint64_t music = std::max<uint64_t>(1, nearest_frames(spec.seconds() * rate));
  // Tested by subtraction because the sum itself would wrap around.
  const uint64_t frames = music > std::numeric_limits<uint64_t>::max() - tail ? std::numeric_limits<uint64_t>::max()
                                                                               : tail + music;
  return render_frames(doc, registry, spec, Window{0.0, frames, kCeilingSeconds}, source, macros, sink);
}

dorvek::Result<Rendered, std::string> render_window(const Document& doc, const Registry& registry, const Spec& spec,
                                                    const samples::SampleSource& source, double start_beat,
                                                    const Macros& macros) {
  // Refused requests allocate nothing for the lists.
  if (auto refusal = spec.why_not_within(kWindowCeilingSeconds)) return dorvek::unexpected(std::move(*refusal));
  const uint64_t frames = std::max<uint64_t>(1, nearest_frames(static_cast<double>(spec.sample_rate) * spec.seconds()));
  Rendered out;
  // The rate is not checked until compile_offline, so an out-of-range one must not size the lists;
  // it falls through to render_frames, which returns the refusal.
  if (spec.sample_rate >= kMinSampleRate && spec.sample_rate <= kMaxSampleRate) {
    out.left.reserve(frames);
    out.right.reserve(frames);
  }
  const Sink sink = collect(out.left, out.right);
  auto report = render_frames(doc, registry, spec, Window{start_beat, frames, kWindowCeilingSeconds}, source, macros, sink);
  if (!report) return dorvek::unexpected(std::move(report.error()));
  out.report = *report;
  return out;
}

}  // namespace vesk::analysis::bounce
