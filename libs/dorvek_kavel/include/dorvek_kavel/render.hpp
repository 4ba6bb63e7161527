#pragma once
// What an offline render of a Kavel score is asked for and answers with.
//
// OutputFormat: "file" or "wav_base64", also read as {"file": null}; any other text is refused
//   ("unknown variant `wav`, expected `file` or `wav_base64`"), nothing falls back to inline
//   audio. Written as its name.
// RenderAudioResponse (written only): the seven measurements always, `wav_base64`, `file_path`,
//   `rms` and `peak_amplitude` only when set, `warnings` only when not empty.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace dorvek::kavel {

// Where a render's audio comes back.
enum class OutputFormat : uint8_t {
  File,       // a WAV file; the answer carries its path (the default)
  WavBase64,  // the WAV file itself, in Base64
};

struct RenderAudioResponse {
  uint32_t sample_rate = 0;
  uint64_t channels = 0;
  uint64_t frames = 0;  // per channel
  double duration_s = 0;
  double peak_db = 0;
  double rms_db = 0;
  bool is_silent = false;
  std::optional<std::string> wav_base64;
  std::optional<std::string> file_path;
  std::vector<std::string> warnings;  // what the renderer decided on the caller's behalf
  std::optional<float> rms;             // linear, behind rms_db
  std::optional<float> peak_amplitude;  // linear, behind peak_db
  bool operator==(const RenderAudioResponse&) const = default;
};

// The render-target name that stands for the loaded patch: "default".
std::string default_instance();

}  // namespace dorvek::kavel

namespace dorvek::serial {

template <>
struct Serial<kavel::OutputFormat> {
  static kavel::OutputFormat read(In in);
  static void write(Writer& w, kavel::OutputFormat f);
};
template <>
struct Serial<kavel::RenderAudioResponse> {
  static void write(Writer& w, const kavel::RenderAudioResponse& r);
};

DORVEK_DECLARE_SCHEMA(kavel::OutputFormat)
DORVEK_DECLARE_SCHEMA(kavel::RenderAudioResponse)

}  // namespace dorvek::serial
