// Record takes, captured phrases, free captures and the record-arm setting (see takes.hpp).

#include "vesk_agent/takes.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_agent/gestures.hpp"
#include "vesk_agent/quantize.hpp"
#include "vesk_contract/white_space.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_engine/analysis/sample_take.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/edit/fit.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_engine/edit/phrase.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::agent {

using dorvek::serial::display_f32;

namespace {

// Answers two cases of stop_record: no take was armed, or the take was still counting in and so
// had recorded nothing.
constexpr std::string_view kNothingArmed =
    "nothing is armed \u2014 arm a sequencer (`take` with action `arm`), play, then stop";
constexpr std::string_view kTakeRunning =
    "a take is already recording \u2014 its grid and length were read when it was armed, so changing them now would "
    "move the control without moving the take. Stop the take first (`take` with action `stop`).";
constexpr std::string_view kNothingPerformed =
    "nothing was performed while the capture was running \u2014 no knob moved and no note was played";
// The length capture_last falls back on when neither the call nor the record-arm setting gives
// one.
constexpr uint32_t kCaptureBars = 4;
// In seconds, so a free capture without its own limit gets ten minutes.
constexpr float kDefaultCeiling = 600.0f;

std::string no_clock() { return std::string(capture_error_text(CaptureError::NoClock)); }

// The caller keeps the shared pointer for the whole call, so the deck stays alive even if the host
// lets go of its own meanwhile.
Served<std::shared_ptr<GestureDeck>> live_deck(const GridService& service) {
  std::shared_ptr<GestureDeck> deck = service.host().gesture_deck();
  if (!deck) return fail(std::string(kNoLivePatch));
  return deck;
}

// The count of a bar or division grid replaced; "immediate" keeps its own.
void recount(LaunchQuantize& quantize, uint32_t count) {
  if (auto* bar = std::get_if<LaunchQuantize::Bar>(&quantize.value)) bar->count = count;
  if (auto* grid = std::get_if<LaunchQuantize::Grid>(&quantize.value)) grid->count = count;
}

// The setting with the choice's parts over it; a quantize text that does not read is refused.
Served<RecordArmSetting> merged(RecordArmSetting setting, const ArmChoice& choice) {
  // A count that comes with a quantize text is read as part of it; a count alone changes the grid
  // already set. A setting of 1 bar with only count 4 becomes 4 bars. The setting is the
  // function's own copy, so a refusal leaves the stored one untouched.
  if (choice.quantize) {
    auto read = read_quantize(*choice.quantize, choice.count);
    if (!read) return fail(std::move(read.error()));
    setting.quantize = std::move(*read);
  } else if (choice.count) {
    recount(setting.quantize, *choice.count);
  }
  if (choice.div) setting.div = *choice.div;
  // 0 bars is no length: the take punches out on stop.
  if (choice.length_bars) setting.length_bars = *choice.length_bars == 0 ? std::nullopt : choice.length_bars;
  return setting;
}

// The builder's author is the agent's while it lives: the edit layer's landings record under it.
class AgentAuthored {
 public:
  explicit AgentAuthored(GraphBuilder& builder) : builder_(builder), was_(builder.author()) {
    builder_.set_author(agent_author());
  }
  // Runs on every way out of the scope, so a refused landing hands the previous author back too.
  // The builder must outlive this object.
  ~AgentAuthored() { builder_.set_author(std::move(was_)); }
  AgentAuthored(const AgentAuthored&) = delete;
  AgentAuthored& operator=(const AgentAuthored&) = delete;

 private:
  GraphBuilder& builder_;
  Author was_;
};

// Steps per cycle of a landed take: the steps written, the curve's clock pulses, or the note lane's
// ticks of a freeze.
uint32_t resolution_of(const RecordOutcome& outcome) {
  if (outcome.kind == RecordOutcome::Kind::Freeze) {
    // The first note lane decides. Its resolution is raised to at least 1, so a reader can divide
    // by it; a freeze without a note lane falls through to the outcome's count.
    for (const SeqLane& lane : outcome.sequence.lanes)
      if (lane.is_notes()) return std::max<uint32_t>(1, lane.resolution);
  }
  return outcome.count;
}

api::RecordResult landed_result(RecordOutcome outcome) {
  api::RecordResult out;
  // The summary and the landed lines are made while the outcome is still whole, and resolution_of
  // reads the sequence. These calls must stay ahead of the moves that empty those fields.
  out.summary = outcome.summary();
  out.landed = outcome.landed_lines();
  out.target = std::move(outcome.block);
  out.resolution = resolution_of(outcome);
  out.cycle_beats = outcome.cycle_beats;
  out.cycle_s = outcome.seconds;
  out.sequence = std::move(outcome.sequence);
  out.idle = std::move(outcome.idle);
  out.warnings = std::move(outcome.warnings);
  return out;
}

// A refused landing with the performance handed back, so that nothing played is lost: the capture
// fitted as a gesture, its shape as a sequence over the take's cycle.
std::string refused_with_take(std::string_view refusal, const Capture& capture, const Document& doc,
                              const Registry& registry, const ArmedRecord& armed, double cycle_beats) {
  const Fitted fitted = vesk::fit(capture, doc, registry, kFitTolerance);
  // Beats become seconds at the tempo the take was armed with: 8 beats at 120 bpm are 8 * 60 / 120
  // = 4 s. Without a positive tempo that division is impossible, so the fitted duration serves
  // instead.
  const float cycle_s = armed.bpm > 0 ? static_cast<float>(cycle_beats * 60.0 / armed.bpm) : fitted.duration_s;
  const SequenceDoc sequence = SequenceDoc::from_gesture_in("take", fitted.gesture, cycle_s);
  return fmt::format("{} \u2014 the take as played, to keep with save_sequence: {}", refusal,
                     dorvek::serial::to_json_text(sequence));
}

}  // namespace

// ---- The record-arm setting ---------------------------------------------------------------------

RecordArmSetting record_arm_setting(const GridService& service) {
  // A host that keeps its own setting wins; the session's copy counts only where the host has
  // none.
  if (std::optional<RecordArmSetting> host = service.host().record_arm()) return std::move(*host);
  return service.session.record_arm;
}

api::RecordArmView record_arm_view(const RecordArmSetting& setting) {
  api::RecordArmView view;
  std::visit(
      [&](const auto& q) {
        using Q = std::decay_t<decltype(q)>;
        // The visitor is compiled for each alternative, and the last branch takes whatever is
        // neither immediate nor bar. A new alternative needs a branch of its own unless it has
        // `div` and `count`. Immediate has no count to show, so it reads as 1.
        if constexpr (std::is_same_v<Q, LaunchQuantize::Immediate>) {
          view.quantize = "immediate";
          view.count = 1;
        } else if constexpr (std::is_same_v<Q, LaunchQuantize::Bar>) {
          view.quantize = "bar";
          view.count = q.count;
        } else {
          view.quantize = q.div;
          view.count = q.count;
        }
      },
      setting.quantize.value);
  view.div = setting.div;
  view.length_bars = setting.length_bars;
  return view;
}

// The setting alone is the answer when there is no live deck, no armed take or no transport. None
// of these is an error, because the setting can be read without a patch running.
Served<api::RecordArmView> record_arm_get(const GridService& service) {
  api::RecordArmView view = record_arm_view(record_arm_setting(service));
  std::shared_ptr<GestureDeck> deck = service.host().gesture_deck();
  if (!deck) return view;
  const std::optional<ArmedRecord> armed = deck->recorder().armed();
  const std::optional<TransportSnapshot> t = deck->transport_at();
  if (!armed || !t) return view;
  api::RunningTakeView running;
  {
    // The document is held only while the destination is put into words.
    auto guard = service.host().document();
    running.destination = take::destination_with(guard->doc(), service.registry(), armed->into);
  }
  const take::TakePhase phase = take::TakePhase::at(*armed, t->frame);
  if (const auto* counting = std::get_if<take::TakePhase::CountingIn>(&phase.value)) {
    running.phase = "count_in";
    running.beats_until_start = counting->beats;
    running.length_bars = armed->length_bars;
  } else {
    // What is not counting in has to be recording; std::get throws if the phase ever holds
    // anything else.
    const auto& recording = std::get<take::TakePhase::Recording>(phase.value);
    running.phase = "recording";
    running.bar = recording.bar;
    running.length_bars = recording.length_bars;
  }
  view.running = std::move(running);
  return view;
}

Served<api::RecordArmView> record_arm_set(GridService& service, const ArmChoice& choice) {
  // Everything is checked on a merged copy first. The host and the session are written at the very
  // end, so a refused choice changes neither.
  auto setting = merged(record_arm_setting(service), choice);
  if (!setting) return dorvek::unexpected(std::move(setting.error()));
  if (choice.div) setting->div = std::string(trim_white_space(*choice.div));
  // A grid of no lines could never start a take; arming would refuse it, so the setting does.
  if (const auto interval = setting->quantize.interval_beats(1.0f); choice.count == 0u && !interval)
    return fail("count must be at least 1, got 0 \u2014 it is how many bars or grid lines a take waits for");
  // Whether a division can be expressed depends on the length of the bar, so the note grid and the
  // launch grid are both checked against the transport in use.
  const float bar_beats = service.transport_in_use()->bar_beats();
  if (auto fits = check_expressible(setting->div, bar_beats); !fits) return fail(std::move(fits.error()));
  if (const auto* grid = std::get_if<LaunchQuantize::Grid>(&setting->quantize.value))
    if (auto fits = check_expressible(grid->div, bar_beats); !fits) return fail(std::move(fits.error()));
  // A false from the host has two meanings. A host that has a setting refused to change it because
  // a take is running; a host without one has nothing to set, and the session's copy below takes
  // over.
  if (!service.host().set_record_arm(*setting) && service.host().record_arm()) return fail(std::string(kTakeRunning));
  // Written even when the host accepted the setting, so both copies agree.
  service.session.record_arm = *setting;
  return record_arm_view(*setting);
}

// ---- Arming and landing takes -----------------------------------------------------------------

Served<std::string> arm_take(const GridService& service, std::optional<NodeId> target, const ArmChoice& choice) {
  auto deck = live_deck(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  // One snapshot serves both the arming and the wait reported at the end, so the count-in the
  // player reads starts from the same frame the recorder was given.
  const std::optional<TransportSnapshot> t = (*deck)->transport_at();
  if (!t) return fail(no_clock());
  // The choice shapes this take only. The merged setting is not stored, so the next take starts
  // from the old one again.
  auto setting = merged(record_arm_setting(service), choice);
  if (!setting) return dorvek::unexpected(std::move(setting.error()));

  std::string destination;
  RecordArm arm;
  {
    // The refusal, the destination's wording and the arm are read under one guard, so they
    // describe the same document. Without a target there is no block that could refuse.
    auto guard = service.host().document();
    const Document& doc = guard->doc();
    if (target)
      if (std::optional<std::string> refusal = take::refuse_arm(doc, service.registry(), *target))
        return fail(std::move(*refusal));
    destination = take::destination_with(doc, service.registry(), target);
    arm = take::arm_for(doc, service.registry(), *setting, target);
  }
  auto armed = (*deck)->recorder().arm(arm, *t);
  if (!armed) return fail(std::move(armed.error()));

  AudioTap& tap = (*deck)->tap();
  // Audio is tapped only where the tap is hosted and the target is a sample take. For other blocks
  // the port stays empty and the tap is left alone.
  if (tap.hosted() && target) {
    std::optional<PortId> port;
    {
      auto guard = service.host().document();
      if (take::is_sample_take(guard->doc(), service.registry(), *target))
        port = take::record_tap_port(guard->doc(), service.registry(), *target);
    }
    // The tap gets the start and stop the recorder has settled on, so that audio and performance
    // cover the same stretch.
    if (port) tap.arm(*port, armed->start, armed->stop);
  }

  // The frames are unsigned, so a start that has already passed must become 0 instead of wrapping
  // round. At 48000 Hz, a start at frame 96000 seen from frame 48000 gives 48000 frames, shown as
  // 1.00 s.
  const uint64_t wait = armed->start > t->frame ? armed->start - t->frame : 0;
  const float seconds = static_cast<float>(static_cast<double>(wait) / static_cast<double>(t->sample_rate));
  const std::string length = armed->length_bars
                                 ? fmt::format("It stops itself after {} bar(s).", *armed->length_bars)
                                 : std::string("Stop the take to punch out (`take` with action `stop`).");
  return fmt::format(
      "armed: {} records on the next grid line, in {:.2f} s \u2014 play now; anything before the line is a count-in "
      "and is dropped. {} Quantised to {}.",
      destination, seconds, length, armed->div);
}

// Only the id is carried on: arm_take opens the document itself, so the guard here is closed
// first.
Served<std::string> arm_record(const GridService& service, std::string_view node, const ArmChoice& choice) {
  std::optional<NodeId> block;
  {
    auto guard = service.host().document();
    auto resolved = gesture::resolve_node(guard->doc(), node);
    if (!resolved) return fail(std::move(resolved.error()));
    block = *resolved;
  }
  return arm_take(service, block, choice);
}

Served<api::RecordResult> stop_record(GridService& service) {
  auto deck = live_deck(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  const std::shared_ptr<Transport> transport = (*deck)->transport();
  // Read before the recorder is stopped, so the take's cycle is worked out from the beat at which
  // the call came in. With no transport it counts as 0.
  const double beats = transport ? transport->beats() : 0.0;

  auto stopped = (*deck)->recorder().stop_record();
  if (!stopped) return fail(std::string(kNothingArmed));
  auto& [armed, capture] = *stopped;
  AudioTap& tap = (*deck)->tap();
  // A take stopped before its start line holds nothing to land. The recorder has already let it
  // go, so the tap is cancelled rather than finished and the reply is the same as for no take.
  // Without a transport the phase cannot be told, and the landing goes on.
  if (transport && std::holds_alternative<take::TakePhase::CountingIn>(
                       take::TakePhase::at(armed, transport->frames()).value)) {
    tap.cancel();
    return fail(std::string(kNothingArmed));
  }
  const double cycle = armed.cycle_beats(beats);
  std::optional<LiveTake> live = tap.finish();

  DocumentHost& host = service.host();
  take::TakeLanding landing;
  landing.live = std::move(live);
  std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(service.storage());
  // The root is taken from the library here, before the next statement moves the library into the
  // landing. The two must keep this order.
  landing.sources = samples::SampleSources{
      host.document_dir(), library ? std::optional<std::filesystem::path>(library->root) : std::nullopt,
      service.storage()};
  landing.library = std::move(library);
  const std::shared_ptr<MacroBank> macros = host.macros();
  // Live macro values are used when the host has a macro bank, otherwise the values the service
  // keeps offline.
  landing.macros = macros ? macros->values() : service.offline_macros;

  const editor::BlockGeometry geometry = service.geometry();
  const editor::place::SpawnPlaces places(geometry);
  // Held until the function returns, since a refusal below still reads the document to fit the
  // performance.
  auto guard = host.document();
  GraphBuilder& builder = guard->builder_mut();
  // The lambda limits the agent's authorship to the landing itself: the previous author is back
  // before the result is looked at.
  dorvek::Result<RecordOutcome, std::string> landed = [&] {
    const AgentAuthored agent(builder);
    return take::land(builder, service.registry(), places, kRootId, armed, cycle, capture, landing);
  }();
  if (!landed) return fail(refused_with_take(landed.error(), capture, guard->doc(), service.registry(), armed, cycle));
  return landed_result(std::move(*landed));
}

Served<api::RecordResult> capture_last(GridService& service, std::optional<std::string_view> node,
                                       std::optional<uint32_t> length_bars) {
  auto deck = live_deck(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  const std::optional<TransportSnapshot> t = (*deck)->transport_at();
  if (!t) return fail(no_clock());
  // The call's length comes first, then the setting's, then the default, and 0 counts as not given
  // at each step. A call with 0 and a setting of 2 captures 2 bars; with no length in the setting
  // it captures 4.
  uint32_t bars = kCaptureBars;
  if (length_bars && *length_bars != 0) {
    bars = *length_bars;
  } else if (const auto set = record_arm_setting(service).length_bars; set && *set != 0) {
    bars = *set;
  }

  NodeId keyboard;
  std::optional<uint8_t> channel;
  {
    auto guard = service.host().document();
    const Document& doc = guard->doc();
    std::vector<NodeId> selected;
    if (node) {
      auto resolved = gesture::resolve_node(doc, *node);
      if (!resolved) return fail(std::move(resolved.error()));
      selected.push_back(*resolved);
    }
    // With no node named the selection is empty, and the keyboard is then chosen from the document
    // alone.
    auto found = phrase::keyboard_for(doc, kRootId, selected);
    if (!found) return fail(std::move(found.error()));
    keyboard = *found;
    channel = take::channel_of(doc, service.registry(), keyboard);
  }

  // Counted back from the snapshot taken at the start, so the time spent finding the keyboard does
  // not shift the window.
  auto captured = (*deck)->rolling().last_bars(*t, bars, channel);
  if (!captured) return fail(std::move(captured.error()));

  // Two layers: an empty optional means that no landing ran, while a Result inside tells whether
  // the landing worked. Both are checked below, the outer one first.
  std::optional<dorvek::Result<phrase::Captured, std::string>> landed;
  const bool in_editor = service.host().with_editor(
      [&](editor::Editor& editor) { landed.emplace(editor.land_capture(keyboard, *captured)); });
  // With an editor, its own landing operation has done the work. Otherwise the phrase is landed
  // here through the builder, with the agent as author.
  if (!in_editor) {
    const editor::BlockGeometry geometry = service.geometry();
    const editor::place::SpawnPlaces places(geometry);
    auto guard = service.host().document();
    GraphBuilder& builder = guard->builder_mut();
    // Declared after the guard and so destroyed before it: the author is put back while the
    // builder is still held.
    const AgentAuthored agent(builder);
    landed.emplace(phrase::land_phrase(builder, service.registry(), places, kRootId, keyboard, *captured));
  }
  if (!landed) return fail("the capture did not land: the editor ran nothing");
  if (!*landed) return fail(std::move(landed->error()));
  phrase::Captured& phrase = **landed;

  api::RecordResult out;
  out.summary = phrase.summary();
  out.target = phrase.clip_name;
  out.landed = {fmt::format("notes ({} notes)", phrase.notes)};
  const uint32_t resolution = std::max<uint32_t>(1, captured->lane.resolution);
  out.resolution = resolution;
  // Uses the same snapshot as the capture. With 4 beats to the bar, 4 bars make 16 beats, which at
  // 120 bpm last 16 * 60 / 120 = 8 s.
  out.cycle_beats = static_cast<double>(captured->bars) * static_cast<double>(t->bar_beats);
  out.cycle_s = static_cast<float>(out.cycle_beats * 60.0 / static_cast<double>(t->bpm));
  SeqLane lane = SeqLane::notes("notes", captured->lane);
  lane.resolution = resolution;
  lane.positions = captured->lane.positions;
  lane.bars = static_cast<float>(captured->bars);
  lane.role = Role::Pitch;
  lane.space = ValueSpace::Natural;
  lane.polarity = Polarity::Unipolar;
  out.sequence = SequenceDoc::make("capture", {std::move(lane)});
  out.warnings = std::move(phrase.problems);
  return out;
}

// ---- Free captures ----------------------------------------------------------------------------

Served<std::string> start_capture(const GridService& service, const std::optional<std::vector<std::string>>& params,
                                  std::optional<bool> notes, std::optional<float> max_seconds) {
  auto deck = live_deck(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  const std::optional<float> rate = (*deck)->sample_rate();
  if (!rate) return fail(no_clock());

  // Empty means everything that moves, while a list, even one without entries, means just what it
  // names. The two must not be folded into one.
  std::optional<std::vector<CaptureTarget>> targets;
  if (params) {
    const std::shared_ptr<const Document> snapshot = service.host().snapshot();
    targets.emplace();
    for (const std::string& text : *params) {
      // An arrow in the text marks a cable; anything else is read as a knob. One text that does
      // not resolve refuses the call before the recorder starts.
      if (text.find("->") != std::string::npos) {
        auto edge = gesture::edge_ref(*snapshot, text);
        if (!edge) return fail(std::move(edge.error()));
        targets->push_back(*edge);
      } else {
        auto knob = gesture::param_ref(service.registry(), *snapshot, text);
        if (!knob) return fail(std::move(knob.error()));
        targets->push_back(*knob);
      }
    }
  }
  const float ceiling = max_seconds.value_or(kDefaultCeiling);
  // The finite test catches NaN and infinity, the second test zero and negative values.
  if (!std::isfinite(ceiling) || !(ceiling > 0))
    return fail("max_seconds must be greater than 0, got " + display_f32(ceiling));

  CaptureRequest request;
  request.targets = std::move(targets);
  request.notes = notes.value_or(true);
  request.sample_rate = *rate;
  request.max_seconds = ceiling;
  if (auto started = (*deck)->recorder().start(std::move(request)); !started)
    return fail(std::string(capture_error_text(started.error())));

  const std::string what =
      params ? fmt::format("{} target(s)", params->size()) : std::string("every knob and cable depth that moves");
  return fmt::format("recording {} and {} \u2014 perform now, then call stop_capture", what,
                     notes.value_or(true) ? "the notes played" : "no notes");
}

Served<api::CaptureResult> stop_capture(const GridService& service, const std::optional<std::string>& save_as) {
  auto deck = live_deck(service);
  if (!deck) return dorvek::unexpected(std::move(deck.error()));
  // A name that can never be written is refused while the capture still runs.
  if (save_as)
    if (auto usable = persist::kGestures.path(service.storage(), *save_as); !usable)
      return fail(std::move(usable.error()));
  // From here on the performance exists only in this call, so later trouble becomes a warning and
  // no longer a failure.
  std::optional<Capture> capture = (*deck)->recorder().stop();
  if (!capture) return fail(std::string(capture_error_text(CaptureError::NotCapturing)));

  const std::shared_ptr<const Document> snapshot = service.host().snapshot();
  Fitted fitted = vesk::fit(*capture, *snapshot, service.registry(), kFitTolerance);

  api::CaptureResult out;
  std::vector<std::string> warnings = std::move(fitted.warnings);
  const size_t notes = fitted.gesture.notes ? fitted.gesture.notes->size() : 0;
  if (save_as) {
    // A failed save still returns the gesture, with the reason among the warnings and `saved_as`
    // left unset, so the caller can save it another way.
    if (auto saved = persist::save_gesture(service.storage(), *save_as, fitted.gesture)) {
      out.saved_as = *save_as;
    } else {
      warnings.push_back(std::move(saved.error()));
    }
  }
  if (fitted.gesture.lanes.empty() && notes == 0) warnings.emplace_back(kNothingPerformed);
  // Described against the same snapshot it was fitted to, so both speak of the same blocks even if
  // the graph has changed since.
  api::GestureDescription described = describe(service.registry(), *snapshot, fitted.gesture);
  for (std::string& w : described.warnings) warnings.push_back(std::move(w));

  // Moved out last, because the note count, the save and the description all read the gesture
  // first.
  out.gesture = std::move(fitted.gesture);
  out.duration_s = fitted.duration_s;
  out.params = std::move(fitted.params);
  out.notes = notes;
  out.samples = fitted.samples;
  out.idle = std::move(fitted.idle);
  out.described = std::move(described.lanes);
  out.warnings = std::move(warnings);
  return out;
}

}  // namespace vesk::agent
