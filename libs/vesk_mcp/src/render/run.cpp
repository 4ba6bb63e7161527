/*
 * Serves the audio tools: a full render to a WAV file or inline, a short listen, and a tone
 * analysis. render_audio compiles the plan, translates the kavel against it, sizes the render with
 * a release tail, and then either streams blocks into a file or keeps them in memory.
 * output_target decides where a file may go, and falls back on a per-user private folder when no
 * path is given. listen and analyze share render_samples and differ in what they read from its
 * samples. Warnings gather along the way and travel in the result instead of failing the call.
 */
#include "vesk_mcp/render/run.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numbers>

#include "dorvek_serial/base64.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/files.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_mcp/render/core.hpp"
#include "vesk_mcp/render/translate.hpp"

namespace vesk::mcp {

using agent::fail;
using dorvek::serial::debug_str;
using dorvek::serial::display_f32;
namespace fs = std::filesystem;
namespace kv = dorvek::kavel;

namespace {

// Upper limit for a caller's block_size; a larger request is lowered to it with a warning.
constexpr uint64_t kEngineBlock = 512;
// How long the end of a render must stay near silence for the file not to end in a click.
constexpr double kEndWindowSeconds = 0.01;

// x rounded to the nearest whole number (halves away from zero) as a frame count.
uint64_t rounded(double x) { return analysis::bounce::nearest_frames(x); }

// Converting a float outside the range of uint32_t is undefined, so zero, negative and NaN rates
// give 0 and too large ones the maximum.
uint32_t rate_u32(float rate) {
  if (!(rate > 0.0f)) return 0;
  if (rate >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(rate);
}

// Whether `path` lies inside `folder`, both made absolute with every existing link resolved.
bool inside(const fs::path& path, const fs::path& folder) {
  // Whole path components are compared, so /a/renders2/x.wav is not inside /a/renders. The folder
  // itself does not count as inside, and a path that can't be resolved counts as outside.
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return pi != p.end();
}

}  // namespace

// An amplitude of 0.5 gives about -6.02 dB. Zero, NaN and values up to 1e-9 give -120, since the
// logarithm of 0 is minus infinity.
double level_db(double linear) { return linear > 1e-9 ? 20.0 * std::log10(linear) : -120.0; }

// Runs a two-term recurrence tuned to one frequency, which needs no full spectrum. The factor 2 /
// N turns the result into an amplitude: a sine of amplitude 0.5 over whole cycles reads 0.5. Empty
// input reads 0.
float goertzel(std::span<const float> samples, double frequency, double sample_rate) {
  if (samples.empty()) return 0.0f;
  const double w = 2.0 * std::numbers::pi * frequency / sample_rate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s = static_cast<double>(x) + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  // Rounding can push the power slightly below 0, and its square root would then be NaN.
  return static_cast<float>(2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size()));
}

Served<fs::path> private_render_folder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail("can't find the temporary folder: " + ec.message());
  const fs::path folder = base / fmt::format("vesk-renders-{}", ::getuid());
  // A folder that already exists is accepted at this point and judged by the tests that follow.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fmt::format("can't create {}: {}", folder.string(), IoError::from_errno(errno).message));
  struct stat st {};
  // lstat sees a symbolic link as a link, which then fails the directory test; stat would report
  // on the folder it points to.
  if (::lstat(folder.c_str(), &st) != 0)
    return fail(fmt::format("can't create {}: {}", folder.string(), IoError::from_errno(errno).message));
  // The temporary folder is commonly shared between users, so both the owner and the exact mode
  // must fit. The mask 07777 takes in the setuid, setgid and sticky bits, so mode 01700 is refused
  // as well.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700)
    return fail(fmt::format(
        "{} is not a private render folder (a folder of this user with mode 0700) \u2014 remove it, or give "
        "output_path a name",
        folder.string()));
  return folder;
}

Served<fs::path> fresh_render_path() {
  // The process id tells running processes apart, and the atomic counter tells calls within one
  // process apart, even when threads call at once.
  static std::atomic<uint64_t> seq{0};
  auto folder = private_render_folder();
  if (!folder) return dorvek::unexpected(std::move(folder.error()));
  const uint64_t n = seq.fetch_add(1);
  return *folder / fmt::format("vesk-render-{}-{}.wav", ::getpid(), n);
}

// Decides in order: no path gives a fresh private file, a shelf name goes to the library's renders
// folder, and another path must lie inside that folder or the private one.
Served<OutputTarget> output_target(const std::optional<std::string>& output_path, const agent::SampleSources& where) {
  if (!output_path) {
    auto path = fresh_render_path();
    if (!path) return dorvek::unexpected(std::move(path.error()));
    return OutputTarget{std::move(*path), std::nullopt};
  }
  const std::string& p = *output_path;
  const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(where.storage);
  if (name::is_shelf_name(p)) {
    if (!library)
      return OutputTarget{
          fs::path(p),
          fmt::format("output_path {} is a name, which means the library's renders folder \u2014 but "
                      "no library root is configured, so it was written as a relative path instead",
                      debug_str(p))};
    // A name without an extension becomes a wav file on the shelf; "lead.wav" keeps the extension
    // it has.
    const bool bare = fs::path(p).extension().empty();
    return OutputTarget{bare ? name::shelf_file(library->renders(), p, "wav") : library->renders() / fs::path(p),
                        std::nullopt};
  }
  if (library && inside(p, library->renders())) return OutputTarget{fs::path(p), std::nullopt};
  // A failure here is not returned; it just leaves one folder fewer that can accept the path.
  auto private_folder = private_render_folder();
  if (private_folder && inside(p, *private_folder)) return OutputTarget{fs::path(p), std::nullopt};
  const fs::path named = library ? library->renders() : private_folder ? *private_folder : fs::path();
  return fail(fmt::format("output_path {} is outside the renders folder \u2014 give a name, or a path under {}",
                          debug_str(p), named.string()));
}

Served<kv::RenderAudioResponse> render_audio(const agent::RenderJob& job, const RenderAudioArgs& args) {
  std::vector<std::string> warnings = job.warnings;

  double tempo = 0;
  if (args.tempo_bpm) {
    tempo = std::max(*args.tempo_bpm, 1.0);
    // std::max returns a NaN first argument unchanged, because comparisons with NaN are false, so
    // NaN needs its own test. A given tempo of 0.25 is raised to 1 by the line above.
    if (std::isnan(*args.tempo_bpm)) tempo = 1.0;
  } else {
    const float live = job.transport ? job.transport->bpm() : 120.0f;
    tempo = std::max(static_cast<double>(live), 1.0);
    warnings.push_back(fmt::format(
        "tempo_bpm was not given, so beats were resolved against the transport's {} BPM \u2014 quelm, which has no "
        "transport, would have used 120. Pass tempo_bpm to make a render reproducible.",
        dorvek::serial::display_f64(tempo)));
  }
  const float rate = static_cast<float>(args.sample_rate.value_or(kDefaultRenderRate));

  // Compiled ahead of the translation, which gets the plan through input. The plan is later moved
  // into render_frames, so input must not be used after that.
  auto plan = compile_target(job, rate);
  if (!plan) return dorvek::unexpected(std::move(plan.error()));

  const TranslationInput input{*job.target.document, *job.registry, *plan, tempo, job.mapping, rate};
  auto translation = translate(args.kavel, input);
  if (!translation) return fail(std::move(translation.error()));
  Translation& t = *translation;
  warnings.insert(warnings.end(), t.warnings.begin(), t.warnings.end());

  std::optional<uint64_t> block;
  if (args.block_size) {
    const uint64_t n = *args.block_size;
    // A size of 0 becomes 1 and 1000 becomes 512; either change adds a warning.
    block = n == 0 ? 1 : std::min(n, kEngineBlock);
    if (*block != n)
      warnings.push_back(fmt::format(
          "block_size {} was clamped to the engine's {}; it changes control-rate granularity only, never the schedule",
          n, *block));
  }

  std::optional<Gesture> gesture;
  if (!t.lanes.empty()) {
    gesture.emplace();
    gesture->lanes = t.lanes;
    gesture->units = TimeUnits::Seconds;
  }

  const double r = static_cast<double>(rate);
  const double tail = std::round(r);
  // The render is the music plus one second of tail. For 2.5 seconds at 48000 Hz the music is
  // 120000 frames, the tail 48000 and the total 168000, with the tail starting at frame 120000.
  const double music = std::max(std::round(t.seconds * r), 1.0);
  const uint64_t frames = rounded(tail + music);

  const bool inline_audio = args.output_format == kv::OutputFormat::WavBase64;
  // The limit applies to the music alone; the tail comes on top of it.
  if (inline_audio && t.seconds > kInlineSeconds)
    return fail(fmt::format(
        "the kavel is {:.1f} s, and output_format \"wav_base64\" carries the audio inside the result, which holds at "
        "most {} s \u2014 use output_format \"file\" (the default), which writes up to {} s to disk",
        t.seconds, kInlineSeconds, kRenderCeilingSeconds));

  FramesRequest request;
  request.frames = frames;
  request.notes = t.notes;
  request.streams = t.streams;
  request.sample_rate = rate;
  request.expressions = t.expressions;
  request.gesture = gesture ? &*gesture : nullptr;
  request.largest_block = block;
  request.tail_from = rounded(music);

  kv::RenderAudioResponse answer;
  // A placeholder error that both branches below replace before it is read.
  Served<Rendered> rendered = dorvek::unexpected(agent::ServiceError{});
  if (inline_audio) {
    rendered = render_frames(job, std::move(*plan), request);
    if (!rendered) return dorvek::unexpected(std::move(rendered.error()));
  } else {
    auto target = output_target(args.output_path, job.target.samples);
    if (!target) return dorvek::unexpected(std::move(target.error()));
    if (target->warning) warnings.push_back(std::move(*target->warning));
    storage::Storage storage = job.target.samples.storage;
    auto file = wav::RenderFile::begin(storage, target->path, rate_u32(rate));
    if (!file) return fail(std::move(file.error()));
    // The sink calls this through request.writer, so file and writer must both outlive
    // render_frames. An empty result means success, a text is the error.
    const BlockWriter writer = [&file](std::span<const float> l, std::span<const float> rr) -> std::optional<std::string> {
      auto written = file->write(l, rr);
      if (!written) return std::move(written.error());
      return std::nullopt;
    };
    request.writer = &writer;
    rendered = render_frames(job, std::move(*plan), request);
    if (!rendered) {
      // Once begun, the file ends in discard after a failed render and in finish after a good one,
      // and a failed finish fails the call too.
      std::move(*file).discard();
      return dorvek::unexpected(std::move(rendered.error()));
    }
    if (auto finished = std::move(*file).finish(); !finished) return fail(std::move(finished.error()));
    answer.file_path = target->path.string();
  }
  Rendered& out = *rendered;
  warnings.insert(warnings.end(), out.warnings.begin(), out.warnings.end());
  // The tail stays as it is; a file that stops while a release still falls, not yet near silence,
  // says so (a patch that keeps sounding at one level, a drone, is not cut short by its tail).
  const uint64_t end_window = std::min(rounded(r * kEndWindowSeconds), out.meter.frames);
  // At 48000 Hz the window is 480 frames. Without that much quiet at the end, a tail that falls
  // from 0.5 to 0.3 warns, as 0.3 is below 0.45, while a drone steady at 0.5 does not.
  if (out.quiet_end_frames < end_window && out.last_block_peak < 0.9f * out.tail_start_peak)
    warnings.push_back(fmt::format(
        "the render ends while a release still sounds ({:.1f} dB in its last frames, after the {} s release tail), "
        "so the file ends in a click \u2014 render more beats (a longer duration_beats), or shorten the release",
        level_db(static_cast<double>(out.last_block_peak)), display_f32(analysis::bounce::kTailSeconds)));

  // Levels come from the meter and not from out.left and out.right, which are empty when the
  // render went to a file.
  const analysis::bounce::Meter& m = out.meter;
  float rms = 0;
  if (m.frames > 0) {
    const double n = static_cast<double>(m.frames);
    const float l = static_cast<float>(std::sqrt(m.left_sum / n));
    const float rr = static_cast<float>(std::sqrt(m.right_sum / n));
    // Averages the power of the two channels: 0.3 and 0.4 give sqrt(0.125), about 0.354.
    rms = std::sqrt((l * l + rr * rr) * 0.5f);
  }
  answer.sample_rate = rate_u32(rate);
  answer.channels = 2;
  answer.frames = m.frames;
  answer.duration_s = static_cast<double>(m.frames) / r;
  answer.peak_db = level_db(static_cast<double>(m.peak));
  answer.rms_db = level_db(static_cast<double>(rms));
  // The threshold is a peak of about 0.000016, and level_db's value of -120 for pure zeros lies
  // below it.
  answer.is_silent = answer.peak_db < -96.0;
  if (inline_audio) answer.wav_base64 = dorvek::serial::base64(wav::stereo_bytes_f32(out.left, out.right, rate_u32(rate)));
  answer.warnings = std::move(warnings);
  answer.rms = rms;
  answer.peak_amplitude = m.peak;
  return answer;
}

Served<api::ListenView> listen(const agent::RenderJob& job, std::span<const NoteSpec> notes, const Gesture* gesture,
                               float seconds, std::span<const std::string> ports) {
  // The negated range also refuses NaN. The check comes before render_samples applies its own
  // limit, so the caller gets the message meant for listen.
  if (!(seconds > 0.0f && seconds <= kListenSeconds))
    return fail(fmt::format(
        "seconds must be in (0, {}] for listen (the audio is embedded in the tool result \u2014 use render for longer "
        "takes), got {}",
        display_f32(kListenSeconds), display_f32(seconds)));
  auto rendered = render_samples(job, std::nullopt, notes, gesture, seconds, ports);
  if (!rendered) return dorvek::unexpected(std::move(rendered.error()));
  Rendered& out = *rendered;
  const api::PortReduction master = reading(out.left, out.right, out.sample_rate);
  api::ListenView view;
  view.wav_base64 = dorvek::serial::base64(wav::stereo_bytes(out.left, out.right, rate_u32(out.sample_rate)));
  view.duration_seconds = static_cast<float>(out.left.size()) / out.sample_rate;
  view.sample_rate = out.sample_rate;
  view.rms = master.rms;
  view.peak_amplitude = master.peak_amplitude;
  view.spectral_centroid_hz = master.spectral_centroid_hz;
  view.peaks = master.peaks;
  view.ports = std::move(out.ports);
  view.warnings = std::move(out.warnings);
  return view;
}

// The length is checked in render_samples, not here. Tones are measured on the left channel alone,
// while RMS and peak take in both channels.
Served<api::AnalyzeResult> analyze(const agent::RenderJob& job, std::span<const float> frequencies,
                                   std::optional<uint32_t> sample_rate, std::span<const NoteSpec> notes,
                                   const Gesture* gesture, float seconds) {
  auto rendered = render_samples(job, sample_rate, notes, gesture, seconds, {});
  if (!rendered) return dorvek::unexpected(std::move(rendered.error()));
  Rendered& out = *rendered;
  api::AnalyzeResult result;
  result.sample_rate = out.sample_rate;
  result.rms = analysis::bounce::stereo_rms(out.left, out.right);
  result.peak_amplitude = analysis::bounce::peak(out.left, out.right);
  for (float f : frequencies)
    result.tones.push_back(api::ToneReading{f, goertzel(out.left, static_cast<double>(f), out.sample_rate)});
  result.warnings = std::move(out.warnings);
  return result;
}

}  // namespace vesk::mcp
