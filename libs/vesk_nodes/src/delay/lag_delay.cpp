// Lag delay: a play-head over the last seconds of input, resynthesised by the phase vocoder. Hold the
// lag for a delay, raise it at one second per second to freeze, move it to scrub.
#include "delay/lag_delay.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "decl.hpp"
#include "delay/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/vocoder.hpp"

namespace vesk::nodes::delay::lag_delay {

History::History(float s)
    : seconds(s),
      capacity(static_cast<size_t>(std::floor(96000.0 * static_cast<double>(s))) + 4096),
      left(capacity, 0.0f),
      right(capacity, 0.0f) {}

float history_seconds(int32_t index) {
  if (index <= 0) return 2.0f;
  if (index == 1) return 8.0f;
  return 30.0f;
}

uint32_t latency_frames(const NodeRecord& node) {
  const std::optional<float> window = node.param(ControlId{2});
  const int32_t index = window ? std::max(util::round_i32(*window), 0) : 1;
  return static_cast<uint32_t>(vocoder::window_frames(index) - 1);
}

namespace {

using namespace decl;

// The controls of the kind's knobs.
enum Control : uint16_t { kLagControl = 0, kHistoryControl = 1, kWindowControl = 2 };
// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInLag = 1 };
enum Output : size_t { kOutOut = 0 };

class LagDelay : public Node, private vocoder::Source {
 public:
  LagDelay()
      : vocoder_(std::make_unique<vocoder::PhaseVocoder>(2048)),
        history_(std::make_unique<History>(8.0f)),
        spare_(std::make_unique<Earlier>()) {}

  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), lag = io.input(kInLag);
    const SlotOut out = io.output(kOutOut);
    if (!history_) {  // an old node whose buffers went to its successor
      std::fill(out.left.begin(), out.left.end(), 0.0f);
      std::fill(out.right.begin(), out.right.end(), 0.0f);
      return;
    }
    const double sr = ctx.sample_rate;
    const double n = static_cast<double>(vocoder_->frame_size());
    const double capacity = static_cast<double>(history_->capacity);
    const double maxlag =
        std::min((capacity - n) / std::max(sr, 1.0), static_cast<double>(history_->seconds));
    for (size_t i = 0; i < io.frames; ++i) {
      const size_t at = static_cast<size_t>(internal(written_) % static_cast<int64_t>(history_->capacity));
      history_->left[at] = in.left[i];
      history_->right[at] = in.right[i];
      ++written_;
      const float l = lag.left[i];
      const double seconds = std::isfinite(l) ? std::clamp(static_cast<double>(l), 0.0, maxlag) : 0.0;
      const double position = static_cast<double>(written_) - seconds * sr - n;
      const vocoder::StereoSample s = vocoder_->next_sample(2, *this, position, 1.0f);
      out.left[i] = s.left;
      out.right[i] = s.right;
    }
  }

  // Silence: nothing written, the vocoder reset. Earlier frames fall out of reach, since positions
  // count from the reset while the memory's own count goes on.
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    base_ += written_;
    written_ = 0;
    vocoder_->reset();
  }

  // Control thread: `history` and `window` rebuild the memory or the vocoder.
  void configure(uint16_t control, float value) override {
    const int32_t index = std::max(util::round_i32(value), 0);
    if (control == kHistoryControl) history_ = std::make_unique<History>(history_seconds(index));
    if (control == kWindowControl)
      vocoder_ = std::make_unique<vocoder::PhaseVocoder>(vocoder::window_frames(index));
  }

  // audio thread: no lock, no allocation
  void adopt_structure(Node& previous) noexcept override {
    if (previous.type_id() != type_id()) return;
    auto& old = static_cast<LagDelay&>(previous);
    if (!old.history_ || !history_) return;
    written_ = old.written_;
    base_ = old.base_;
    const int64_t now = internal(written_);
    if (old.vocoder_->frame_size() == vocoder_->frame_size()) std::swap(vocoder_, old.vocoder_);
    const size_t kept = std::min(old.history_->capacity, history_->capacity);
    const int64_t from = now - static_cast<int64_t>(kept);
    const bool chain_in_reach = old.earlier_ && from < old.earlier_->until;
    if (old.history_->capacity == history_->capacity) {
      std::swap(history_, old.history_);
      if (chain_in_reach && !earlier_) std::swap(earlier_, old.earlier_);
      return;
    }
    if (earlier_ || !spare_) return;  // a node adopts once; start from silence otherwise
    std::swap(earlier_, spare_);
    std::swap(earlier_->history, old.history_);
    earlier_->until = now;
    earlier_->from = from;
    if (chain_in_reach) std::swap(earlier_->next, old.earlier_);
  }

 private:
  int64_t internal(int64_t position) const noexcept { return position + base_; }

  // The delay-history reader: before 0, at or after the frames written, or older than the memory
  // holds, a position reads 0.
  // audio thread: no lock, no allocation
  float read(size_t channel, int64_t position) noexcept override {
    if (position < 0 || position >= written_) return 0.0f;
    const int64_t q = internal(position);
    const int64_t capacity = static_cast<int64_t>(history_->capacity);
    if (q < internal(written_) - capacity) return 0.0f;
    const History* h = history_.get();
    const Earlier* e = earlier_.get();
    while (e && q < e->until) {
      if (q < e->from) return 0.0f;
      h = e->history.get();
      e = e->next.get();
    }
    const size_t at = static_cast<size_t>(q % static_cast<int64_t>(h->capacity));
    return channel == 0 ? h->left[at] : h->right[at];
  }

  std::unique_ptr<vocoder::PhaseVocoder> vocoder_;
  std::unique_ptr<History> history_;
  int64_t written_ = 0;  // frames written since construction or reset
  int64_t base_ = 0;     // the memory's own count at the last reset
  std::unique_ptr<Earlier> earlier_;
  std::unique_ptr<Earlier> spare_;  // allocated up front for linking an adopted node's buffers
};

constexpr KnobSpec lag_knob() {
  KnobSpec k = knob("lag", kLagControl, 0.25f, 0, 30, Taper::Linear, 6, Unit::Seconds);
  k.mod_scale = ModScale::travel(1.0f / 30.0f);
  return k;
}
constexpr std::string_view kHistoryLabels[] = {"2 s", "8 s", "30 s"};
constexpr std::string_view kWindowLabels[] = {"transients", "balanced", "low notes"};
constexpr KnobSpec kLag = lag_knob();
constexpr KnobSpec kHistory =
    structural(with_labels(knob("history", kHistoryControl, 1, 0, 2, Taper::Stepped, 7), kHistoryLabels));
constexpr KnobSpec kWindow =
    structural(with_labels(knob("window", kWindowControl, 1, 0, 2, Taper::Stepped, 33), kWindowLabels));
constexpr std::string_view kKeywords[] = {"delay", "freeze", "scrub", "echo", "playhead"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to remember"),
    knob_input("lag", Signal::Control, kLag,
               "how far behind now to listen, in seconds; a ramp rising at 1/s freezes"),
    knob_input("history", Signal::Control, kHistory,
               "how far back the material goes — the furthest lag, and the longest freeze"),
    knob_input("window", Signal::Control, kWindow,
               "analysis window: short keeps transients sharp, long resolves low partials (1024 / "
               "2048 / 4096 points — 21 / 43 / 85 ms at 48 kHz)"),
    output("out", Signal::Audio, "what the play-head is hearing, stereo"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec LAG_DELAY = {
    .id = "lag_delay",
    .description = "A play-head over the last few seconds of input: hold the lag for a delay, raise "
                   "it to freeze, move it to scrub.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<LagDelay>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::lag_delay
