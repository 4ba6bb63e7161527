/*
 * Opens the output device, renders the compiled patch into its buffers and keeps the routing, MIDI
 * clock and audio input in step with the plan. Audio::start picks a device, build compiles the
 * first plan and wires rings, tables and taps into a Callback, and run opens the stream that calls
 * it. For each buffer the Callback hands a PhaseStep and a DeviceSink to session::block_step.
 * Audio owns what the Callback points to, so the stream has to end before those parts are freed.
 */
#include "vesk_gui/audio.hpp"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <limits>

#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_gui/midi_clock.hpp"

namespace vesk::gui::audio {

namespace {

// Shared by the whole process: one hook sees the buffers of every Audio, called with true before a
// buffer is rendered and with false after it.
std::atomic<Audio::Hook> g_hook{nullptr};

void stream_error(const std::string& text) { std::fprintf(stderr, "audio stream error: %s\n", text.c_str()); }

// Returns true on overflow, and out then holds the wrapped sum, so callers use out only after a
// false.
bool add_overflows(int64_t a, int64_t b, int64_t& out) noexcept { return __builtin_add_overflow(a, b, &out); }

}  // namespace

// Moves an instant forward by offset frames: 480 frames at 48000 give 0.01 s, so 10,000,000 ns are
// added. A zero, negative or NaN rate or offset returns the instant unchanged, and so does a sum
// that overflows.
int64_t frame_instant(int64_t instant_ns, double offset, float rate) noexcept {
  if (!(rate > 0.0f) || !(offset > 0.0)) return instant_ns;
  const double ns = std::round(offset / static_cast<double>(rate) * 1e9);
  // Written as a negated "less than" so that NaN is caught too; below this bound the cast to
  // int64_t is defined.
  if (!(ns < 9.2e18)) return instant_ns;
  int64_t out = 0;
  if (add_overflows(instant_ns, static_cast<int64_t>(ns), out)) return instant_ns;
  return out;
}

// Must run ahead of the chunk's render, which may move the transport: after() pairs these values
// with the beats it finds then, to tell the clock which stretch the chunk covered.
void DeviceSink::before(const Plan& plan) noexcept {
  beats_before_ = plan.transport->beats();
  playing_before_ = plan.transport->playing();
}

void DeviceSink::after(const Plan& plan, size_t offset, size_t frames) noexcept {
  // The clock gets its chunk before the size test below, so a chunk that isn't written to the
  // device still counts for it.
  if (clock_) {
    clock_->chunk(ClockChunk{beats_before_, plan.transport->beats(), frames,
                             frame_instant(at_ns_, static_cast<double>(offset), rate_), rate_, playing_before_});
  }
  const size_t channels = channels_;
  if (channels == 0 || (offset + frames) * channels > out_.size()) return;
  const auto [left, right] = master(plan, frames);
  size_t g = routes_->first_channel(0);
  // A pair that doesn't fit falls back to the first channel: with 4 channels, a pair starting at 3
  // would need channel 4, so g becomes 0. On a mono device g is 0 and just the left signal is
  // written.
  if (g + 1 >= channels) g = 0;
  for (size_t i = 0; i < frames; ++i) {
    float* frame = out_.data() + (offset + i) * channels;
    // Every channel of the interleaved frame is cleared first, so those outside the pair stay
    // silent.
    for (size_t c = 0; c < channels; ++c) frame[c] = 0.0f;
    frame[g] = left[i];
    if (g + 1 < channels) frame[g + 1] = right[i];
  }
}

// lock is built from the timing member because the parameter has been moved from by then. Members
// are initialised in declaration order, so timing has to stay declared ahead of lock.
Callback::Callback(CallbackRings& rings, std::unique_ptr<Plan> first, telemetry::LoadTap load,
                   std::shared_ptr<link::LinkTiming> link_timing)
    : core(rings, std::move(first), std::move(load)), timing(std::move(link_timing)), lock(timing) {}

namespace {

// The program's transport step: the tempo-sync phase lock, whose offset moves the instant the
// buffer's first frame is heard. audio thread: no lock, no allocation
class PhaseStep final : public session::BlockTransport {
 public:
  PhaseStep(link::PhaseLock& lock, const dorvek::audio::StreamInstants& at, int64_t now, float rate,
            DeviceSink& sink) noexcept
      : lock_(&lock), at_(&at), now_(now), rate_(rate), sink_(&sink) {}

  // Gives the phase lock its times in microseconds and brings its offset back to nanoseconds: 250
  // becomes 250,000 and is added to the playback instant. If either step overflows, the sink keeps
  // the instant it was built with.
  void before_render(Plan& plan, size_t frames) noexcept override {
    link::BlockTiming block;
    block.now = now_;
    block.callback = at_->callback_ns / 1000;
    block.output = at_->playback_ns / 1000;
    block.frames = frames;
    block.sample_rate = rate_;
    block.patch_latency_frames = plan.latency;
    const int64_t offset_us = lock_->before_block(*plan.transport, block);
    int64_t offset_ns = 0;
    if (!__builtin_mul_overflow(offset_us, int64_t{1000}, &offset_ns)) {
      int64_t shifted = 0;
      if (!add_overflows(at_->playback_ns, offset_ns, shifted)) sink_->set_first_frame(shifted);
    }
  }

 private:
  link::PhaseLock* lock_;
  const dorvek::audio::StreamInstants* at_;
  int64_t now_;
  float rate_;
  DeviceSink* sink_;
};

}  // namespace

// Sink and transport step live on the stack for one buffer. The step holds pointers to the sink
// and to at, so the sink is made first and neither may be kept past this call.
void Callback::operator()(std::span<float> out, size_t frames, const dorvek::audio::StreamInstants& at) noexcept {
  const int64_t now = timing->clock.now();
  DeviceSink sink(out, channels, *routes, clock, at.playback_ns, sample_rate);
  PhaseStep transport(lock, at, now, sample_rate, sink);
  SpscRing<MidiAction>* const actions[] = {midi_in, osc_in};
  session::block_step(core, actions, &transport, frames, input, sink);
}

void Audio::set_hook(Hook hook) noexcept { g_hook.store(hook); }

dorvek::Result<std::unique_ptr<Audio>, std::string> Audio::start(const StartInputs& in) {
  dorvek::audio::DeviceLayer& layer = in.devices ? *in.devices : dorvek::audio::platform();
  auto output = choose_output(in.output_device, layer);
  if (!output) return dorvek::unexpected(std::move(output.error()));
  auto audio = build(in, *output);
  if (!audio) return audio;
  // If run fails, audio goes out of scope here and the destructor takes down what build set up.
  if (auto ran = (*audio)->run(*output, in.clock_port, in.midi); !ran) return dorvek::unexpected(std::move(ran.error()));
  return audio;
}

dorvek::Result<OutputChoice, std::string> Audio::choose_output(const std::optional<std::string>& name,
                                                               dorvek::audio::DeviceLayer& layer) {
  auto selected = dorvek::audio::select_output(name, layer);
  if (!selected) return dorvek::unexpected(selected.error().text());
  auto config = dorvek::audio::default_f32_output_config(*selected->device);
  if (!config) return dorvek::unexpected(config.error().text());
  return OutputChoice{std::move(*selected), *config};
}

// Builds everything except the stream, so no callback can run while the parts are being connected.
// The builder, registry and samples are required; a patch that doesn't compile comes back as error
// text.
dorvek::Result<std::unique_ptr<Audio>, std::string> Audio::build(const StartInputs& in, const OutputChoice& output) {
  DORVEK_ASSERT(in.builder && in.registry && in.samples, "audio starts from a builder, a registry and samples");
  dorvek::audio::DeviceLayer& layer = in.devices ? *in.devices : dorvek::audio::platform();
  const dorvek::audio::StreamConfig* config = &output.config;
  // The first plan at the device's rate.
  compile::CompileOptions options;
  options.max_block = kMaxBlock;
  options.voice_budget = kVoiceBudget;
  options.sample_rate = static_cast<float>(config->sample_rate);
  // The caller hears the device's rate before the compile below, which uses that same rate.
  if (in.at_rate) in.at_rate(options.sample_rate);
  auto compiled = compile::compile_with(in.builder->doc(), *in.registry, options, in.probes, *in.samples);
  if (!compiled) return dorvek::unexpected(compiled.error().text());
  auto plan = std::make_unique<Plan>(std::move(*compiled));
  in.builder->annotate_poly(*plan);
  if (in.macros) plan->macros = in.macros;

  std::unique_ptr<Audio> audio(new Audio());
  Audio& a = *audio;
  a.device_ = output.selected.name;
  a.start_with(*plan, options.sample_rate);
  a.channels_ = config->channels;
  a.input_device_ = in.input_device;
  a.rig_ = in.rig;
  a.has_audio_in_ = !plan->inputs.empty();
  // The routing.
  a.port_names_ = plan->output_names;
  a.routes_ = std::make_shared<routing::RouteTable>();
  // resolve reads port_names_, rig_, device_ and channels_, so all four are set above this call.
  a.reroute();
  // The rings (the outlet's and the controllers'), the runner (the core's) and the load meter.
  a.midi_in_ = std::make_unique<SpscRing<MidiAction>>(kMidiActions);
  a.osc_ring_ = std::make_shared<SpscRing<MidiAction>>(kMidiActions);
  a.osc_claim_ = a.osc_ring_;
  a.clock_ring_ = std::make_unique<SpscRing<ClockStamp>>(kClockEvents);
  auto [tap, cell] = telemetry::LoadTap::create();
  a.load_.emplace(std::move(cell));
  auto timing = in.timing ? in.timing : std::make_shared<link::LinkTiming>(4.0, 0.0);
  // plan is moved away here; whatever reads it, such as start_with and the port names, has to come
  // earlier.
  a.callback_ = std::make_unique<Callback>(a.rings(), std::move(plan), std::move(tap), std::move(timing));
  Callback& cb = *a.callback_;
  cb.midi_in = a.midi_in_.get();
  cb.osc_in = a.osc_ring_.get();
  // The callback shares this table with Audio, so a later reroute() reaches it through
  // routes_->set without replacing the pointer.
  cb.routes = a.routes_;
  cb.channels = a.channels_;
  cb.sample_rate = a.sample_rate();
  a.devices_ = &layer;
  a.input_rings_ = std::make_unique<input::InputRings>();
  a.reader_ = std::make_unique<input::InputReader>(*a.input_rings_);
  cb.input = a.reader_.get();
  a.clock_tap_ = std::make_unique<midi_clock::ClockTap>(*a.clock_ring_, a.clock_dropped_);
  cb.clock = a.clock_tap_.get();
  // The MIDI input, on the first MIDI-action ring (it reads the document's rows).
  if (in.midi_input)
    a.midi_input_ = start_midi(in.builder->doc(), *in.registry, *in.midi_input, *a.midi_in_, a.transport());
  return audio;
}

dorvek::Result<dorvek::Ok, std::string> Audio::run(const OutputChoice& output,
                                                   const std::optional<std::string>& clock_port,
                                                   dorvek::midi::MidiSystem* midi) {
  // The stream.
  Callback* cb = callback_.get();
  auto stream = output.selected.device->open_output(
      output.config,
      [cb](std::span<float> out, size_t frames, const dorvek::audio::StreamInstants& at) {
        // Loaded once per buffer, so the true and false calls go to the same hook even when
        // set_hook swaps it in between.
        const Hook hook = g_hook.load(std::memory_order_relaxed);
        if (hook) hook(true);
        (*cb)(out, frames, at);
        if (hook) hook(false);
      },
      [last = last_error_](const std::string& text) {
        stream_error(text);
        std::lock_guard lock(last->mutex);
        last->text = text;
      });
  if (!stream) return dorvek::unexpected(dorvek::audio::Error::layer(stream.error()).text());
  auto started = (*stream)->start();
  if (!started) return dorvek::unexpected(dorvek::audio::Error::layer(started.error()).text());
  // Kept only once it has started; on a failure above, the local stream is dropped and stream_
  // stays empty.
  stream_ = std::move(*stream);
  // The MIDI clock sender, on the port config.toml names.
  clock_ = midi_clock::MidiClock::start(&midi_clock::monotonic_ns, *clock_ring_, clock_dropped_, clock_port,
                                        midi ? *midi : dorvek::midi::platform());
  // The audio input follows the plan.
  sync_input();
  return dorvek::ok;
}

// The order matters: the stream's lambda holds a raw pointer to callback_, which in turn points to
// the reader, the clock tap and the rings. Users therefore go before what they use, and the
// returned captures are drained last.
Audio::~Audio() {
  stream_.reset();  // no callback runs after this
  clock_.reset();   // the sender ends (Stop when playing) before its ring goes
  midi_input_.reset();
  input_.reset();
  callback_.reset();
  reader_.reset();
  if (input_rings_) (void)Retired<input::Capture>(input_rings_->returns).drain();
  // The outlet frees what is left in the core's rings.
}

// Called with a new plan: the names are stored before reroute() resolves them, and has_audio_in_
// is set before sync_input() brings the input in line.
void Audio::follow(const Plan& plan) {
  port_names_ = plan.output_names;
  reroute();
  has_audio_in_ = !plan.inputs.empty();
  sync_input();
}

size_t Audio::drain_retired() {
  return Outlet::drain_retired() + Retired<input::Capture>(input_rings_->returns).drain();
}

void Audio::reroute() {
  routing::Routing routed = routing::resolve(port_names_, rig_, device_, channels_);
  routes_->set(routed);
  warnings_ = std::move(routed.warnings);
}

void Audio::set_rig(std::vector<editor::shell::OutputBinding> rows) {
  rig_ = std::move(rows);
  reroute();
}

void Audio::watch() {
  if (stream_) (void)stream_->running();
}

// Reports a stopped stream once: stop_told_ makes later calls return nothing. The text is read
// under the mutex that the stream's error handler also takes, with a general reason if no error
// was recorded.
std::optional<std::string> Audio::take_stop() {
  if (stop_told_ || !stream_ || stream_->running()) return std::nullopt;
  stop_told_ = true;
  std::lock_guard lock(last_error_->mutex);
  return last_error_->text.value_or("the device ended the stream");
}

std::string stopped_text(std::string_view why) { return "audio stopped (" + std::string(why) + ") \u2014 UI only"; }

void Audio::set_input_status(std::string text) {
  // Repeating the same status raises no new notice, so this can be called again and again with an
  // unchanged text.
  if (text == input_status_) return;
  input_status_ = text;
  input_notice_ = std::move(text);
}

}  // namespace vesk::gui::audio
