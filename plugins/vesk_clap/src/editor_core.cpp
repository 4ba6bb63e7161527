#include "vesk_clap/editor_core.hpp"

#include <cmath>
#include <map>

#include "vesk_editor/editor/library.hpp"
#include "vesk_editor/editor/value.hpp"
#include "vesk_engine/graph/validate.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk::clap {

namespace {

constexpr const char* kInvalid = "document failed to validate";
constexpr const char* kUncompiled = "document failed to compile";
constexpr const char* kPlansFull = "plan swap queue full";

// Seen as the bank stands now, nothing written: the first poll hands nothing over.
editor::BankEcho echo_of(const MacroBank& bank) {
  editor::BankEcho echo;
  (void)echo.poll(bank, [](size_t, float) { return false; });
  return echo;
}

}  // namespace

CoreRings::CoreRings() : callback(std::make_shared<CallbackRings>(kArrays)) {}

AudioRings::AudioRings(std::shared_ptr<CoreRings> rings)
    : keep(std::move(rings)),
      plans(keep->callback->new_plans),
      params(keep->callback->params),
      cables(keep->callback->amounts),
      arrays(keep->callback->arrays),
      launches(keep->callback->launches),
      macros(keep->macros),
      notes(keep->callback->notes),
      recorded(keep->recorded),
      tap(keep->tap),
      gestures(keep->callback->gestures.commands),
      retired(keep->callback->gestures.finished),
      samples(keep->callback->samples),
      sample_returns(keep->callback->sample_returns) {}

EditorCore::EditorCore(GraphBuilder builder, storage::Storage storage, std::shared_ptr<MacroBank> host_bank,
                       std::shared_ptr<telemetry::LoadCell> load)
    : editor(std::move(builder), nodes::shared_registry(), std::move(storage)),
      host_bank(std::move(host_bank)),
      deck(std::make_shared<GestureDeck>()),
      load(std::move(load)),
      session(this->host_bank, deck) {
  // The session compiles at the idle settings until an activation gives the host's.
  session.options = compile_options();
  // What the plug-in answers its own way: macro values through their ring to both banks, whose
  // echoes hear the write whether or not the ring took it (a slot past the bank's is carried for
  // the processor to ignore); selections and cycle launches on a 4-beat bar while inactive; cable
  // depths checked against the last compile; no rolling note memory (capturing the last bars is the
  // standalone program's); a refused compile is one text to the plug-in's callers; a plan the plan
  // ring refuses waits in the session and goes at a later batch.
  session.policy.macro = [this](const editor::EditorEvent::MacroValue& e) {
    (void)rings_->macros.push(MacroWrite{e.slot, e.value, static_cast<uint8_t>(e.final ? 1 : 0)});
    if (e.slot < MacroBank::kSlots) {
      host_echo.wrote(static_cast<size_t>(e.slot), e.value);
      if (plan_bank) plan_bank->second.wrote(static_cast<size_t>(e.slot), e.value);
    }
  };
  session.policy.idle_bar_beats = kIdleBarBeats;
  session.policy.in_place = &in_place;
  session.policy.rolling_notes = false;
  session.policy.refusal = kUncompiled;
  session.policy.keep_refused_plan = true;
}

void EditorCore::attach_outlet(std::unique_ptr<session::Outlet> outlet) {
  session.attach(nullptr);
  outlet_ = std::move(outlet);
  session.attach(outlet_.get());
  launches = outlet_ ? &outlet_->launches() : nullptr;
}

EditorCore::~EditorCore() {
  attach_outlet(nullptr);
  set_repaint_notifier(nullptr);
}

dorvek::Result<EditorCore::Created, std::string> EditorCore::create(Document document,
                                                                    std::shared_ptr<MacroBank> host_bank,
                                                                    std::shared_ptr<telemetry::LoadCell> load,
                                                                    storage::Storage storage) {
  const Registry& registry = nodes::shared_registry();
  auto builder = GraphBuilder::from_document(registry, std::move(document));
  if (!builder) return dorvek::unexpected(std::string(kInvalid));
  std::unique_ptr<EditorCore> core(
      new EditorCore(std::move(*builder), storage, std::move(host_bank), std::move(load)));
  editor::Editor& ed = core->editor;
  (void)ed.layout_if_unpositioned();
  ed.frame_patch();
  (void)editor::attach_user_library(ed, shipped::factory());
  ed.set_bindings(midi::ActiveBindings::load_default(storage));

  auto plan = core->session.compile(ed, ed.builder, core->compile_options());
  if (!plan) return dorvek::unexpected(std::move(plan.error()));
  core->rings_ = std::make_shared<CoreRings>();
  core->tap = core->rings_->tap;
  // While inactive the outlet has no transport: values still go into the rings, launches wait.
  core->attach_outlet(std::make_unique<session::Outlet>(core->rings_->callback));
  core->adopt_compiled(**plan);
  core->refresh_silence();
  ed.attach_gesture_deck(core->deck);
  ed.seat_macros(core->host_bank->values(), true);
  core->host_echo = echo_of(*core->host_bank);
  // The plan compiled here is dropped: the audio side gets its first plan from `activate`.
  AudioRings audio(core->rings_);
  return Created{std::move(core), std::move(audio)};
}

compile::CompileOptions EditorCore::compile_options() const {
  compile::CompileOptions options;
  options.max_block = active ? active->first : kIdleBlock;
  options.voice_budget = kVoiceBudget;
  options.sample_rate = active ? active->second : kIdleRate;
  return options;
}

void EditorCore::adopt_compiled(const Plan& plan) {
  in_place = InPlace::of(plan);
  latency = plan.latency;
}

void EditorCore::repaint() {
  if (window_notifier) window_notifier->notify();
}

// ---- Installs, activation ----

std::optional<std::string> EditorCore::install_document(Document document) {
  auto builder = GraphBuilder::from_document(*editor.registry, std::move(document));
  if (!builder) return std::string(kInvalid);
  // The new document's samples are in the store before its compile reads them.
  const std::optional<std::filesystem::path> root =
      editor.user_library ? std::optional<std::filesystem::path>(editor.user_library->root) : std::nullopt;
  editor.sample_store.load_document_with(builder->doc(), editor.document_dir, root, editor.registry);
  auto plan = session.compile(editor, *builder, compile_options());
  if (!plan) return std::move(plan.error());
  adopt_compiled(**plan);
  editor.set_document(std::move(*builder));
  // What the host just handed over is what it holds: nothing here is unsaved.
  editor.mark_saved();
  refresh_silence();
  // The newest plan replaces one still waiting: what the editor shows now is what should play.
  if (session.hand_over(std::move(*plan))) return std::string(kPlansFull);
  repaint();
  return std::nullopt;
}

dorvek::Result<std::unique_ptr<Plan>, std::string> EditorCore::activate(uint64_t max_block, float sample_rate) {
  const std::optional<std::pair<uint64_t, float>> was = active;
  active.emplace(max_block, sample_rate);
  auto compiled = session.compile(editor, editor.builder, compile_options());
  if (!compiled) {
    active = was;
    return dorvek::unexpected(std::move(compiled.error()));
  }
  std::unique_ptr<Plan> plan = std::move(*compiled);
  adopt_compiled(*plan);
  session.options = compile_options();
  deck->forget();
  transport = plan->transport;
  plan_bank.emplace(plan->macros, echo_of(*plan->macros));
  deck->set_sample_rate(sample_rate);
  deck->set_transport(transport);
  editor.set_sample_rate(sample_rate);
  auto outlet = std::make_unique<session::Outlet>(rings_->callback);
  outlet->start_with(*plan, sample_rate);
  attach_outlet(std::move(outlet));
  return plan;
}

void EditorCore::deactivate() {
  active.reset();
  session.options = compile_options();
  transport.reset();
  plan_bank.reset();
  (void)stop_recording(false);
  attach_outlet(std::make_unique<session::Outlet>(rings_->callback));
  deck->set_transport(nullptr);
  deck->set_sample_rate(std::nullopt);
  deck->forget();
}

// ---- The frame ----

void EditorCore::sync_cycle() {
  if (transport) {
    const float cycle = transport->bar_beats();
    if (std::isfinite(cycle) && cycle > 0.0f) editor.beats_per_bar = cycle;
    editor.tempo = std::max(transport->tempo(), 1.0f);
    editor.transport_playing = transport->playing();
    session.settle(editor, *transport);
    return;
  }
  editor.set_pending_mutes(session.pending.targets());
  editor.set_pending_patterns(session.pending.pattern_targets());
}

void EditorCore::refresh_silence() {
  const graph::validate::Diagnostics found =
      graph::validate::validate_with_samples(editor.builder.doc(), *editor.registry, editor.sample_store);
  std::map<NodeId, std::vector<std::string>> faults;
  std::vector<std::string> lines;
  for (const graph::validate::Diagnostic& d : found) {
    if (d.node) faults[*d.node].push_back(d.message);
    if (graph::validate::is_silence(d.kind)) lines.push_back(d.message);
  }
  editor.set_faults(std::move(faults));
  findings = std::move(lines);
}

void EditorCore::set_repaint_notifier(std::shared_ptr<editor::shell::RepaintNotifier> notifier) {
  if (notifier) {
    std::weak_ptr<editor::shell::RepaintNotifier> window = notifier;
    editor.repaint->set_waker([window] {
      if (auto w = window.lock()) w->notify();
    });
  } else {
    editor.repaint->set_waker(nullptr);
  }
  window_notifier = std::move(notifier);
}

}  // namespace vesk::clap
