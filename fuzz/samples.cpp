// Decodes fuzzed bytes as a sample file, then checks what any file must give: a success has
// frames, one or two channels, a playable rate, a 64-digit identity and a buffer at the engine rate
// of round(frames / step) frames (the converter's step, halves away from zero), of finite values
// where the file holds integers; a failure is one of the sample failures.
//
// The file is decoded first at its own rate (as libsndfile reads it from the header), which needs
// no conversion. A success is then decoded at 48 and 44.1 kHz too (each converts what the other
// leaves as it is), and each of these decodes must agree with the first on everything about the
// file itself. A conversion is bounded by what it costs, not by the file's length: a few hundred
// bytes of FLAC may rightly stand for ten minutes, and converting ten minutes at 2048 Hz to 48 kHz
// sums some 1.8 billion kernel taps (36 s under the sanitizers; here, with the fuzzer's tracing of
// every comparison, some 100 ns a tap), so an engine rate whose conversion would cost more than
// `kConversionBudget` taps is left out. An engine rate that needs no conversion is always decoded,
// whatever the file's length.

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

#include "flac_frames.hpp"
#include "vesk_library/samples/decode.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_node/sample/resample.hpp"

namespace {

namespace samples = vesk::samples;
namespace storage = vesk::storage;
namespace fs = std::filesystem;

[[noreturn]] void broken(const char* what, float engine_rate, const std::string& detail) {
  std::fprintf(stderr, "%s (engine rate %.0f Hz): %s\n", what, static_cast<double>(engine_rate), detail.c_str());
  std::abort();
}

// The bytes being fuzzed, read from memory.
class Bytes final : public storage::Source {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  storage::IoOr<size_t> read(void* into, size_t n) override {
    const size_t take = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
    if (take > 0) std::memcpy(into, bytes_.data() + at_, take);
    at_ += take;
    return take;
  }
  storage::IoOr<uint64_t> seek(int64_t offset, storage::Whence whence) override {
    const int64_t base = whence == storage::Whence::Start     ? 0
                         : whence == storage::Whence::Current ? static_cast<int64_t>(at_)
                                                              : static_cast<int64_t>(bytes_.size());
    int64_t to = 0;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return dorvek::unexpected(vesk::IoError::from_errno(EINVAL));
    at_ = static_cast<size_t>(to);
    return static_cast<uint64_t>(at_);
  }
  std::optional<uint64_t> byte_len() override { return bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// A storage whose one file is the bytes being fuzzed; every other path is missing. The decoder
// reaches files through `open` alone.
class OneFile final : public storage::Fs {
 public:
  static inline const fs::path kPath = "/fuzz/sample";
  std::string_view bytes;
  storage::IoOr<std::unique_ptr<storage::Source>> open(const fs::path& path) const override {
    if (path != kPath) return dorvek::unexpected(vesk::IoError::from_errno(ENOENT));
    return std::unique_ptr<storage::Source>(std::make_unique<Bytes>(bytes));
  }
};

// What libsndfile reads of the file's header: its rate, and whether its format holds integer
// samples (FLAC is read as such too), whose values normalised to ±1 are finite whatever the bits say.
struct Probe {
  int rate = 0;
  bool integer = false;
};

Probe probe(std::string_view bytes) {
  struct At {
    std::string_view bytes;
    sf_count_t pos = 0;
  } at{bytes};
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* u) { return static_cast<sf_count_t>(static_cast<At*>(u)->bytes.size()); };
  io.seek = [](sf_count_t offset, int whence, void* u) {
    auto& a = *static_cast<At*>(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? a.pos : static_cast<sf_count_t>(a.bytes.size());
    sf_count_t to = 0;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return sf_count_t{-1};
    return a.pos = to;
  };
  io.read = [](void* into, sf_count_t n, void* u) {
    auto& a = *static_cast<At*>(u);
    const auto size = static_cast<sf_count_t>(a.bytes.size());
    const sf_count_t take = std::max<sf_count_t>(0, std::min(n, size - std::min(a.pos, size)));
    if (take > 0) std::memcpy(into, a.bytes.data() + a.pos, static_cast<size_t>(take));
    a.pos += take;
    return take;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* u) { return static_cast<At*>(u)->pos; };
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &at);
  if (!sf) return {};
  sf_close(sf);
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return {info.samplerate, true};
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24: case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: case SF_FORMAT_GSM610: case SF_FORMAT_G721_32: case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40: case SF_FORMAT_DWVW_12: case SF_FORMAT_DWVW_16: case SF_FORMAT_DWVW_24:
    case SF_FORMAT_DPCM_8: case SF_FORMAT_DPCM_16:
      return {info.samplerate, true};
    default:
      return {info.samplerate, false};
  }
}

std::string figures(const samples::Decoded& d) {
  const auto& b = *d.buffer;
  return "frames " + std::to_string(d.frames) + " at " + std::to_string(d.sample_rate) + " Hz, channels " +
         std::to_string(d.channels) + ", silenced " + std::to_string(d.silenced) + ", lost " + std::to_string(d.lost) +
         "; buffer " + std::to_string(b.frames()) + " frames at " + std::to_string(b.sample_rate_hz()) + " Hz" +
         (b.mono() ? " mono" : " stereo");
}

// The buffer's length the conversion gives: the frames when the rates need none (whole rates as
// floats: equal ones), else round(frames / step) with halves away from zero, the step as
// `sample::Converter` has it. (Not `Converter::make` itself: its coefficient table would double
// the cost of every input.)
uint64_t engine_frames(uint64_t frames, uint32_t file_rate, float engine_rate) {
  const auto in = static_cast<float>(file_rate);
  if (in == engine_rate) return frames;
  const double step = static_cast<double>(in) / static_cast<double>(engine_rate);
  return static_cast<uint64_t>(std::round(static_cast<double>(frames) / step));
}

// What converting `frames` file frames of `channels` channels to `engine_rate` costs, in kernel taps,
// worked out as `sample::Converter::make` sizes its kernel and table: every engine frame sums
// `taps` file frames of each channel, and a coefficient of the table (which a whole-rate pair has
// up to `kMaxTableCoefficients` of) costs about two taps to make. 0 when the rates need no conversion.
uint64_t conversion_cost(uint64_t frames, uint8_t channels, uint32_t file_rate, float engine_rate) {
  const auto in = static_cast<float>(file_rate);
  if (in == engine_rate) return 0;
  const double step = static_cast<double>(in) / static_cast<double>(engine_rate);
  const double cutoff = std::min(1.0 / step, 1.0) * 0.5;
  const auto taps = 2 * static_cast<uint64_t>(std::ceil(32.0 / (2.0 * cutoff))) + 1;
  const uint64_t phases = static_cast<uint64_t>(engine_rate) / std::gcd(uint64_t{file_rate}, static_cast<uint64_t>(engine_rate));
  const uint64_t table = phases * taps <= vesk::sample::kMaxTableCoefficients ? phases * taps : 0;
  return engine_frames(frames, file_rate, engine_rate) * channels * taps + 2 * table;
}

void check(const dorvek::Result<samples::Decoded, samples::SampleFailure>& got, float engine_rate, bool integer) {
  if (!got) {
    const samples::SampleFailure f = got.error();
    switch (f.kind) {
      case samples::SampleFailure::Unreadable: case samples::SampleFailure::Undecodable:
      case samples::SampleFailure::TooLongCompressed:
        if (f.claimed_hz != 0) broken("a failure carries a rate", engine_rate, samples::reason_text(f));
        return;
      case samples::SampleFailure::RateOutOfRange:
        if (samples::playable_rate(f.claimed_hz)) broken("a playable rate refused", engine_rate, samples::reason_text(f));
        return;
      case samples::SampleFailure::NotOnShelf: broken("the one file is not found", engine_rate, "");
    }
    broken("a failure of no known kind", engine_rate, std::to_string(static_cast<int>(f.kind)));
  }
  const samples::Decoded& d = *got;
  if (!d.buffer) broken("a success without a buffer", engine_rate, "");
  const std::string seen = figures(d);
  if (d.frames == 0) broken("a success without frames", engine_rate, seen);
  if (d.channels != 1 && d.channels != 2) broken("a success of neither one nor two channels", engine_rate, seen);
  if (!samples::playable_rate(d.sample_rate)) broken("a success at an unplayable rate", engine_rate, seen);
  if (d.silenced > d.frames) broken("more frames silenced than decoded", engine_rate, seen);
  if (d.sha256.size() != 64 || d.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    broken("an identity that is not 64 lowercase hex digits", engine_rate, d.sha256);
  const vesk::SampleBuffer& b = *d.buffer;
  const vesk::sample::InMemory* m = b.memory();
  if (!m) broken("a decoded buffer that is not in memory", engine_rate, seen);
  if (b.sample_rate_hz() != engine_rate) broken("a buffer not at the engine rate", engine_rate, seen);
  // (A file shorter than half an engine frame converts to no frames: an empty right list is mono.)
  if (b.frames() > 0 && b.mono() != (d.channels == 1))
    broken("a buffer of other channels than the file", engine_rate, seen);
  if (b.frames() != engine_frames(d.frames, d.sample_rate, engine_rate))
    broken("a buffer of another length than the file's converted",
           engine_rate, seen + "; expected " + std::to_string(engine_frames(d.frames, d.sample_rate, engine_rate)));
  if (m->left.size() != b.frames() || (!b.mono() && m->right.size() != b.frames()))
    broken("channels of other lengths than the buffer", engine_rate, seen);
  if (integer) {
    for (const auto* channel : {&m->left, &m->right})
      if (auto bad = std::find_if(channel->begin(), channel->end(), [](float v) { return !std::isfinite(v); });
          bad != channel->end())
        broken("a value of integer samples that is not finite", engine_rate,
               seen + "; at " + std::to_string(bad - channel->begin()) + (channel == &m->left ? " left" : " right"));
  }
}

// What the decode says about the file itself, whatever the engine rate.
std::string about_the_file(const dorvek::Result<samples::Decoded, samples::SampleFailure>& got) {
  if (!got) return samples::reason_text(got.error());
  const samples::Decoded& d = *got;
  return d.sha256 + " " + std::to_string(d.frames) + " " + std::to_string(d.sample_rate) + " " +
         std::to_string(d.channels) + " " + std::to_string(d.silenced) + " " + std::to_string(d.lost);
}

}  // namespace

// FLAC guards each frame header with a CRC-8 and each frame with a CRC-16, which a mutation almost
// never keeps right, so that the reader's bookkeeping of frame numbers, channels and sizes would
// meet few frames but damaged ones. Half the mutations have their frames' checksums made right
// again afterwards (bytes that are no FLAC seldom hold a frame's sync code).
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed & 1) vesk::fuzz::reseal_flac_frames(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto backend = std::make_shared<OneFile>();
  static const storage::Storage store(backend);
  backend->bytes = std::string_view(reinterpret_cast<const char*>(data), size);
  const Probe file = probe(backend->bytes);
  const float own = samples::playable_rate(file.rate) ? static_cast<float>(file.rate) : 48000.0f;
  const auto at_own = samples::decode(store, OneFile::kPath, own);
  check(at_own, own, file.integer);
  if (!at_own) return 0;
  // Up to about half a second a conversion here, so that an input with both stays far within the
  // fuzzer's time-out (10 s in scripts/fuzz.sh).
  constexpr uint64_t kConversionBudget = uint64_t{1} << 22;
  for (const float engine_rate : {48000.0f, 44100.0f}) {
    if (conversion_cost(at_own->frames, at_own->channels, at_own->sample_rate, engine_rate) > kConversionBudget)
      continue;
    const auto converted = samples::decode(store, OneFile::kPath, engine_rate);
    check(converted, engine_rate, file.integer);
    if (about_the_file(converted) != about_the_file(at_own))
      broken("decodes at two engine rates disagree about the file", engine_rate,
             about_the_file(converted) + " here, " + about_the_file(at_own) + " at the file's own rate");
  }
  return 0;
}
