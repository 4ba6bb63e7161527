#include "png.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "dorvek_serial/fatal.hpp"

namespace vesk::ui {

namespace {

// A band is worth a thread from about this many filtered bytes; at most this many bands.
constexpr size_t kBandBytes = size_t{1} << 20;
constexpr size_t kMaxBands = 4;
constexpr size_t kWindow = 32768;  // deflate's window

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
  put_u32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<uint32_t>(crc));
}

// `work(k)` for every k below `count`, each on a thread of its own but the last, which runs on the
// caller's; where no thread is to be had, on the caller's too.
template <class Work>
void side_by_side(size_t count, const Work& work) {
  std::vector<std::thread> helpers;
  size_t k = 0;
  for (; k + 1 < count; ++k) {
    try {
      helpers.emplace_back(work, k);
    } catch (const std::system_error&) {
      break;
    }
  }
  for (; k < count; ++k) work(k);
  for (std::thread& h : helpers) h.join();
}

// One band's rows filtered: none for the image's first row, "up" for the others.
void filter_rows(std::span<const uint8_t> rgba, size_t stride, size_t first, size_t end, uint8_t* out) {
  for (size_t y = first; y < end; ++y) {
    uint8_t* row = out + (stride + 1) * y;
    const uint8_t* now = rgba.data() + stride * y;
    if (y == 0) {
      row[0] = 0;
      std::memcpy(row + 1, now, stride);
      continue;
    }
    row[0] = 2;
    const uint8_t* above = now - stride;
    for (size_t x = 0; x < stride; ++x) row[1 + x] = static_cast<uint8_t>(now[x] - above[x]);
  }
}

struct Band {
  size_t begin = 0, end = 0;  // filtered bytes
  std::vector<uint8_t> packed;
  uLong adler = 1;
  int status = Z_OK;
};

// The band's bytes as raw deflate, primed with what comes before it; the last band finishes the
// stream, the others end on a byte boundary.
void deflate_band(const std::vector<uint8_t>& filtered, Band& band, bool last) {
  z_stream z{};
  band.status = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (band.status != Z_OK) return;
  const size_t primed = std::min(band.begin, kWindow);
  if (primed > 0) band.status = deflateSetDictionary(&z, filtered.data() + band.begin - primed, static_cast<uInt>(primed));
  const size_t size = band.end - band.begin;
  band.packed.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
  z.next_in = const_cast<Bytef*>(filtered.data() + band.begin);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = band.packed.data();
  z.avail_out = static_cast<uInt>(band.packed.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  while (band.status == Z_OK) {
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) {
      band.status = result;
      break;
    }
    // Done when the stream ended, or when all went in and the flush left room behind it.
    if (last ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) break;
    const size_t used = band.packed.size() - z.avail_out;
    band.packed.resize(band.packed.size() * 2);
    z.next_out = band.packed.data() + used;
    z.avail_out = static_cast<uInt>(band.packed.size() - used);
  }
  band.packed.resize(band.packed.size() - z.avail_out);
  deflateEnd(&z);
  band.adler = adler32(1L, filtered.data() + band.begin, static_cast<uInt>(size));
}

}  // namespace

dorvek::Result<std::vector<uint8_t>, std::string> encode_png(std::span<const uint8_t> rgba, int width, int height) {
  DORVEK_ASSERT(width > 0 && height > 0 && rgba.size() == static_cast<size_t>(width) * height * 4,
                "an image's pixels fill its size");
  const size_t stride = static_cast<size_t>(width) * 4;
  const size_t rows = static_cast<size_t>(height);
  std::vector<uint8_t> filtered((stride + 1) * rows);
  const size_t bands = std::clamp<size_t>(filtered.size() / kBandBytes, 1, std::min(kMaxBands, rows));
  std::vector<Band> parts(bands);
  for (size_t b = 0; b < bands; ++b) {
    parts[b].begin = (stride + 1) * (rows * b / bands);
    parts[b].end = (stride + 1) * (rows * (b + 1) / bands);
  }
  side_by_side(bands, [&](size_t b) {
    filter_rows(rgba, stride, rows * b / bands, rows * (b + 1) / bands, filtered.data());
  });
  // Each band is primed with the bytes of the one before, so every band is filtered first.
  side_by_side(bands, [&](size_t b) { deflate_band(filtered, parts[b], b + 1 == bands); });

  std::vector<uint8_t> idat = {0x78, 0x01};  // deflate, 32 KB window, fastest
  uLong adler = 1;
  for (const Band& band : parts) {
    if (band.status != Z_OK) return dorvek::unexpected(std::string("png encoding failed: ") + zError(band.status));
    idat.insert(idat.end(), band.packed.begin(), band.packed.end());
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.end - band.begin));
  }
  put_u32(idat, static_cast<uint32_t>(adler));

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.reserve(idat.size() + 64);
  std::vector<uint8_t> header;
  put_u32(header, static_cast<uint32_t>(width));
  put_u32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", header.data(), header.size());
  put_chunk(out, "IDAT", idat.data(), idat.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace vesk::ui
