#pragma once
// The two media replies and the in-process measurement. `listen` answers a `ListenView` and
// `screenshot` a `ScreenshotView`; each turns itself into the tool result's content, a text
// summary first and the media block second, the base64 payload moved into the block unchanged:
//
//   listened 2.00 s @ 48000 Hz — rms 0.123, peak 0.500, spectral centroid 440.0 Hz; top peaks:
//   440.0 Hz @ 0.500[\nports:\n  name: rms …, peak …, centroid … Hz, peaks: … Hz[ — voices]]
//   [\nwarnings: a; b]
//   screenshot: 1600x1000 px of root (camera x=0.00 y=0.00 zoom=1.00); also saved to {path}
//
// `AnalyzeResult` answers `analyze`, which no agent can call. Each record also has its schema.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_api/mcp/result.hpp"
#include "vesk_api/replies/reply.hpp"
#include "vesk_api/replies/session.hpp"

namespace vesk::api {

// One spectral peak: about A for a pure sine of amplitude A.
struct SpectralPeak {
  float freq_hz = 0;
  float amplitude = 0;
};

// A named port's reading over the render. `voices` is set on a port that runs per voice: how many
// voices the reading sums (0: none ever sounded).
struct PortReduction {
  float rms = 0;
  float peak_amplitude = 0;
  float spectral_centroid_hz = 0;
  std::vector<SpectralPeak> peaks;
  std::optional<Uint> voices;
};

// A `listen` capture: the render as a 16-bit stereo WAV in base64, with its statistics.
struct ListenView {
  float duration_seconds = 0;
  float sample_rate = 0;
  float rms = 0;
  float peak_amplitude = 0;
  float spectral_centroid_hz = 0;
  std::vector<SpectralPeak> peaks;  // at most 5, loudest first
  std::map<std::string, PortReduction> ports;
  std::string wav_base64;
  std::vector<std::string> warnings;

  // The statistics as one text.
  std::string summary() const;
  // [summary, audio/wav of wav_base64].
  std::vector<dorvek::api::ContentBlock> into_content_blocks() &&;
};

// A captured editor screenshot: the PNG in base64 and where it was also written.
struct ScreenshotView {
  std::string png_path;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string scope;  // "root" or the subgrid's name
  CameraView camera;
  std::string png_base64;

  std::string summary() const;
  // [summary, image/png of png_base64].
  std::vector<dorvek::api::ContentBlock> into_content_blocks() &&;
};

// One Goertzel reading.
struct ToneReading {
  float frequency = 0;
  float amplitude = 0;
};

// What `analyze` measured: one reading per frequency asked for.
struct AnalyzeResult {
  float rms = 0;
  float peak_amplitude = 0;
  float sample_rate = 0;
  std::vector<ToneReading> tones;
  std::vector<std::string> warnings;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::SpectralPeak)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PortReduction)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ListenView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ScreenshotView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ToneReading)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::AnalyzeResult)
