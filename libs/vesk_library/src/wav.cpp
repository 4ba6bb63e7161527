/*
 * Encodes stereo float sound as WAV, either streamed to a file or built whole in memory. Both ways
 * start from header(), which leaves its two lengths zero, and send samples through write_frames(),
 * which knows only a Sink. A file render runs begin, then write for each block, then finish. Until
 * finish the sound sits in a partial file beside the target; finish fills in the lengths and
 * renames it into place. A non-null writer_ marks a render still open, and destroying or
 * overwriting such a render deletes its partial file.
 */
#include "vesk_library/wav.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::wav {

namespace {

// The file is written in pieces of this size (a long render is some 3,000 writes a minute of sound).
constexpr size_t kBufferBytes = size_t{1} << 16;

// The IEEE float subformat of the extensible format: 00000003-0000-0010-8000-00aa00389b71.
constexpr uint8_t kFloatSubformat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Shifts put the low byte first whatever the host's byte order: 40 becomes 28 00 00 00 in hex.
void set_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills a header from its start.
struct HeaderWriter {
  // Sized once and zeroed; the writers below only overwrite and don't check bounds, so the size
  // given must cover every field.
  std::vector<uint8_t> bytes;
  explicit HeaderWriter(size_t size) : bytes(size, 0) {}
  size_t at = 0;
  void u16(uint16_t v) {
    bytes[at++] = static_cast<uint8_t>(v);
    bytes[at++] = static_cast<uint8_t>(v >> 8);
  }
  void u32(uint32_t v) {
    set_u32(bytes.data() + at, v);
    at += 4;
  }
  void raw(const void* p, size_t n) {
    std::memcpy(bytes.data() + at, p, n);
    at += n;
  }
  // The array type admits just four-letter literals; the closing null is not copied.
  void tag(const char (&t)[5]) { raw(t, 4); }
};

// The header with both lengths 0; the RIFF length sits at offset 4, the data length at the end.
std::vector<uint8_t> header(bool float_samples, uint32_t rate) {
  HeaderWriter h(float_samples ? kFloatHeaderBytes : kPcm16HeaderBytes);
  h.tag("RIFF");
  h.u32(0);
  h.tag("WAVE");
  h.tag("fmt ");
  if (float_samples) {
    // Length of the format body that follows: 2+2+4+4+2+2 for the plain fields, then 2+2+4+16 for
    // the extension, 40 in all.
    h.u32(40);
    h.u16(0xFFFE);
    h.u16(2);
    h.u32(rate);
    // Bytes per second: two channels of four bytes, so 48000 Hz gives 384000.
    h.u32(rate * 8);
    h.u16(8);
    h.u16(32);
    h.u16(22);
    h.u16(32);
    h.u32(3);
    h.raw(kFloatSubformat, sizeof kFloatSubformat);
  } else {
    h.u32(16);
    h.u16(1);
    h.u16(2);
    h.u32(rate);
    h.u32(rate * 4);
    h.u16(4);
    h.u16(16);
  }
  h.tag("data");
  h.u32(0);
  // Catches a field added or dropped without changing the size constant. The float fields add up
  // to 68 bytes, the 16-bit ones to 44.
  DORVEK_ASSERT(h.at == h.bytes.size(), "a WAV header fills its size");
  // A member of a local is not moved on return by itself; without the move the vector would be
  // copied.
  return std::move(h.bytes);
}

// NaN goes first because clamp lets it through and converting it to an integer is undefined. The
// scale is symmetric, so -1.0 gives -32767 and -32768 never appears. The cast cuts toward zero:
// 0.5 becomes 16383.
int16_t to_pcm16(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
}

class MemorySink final : public Sink {
 public:
  explicit MemorySink(std::vector<uint8_t>& out) : out_(out) {}
  IoResult put(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return dorvek::ok;
  }

 private:
  std::vector<uint8_t>& out_;
};

std::string failed(const std::filesystem::path& path, std::string_view why) {
  return "failed to write " + path.string() + ": " + std::string(why);
}

// Frames [0, n) of two channels interleaved into `out` (left, right, left, …) as their bytes.
void interleave(const float* left, const float* right, size_t n, uint8_t* out) noexcept {
  // Four frames a step: the first store is l0 r0 l1 r1, the second l2 r2 l3 r3, 32 bytes together.
  // With n = 6 the loop below takes the last two frames singly.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const simd::F4 l = simd::F4::load(left + i), r = simd::F4::load(right + i);
    simd::mix<0, 4, 1, 5>(l, r).store(reinterpret_cast<float*>(out + 8 * i));
    simd::mix<2, 6, 3, 7>(l, r).store(reinterpret_cast<float*>(out + 8 * i + 16));
  }
  for (; i < n; ++i) {
    std::memcpy(out + 8 * i, left + i, 4);
    std::memcpy(out + 8 * i + 4, right + i, 4);
  }
}

}  // namespace

// Frames past the end of the shorter channel are dropped. On an error it stops at once, and the
// chunks already put stay in the sink.
IoResult write_frames(Sink& sink, bool float_samples, std::span<const float> left, std::span<const float> right) {
  const size_t frames = std::min(left.size(), right.size());
  if (float_samples) {  // the floats' own bytes, interleaved a chunk at a time
    uint8_t chunk[4096];
    for (size_t i = 0; i < frames;) {
      // 4096 / 8 is 512 frames a chunk, so 1200 frames go out as 512, 512 and 176.
      const size_t n = std::min(frames - i, sizeof chunk / 8);
      interleave(left.data() + i, right.data() + i, n, chunk);
      if (auto r = sink.put({chunk, n * 8}); !r) return r;
      i += n;
    }
    return dorvek::ok;
  }
  uint8_t chunk[1024];
  size_t used = 0;
  auto emit = [&]() -> IoResult {
    if (used == 0) return dorvek::ok;
    auto r = sink.put({chunk, used});
    used = 0;
    return r;
  };
  const size_t frame_bytes = 4;
  for (size_t i = 0; i < frames; ++i) {
    // Emits before the chunk would overflow. It holds 256 frames, so the 257th triggers the first
    // put and the final emit sends the rest.
    if (used + frame_bytes > sizeof chunk) {
      if (auto r = emit(); !r) return r;
    }
    const int16_t l = to_pcm16(left[i]);
    const int16_t r = to_pcm16(right[i]);
    std::memcpy(chunk + used, &l, 2);
    std::memcpy(chunk + used + 2, &r, 2);
    used += frame_bytes;
  }
  return emit();
}

// The buffered writer in front of the file.
struct RenderFile::Writer final : Sink {
  std::unique_ptr<WriteSeek> file;
  std::vector<uint8_t> buffer;

  IoResult put(std::span<const uint8_t> bytes) override {
    // Earlier bytes must reach the file before these, so a piece that doesn't fit empties the
    // buffer first. The buffer thus never outgrows the room begin() reserved.
    if (buffer.size() + bytes.size() > kBufferBytes) {
      if (auto r = drain(); !r) return r;
    }
    // The buffer is empty here: anything in it would have pushed the sum over the limit and been
    // drained.
    if (bytes.size() >= kBufferBytes) return file->write(bytes);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    return dorvek::ok;
  }
  IoResult drain() {
    if (buffer.empty()) return dorvek::ok;
    auto r = file->write(buffer);
    // Cleared even when the write failed, so the same bytes are not sent twice.
    buffer.clear();
    return r;
  }
};

RenderFile::RenderFile(Files& files, std::filesystem::path path, std::filesystem::path partial,
                       std::unique_ptr<Writer> writer)
    : files_(&files), path_(std::move(path)), partial_(std::move(partial)), writer_(std::move(writer)) {}
RenderFile::RenderFile(RenderFile&&) noexcept = default;
RenderFile& RenderFile::operator=(RenderFile&& o) noexcept {
  if (this != &o) {
    // Must run while files_ and partial_ still name the old render; after the assignments its
    // partial file could no longer be found.
    if (writer_) std::move(*this).discard();
    files_ = o.files_;
    path_ = std::move(o.path_);
    partial_ = std::move(o.partial_);
    writer_ = std::move(o.writer_);
    data_bytes_ = o.data_bytes_;
    max_data_bytes_ = o.max_data_bytes_;
  }
  return *this;
}
RenderFile::~RenderFile() {
  if (writer_) std::move(*this).discard();
}

namespace {

// "{name}.{pid}-{n}.part" beside the path: one name per render of this process.
std::filesystem::path partial_beside(const std::filesystem::path& path) {
  // The counter separates renders within the process, the pid separates processes. For take.wav a
  // first name could be take.wav.4242-0.part. Staying in the same folder lets the final rename be
  // a plain move.
  static std::atomic<uint64_t> next{0};
  std::filesystem::path name = path.filename();
  name += "." + std::to_string(::getpid()) + "-" + std::to_string(next.fetch_add(1)) + ".part";
  return path.parent_path() / name;
}

}  // namespace

dorvek::Result<RenderFile, std::string> RenderFile::begin(Files& files, std::filesystem::path path,
                                                          uint32_t sample_rate) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto r = files.create_dir_all(parent); !r)
      return dorvek::unexpected("can't create " + parent.string() + ": " + r.error().message);
  }
  // A folder at the path would refuse the rename only at the end.
  std::error_code ec;
  // symlink_status doesn't follow links, so a link to a folder is not refused here.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
    return dorvek::unexpected(failed(path, IoError::from_errno(EISDIR).message));
  std::filesystem::path partial = partial_beside(path);
  auto file = files.create_new(partial);
  if (!file) return dorvek::unexpected(failed(path, file.error().message));
  auto writer = std::make_unique<Writer>();
  writer->file = std::move(file).value();
  writer->buffer.reserve(kBufferBytes);
  // From here `out` owns the partial file, so a failed header write below removes it through the
  // destructor.
  RenderFile out(files, std::move(path), std::move(partial), std::move(writer));
  const std::vector<uint8_t> h = header(true, sample_rate);
  if (auto r = out.writer_->put(h); !r) return dorvek::unexpected(failed(out.path_, r.error().message));
  return out;
}

Status RenderFile::write(std::span<const float> left, std::span<const float> right) {
  DORVEK_ASSERT(writer_ != nullptr, "a RenderFile is written until it is finished");
  const uint64_t bytes = uint64_t{std::min(left.size(), right.size())} * 8;
  // Checked before anything is written, so a refused block leaves the file and the count as they
  // were.
  if (data_bytes_ + bytes > max_data_bytes_) return dorvek::unexpected(failed(path_, "render exceeds the 4 GiB WAV limit"));
  if (auto r = write_frames(*writer_, true, left, right); !r) return dorvek::unexpected(failed(path_, r.error().message));
  data_bytes_ += bytes;
  return dorvek::ok;
}

Status RenderFile::finish() && {
  DORVEK_ASSERT(writer_ != nullptr, "a RenderFile is finished once");
  // With writer_ taken, the destructor no longer cleans up, so each failure below must go through
  // `fail`, which closes the file before removing it.
  std::unique_ptr<Writer> w = std::move(writer_);
  auto fail = [&](const IoError& e) -> Status {
    w.reset();
    (void)files_->remove_file(partial_);
    return dorvek::unexpected(failed(path_, e.message));
  };
  // Must come before the seeks, or the buffered sound would land over the header.
  if (auto r = w->drain(); !r) return fail(r.error());
  uint8_t len[4];
  // The RIFF length leaves out its own first 8 bytes: 100 frames are 800 bytes of data, and 800 +
  // 68 - 8 = 860.
  set_u32(len, static_cast<uint32_t>(data_bytes_ + kFloatHeaderBytes - 8));
  if (auto r = w->file->seek(4); !r) return fail(r.error());
  if (auto r = w->file->write(len); !r) return fail(r.error());
  set_u32(len, static_cast<uint32_t>(data_bytes_));
  if (auto r = w->file->seek(kFloatHeaderBytes - 4); !r) return fail(r.error());
  if (auto r = w->file->write(len); !r) return fail(r.error());
  if (auto r = w->file->flush(); !r) return fail(r.error());
  w.reset();  // closed before it moves
  // Comes last, so a file already at the path stays until the new one is complete.
  if (auto r = files_->rename(partial_, path_); !r) return fail(r.error());
  return dorvek::ok;
}

void RenderFile::discard() && {
  writer_.reset();
  (void)files_->remove_file(partial_);
}

Status write_render(Files& files, const std::filesystem::path& path, std::span<const float> left,
                    std::span<const float> right, uint32_t sample_rate) {
  auto file = RenderFile::begin(files, path, sample_rate);
  if (!file) return dorvek::unexpected(file.error());
  // Returning here destroys `file`, which discards the partial file.
  if (auto r = file->write(left, right); !r) return r;
  return std::move(*file).finish();
}

std::vector<uint8_t> stereo_bytes_as(bool float_samples, std::span<const float> left, std::span<const float> right,
                                     uint32_t sample_rate) {
  std::vector<uint8_t> out = header(float_samples, sample_rate);
  const size_t head = out.size();
  const size_t frames = std::min(left.size(), right.size());
  out.reserve(head + frames * (float_samples ? 8 : 4));
  MemorySink sink(out);
  DORVEK_ASSERT(write_frames(sink, float_samples, left, right).has_value(), "in-memory WAV encoding cannot fail");
  const uint64_t data = out.size() - head;
  DORVEK_ASSERT(data + head - 8 <= 0xFFFFFFFFu, "in-memory WAV encoding cannot fail");
  // Filled in once the size is known. One 16-bit frame makes 48 bytes, so this holds 40 and the
  // data length holds 4.
  set_u32(out.data() + 4, static_cast<uint32_t>(out.size() - 8));
  set_u32(out.data() + head - 4, static_cast<uint32_t>(data));
  return out;
}

std::vector<uint8_t> stereo_bytes(std::span<const float> left, std::span<const float> right, uint32_t sample_rate) {
  return stereo_bytes_as(false, left, right, sample_rate);
}

std::vector<uint8_t> stereo_bytes_f32(std::span<const float> left, std::span<const float> right,
                                      uint32_t sample_rate) {
  return stereo_bytes_as(true, left, right, sample_rate);
}

}  // namespace vesk::wav
