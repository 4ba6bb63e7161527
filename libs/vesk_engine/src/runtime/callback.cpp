#include "vesk_engine/runtime/callback.hpp"

#include <utility>

#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk {

size_t drain_returns(CallbackRings& rings) {
  size_t freed = Retired<std::unique_ptr<Plan>>(rings.retired_plans).drain();
  freed += Retired<SampleBufferRef>(rings.sample_returns).drain();
  freed += drain_finished(rings.gestures);
  return freed;
}

CallbackCore::CallbackCore(CallbackRings& rings, std::unique_ptr<Plan> first, std::optional<telemetry::LoadTap> load)
    : rings_(&rings),
      plan_(std::move(first)),
      plans_(rings.new_plans, rings.retired_plans),
      load_(std::move(load)),
      gestures_(plan_ ? plan_->sample_rate : 48000.0) {
  DORVEK_ASSERT(plan_ != nullptr, "a callback core starts with a plan");
}

void CallbackCore::take_plans() noexcept {
  // The new plan takes over the running plan's state (clock, macros, modules, voices, mutes); the
  // old plan leaves holding what was not carried, to be freed off this thread. `relay` takes a plan
  // only while the old one has room to leave, so a plan adopted from never runs again.
  plans_.relay(plan_, [](std::unique_ptr<Plan>& next, std::unique_ptr<Plan>& old) noexcept {
    if (next && old) next->adopt_from(*old);
  });
}

void CallbackCore::drain_values() noexcept {
  Plan& plan = *plan_;
  while (auto w = rings_->params.pop()) set_param(plan, w->param, w->value);
  while (auto w = rings_->amounts.pop()) set_edge_amount(plan, w->edge, w->amount);
  while (auto e = rings_->arrays.pop()) set_array(plan, e->key, e->values());
  // A swap is taken only while the replaced buffer can go back.
  while (!rings_->sample_returns.full()) {
    std::optional<SampleSwap> swap = rings_->samples.pop();
    if (!swap) break;
    SampleBufferRef back = set_sample(plan, swap->param, std::move(swap->buffer));
    const bool sent = rings_->sample_returns.push(back);
    DORVEK_ASSERT(sent, "a replaced sample buffer has room in the returns ring");
  }
  while (auto c = rings_->launches.pop()) launch(plan, *c);
  while (auto n = rings_->notes.pop()) {
    switch (n->kind) {
      case NoteCommand::Kind::On: start_note(plan, n->note); break;
      case NoteCommand::Kind::Off: end_note(plan, n->note.key, n->note.channel); break;
      case NoteCommand::Kind::Expression: note_expression(plan, n->match, n->expression, n->value); break;
      case NoteCommand::Kind::AllOff: all_notes_off(plan); break;
    }
  }
}

void CallbackCore::render(size_t frames, BlockInput* input, BlockSink& sink) noexcept {
  drain();
  run(frames, input, sink);
}

void CallbackCore::drain() noexcept {
  take_plans();
  gesture_step(gestures_, rings_->gestures, *plan_);
  drain_values();
}

void CallbackCore::run(size_t frames, BlockInput* input, BlockSink& sink, BlockEvents* events) noexcept {
  BlockSource source;
  source.input = input;
  source.events = events;
  source.gestures = &gestures_;
  source.limit = kLimit;
  if (!load_) {
    source.run(*plan_, frames, sink);
    return;
  }
  load_->measure(frames, plan_->sample_rate, [&] { source.run(*plan_, frames, sink); });
}

}  // namespace vesk
