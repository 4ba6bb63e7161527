#include "vesk_library/samples/decode.hpp"

#include <sndfile.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::samples {

namespace {

// A file opened through the storage, handed to the decoder: reads go through a buffer of the given
// size, seeks move within the buffer when they can and otherwise go to the storage source. It always
// says it can seek; its length is the storage's (unknown: -1).
class Opened {
 public:
  Opened(std::unique_ptr<storage::Source> source, size_t buffer_bytes)
      : source_(std::move(source)), buffer_(buffer_bytes) {}

  sf_count_t length() {
    auto len = source_->byte_len();
    return len ? static_cast<sf_count_t>(*len) : -1;
  }

  sf_count_t read(void* into, sf_count_t n) {
    auto* out = static_cast<unsigned char*>(into);
    sf_count_t done = 0;
    while (done < n) {
      if (pos_ == filled_) {
        if (n - done >= static_cast<sf_count_t>(buffer_.size())) {  // large reads skip the buffer
          auto got = source_->read(out + done, static_cast<size_t>(n - done));
          if (!got || *got == 0) break;
          done += static_cast<sf_count_t>(*got);
          base_ += filled_ + *got;
          pos_ = filled_ = 0;
          continue;
        }
        base_ += filled_;
        pos_ = filled_ = 0;
        auto got = source_->read(buffer_.data(), buffer_.size());
        if (!got || *got == 0) break;
        filled_ = *got;
      }
      const size_t take = std::min(filled_ - pos_, static_cast<size_t>(n - done));
      std::memcpy(out + done, buffer_.data() + pos_, take);
      pos_ += take;
      done += static_cast<sf_count_t>(take);
    }
    return done;
  }

  sf_count_t tell() const { return static_cast<sf_count_t>(base_ + pos_); }

  sf_count_t seek(sf_count_t offset, int whence) {
    sf_count_t target = offset;
    if (whence == SEEK_CUR) target = tell() + offset;
    else if (whence == SEEK_END) {
      const sf_count_t len = length();
      if (len < 0) return -1;
      target = len + offset;
    }
    if (target < 0) return -1;
    const auto t = static_cast<uint64_t>(target);
    if (t >= base_ && t <= base_ + filled_) {
      pos_ = static_cast<size_t>(t - base_);
      return target;
    }
    auto moved = source_->seek(target, storage::Whence::Start);
    if (!moved) return -1;
    base_ = *moved;
    pos_ = filled_ = 0;
    return static_cast<sf_count_t>(*moved);
  }

 private:
  std::unique_ptr<storage::Source> source_;
  std::vector<unsigned char> buffer_;
  uint64_t base_ = 0;  // file position of buffer_[0]
  size_t pos_ = 0;
  size_t filled_ = 0;
};

Opened& as_opened(void* user) { return *static_cast<Opened*>(user); }

SF_VIRTUAL_IO virtual_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* u) { return as_opened(u).length(); };
  io.seek = [](sf_count_t offset, int whence, void* u) { return as_opened(u).seek(offset, whence); };
  io.read = [](void* into, sf_count_t n, void* u) { return as_opened(u).read(into, n); };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* u) { return as_opened(u).tell(); };
  return io;
}

// A decoder over an opened file; closes it when dropped.
struct Decoder {
  std::unique_ptr<Opened> opened;
  SF_VIRTUAL_IO io = virtual_io();
  SF_INFO info{};
  SNDFILE* sf = nullptr;

  explicit Decoder(std::unique_ptr<Opened> o) : opened(std::move(o)) {
    sf = sf_open_virtual(&io, SFM_READ, &info, opened.get());
    if (sf) sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  }
  ~Decoder() {
    if (sf) sf_close(sf);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

SampleFailure failure_of(const IoError& e) {
  return e.not_found() ? SampleFailure::NotOnShelf : SampleFailure::Unreadable;
}

bool is_wav(const SF_INFO& info) {
  const int major = info.format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

}  // namespace

struct WavPages::File {
  Decoder decoder;
  explicit File(std::unique_ptr<Opened> opened) : decoder(std::move(opened)) {}
};

dorvek::Result<std::string, IoError> file_sha256(const storage::Storage& storage, const fs::path& path) {
  auto opened = storage->open(path);
  if (!opened) return dorvek::unexpected(opened.error());
  storage::Source& source = **opened;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  DORVEK_ASSERT(ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1, "SHA-256 is available");
  std::vector<unsigned char> block(65536);
  for (;;) {
    auto got = source.read(block.data(), block.size());
    if (!got) return dorvek::unexpected(got.error());
    if (*got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), *got);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

namespace {

// The grain, in frames, of the places where a fresh decoder is asked to go on past damage.
constexpr uint64_t kResumeGrain = 1024;

// A decoder over the file that delivers frame `at` next; nothing when the file cannot be opened
// again or no decoder can start there (the frame is damaged, or past the end).
std::unique_ptr<Decoder> decoder_at(const storage::Storage& storage, const fs::path& path, uint64_t at) {
  auto source = storage->open(path);
  if (!source) return nullptr;
  auto d = std::make_unique<Decoder>(std::make_unique<Opened>(std::move(*source), 65536));
  const auto target = static_cast<sf_count_t>(at);
  if (!d->sf || sf_seek(d->sf, target, SEEK_SET) != target) return nullptr;
  return d;
}

struct Resumed {
  std::unique_ptr<Decoder> decoder;
  uint64_t at = 0;  // the frame it delivers next
};

// The first place after frame `stopped`, to within a grain, where a fresh decoder can go on before
// the `declared` end: tried 1, 2, 4, … grains on, then narrowed between the last place that failed
// and the first that worked. Nothing when no place before the end works.
std::optional<Resumed> resume_after(const storage::Storage& storage, const fs::path& path, uint64_t stopped,
                                    uint64_t declared) {
  if (declared <= stopped + kResumeGrain) return std::nullopt;
  const uint64_t last = (declared - stopped - 1) / kResumeGrain;  // in grains past `stopped`
  uint64_t failed = 0;
  std::optional<Resumed> found;
  for (uint64_t step = 1;; step *= 2) {
    const uint64_t g = std::min(step, last);
    if (auto d = decoder_at(storage, path, stopped + g * kResumeGrain)) {
      found = Resumed{std::move(d), stopped + g * kResumeGrain};
      break;
    }
    failed = g;
    if (g == last) return std::nullopt;
  }
  uint64_t good = (found->at - stopped) / kResumeGrain;
  while (good - failed > 1) {
    const uint64_t mid = failed + (good - failed) / 2;
    if (auto d = decoder_at(storage, path, stopped + mid * kResumeGrain)) {
      found = Resumed{std::move(d), stopped + mid * kResumeGrain};
      good = mid;
    } else {
      failed = mid;
    }
  }
  return found;
}

// True when the stream stopped at frame `at` short of the file's end because the decoder gave up:
// it reports an error, or the format states its length exactly (MP3 and Ogg headers only
// estimate it) and `at` is short of it.
bool gave_up(const Decoder& d, uint64_t at, uint64_t declared) {
  if (at >= declared) return false;
  if (sf_error(d.sf) != SF_ERR_NO_ERROR) return true;
  const int major = d.info.format & SF_FORMAT_TYPEMASK;
  return major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
}

}  // namespace

dorvek::Result<Decoded, SampleFailure> decode(const storage::Storage& storage, const fs::path& path,
                                              float sample_rate) {
  auto sha = file_sha256(storage, path);
  if (!sha) return dorvek::unexpected(failure_of(sha.error()));
  auto source = storage->open(path);
  if (!source) return dorvek::unexpected(failure_of(source.error()));
  auto d = std::make_unique<Decoder>(std::make_unique<Opened>(std::move(*source), 65536));
  if (!d->sf || d->info.channels < 1) return dorvek::unexpected(SampleFailure::Undecodable);

  const auto channels = static_cast<size_t>(d->info.channels);
  const auto rate = d->info.samplerate > 0 ? static_cast<uint32_t>(d->info.samplerate) : 0u;
  // The length the file states (nothing when it states none).
  const uint64_t declared =
      d->info.frames > 0 && d->info.frames < SF_COUNT_MAX ? static_cast<uint64_t>(d->info.frames) : 0;
  uint64_t lost = 0;
  std::vector<float> left, right;
  std::vector<float> block(4096 * channels);
  for (;;) {
    for (;;) {
      const sf_count_t got = sf_readf_float(d->sf, block.data(), 4096);
      if (got <= 0) break;
      const auto n = static_cast<size_t>(got);
      if (rate > 0 && static_cast<double>(left.size() + n) / rate > kMaxDecodedSeconds)
        return dorvek::unexpected(SampleFailure::TooLongCompressed);
      for (size_t i = 0; i < n; ++i) {
        left.push_back(block[i * channels]);
        if (channels >= 2) right.push_back(block[i * channels + 1]);
      }
    }
    // The stream stopped. Where the decoder gave up on damaged packets before the end the file
    // states, a fresh one goes on past them, and the damaged stretch is kept as silence so that
    // what follows stays in its place; where none can, the rest of the file is lost. Either way
    // the lost frames are counted for the caller to report. Before any audio, the file is no audio
    // this build reads.
    const uint64_t at = left.size();
    if (at == 0 || !gave_up(*d, at, declared)) break;
    auto resumed = resume_after(storage, path, at, declared);
    if (!resumed) {
      lost += declared - at;
      break;
    }
    if (rate > 0 && static_cast<double>(resumed->at) / rate > kMaxDecodedSeconds)
      return dorvek::unexpected(SampleFailure::TooLongCompressed);
    lost += resumed->at - at;
    left.resize(resumed->at, 0.0f);
    if (channels >= 2) right.resize(resumed->at, 0.0f);
    d = std::move(resumed->decoder);
  }
  if (left.empty()) return dorvek::unexpected(SampleFailure::Undecodable);
  if (rate == 0) return dorvek::unexpected(SampleFailure::TooLongCompressed);

  Decoded out;
  out.sha256 = std::move(*sha);
  out.frames = static_cast<uint32_t>(left.size());
  out.sample_rate = rate;
  out.channels = right.empty() ? 1 : 2;
  out.lost = lost;
  auto l = sample::resample(left, static_cast<float>(rate), sample_rate);
  auto r = right.empty() ? std::vector<float>{} : sample::resample(right, static_cast<float>(rate), sample_rate);
  out.buffer = SampleBuffer::make(std::move(l), std::move(r), sample_rate);
  return out;
}

// ---- Long files --------------------------------------------------------------------------------

WavPages::WavPages(std::unique_ptr<File> file, uint32_t frames, uint32_t channels, uint32_t file_rate,
                   std::optional<sample::Converter> converter)
    : file_(std::move(file)),
      frames_(frames),
      channels_(channels),
      file_rate_(file_rate),
      converter_(std::move(converter)) {}

WavPages::~WavPages() = default;

uint64_t WavPages::engine_frames() const {
  if (!converter_) return frames_;
  return static_cast<uint64_t>(std::llround(static_cast<double>(frames_) / converter_->step));
}

std::optional<uint64_t> WavPages::read_source(int64_t start, int64_t end, std::vector<float>& left,
                                              std::vector<float>& right) {
  left.clear();
  right.clear();
  start = std::max<int64_t>(start, 0);
  end = std::min<int64_t>(end, frames_);
  if (start >= end) return static_cast<uint64_t>(start);
  SNDFILE* sf = file_->decoder.sf;
  if (sf_seek(sf, start, SEEK_SET) != start) return std::nullopt;
  const auto want = static_cast<size_t>(end - start);
  constexpr size_t kChunk = 4096;
  interleaved_.resize(kChunk * channels_);
  size_t done = 0;
  while (done < want) {
    const size_t ask = std::min(kChunk, want - done);
    const sf_count_t got = sf_readf_float(sf, interleaved_.data(), static_cast<sf_count_t>(ask));
    if (got <= 0) break;
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
      left.push_back(interleaved_[i * channels_]);
      if (channels_ >= 2) right.push_back(interleaved_[i * channels_ + 1]);
    }
    done += static_cast<size_t>(got);
  }
  return static_cast<uint64_t>(start);
}

void WavPages::read_engine(uint64_t first_frame, std::span<float> left, std::span<float> right,
                           std::vector<float>& scratch_a, std::vector<float>& scratch_b) {
  const size_t count = left.size();
  const bool stereo = channels_ >= 2;
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  if (count == 0) return;
  if (!converter_) {
    const auto start = static_cast<int64_t>(first_frame);
    read_source(start, start + static_cast<int64_t>(count), scratch_a, scratch_b);
    std::copy_n(scratch_a.begin(), std::min(scratch_a.size(), count), left.begin());
    if (stereo) std::copy_n(scratch_b.begin(), std::min(scratch_b.size(), count), right.begin());
    return;
  }
  const sample::Converter& c = *converter_;
  const auto h = static_cast<int64_t>(c.half_width);
  const auto from = static_cast<int64_t>(std::floor(static_cast<double>(first_frame) * c.step)) - h;
  const auto to = static_cast<int64_t>(std::floor(static_cast<double>(first_frame + count - 1) * c.step)) + h + 1;
  const auto first = read_source(from, to, scratch_a, scratch_b).value_or(static_cast<uint64_t>(std::max<int64_t>(from, 0)));
  c.convert(scratch_a, first, first_frame, left);
  if (stereo) c.convert(scratch_b, first, first_frame, right);
}

std::unique_ptr<WavPages> open_wav_pages(const storage::Storage& storage, const fs::path& path, float sample_rate) {
  auto source = storage->open(path);
  if (!source) return nullptr;
  auto file = std::make_unique<WavPages::File>(std::make_unique<Opened>(std::move(*source), 8192));
  const SF_INFO& info = file->decoder.info;
  if (!file->decoder.sf || !is_wav(info) || info.channels < 1 || info.samplerate <= 0) return nullptr;
  if (info.frames < 0 || info.frames > UINT32_MAX) return nullptr;
  const auto frames = static_cast<uint32_t>(info.frames);
  const auto channels = static_cast<uint32_t>(info.channels);
  const auto rate = static_cast<uint32_t>(info.samplerate);
  auto converter = sample::Converter::make(static_cast<float>(info.samplerate), sample_rate);
  return std::make_unique<WavPages>(std::move(file), frames, channels, rate, std::move(converter));
}

std::optional<OpenedLong> open_if_long(const storage::Storage& storage, const fs::path& path,
                                       float sample_rate, double cache_seconds) {
  auto pages = open_wav_pages(storage, path, sample_rate);
  if (!pages) return std::nullopt;
  const uint64_t length = pages->engine_frames();
  if (length == 0 || static_cast<double>(length) <= kMaxDecodedSeconds * sample_rate) return std::nullopt;

  const size_t head = static_cast<size_t>(std::min<uint64_t>(length, static_cast<uint64_t>(sample_rate)));
  const bool mono = pages->channels() == 1;
  std::vector<float> head_left(head), head_right(mono ? 0 : head), scratch_a, scratch_b;
  std::vector<float> right_sink(mono ? head : 0);  // a mono source still gets a right list to ignore
  pages->read_engine(0, head_left, mono ? std::span<float>(right_sink) : std::span<float>(head_right), scratch_a,
                     scratch_b);
  const uint32_t frames = pages->frames();
  const uint32_t rate = pages->file_rate();
  auto stream = sample::Streamed::spawn(std::move(pages), static_cast<size_t>(length), sample_rate, mono,
                                        std::move(head_left), std::move(head_right), cache_seconds);
  return OpenedLong{std::move(stream), frames, rate, static_cast<uint8_t>(mono ? 1 : 2)};
}

}  // namespace vesk::samples
