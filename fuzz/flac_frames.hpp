#pragma once
// FLAC frames made whole again after a mutation: their header's CRC-8 and the frame's CRC-16 set
// to what the bytes now hold, so that a mutated frame number, block size or channel code reaches
// the reader instead of the decoder's checksum test.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk::fuzz {

// An MSB-first CRC of `width` bits starting from 0, as FLAC computes its CRC-8 (0x07) and CRC-16 (0x8005).
inline uint32_t crc(const uint8_t* data, size_t n, uint32_t poly, int width) {
  const uint32_t top = 1u << (width - 1), mask = (1u << width) - 1;  // width 8 or 16
  uint32_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    r ^= static_cast<uint32_t>(data[i]) << (width - 8);
    for (int b = 0; b < 8; ++b) r = ((r & top) ? (r << 1) ^ poly : r << 1) & mask;
  }
  return r;
}

inline bool frame_sync(const uint8_t* data, size_t size, size_t i) {
  return i + 1 < size && data[i] == 0xFF && (data[i + 1] & 0xFE) == 0xF8;
}

// The length of the frame header at `i` up to its CRC-8: sync and codes (4 bytes), the frame or
// sample number in UTF-8's form, the block size and rate where the codes put them after it.
// Nothing when the number's first byte is no first byte.
inline std::optional<size_t> header_length(const uint8_t* data, size_t size, size_t i) {
  if (i + 4 >= size) return std::nullopt;
  const uint8_t first = data[i + 4];
  size_t number = 1;
  if (first >= 0x80) {
    if (first < 0xC0 || first == 0xFF) return std::nullopt;
    while (first & (0x80 >> number)) ++number;
  }
  const int block = data[i + 2] >> 4, rate = data[i + 2] & 15;
  return 4 + number + (block == 6 ? 1 : block == 7 ? 2 : 0) + (rate == 12 ? 1 : rate == 13 || rate == 14 ? 2 : 0);
}

// Makes every FLAC frame's checksums right again: the header's CRC-8, and the CRC-16 in the two
// bytes before the next frame's sync code (or the end).
inline void reseal_flac_frames(uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size && !frame_sync(data, size, i)) ++i;
  while (i < size) {
    const std::optional<size_t> len = header_length(data, size, i);
    size_t next = i + 2;
    if (len && i + *len < size) {
      data[i + *len] = static_cast<uint8_t>(crc(data + i, *len, 0x07, 8));
      next = i + *len + 1;
    }
    while (next < size && !frame_sync(data, size, next)) ++next;
    if (len && next >= i + *len + 3) {
      const uint32_t sum = crc(data + i, next - 2 - i, 0x8005, 16);
      data[next - 2] = static_cast<uint8_t>(sum >> 8);
      data[next - 1] = static_cast<uint8_t>(sum);
    }
    i = next;
  }
}

}  // namespace vesk::fuzz
