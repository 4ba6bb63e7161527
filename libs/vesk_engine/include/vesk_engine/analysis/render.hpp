#pragma once
// The offline render: a patch file becomes sound without a sound card. The file is decoded,
// migrated to this build's kinds, compiled (48 kHz and blocks of 512 unless told otherwise) with
// its macro start values (all eight at 0 for a file without them, `PatchMeta::macro_start`) and
// rendered through a `BlockSource` on the caller's thread; `render_patch_file` bounces it into a
// 32-bit float stereo WAV through the offline bounce (analysis/bounce.hpp).
// Control thread (any thread but an audio thread).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_library/files.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

struct RenderSettings {
  double seconds = 10;
  float sample_rate = 48000;
  size_t max_block = 512;
};

// Rendered master output, one vector per channel.
struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};

// Why a render of `settings` cannot be made, told before anything is read or written: a length
// that is not finite, negative or past the bounce's ceiling ("seconds must be in [0, 900], got
// {seconds}"), a rate the bounce does not render at ("sample_rate must be in [8000, 192000], got
// {rate}") and, for a render into a WAV file, a length the file cannot hold (`wav_refusal`).
std::optional<std::string> render_refusal(const RenderSettings& settings, bool to_wav);

// Why `frames` frames at `rate` cannot go into one WAV file: more than its header can describe,
// "{seconds} s at {rate} Hz would pass the 4 GiB a WAV file can hold — render at most {limit} s at
// this rate".
std::optional<std::string> wav_refusal(uint64_t frames, float rate);

// The plan of a patch file, its macros at the file's start values: "{path}: {compile error}" when it does not compile, "{path}: patch
// uses schema version {found}; this build reads version {supported}" when it was written by a
// newer build (older ones are migrated); the reader's own error (naming the file) when it cannot
// be read or decoded.
dorvek::Result<Plan, std::string> load_patch_plan(Files& files, const Registry& registry,
                                                  const std::filesystem::path& path, const RenderSettings& settings);

// Renders `frames` frames of a plan's master output, fed to the plan as host buffers of
// `max_block` frames.
Rendered render_plan(Plan& plan, uint64_t frames);

// Receives one host buffer of a streamed render (both channels, the same length); an error stops
// the render and is returned as it is.
using RenderConsumer =
    std::function<dorvek::Result<dorvek::Ok, std::string>(std::span<const float> left, std::span<const float> right)>;

// Renders as `render_plan` does, handing each host buffer to `consume` as soon as it is made
// instead of holding the whole render: memory stays at one buffer whatever the length.
dorvek::Result<dorvek::Ok, std::string> stream_plan(Plan& plan, uint64_t frames, const RenderConsumer& consume);

// Frames of `seconds` at `rate` (0 for a negative or non-finite time).
uint64_t render_frames(double seconds, float rate) noexcept;

// Reads a patch file and bounces it (`analysis::bounce::render_frames`, blocks of 512, 120 BPM)
// for `settings.seconds` into a WAV file written block by block. The first error names the file
// it concerns: "{patch}: {reason}" for the patch (unreadable, not compiling, a length that is no
// length, a newer schema, a non-finite render) and the writer's own text for the WAV file. A render
// the WAV file could not hold is refused before it starts (`wav_refusal`), and leaves no file.
dorvek::Result<dorvek::Ok, std::string> render_patch_file(Files& files, const Registry& registry,
                                                          const std::filesystem::path& patch,
                                                          const std::filesystem::path& wav,
                                                          const RenderSettings& settings);

}  // namespace vesk
