#pragma once
// The offline render run: the answers of the agent's three render tools, each played on a render
// worker over a job (vesk_agent/render.hpp) through the render core (core.hpp).
//
// `render_audio` translates a Kavel score (translate.hpp) and renders its musical length plus a
// one-second release tail, at 48 kHz unless told otherwise, into a two-channel 32-bit float WAV:
// a file (the default) or inline as Base64 (at most 60 s of score). The answer carries the levels
// (dB, −120 standing for anything at or below 1e-9; silent below −96 dB peak) and a warning for
// every decision taken on the caller's behalf: the job's, a tempo taken from the transport, the
// translation's, a clamped block size, a name written as a relative path, the gesture compiler's.
//
// Where a file goes: a name ("sketch", "takes/one", "out.wav": relative, no "..") lands in the
// library's renders folder, ".wav" added when it has no extension; without a library it is
// written at that relative path, with a warning. A path is taken only inside the renders folder
// or this user's private render folder under the system's temporary folder; anything else is
// refused. Without an output path the file is a fresh one in the private folder (0700, owned by
// this user, checked before use). The file is written beside its path and renamed into place at
// the end (wav.hpp), so a failed render leaves the path as it was.
//
// `listen` renders up to 20 s of the loaded patch with notes and a gesture and answers the take
// as a 16-bit WAV with its reading and the measured ports'; `analyze` renders up to 60 s and
// measures the left channel's amplitude at given frequencies (Goertzel).
//
// Every failure is one text, without warnings. Any thread but an audio thread; no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_kavel/composite.hpp"
#include "dorvek_kavel/render.hpp"
#include "vesk_agent/error.hpp"
#include "vesk_agent/render.hpp"
#include "vesk_api/replies/media.hpp"
#include "vesk_contract/gesture.hpp"

namespace vesk::mcp {

using agent::Served;

// The longest score rendered inline, and the longest listening take.
inline constexpr double kInlineSeconds = 60;
inline constexpr float kListenSeconds = 20.0f;

struct RenderAudioArgs {
  dorvek::kavel::CompositeKavel kavel;
  std::optional<double> tempo_bpm;
  std::optional<uint32_t> sample_rate;
  std::optional<uint64_t> block_size;
  dorvek::kavel::OutputFormat output_format = dorvek::kavel::OutputFormat::File;
  std::optional<std::string> output_path;
};

Served<dorvek::kavel::RenderAudioResponse> render_audio(const agent::RenderJob& job, const RenderAudioArgs& args);

Served<api::ListenView> listen(const agent::RenderJob& job, std::span<const NoteSpec> notes, const Gesture* gesture,
                               float seconds, std::span<const std::string> ports);

Served<api::AnalyzeResult> analyze(const agent::RenderJob& job, std::span<const float> frequencies,
                                   std::optional<uint32_t> sample_rate, std::span<const NoteSpec> notes,
                                   const Gesture* gesture, float seconds);

// This user's private render folder under the system's temporary folder, made 0700 when missing;
// refused when it is anything but a folder (a link included) owned by this user with mode 0700.
Served<std::filesystem::path> private_render_folder();

// A new path "vesk-render-{pid}-{n}.wav" in the private render folder; n counts the calls of the
// process from 0.
Served<std::filesystem::path> fresh_render_path();

// Where a file render of `output_path` goes (see above), with the warning it adds, if any.
struct OutputTarget {
  std::filesystem::path path;
  std::optional<std::string> warning;
};
Served<OutputTarget> output_target(const std::optional<std::string>& output_path, const agent::SampleSources& where);

// The amplitude of `frequency` in `samples` at `sample_rate` (single-bin Goertzel, 64-bit).
float goertzel(std::span<const float> samples, double frequency, double sample_rate);

// 20 × log10 of a linear level; −120 at or below 1e-9.
double level_db(double linear);

}  // namespace vesk::mcp
