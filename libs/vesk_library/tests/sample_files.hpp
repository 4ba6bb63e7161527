#pragma once
// Audio fixtures written by the tests themselves with libsndfile, and the file-system storage they
// are read through.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "vesk_library/storage.hpp"

namespace vesk::testing {

// The file system as the library reaches it; with `home`, the platform folders are under it.
inline storage::Storage fs_storage(std::optional<std::filesystem::path> home = std::nullopt) {
  return storage::Storage(std::make_shared<storage::Fs>(std::move(home)));
}

// A recognisable value of channel `c` at frame `i`: a slow ramp per channel, within ±1.
inline float test_tone(size_t i, int c) {
  return static_cast<float>(std::sin(0.001 * static_cast<double>(i) * (c + 1) + 0.3 * c)) * 0.5f;
}

// Writes `frames` frames of `test_tone` in the given libsndfile format, creating the folders; false
// when this libsndfile cannot write it.
inline bool write_audio(const std::filesystem::path& path, int format, int rate, int channels, size_t frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  if (!sf_format_check(&info)) return false;
  // MP3 is written only at the rates its encoder takes: libsndfile refuses an open at any other
  // after making the encoder, and leaves it unfreed.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
    constexpr int kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(kMp3Rates), std::end(kMp3Rates), rate) == std::end(kMp3Rates)) return false;
  }
  std::filesystem::create_directories(path.parent_path());
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!sf) return false;
  constexpr size_t kBlock = 8192;
  std::vector<float> block(kBlock * static_cast<size_t>(channels));
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kBlock, frames - done);
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) block[i * channels + c] = test_tone(done + i, c);
    sf_writef_float(sf, block.data(), static_cast<sf_count_t>(n));
    done += n;
  }
  sf_close(sf);
  return true;
}

inline constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
inline constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
inline constexpr int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
inline constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
inline constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

}  // namespace vesk::testing
