#include "vesk_library/samples/decode.hpp"

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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

// ---- The rate a header claims ----------------------------------------------------------------

uint32_t le32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24; }
uint32_t be32(const unsigned char* b) { return uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

bool read_exactly(Opened& in, unsigned char* into, size_t n) {
  return in.read(into, static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
}

// An 80-bit IEEE extended float (sign, 15-bit exponent, 64-bit mantissa with its integer bit), as
// AIFF states its rate.
double extended(const unsigned char* b) {
  const int exponent = (b[0] & 0x7f) << 8 | b[1];
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | b[2 + i];
  double v = 0.0;
  if (exponent == 0x7fff)
    v = mantissa << 1 == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  else if (exponent != 0 || mantissa != 0) v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (b[0] & 0x80) ? -v : v;
}

// Walks a RIFF or IFF file's chunks from the current position to the first one named `id` (at most
// 64 chunks) and reads its first `n` bytes; false when the file ends first.
bool chunk(Opened& in, const char* id, bool big_endian, unsigned char* into, size_t n) {
  for (int i = 0; i < 64; ++i) {
    unsigned char head[8];
    if (!read_exactly(in, head, 8)) return false;
    const uint32_t size = big_endian ? be32(head + 4) : le32(head + 4);
    if (std::memcmp(head, id, 4) == 0) return size >= n && read_exactly(in, into, n);
    if (std::memcmp(head, "data", 4) == 0 || std::memcmp(head, "SSND", 4) == 0) return false;
    if (in.seek(static_cast<sf_count_t>(size) + (size & 1), SEEK_CUR) < 0) return false;
  }
  return false;
}

// The sample rate a WAV, AIFF or FLAC file's header states, read before any decoder sees the file:
// libsndfile gives up on a WAV rate past 2^31 - 1 as on no audio, and takes an AIFF rate past
// 2^29 as 800000000 Hz, so that its own figure would misname what a file claims. Nothing for other
// formats and for a header cut short before its rate (the decoder then judges the file). Leaves the
// file at its start.
std::optional<double> claimed_rate(Opened& in) {
  std::optional<double> out;
  unsigned char head[12];
  if (read_exactly(in, head, 12)) {
    unsigned char b[18];
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
                      std::memcmp(head, "BW64", 4) == 0;
    const bool rifx = std::memcmp(head, "RIFX", 4) == 0;
    if ((riff || rifx) && std::memcmp(head + 8, "WAVE", 4) == 0) {
      if (chunk(in, "fmt ", rifx, b, 8)) out = rifx ? be32(b + 4) : le32(b + 4);  // tag, channels, rate
    } else if (std::memcmp(head, "FORM", 4) == 0 &&
               (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
      if (chunk(in, "COMM", true, b, 18)) out = extended(b + 8);  // channels, frames, bits, rate
    } else {
      sf_count_t at = 0;  // past an ID3v2 tag, which a FLAC file may begin with
      if (std::memcmp(head, "ID3", 3) == 0)
        at = 10 + (head[6] & 0x7f) * (1 << 21) + (head[7] & 0x7f) * (1 << 14) + (head[8] & 0x7f) * (1 << 7) +
             (head[9] & 0x7f) + ((head[5] & 0x10) ? 10 : 0);
      // "fLaC", STREAMINFO's block header, block sizes (4 bytes), frame sizes (6): 20 bits of rate.
      unsigned char flac[22];
      if (in.seek(at, SEEK_SET) == at && read_exactly(in, flac, sizeof flac) && std::memcmp(flac, "fLaC", 4) == 0 &&
          (flac[4] & 0x7f) == 0)
        out = static_cast<uint32_t>(flac[18]) << 12 | flac[19] << 4 | flac[20] >> 4;
    }
  }
  in.seek(0, SEEK_SET);
  return out;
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

// Decoded audio, already at the engine rate, before it becomes a buffer.
struct Pcm {
  std::vector<float> left, right;  // at the engine rate; right empty for one channel
  uint64_t frames = 0;             // per channel, at the file's rate
  uint32_t rate = 0;
  bool stereo = false;    // the file gave two channels or more
  uint64_t silenced = 0;  // frames of damaged packets, kept as silence in their place
  uint64_t lost = 0;      // frames at the end that no packet gave
};

// The channels of a file brought to the engine rate as the decoder hands its frames over, so that
// a long file at a high rate never lies in memory at its own rate: an engine frame is converted
// once every file frame its kernel reaches has come, and file frames that no later engine frame
// reaches are let go. What is held is the output and a window of about the kernel's width. The
// output is `sample::resample` of the whole channel bit for bit and of its length, round(frames /
// step): the converter sums the same frames in the same order whatever piece of the input it is
// given. A rate that cannot play keeps nothing but the count (the file is refused).
class ToEngineRate {
 public:
  ToEngineRate(uint32_t file_rate, float engine_rate, bool stereo)
      : keep_(playable_rate(file_rate)),
        stereo_(stereo),
        converter_(keep_ ? sample::Converter::make(static_cast<float>(file_rate), engine_rate) : std::nullopt) {}

  // Room for the output of about `frames` file frames.
  void reserve(uint64_t frames) {
    if (!keep_) return;
    const auto room = static_cast<size_t>(converter_ ? std::round(static_cast<double>(frames) / converter_->step) : frames);
    left_.out.reserve(room);
    if (stereo_) right_.out.reserve(room);
  }

  // The next `n` frames of each channel (`right` is read only for two channels).
  void push(const float* left, const float* right, size_t n) {
    frames_ += n;
    if (!keep_) return;
    if (!converter_) {
      left_.out.insert(left_.out.end(), left, left + n);
      if (stereo_) right_.out.insert(right_.out.end(), right, right + n);
      return;
    }
    left_.held.insert(left_.held.end(), left, left + n);
    if (stereo_) right_.held.insert(right_.held.end(), right, right + n);
    convert_ready();
  }

  // `n` frames of silence in each channel.
  void push_silence(uint64_t n) {
    static const std::vector<float> zeros(65536, 0.0f);
    for (uint64_t done = 0; done < n;) {
      const auto take = static_cast<size_t>(std::min<uint64_t>(zeros.size(), n - done));
      push(zeros.data(), zeros.data(), take);
      done += take;
    }
  }

  uint64_t frames() const { return frames_; }

  // The rest of the output, now that the file's last frame has come.
  void finish(Pcm& into) {
    if (keep_ && converter_) {
      const auto total = static_cast<uint64_t>(std::round(static_cast<double>(frames_) / converter_->step));
      DORVEK_ASSERT(next_ <= total, "frames converted early are within the channel's length");
      convert(total);
    }
    into.frames = frames_;
    into.stereo = stereo_;
    into.left = std::move(left_.out);
    into.right = std::move(right_.out);
  }

 private:
  struct Channel {
    std::vector<float> held;  // file frames from `held_first_` on
    std::vector<float> out;   // engine frames from 0 to `next_`
  };

  // Converts the engine frames whose kernels the frames come so far reach. The kernel of engine
  // frame k reaches the file frames around floor(k × step) by the half-width; the converter's own
  // centre may stand one frame off that figure, so two frames more are asked for on either side.
  void convert_ready() {
    const sample::Converter& c = *converter_;
    const double margin = static_cast<double>(c.half_width) + 2.0;
    const double last = static_cast<double>(frames_) - 1.0 - margin;  // the centre's highest place
    if (last < 0.0) return;
    auto end = static_cast<uint64_t>(std::floor(last / c.step)) + 1;
    while (end > next_ && std::floor(static_cast<double>(end - 1) * c.step) > last) --end;
    if (end <= next_) return;
    convert(end);
    // Let go of the frames before the next kernel's reach.
    const double keep_from = std::floor(static_cast<double>(next_) * c.step) - margin;
    if (keep_from > static_cast<double>(held_first_)) {
      const auto drop = static_cast<size_t>(
          std::min<double>(keep_from - static_cast<double>(held_first_), static_cast<double>(left_.held.size())));
      left_.held.erase(left_.held.begin(), left_.held.begin() + static_cast<ptrdiff_t>(drop));
      if (stereo_) right_.held.erase(right_.held.begin(), right_.held.begin() + static_cast<ptrdiff_t>(drop));
      held_first_ += drop;
    }
  }

  // Engine frames from `next_` up to `end`.
  void convert(uint64_t end) {
    if (end <= next_) return;
    const auto count = static_cast<size_t>(end - next_);
    for (Channel* ch : {&left_, &right_}) {
      if (ch == &right_ && !stereo_) break;
      ch->out.resize(ch->out.size() + count);
      converter_->convert(ch->held, held_first_, next_, std::span<float>(ch->out).last(count));
    }
    next_ = end;
  }

  bool keep_;
  bool stereo_;
  std::optional<sample::Converter> converter_;  // none when the rates are equal
  Channel left_, right_;
  uint64_t frames_ = 0;      // file frames pushed
  uint64_t held_first_ = 0;  // file frame of `held[0]`
  uint64_t next_ = 0;        // the first engine frame not yet converted
};

// The most samples per channel one byte of FLAC can carry, rounded up. The densest legal frame is
// one of 65536 samples (the largest block a header can state: 16 bits of the block size less one)
// and one channel in 12 bytes: the sync code with the block size, rate, channel and sample size
// codes (4 bytes), a frame or sample number of one byte, the 16-bit block size, the header's CRC-8,
// a constant subframe (its header byte and one value of at least one bit, padded to 2 bytes) and
// the CRC-16. More channels, a longer number, any other subframe or a smaller block only add bytes
// per sample, so nothing a file really holds reaches it (long digital silence, mono and 8-bit files
// included): every sample comes from bytes of the file, and a frame that would end past the bytes
// read so far times this was placed there by a damaged or forged header.
constexpr uint64_t kMostSamplesPerByte = (65536 + 11) / 12;

// A FLAC file read with libFLAC itself. libsndfile's FLAC reader stops at the first damaged
// packet (and can shift what it reads after one); here every frame lands at the sample number its
// header gives, so a packet the decoder passes over (lost sync, broken header) leaves silence in
// its place and the audio after it keeps its time. libFLAC itself hands over a packet whose data
// fails its CRC, and the packets it passes over after a lost sync, as silence of their length: the
// silent frames that follow a reported error are counted as damage. Frames before the current
// end, of another channel count, or ending past what the bytes read so far could hold
// (`kMostSamplesPerByte`) are damage and are dropped; a frame ending past ten minutes refuses the
// file.
class FlacReader {
 public:
  FlacReader(std::unique_ptr<Opened> in, float engine_rate)
      : in_(std::move(in)), decoder_(FLAC__stream_decoder_new()), engine_rate_(engine_rate) {}
  ~FlacReader() {
    if (decoder_) FLAC__stream_decoder_delete(decoder_);
  }
  FlacReader(const FlacReader&) = delete;
  FlacReader& operator=(const FlacReader&) = delete;

  dorvek::Result<Pcm, SampleFailure> run() {
    if (!decoder_ || FLAC__stream_decoder_init_stream(decoder_, &FlacReader::read, nullptr, nullptr, nullptr, nullptr,
                                                      &FlacReader::write, &FlacReader::metadata, &FlacReader::error,
                                                      this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return dorvek::unexpected(SampleFailure::Undecodable);
    FLAC__stream_decoder_process_until_end_of_stream(decoder_);
    FLAC__stream_decoder_finish(decoder_);
    if (too_long_) return dorvek::unexpected(SampleFailure::TooLongCompressed);
    if (!sink_ || sink_->frames() == 0) return dorvek::unexpected(SampleFailure::Undecodable);
    if (total_ > sink_->frames()) out_.lost = total_ - sink_->frames();
    sink_->finish(out_);
    return std::move(out_);
  }

 private:
  static FlacReader& self(void* user) { return *static_cast<FlacReader*>(user); }

  static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                            void* user) {
    FlacReader& r = self(user);
    const sf_count_t got = r.in_->read(buffer, static_cast<sf_count_t>(*bytes));
    *bytes = static_cast<size_t>(std::max<sf_count_t>(got, 0));
    r.read_ += *bytes;
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    FlacReader& r = self(user);
    r.total_ = m->data.stream_info.total_samples;  // 0: not stated
    r.out_.rate = m->data.stream_info.sample_rate;
    // Room for what the header states, up to what the whole file could hold.
    const sf_count_t length = r.in_->length();
    if (r.total_ > 0 && static_cast<double>(r.total_) <= kMaxDecodedSeconds * r.out_.rate && length > 0)
      r.room_ = std::min(r.total_, static_cast<uint64_t>(length) * kMostSamplesPerByte);
  }

  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* user) {
    (void)status;
    self(user).after_error_ = true;
    self(user).any_error_ = true;
  }

  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* user) {
    return self(user).take(*frame, buffer) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                           : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }

  bool take(const FLAC__Frame& frame, const FLAC__int32* const buffer[]) {
    const FLAC__FrameHeader& h = frame.header;
    // Silence the decoder put in place of damage; the first frame with sound ends the damage.
    const bool silent = after_error_ && all_zero(h, buffer);
    if (after_error_ && !silent) after_error_ = false;
    uint64_t at = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                            ? h.number.sample_number
                            : static_cast<uint64_t>(h.number.frame_number) * h.blocksize;
    if (channels_ == 0) {  // the first frame sets the layout and, when sound, where the file's time begins
      channels_ = h.channels;
      origin_ = any_error_ ? 0 : at;
      if (out_.rate == 0) out_.rate = h.sample_rate;
      sink_.emplace(out_.rate, engine_rate_, channels_ >= 2);
      sink_->reserve(room_);
    }
    if (at < origin_) return true;
    at -= origin_;
    const uint64_t here = sink_->frames();
    // Silence counts only where it belongs; elsewhere its header was damaged too.
    if (h.channels != channels_ || at < here || (silent && at != here) || h.bits_per_sample < 1) return true;
    if (at + h.blocksize > read_ * kMostSamplesPerByte) return true;  // more than its bytes could hold
    if (out_.rate > 0 && static_cast<double>(at + h.blocksize) / out_.rate > kMaxDecodedSeconds) {
      too_long_ = true;
      return false;
    }
    const bool stereo = channels_ >= 2;
    if (at > here) {  // packets passed over
      out_.silenced += at - here;
      sink_->push_silence(at - here);
    }
    if (silent) out_.silenced += h.blocksize;
    const float scale = 1.0f / static_cast<float>(uint64_t{1} << (h.bits_per_sample - 1));
    const size_t n = h.blocksize;
    left_.resize(n);
    for (size_t i = 0; i < n; ++i) left_[i] = static_cast<float>(buffer[0][i]) * scale;
    if (stereo) {
      right_.resize(n);
      for (size_t i = 0; i < n; ++i) right_[i] = static_cast<float>(buffer[1][i]) * scale;
    }
    sink_->push(left_.data(), right_.data(), n);
    return true;
  }

  static bool all_zero(const FLAC__FrameHeader& h, const FLAC__int32* const buffer[]) {
    for (uint32_t c = 0; c < h.channels; ++c)
      for (uint32_t i = 0; i < h.blocksize; ++i)
        if (buffer[c][i] != 0) return false;
    return true;
  }

  std::unique_ptr<Opened> in_;
  FLAC__StreamDecoder* decoder_;
  float engine_rate_;
  Pcm out_;                           // the counts of damage; the channels at the end
  std::optional<ToEngineRate> sink_;  // from the first frame on
  std::vector<float> left_, right_;   // one frame's samples
  uint64_t room_ = 0;                 // file frames to make room for: none when no length is stated
  uint64_t total_ = 0;
  uint64_t read_ = 0;  // bytes handed to the decoder
  uint32_t channels_ = 0;
  uint64_t origin_ = 0;  // the first frame's sample number
  bool after_error_ = false;
  bool any_error_ = false;
  bool too_long_ = false;
};

// Any other format through libsndfile, to the end of the stream. Where the decoder gives up before
// the length the file states (it reports an error, or the format states its length exactly: MP3
// and Ogg headers only estimate it), the rest of the file is lost.
dorvek::Result<Pcm, SampleFailure> read_all(Decoder& d, float engine_rate) {
  const auto channels = static_cast<size_t>(d.info.channels);
  Pcm out;
  out.rate = d.info.samplerate > 0 ? static_cast<uint32_t>(d.info.samplerate) : 0u;
  ToEngineRate sink(out.rate, engine_rate, channels >= 2);
  constexpr size_t kBlock = 4096;
  std::vector<float> block(kBlock * channels), left(kBlock), right(channels >= 2 ? kBlock : 0);
  for (;;) {
    const sf_count_t got = sf_readf_float(d.sf, block.data(), kBlock);
    if (got <= 0) break;
    const auto n = static_cast<size_t>(got);
    if (out.rate > 0 && static_cast<double>(sink.frames() + n) / out.rate > kMaxDecodedSeconds)
      return dorvek::unexpected(SampleFailure::TooLongCompressed);
    for (size_t i = 0; i < n; ++i) {
      left[i] = block[i * channels];
      if (channels >= 2) right[i] = block[i * channels + 1];
    }
    sink.push(left.data(), right.data(), n);
  }
  // A decoder error before any audio means the file is no audio this build reads.
  if (sink.frames() == 0) return dorvek::unexpected(SampleFailure::Undecodable);
  const int major = d.info.format & SF_FORMAT_TYPEMASK;
  const bool exact = major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
  const uint64_t declared = d.info.frames > 0 && d.info.frames < SF_COUNT_MAX ? static_cast<uint64_t>(d.info.frames) : 0;
  if (declared > sink.frames() && (exact || sf_error(d.sf) != SF_ERR_NO_ERROR)) out.lost = declared - sink.frames();
  sink.finish(out);
  return out;
}

}  // namespace

dorvek::Result<Decoded, SampleFailure> decode(const storage::Storage& storage, const fs::path& path,
                                              float sample_rate) {
  auto source = storage->open(path);
  if (!source) return dorvek::unexpected(failure_of(source.error()));
  auto opened = std::make_unique<Opened>(std::move(*source), 65536);
  // Before the hash, which reads the whole file: a claim outside the playable rates is refused at once.
  if (const std::optional<double> claimed = claimed_rate(*opened); claimed && !playable_rate(*claimed)) {
    if (!std::isfinite(*claimed)) return dorvek::unexpected(SampleFailure::Undecodable);
    return dorvek::unexpected(SampleFailure::rate_out_of_range(*claimed));
  }
  auto sha = file_sha256(storage, path);
  if (!sha) return dorvek::unexpected(failure_of(sha.error()));
  auto d = std::make_unique<Decoder>(std::move(opened));
  if (!d->sf || d->info.channels < 1) return dorvek::unexpected(SampleFailure::Undecodable);
  if (!playable_rate(d->info.samplerate)) return dorvek::unexpected(SampleFailure::rate_out_of_range(d->info.samplerate));

  dorvek::Result<Pcm, SampleFailure> pcm = dorvek::unexpected(SampleFailure::Undecodable);
  if ((d->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    d.reset();
    auto again = storage->open(path);
    if (!again) return dorvek::unexpected(failure_of(again.error()));
    pcm = FlacReader(std::make_unique<Opened>(std::move(*again), 65536), sample_rate).run();
  } else {
    pcm = read_all(*d, sample_rate);
  }
  if (!pcm) return dorvek::unexpected(pcm.error());
  const uint32_t rate = pcm->rate;
  if (!playable_rate(rate)) return dorvek::unexpected(SampleFailure::rate_out_of_range(rate));

  Decoded out;
  out.sha256 = std::move(*sha);
  out.frames = static_cast<uint32_t>(pcm->frames);
  out.sample_rate = rate;
  out.channels = pcm->stereo ? 2 : 1;
  out.silenced = pcm->silenced;
  out.lost = pcm->lost;
  out.buffer = SampleBuffer::make(std::move(pcm->left), std::move(pcm->right), sample_rate);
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
  if (!file->decoder.sf || !is_wav(info) || info.channels < 1 || !playable_rate(info.samplerate)) return nullptr;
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
