/*
 * Renders audio while the plug-in is active and carries macro moves between the window's ring, the
 * host, the host's bank and the running plan. activate compiles a plan under the core lock and
 * takes the audio halves out of the main-thread object; deactivate puts them back and frees
 * returned plans. In between, process drains the rings, forwards macro moves, copies the host's
 * bank into the plan, gathers the input and runs the core. That order gives the plan its current
 * macro values before it renders.
 */
#include "vesk_clap/processor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "vesk_clap/ports.hpp"
#include "vesk_clap/render.hpp"

namespace vesk::clap {

namespace {

// What the rings still hold from an earlier activation, emptied on the main side: plans, values,
// arrays, launches, notes, sample swaps and gesture commands dropped, the returns freed, the take
// disarmed. The macro moves stay for the host.
void empty_leftovers(AudioHalves& halves) {
  AudioRings& r = halves.rings;
  while (r.plans.pop()) {
  }
  r.params.skip(r.params.capacity());
  r.cables.skip(r.cables.capacity());
  r.arrays.skip(r.arrays.capacity());
  r.launches.skip(r.launches.capacity());
  r.notes.skip(r.notes.capacity());
  while (r.samples.pop()) {
  }
  while (r.gestures.pop()) {
  }
  r.tap->recording.store(false, std::memory_order_release);
  (void)drain_returns(r.callback());
}

uint32_t block_limit_of(uint32_t max_frames) {
  // A host that gives 0 frames still gets a limit of 1, and a count above kBlockLimit is cut to
  // it.
  return std::clamp<uint32_t>(max_frames, 1, VeskAudioProcessor::kBlockLimit);
}

abi::EventParamGesture gesture_event(uint16_t type, uint32_t slot) {
  abi::EventParamGesture e{};
  e.header = {sizeof e, 0, abi::kCoreEventSpace, type, 0};
  e.param_id = slot;
  return e;
}

}  // namespace

// The argument is moved into halves_, and core_ and record_ then read the rings from the member,
// so halves_ must stay declared ahead of them.
VeskAudioProcessor::VeskAudioProcessor(AudioHalves halves, VeskShared& shared, std::unique_ptr<Plan> plan,
                                       midi::CcTable cc, uint32_t block_limit, std::vector<float> input)
    : halves_(std::move(halves)),
      host_bank_(shared.host_bank),
      core_(halves_.rings.callback(), std::move(plan), telemetry::LoadTap::writing(*shared.load)),
      cc_(std::move(cc)),
      record_(halves_.rings.record_tap()),
      block_limit_(block_limit),
      sample_rate_(core_.plan().sample_rate),
      input_(std::move(input)) {}

dorvek::Result<std::unique_ptr<VeskAudioProcessor>, std::string> VeskAudioProcessor::activate(VeskMainThread& main,
                                                                                              double sample_rate,
                                                                                              uint32_t max_frames) {
  if (!main.halves) return dorvek::unexpected(std::string(kAlreadyActive));
  const uint32_t limit = block_limit_of(max_frames);
  const auto rate = static_cast<float>(sample_rate);
  empty_leftovers(*main.halves);

  std::unique_ptr<Plan> plan;
  uint32_t latency = 0;
  {
    std::lock_guard lock(main.core_lock);
    auto compiled = main.core->activate(limit, rate);
    // The halves are still with main at this point, so a failed compile leaves the plug-in
    // inactive and activation can be tried again.
    if (!compiled) return dorvek::unexpected(std::move(compiled.error()));
    plan = std::move(*compiled);
    latency = main.core->latency;
  }
  if (latency != main.reported_latency) {
    main.reported_latency = latency;
    main.host.latency_changed();
  }

  midi::CcTable cc;
  {
    std::lock_guard lock(main.core_lock);
    const editor::Editor& ed = main.core->editor;
    cc = midi::CcTable::build(ed.bindings.cut(), std::nullopt, ed.builder.doc(), *ed.registry);
  }
  for (const std::string& reason : cc.errors) fmt::print(stderr, "vesk: midi mapping ignored ({})\n", reason);
  cc.errors.clear();

  std::vector<float> input;
  // One array holds both channels: with 512 frames it has 1024 floats, left from 0 and right from
  // 512. It is sized here so that process can copy into it without allocating; an instrument
  // leaves it empty.
  if (main.shared.variant == PluginVariant::Effect) input.assign(size_t{2} * max_frames, 0.0f);

  AudioHalves halves = *main.halves;
  // From here on main counts as active, and its report_latency asks for a restart when the latency
  // changes.
  main.halves.reset();
  return std::unique_ptr<VeskAudioProcessor>(new VeskAudioProcessor(std::move(halves), main.shared, std::move(plan),
                                                                    std::move(cc), limit, std::move(input)));
}

void VeskAudioProcessor::deactivate(std::unique_ptr<VeskAudioProcessor> processor, VeskMainThread& main) {
  if (!processor) return;
  main.halves.emplace(processor->halves_);
  {
    std::lock_guard lock(main.core_lock);
    main.core->deactivate();
  }
  main.drain_plan_returns();
  // Destroyed last, on the main side and outside the lock, after its halves were copied back to
  // main.
  processor.reset();
}

// ---- Macro moves and the flush ----

void VeskAudioProcessor::forward_macros(const abi::OutputEvents* out) noexcept {
  const bool can_push = out && out->try_push;
  const auto push = [&](const abi::EventHeader& e) {
    if (can_push) (void)out->try_push(out, &e);
  };
  MacroBank& plan_bank = *core_.plan().macros;
  while (std::optional<MacroWrite> write = halves_.rings.macros.pop()) {
    if (write->slot >= MacroBank::kSlots) continue;
    const auto slot = static_cast<uint32_t>(write->slot);
    host_bank_->set(slot, write->value);
    plan_bank.set(slot, write->value);
    // Three moves of one slot, the last with release, send begin, value, value, value, end. The
    // open flag is a member, so a gesture can span several calls without a second begin.
    if (!gesture_open_[slot]) {
      gesture_open_[slot] = true;
      const abi::EventParamGesture begin = gesture_event(abi::kParamGestureBegin, slot);
      push(begin.header);
    }
    abi::EventParamValue value{};
    value.header = {sizeof value, 0, abi::kCoreEventSpace, abi::kParamValue, 0};
    value.param_id = slot;
    value.cookie = nullptr;
    value.note_id = -1;
    value.port_index = -1;
    value.channel = -1;
    value.key = -1;
    value.value = static_cast<double>(write->value);
    push(value.header);
    if (write->release) {
      gesture_open_[slot] = false;
      const abi::EventParamGesture end = gesture_event(abi::kParamGestureEnd, slot);
      push(end.header);
    }
  }
}

void VeskAudioProcessor::flush(const abi::InputEvents* in, const abi::OutputEvents* out) noexcept {
  // Queued moves go first, so a host event for the same slot in this flush has the last word.
  forward_macros(out);
  params::flush(*host_bank_, in, core_.plan().macros.get());
}

// ---- Processing ----

dorvek::Result<abi::ProcessStatus, const char*> VeskAudioProcessor::process(const abi::Process& p) noexcept {
  core_.drain();
  Plan& plan = core_.plan();
  forward_macros(p.out_events);
  // Copies the whole bank on each call, which is how values set in the host's bank alone, such as
  // those of a loaded state, reach the plan.
  plan.macros->set_values(host_bank_->values());
  if (p.transport) apply_transport(*plan.transport, *p.transport);

  const uint32_t frames = p.frames_count;
  // The effect's input, both halves filled when the host's port holds 32-bit buffers.
  size_t n = 0;
  const size_t half = input_.size() / 2;
  if (half > 0 && p.audio_inputs && p.audio_inputs_count > 0) {
    const abi::AudioBuffer& in = p.audio_inputs[0];
    if (in.data32 && in.channel_count > 0 && in.data32[0]) {
      n = std::min<size_t>(frames, half);
      const float* left = in.data32[0];
      // A mono input, or one with no second buffer, feeds the left channel to both halves.
      const float* right = in.channel_count > 1 && in.data32[1] ? in.data32[1] : left;
      std::copy_n(left, n, input_.data());
      std::copy_n(right, n, input_.data() + half);
    }
  }

  if (!p.audio_outputs || p.audio_outputs_count == 0) return dorvek::unexpected(kNoOutputPort);
  const abi::AudioBuffer& out = p.audio_outputs[0];
  if (out.channel_count > 0 && !out.data32) return dorvek::unexpected(out.data64 ? kNotF32 : kNoBuffers);
  // With no channel to write to, the call ends without running the core and is not treated as an
  // error.
  if (out.channel_count == 0 || (frames > 0 && !out.data32[0])) return abi::kProcessContinue;
  // The sink takes the first two channels; further ones get silence, up to the first null pointer.
  for (uint32_t c = 2; c < out.channel_count && out.data32[c]; ++c) std::fill_n(out.data32[c], frames, 0.0f);

  // The input only when it covers the whole call; otherwise silence, so that no earlier call's
  // input stays in the plan's input slot.
  if (n != frames) n = 0;
  HostInput input({input_.data(), n}, {input_.data() + half, n});
  EventTargets targets{*host_bank_, cc_, mpe_, record_};
  HostEvents events(p.in_events, targets);
  HostOutput sink(out.data32[0], out.channel_count > 1 ? out.data32[1] : nullptr);
  core_.run(frames, &input, sink, &events);
  return abi::kProcessContinue;
}

}  // namespace vesk::clap
