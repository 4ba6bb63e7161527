#include "vesk_gui/input.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "vesk_gui/audio.hpp"

namespace vesk::gui {

namespace input {

namespace {
std::atomic<CaptureHook> g_capture_hook{nullptr};
}  // namespace

void set_capture_hook(CaptureHook hook) noexcept { g_capture_hook.store(hook); }

size_t capture(CaptureRing& ring, std::span<const float> interleaved, size_t frames, uint16_t channels) noexcept {
  const size_t c = channels > 0 ? channels : 1;
  // A buffer that ends inside a frame gives its whole frames only.
  const size_t whole = std::min(frames, interleaved.size() / c);
  // A full ring takes what it has room for: the rest of the buffer is dropped.
  const float* at = interleaved.data();
  const size_t right = c >= 2 ? 1 : 0;
  return ring.fill(whole, [&](StereoFrame& frame) noexcept {
    frame = StereoFrame{at[0], at[right]};
    at += c;
  });
}

std::optional<InputBlock> InputReader::block(size_t offset, size_t frames) noexcept {
  (void)offset;
  // 1. Hand-overs replace the ring being read; the replaced one goes back to be freed, and while
  //    the return ring is full the hand-over waits for the next sub-block.
  relay_.relay(current_);
  // 2. Nothing to read, or more than the scratch block holds.
  if (!current_ || frames > kMaxFrames) return std::nullopt;
  CaptureRing& ring = *current_;
  // 3. At most kQueued frames beyond this sub-block stay queued: older ones are skipped.
  const size_t waiting = ring.size();
  if (waiting > frames + kQueued) (void)ring.skip(waiting - frames - kQueued);
  // 4. The sub-block; an empty ring reads as zeros.
  float* left = scratch_.data();
  float* right = scratch_.data() + kMaxFrames;
  size_t k = 0;
  const size_t got = ring.drain(frames, [&](const StereoFrame& frame) noexcept {
    left[k] = frame.left;
    right[k] = frame.right;
    ++k;
  });
  for (size_t i = got; i < frames; ++i) left[i] = right[i] = 0.0f;
  return InputBlock{std::span<const float>(left, frames), std::span<const float>(right, frames)};
}

uint32_t input_rate(float output_rate) noexcept {
  if (!(output_rate > 0.0f)) return 0;
  if (output_rate >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(output_rate);
}

}  // namespace input

namespace audio {

namespace {

void input_stream_error(const std::string& text) {
  std::fprintf(stderr, "audio input stream error: %s\n", text.c_str());
}

std::string silent(const std::string& reason) { return "no audio input (" + reason + ") \u2014 the patch is silent"; }

}  // namespace

void Audio::sync_input() {
  if (has_audio_in_ && !input_) {
    open_input();
  } else if (!has_audio_in_ && input_) {
    close_input();
    set_input_status(std::string(kNoAudioIn));
  }
}

void Audio::open_input() {
  using dorvek::audio::Error;
  // 1–2. The device, at the output's rate.
  auto selected = dorvek::audio::select_input(input_device_, *devices_);
  if (!selected) return set_input_status(silent(selected.error().text()));
  auto config = dorvek::audio::f32_input_config(*selected->device, input::input_rate(sample_rate()));
  if (!config) return set_input_status(silent(config.error().text()));
  // 3. A device without channels gives nothing to read.
  if (config->channels == 0) return set_input_status(silent("the input device reports no channels"));
  // 4. The capture ring and the stream; the stream's step keeps the ring alive while it runs.
  auto ring = std::make_shared<input::CaptureRing>(input::kCaptureFrames);
  const uint16_t channels = config->channels;
  auto stream = selected->device->open_input(
      *config,
      [ring, channels](std::span<const float> interleaved, size_t frames) {
        const input::CaptureHook hook = input::g_capture_hook.load(std::memory_order_relaxed);
        if (hook) hook(true);
        input::capture(*ring, interleaved, frames, channels);
        if (hook) hook(false);
      },
      &input_stream_error);
  if (!stream) return set_input_status(silent(Error::layer(stream.error()).text()));
  if (auto started = (*stream)->start(); !started) return set_input_status(silent(Error::layer(started.error()).text()));
  // 5. The reader takes the ring at its next sub-block; with no room the stream and ring go.
  input::Capture consumer = ring;
  if (!input_rings_->hand_over.push(consumer)) {
    stream->reset();
    set_input_status("the audio thread did not take the input");
    return;
  }
  // 6. Open.
  input_ = input::DeviceInput{selected->name, std::move(*stream)};
  set_input_status("listening to " + selected->name);
}

void Audio::close_input() {
  std::optional<input::DeviceInput> open = std::exchange(input_, std::nullopt);
  if (!open) return;
  open->stream.reset();  // capture stops before the reader is told
  input::Capture none;
  (void)input_rings_->hand_over.push(none);  // a full ring: the reader keeps reading an empty ring
}

void Audio::change_input_device(std::optional<std::string> name) {
  input_device_ = std::move(name);
  close_input();
  sync_input();
}

}  // namespace audio

}  // namespace vesk::gui
