// Renders a patch file offline on one thread and prints the real-time factor (seconds of sound per
// second of processor time), to compare the engine with other engines on the same patches.
//
//   render_patch PATCH --seconds N [--rate R] [--block B] [--out FILE] [--no-shortcuts]
//
// The compile is not timed; the render is (blocks of B frames, 512 unless told, through the block
// source; the peers are compared at their own block of 64), and with it the WAV file (32-bit float
// stereo, written only with --out, block by block as the render goes, like the peers' own).
// --no-shortcuts renders with the held and twin marks off (every module computes every frame of
// both channels, whatever its inputs hold) and every module run through its own process call, step
// by step, rather than in batches of its kind: the plain path, whose bytes the shortcuts keep, so
// that the two WAV files compare equal (the test RenderPatch.ReferencePatchesGiveTheSameBytes… does
// so at blocks of 64 and 512).
// Refused before anything is read or written: a length that is not finite, negative or past the
// bounce's 900 s ceiling, a rate outside 8000–192000 Hz, a WAV file past 4 GiB; a patch written by a
// newer build is refused as the document gate refuses it.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_engine/analysis/render.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_nodes/table.hpp"

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int usage() {
  std::fprintf(stderr, "usage: render_patch PATCH --seconds N [--rate R] [--block B] [--out FILE] [--no-shortcuts]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string patch, out;
  vesk::RenderSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    char* end = nullptr;
    if (a == "--seconds" && has_value) {
      settings.seconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || end == argv[i]) return usage();
    } else if (a == "--rate" && has_value) {
      settings.sample_rate = std::strtof(argv[++i], &end);
      if (*end != '\0' || end == argv[i]) return usage();
    } else if (a == "--block" && has_value) {
      const long block = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || block < 1 || block > 8192) return usage();
      settings.max_block = static_cast<size_t>(block);
    } else if (a == "--out" && has_value) {
      out = argv[++i];
    } else if (a == "--no-shortcuts") {
      vesk::held_marks = false;
      vesk::batched_runs = false;
    } else if (patch.empty() && !a.starts_with("--")) {
      patch = a;
    } else {
      return usage();
    }
  }
  if (patch.empty()) return usage();
  // Refused before the patch is read or the WAV file begun.
  if (auto refusal = vesk::render_refusal(settings, !out.empty())) {
    std::fprintf(stderr, "render_patch: %s\n", refusal->c_str());
    return 2;
  }

  vesk::DiskFiles files;
  auto plan = vesk::load_patch_plan(files, vesk::nodes::shared_registry(), patch, settings);
  if (!plan) {
    std::fprintf(stderr, "%s\n", plan.error().c_str());
    return 1;
  }
  const uint64_t frames = vesk::render_frames(settings.seconds, settings.sample_rate);
  std::optional<vesk::wav::RenderFile> file;
  if (!out.empty()) {
    auto begun = vesk::wav::RenderFile::begin(files, out, static_cast<uint32_t>(settings.sample_rate));
    if (!begun) {
      std::fprintf(stderr, "%s\n", begun.error().c_str());
      return 1;
    }
    file.emplace(std::move(*begun));
  }
  const double start = cpu_seconds();
  const auto rendered = vesk::stream_plan(*plan, frames, [&](std::span<const float> left, std::span<const float> right) {
    return file ? file->write(left, right) : vesk::wav::Status{dorvek::Ok{}};
  });
  const double cpu = cpu_seconds() - start;
  if (!rendered) {
    std::fprintf(stderr, "%s\n", rendered.error().c_str());
    return 1;
  }
  if (file) {
    if (auto finished = std::move(*file).finish(); !finished) {
      std::fprintf(stderr, "%s\n", finished.error().c_str());
      return 1;
    }
  }
  const double audio = static_cast<double>(frames) / settings.sample_rate;
  std::printf("%s: %.3f s of sound in %.3f s of processor time, real-time factor %.1f\n", patch.c_str(), audio, cpu,
              cpu > 0 ? audio / cpu : 0.0);
  return 0;
}
