#pragma once
// A 16-bit PCM WAV file for a test to read back: interleaved frames at a rate, clamped to -1..1,
// the file's folders made, a file already there replaced.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace dorvek::testkit {

inline void write_pcm16_wav(const std::filesystem::path& path, uint32_t rate, uint16_t channels,
                            const std::vector<float>& interleaved) {
  std::filesystem::create_directories(path.parent_path());
  const auto data = static_cast<uint32_t>(interleaved.size() * 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(data);
  for (const float v : interleaved) {
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    out.write(reinterpret_cast<const char*>(&s), 2);
  }
}

}  // namespace dorvek::testkit
