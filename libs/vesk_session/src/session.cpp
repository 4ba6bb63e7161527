/*
 * Carries the editor's events to the running plan and brings landed launches back to the editor.
 * take sorts a batch into ring pushes, armed launches and flags; the caller then acts on the
 * flags, with compile and hand_over for a recompile and cycle_launch for the blocks that were
 * noted. A null transport on the attached outlet means that its plan has not started, and much of
 * the code branches on that. A plan the ring refused may stay in waiting_, which hand_over,
 * housekeep and attach share, while pending links the launches armed in take to settle.
 */
#include "vesk_session/session.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "dorvek_serial/fatal.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/live.hpp"

namespace vesk::session {

namespace {

using editor::EditorEvent;

// Editor events carry a wider control number than ControlId holds. The cast keeps the low 16 bits,
// so 65536 would become 0.
ParamRef knob_of(NodeId node, uint32_t control) { return ParamRef{node, ControlId{static_cast<uint16_t>(control)}}; }

}  // namespace

Session::Session(std::shared_ptr<MacroBank> macros, std::shared_ptr<GestureDeck> deck)
    : macros_(std::move(macros)), deck_(std::move(deck)) {}

void Session::attach(Outlet* outlet) {
  outlet_ = outlet;
  waiting_.reset();
  // emplace destroys an echo that is already there, so writes noted for the previous outlet are
  // forgotten.
  if (outlet_) echo.emplace();
  else echo.reset();
}

// ---- One batch ----

Batch Session::take(editor::Editor& editor, std::vector<EditorEvent> events) {
  Batch batch;
  batch.events = events.size();
  Outlet* out = outlet_;
  // The clock the batch's recordings are stamped with.
  const std::shared_ptr<Transport> transport = out ? out->transport() : nullptr;
  // The 0 used without a transport is never recorded, because the recorder calls below test the
  // transport first.
  const uint64_t elapsed = transport ? transport->frames() : 0;
  // Read once, so all notes of one batch reach the rolling memory with the same snapshot.
  const std::optional<TransportSnapshot> snapshot =
      deck_ && policy.rolling_notes ? deck_->transport_at() : std::nullopt;
  // The bar a selection resolves on: the running one, else the policy's.
  const std::optional<float> bar_beats =
      transport ? std::optional<float>(transport->bar_beats()) : policy.idle_bar_beats;
  // Counts parameter, array and cable pushes. Sample swaps and notes ignore the push result and
  // appear in neither count.
  auto pushed = [&batch](bool ok) { ok ? ++batch.sent : ++batch.dropped; };
  auto send_launch = [out](const std::optional<LaunchCommand>& command) {
    if (command && out) out->launches().send(*command);
  };

  // One visitor for the whole batch: its references are set up once, not per event.
  EditorEvent* event = nullptr;
  // Reacts to one event by its type. e is the alternative inside the variant, so the whole event
  // has to be reached through the event pointer.
  const auto react = [&](auto& e) {
    using T = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<T, EditorEvent::Recompile>) {
      batch.recompile = true;
    } else if constexpr (std::is_same_v<T, EditorEvent::ParamValue>) {
      if (out) pushed(out->rings().params.push(ParamWrite{knob_of(e.node, e.control), e.value}));
    } else if constexpr (std::is_same_v<T, EditorEvent::MacroValue>) {
      if (policy.macro) {
        // The shell's function takes over entirely: the session's bank and echo are not touched
        // and sent does not grow.
        if (out) policy.macro(e);
      } else if (out && e.slot < MacroBank::kSlots) {
        // The slot was checked against kSlots above; a slot out of range is skipped without
        // counting as dropped.
        macros_->set(static_cast<size_t>(e.slot), e.value);
        if (echo) echo->wrote(static_cast<size_t>(e.slot), e.value);
        ++batch.sent;
      }
    } else if constexpr (std::is_same_v<T, EditorEvent::ArrayEdited>) {
      // make gives nothing when the values do not fit one message. The recompile is then requested
      // even without an outlet.
      std::optional<ArrayEdit> edit = ArrayEdit::make(knob_of(e.node, e.array), e.values);
      if (!edit) {
        // More values than one message holds: only a compile carries them to the plan.
        batch.recompile = true;
      } else if (out) {
        pushed(out->rings().arrays.push(*edit));
      }
    } else if constexpr (std::is_same_v<T, EditorEvent::SampleChanged>) {
      // The event names just a node and a slot, so the sample is looked up in the document as it
      // stands now. Two changes of one slot in a batch therefore both send the latest sample.
      const NodeRecord* node = editor.builder.doc().node(e.node);
      const SampleRef* sample = node ? node->sample(ControlId{e.slot}) : nullptr;
      SampleBufferRef buffer = sample ? editor.sample_store.buffer(*sample) : SampleBuffer::empty();
      // A buffer the ring does not take is released here, on this thread.
      if (out) (void)out->rings().samples.push(SampleSwap{ParamRef{e.node, ControlId{e.slot}}, buffer});
    } else if constexpr (std::is_same_v<T, EditorEvent::LaunchMute>) {
      if (transport) send_launch(pending.arm_mute(e.node, e.muted, e.quantize, *transport));
    } else if constexpr (std::is_same_v<T, EditorEvent::LaunchPattern>) {
      // Each member of a banked launch carries its own pattern.
      if (transport && e.target.kind == LaunchTarget::Kind::Node) {
        // Targets other than a single node are passed over here.
        send_launch(pending.arm(e.target.node, static_cast<uint32_t>(e.action), e.pattern, e.muted, e.quantize,
                                e.from_top, *transport));
      }
    } else if constexpr (std::is_same_v<T, EditorEvent::PatternSelected>) {
      if (out && bar_beats) {
        // Resolved as immediate and not entered in pending, so it gets no pending mark.
        send_launch(ArmedLaunch::resolve(e.node, launch_kind::kPattern, e.pattern, LaunchQuantize::immediate(),
                                         *bar_beats, false));
      }
    } else if constexpr (std::is_same_v<T, EditorEvent::CycleLaunch>) {
      // Overwritten by each further launch: for blocks A then B this ends as B, while the list
      // holds A, B.
      batch.cycle_launch = e.node;
      batch.cycle_launches.push_back(e.node);
    } else if constexpr (std::is_same_v<T, EditorEvent::EdgeDepth>) {
      // The recorder hears a dragged depth (a capture of the editor's moves keeps it).
      if (transport && deck_) deck_->recorder().depth(elapsed, e.edge, e.amount);
      if (out) {
        pushed(out->rings().amounts.push(AmountWrite{e.edge, e.amount}));
        const InPlace& index = policy.in_place ? *policy.in_place : out->in_place();
        // The amount has already gone to the ring, so one event can count as sent and also ask for
        // a compile.
        if (!index.can_apply(cmd::SetEdgeAmount{e.edge, e.amount})) batch.recompile = true;
      }
    } else if constexpr (std::is_same_v<T, EditorEvent::NotePlayed>) {
      const editor::KeyboardNote& note = e.note;
      if (transport && deck_) deck_->recorder().note_on_stream(elapsed, note.key, note.on, uint8_t{0}, note.velocity);
      // Depends on the snapshot alone, so it does not need the recorder's transport test.
      if (snapshot) deck_->rolling().note(*snapshot, note.key, note.on, 0, note.velocity);
      if (out) {
        NoteCommand command;
        command.kind = note.on ? NoteCommand::Kind::On : NoteCommand::Kind::Off;
        command.note.key = note.key;
        command.note.velocity = note.velocity;
        command.note.channel = uint8_t{0};
        (void)out->rings().notes.push(command);
      }
    } else {
      // Depends on T, so it is checked just for types that reach this branch: a kind added to
      // answers without a reaction above stops the build.
      static_assert(!answers<T>, "every kind the session answers has its reaction");
      // Moves the event out of the batch's vector, leaving e moved-from; nothing may read it
      // afterwards.
      batch.left.push_back(std::move(*event));
    }
  };
  for (EditorEvent& each : events) {
    // Must be set before the visit, since the last branch of react moves from it.
    event = &each;
    std::visit(react, each.value);
  }
  return batch;
}

// ---- Recompile and plan swap ----

dorvek::Result<std::unique_ptr<Plan>, std::string> Session::compile(editor::Editor& editor) {
  DORVEK_ASSERT(outlet_ != nullptr, "a compile for a plan that plays");
  // A sample still being read compiles empty; its slot gets the buffer when it lands.
  editor.renew_samples_soon();
  // A copy, so the outlet's rate does not overwrite the one in options, which applies while no
  // plan has started.
  compile::CompileOptions at = options;
  if (outlet_->transport()) at.sample_rate = outlet_->sample_rate();
  return compile(editor, editor.builder, at);
}

dorvek::Result<std::unique_ptr<Plan>, std::string> Session::compile(const editor::Editor& editor,
                                                                    GraphBuilder& builder,
                                                                    const compile::CompileOptions& at) {
  auto compiled = compile::compile_with(builder.doc(), *editor.registry, at, probes, editor.sample_store);
  // Returns before the annotation, so a refused compile leaves the builder's voices as they were.
  if (!compiled) return dorvek::unexpected(policy.refusal ? *policy.refusal : compiled.error().text());
  auto plan = std::make_unique<Plan>(std::move(*compiled));
  // The document learns the plan's voices.
  builder.annotate_poly(*plan);
  return plan;
}

std::optional<std::string> Session::hand_over(std::unique_ptr<Plan> plan) {
  DORVEK_ASSERT(outlet_ != nullptr, "a plan handed to a plan that plays");
  // Dropped before the early return below, so an older plan can never be offered after a newer
  // one.
  waiting_.reset();
  // Dropping the plan here is not an error, so the caller gets no text.
  if (!outlet_->transport()) return std::nullopt;
  if (!policy.keep_refused_plan) {
    // A refused plan is freed; the next recompile hands a newer one.
    if (!outlet_->swap_plan(std::move(plan))) return std::string("the new-plan ring is full");
    return std::nullopt;
  }
  // Parked first and offered from there, so a first try and a retry from housekeep share one path.
  // A push that succeeds empties waiting_.
  waiting_ = std::move(plan);
  if (!offer_waiting()) return std::string("the new-plan ring is full");
  return std::nullopt;
}

bool Session::offer_waiting() {
  // With nothing waiting this is true without touching the outlet.
  if (!waiting_) return true;
  // A refused push leaves the plan where it is.
  return outlet_->offer_plan(waiting_);
}

void Session::cycle_launch(NodeId node) {
  if (!outlet_) return;
  const std::shared_ptr<Transport>& transport = outlet_->transport();
  const std::optional<float> bar_beats =
      transport ? std::optional<float>(transport->bar_beats()) : policy.idle_bar_beats;
  if (!bar_beats) return;
  // The grid is one bar, so 4 beats when bar_beats is 4. The command bypasses pending, so settle
  // does not report its landing.
  const std::optional<LaunchCommand> command =
      ArmedLaunch::resolve(node, launch_kind::kOn, 0, LaunchQuantize::bars(1), *bar_beats, true);
  if (command) outlet_->launches().send(*command);
}

void Session::housekeep(uint64_t now) {
  if (!outlet_) return;
  outlet_->drain_retired();
  (void)offer_waiting();
  outlet_->launches().flush();
  // Without a transport the gestures stay queued in the deck.
  if (outlet_->transport() && deck_ && deck_->has_pending()) deck_->drain(now, outlet_->rings().gestures.commands);
}

void Session::settle(editor::Editor& editor, const Transport& transport) {
  // An entry is told to the editor either as a pattern or as a mute change, never both.
  for (const PendingLaunches::Entry& landed : pending.settle(transport.beats(), transport.loop_range())) {
    if (landed.pattern_launch) editor.pattern_landed(landed.node, landed.pattern);
    else editor.launch_landed(landed.node, landed.mutes);
  }
  // Read after the settle, so launches that have just landed no longer show as pending.
  editor.set_pending_mutes(pending.targets());
  editor.set_pending_patterns(pending.pattern_targets());
}

// ---- The whole step ----

}  // namespace vesk::session
