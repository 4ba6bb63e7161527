/*
 * Renders patches offline for a length in seconds. load_patch_plan compiles a patch file into a
 * plan, which stream_plan runs buffer by buffer into a consumer and render_plan collects in
 * memory; render_patch_file instead sends the document through the bounce loop straight into a WAV
 * file. Both routes read the patch with read_for_render, so they start from the same migrated
 * document and the same macro values. render_refusal and wav_refusal answer beforehand whether the
 * settings can be rendered at all.
 */
#include "vesk_engine/analysis/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/load.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/source.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_library/wav.hpp"

namespace vesk {

namespace {

// Copies the master output of every sub-block into a host buffer at its place.
class CollectSink final : public BlockSink {
 public:
  CollectSink(std::span<float> left, std::span<float> right) : left_(left), right_(right) {}
  void after(const Plan& plan, size_t offset, size_t frames) noexcept override {
    const auto [left, right] = master(plan, frames);
    // offset is the sub-block's place within one run, so the spans must cover the whole length
    // given to BlockSource::run.
    std::copy(left.begin(), left.end(), left_.begin() + static_cast<std::ptrdiff_t>(offset));
    std::copy(right.begin(), right.end(), right_.begin() + static_cast<std::ptrdiff_t>(offset));
  }

 private:
  std::span<float> left_;
  std::span<float> right_;
};

// What a render of a patch file plays: its document migrated to this build and the macro values
// it starts from.
struct ReadForRender {
  Document document;
  analysis::bounce::Macros macros;
};

// A patch file read for a render, or why it cannot be: the reader's error, or a schema newer than
// this build reads, refused as the document gate refuses it.
dorvek::Result<ReadForRender, std::string> read_for_render(Files& files, const Registry& registry,
                                                           const std::filesystem::path& path) {
  auto decoded = read_patch_file(files, path);
  if (!decoded) return dorvek::unexpected(decoded.error());
  Document doc = std::move(decoded->document);
  migrate_document(registry, doc);
  // Checked after the migration, so an older document that was brought up to date passes and what
  // still differs is refused.
  if (doc.schema_version != kDocumentSchema) {
    const LoadError newer{LoadError::Kind::SchemaVersion, doc.schema_version, kDocumentSchema, {}, {}, {}};
    return dorvek::unexpected(fmt::format("{}: {}", path.string(), newer.text()));
  }
  // Moving the document out left decoded's meta untouched, so the macro values can still be read
  // here.
  return ReadForRender{std::move(doc), decoded->meta.macro_start()};
}

}  // namespace

std::optional<std::string> render_refusal(const RenderSettings& settings, bool to_wav) {
  using analysis::bounce::kCeilingSeconds;
  // NaN fails the negated range test and is refused; 0 s is accepted here. The rate is checked
  // next because the WAV check uses it to turn seconds into frames.
  if (!(settings.seconds >= 0.0 && settings.seconds <= static_cast<double>(kCeilingSeconds)))
    return fmt::format("seconds must be in [0, {}], got {}", dorvek::serial::display_f32(kCeilingSeconds),
                       dorvek::serial::display_f64(settings.seconds));
  if (auto refusal = analysis::bounce::rate_refusal(settings.sample_rate)) return refusal;
  if (to_wav) return wav_refusal(render_frames(settings.seconds, settings.sample_rate), settings.sample_rate);
  return std::nullopt;
}

std::optional<std::string> wav_refusal(uint64_t frames, float rate) {
  if (frames <= wav::kMaxFrames) return std::nullopt;
  const double r = static_cast<double>(rate);
  // The advised length is cut, not rounded, to a tenth of a second: 123.47 s becomes 123.4, so
  // following the advice stays within the limit.
  return fmt::format("{:.1f} s at {} Hz would pass the 4 GiB a WAV file can hold — render at most {:.1f} s at this rate",
                     static_cast<double>(frames) / r, dorvek::serial::display_f32(rate),
                     std::floor(static_cast<double>(wav::kMaxFrames) / r * 10.0) / 10.0);
}

dorvek::Result<Plan, std::string> load_patch_plan(Files& files, const Registry& registry,
                                                  const std::filesystem::path& path, const RenderSettings& settings) {
  auto read = read_for_render(files, registry, path);
  if (!read) return dorvek::unexpected(std::move(read.error()));
  compile::CompileOptions options;
  // A block size of 0 is raised to 1.
  options.max_block = std::max<size_t>(settings.max_block, 1);
  options.sample_rate = settings.sample_rate;
  auto plan = compile::compile(read->document, registry, options);
  if (!plan) return dorvek::unexpected(fmt::format("{}: {}", path.string(), plan.error().text()));
  plan->macros->set_values(read->macros);
  return std::move(*plan);
}

// A length without a frame count gives 0; stream_plan then does nothing and render_patch_file
// reports an error.
uint64_t render_frames(double seconds, float rate) noexcept {
  return seconds_to_frames(seconds, static_cast<double>(rate)).value_or(0);
}

dorvek::Result<dorvek::Ok, std::string> stream_plan(Plan& plan, uint64_t frames, const RenderConsumer& consume) {
  // Host buffers are as long as the plan's largest block: 1000 frames at 512 go out as 512 and
  // 488. The two vectors are reused from buffer to buffer, so a consumer must copy what it wants
  // to keep.
  const uint64_t buffer = std::max<uint64_t>(plan.max_block, 1);
  std::vector<float> left(static_cast<size_t>(std::min(buffer, frames)), 0.0f);
  std::vector<float> right(left.size(), 0.0f);
  BlockSource source;
  for (uint64_t at = 0; at < frames; at += buffer) {
    const size_t n = static_cast<size_t>(std::min(buffer, frames - at));
    const std::span<float> l{left.data(), n}, r{right.data(), n};
    // Without outputs the plan is not run, and the consumer receives the zeros the buffers began
    // with, so the length is still right.
    if (!plan.outputs.empty()) {
      CollectSink sink(l, r);
      source.run(plan, n, sink);
    }
    // The first refusal ends the render and is returned as it is.
    if (auto taken = consume(l, r); !taken) return taken;
  }
  return dorvek::Ok{};
}

Rendered render_plan(Plan& plan, uint64_t frames) {
  Rendered out;
  out.left.reserve(frames);
  out.right.reserve(frames);
  // This consumer has no failing path, which the assertion below relies on.
  const auto kept = stream_plan(plan, frames, [&](std::span<const float> left, std::span<const float> right) {
    out.left.insert(out.left.end(), left.begin(), left.end());
    out.right.insert(out.right.end(), right.begin(), right.end());
    return dorvek::Result<dorvek::Ok, std::string>{dorvek::Ok{}};
  });
  DORVEK_ASSERT(kept.has_value(), "collecting a render cannot fail");
  return out;
}

dorvek::Result<dorvek::Ok, std::string> render_patch_file(Files& files, const Registry& registry,
                                                          const std::filesystem::path& patch,
                                                          const std::filesystem::path& wav,
                                                          const RenderSettings& settings) {
  auto read = read_for_render(files, registry, patch);
  if (!read) return dorvek::unexpected(std::move(read.error()));
  const uint64_t frames = render_frames(settings.seconds, settings.sample_rate);
  // Tested before compiling and before a file is created.
  if (auto refusal = wav_refusal(frames, settings.sample_rate))
    return dorvek::unexpected(fmt::format("{}: {}", wav.string(), *refusal));

  // The bounce's own loop, at 120 BPM so that the length in beats is twice the seconds, without
  // a ceiling or a release tail. The file is created with the first block, so a patch that does
  // not compile leaves none.
  analysis::bounce::Spec spec;
  // 3 s become 6 beats, and 6 * 60 / 120 is 3 s again. The frame count comes from the window, so
  // the beats serve the length check alone, which refuses 0 s.
  spec.beats = static_cast<float>(settings.seconds * 2.0);
  spec.bpm = 120;
  spec.sample_rate = settings.sample_rate;
  const analysis::bounce::Window window{0, frames, std::numeric_limits<float>::infinity()};
  std::optional<wav::RenderFile> file;
  bool sink_failed = false;
  const analysis::bounce::Sink sink = [&](std::span<const float> left,
                                          std::span<const float> right) -> std::optional<std::string> {
    // Raised on entry and cleared on success, so both early returns leave it set; after the render
    // it tells a file error from a patch error and decides which path the message names.
    sink_failed = true;
    if (!file) {
      auto begun = wav::RenderFile::begin(files, wav, static_cast<uint32_t>(settings.sample_rate));
      if (!begun) return begun.error();
      file.emplace(std::move(*begun));
    }
    auto written = file->write(left, right);
    if (!written) return written.error();
    sink_failed = false;
    return std::nullopt;
  };
  const samples::NoSamples no_samples;
  auto report = analysis::bounce::render_frames(read->document, registry, spec, window, no_samples, read->macros, sink);
  if (!report) {
    if (sink_failed) return dorvek::unexpected(report.error());  // names the WAV file already
    return dorvek::unexpected(fmt::format("{}: {}", patch.string(), report.error()));
  }
  // A render of zero frames succeeds without calling the sink, so there is no file to finish.
  if (!file) return dorvek::unexpected(fmt::format("{}: nothing was rendered", patch.string()));
  // Reached once the whole render has passed, the finiteness check included; a failed render
  // returns above without finishing the file.
  return std::move(*file).finish();
}

}  // namespace vesk
