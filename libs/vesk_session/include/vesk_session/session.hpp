#pragma once
// `Session`: what stands between an editor and the plan that plays its patch, the same for every
// shell (the program's window, a plug-in's main thread, the tests' shell). It turns the editor's
// outbox into ring messages and at most one recompile per batch, hands compiled plans over, keeps
// the launches waiting for their quantised time, frees what the audio thread gave back and moves
// the gesture deck's commands into their ring. The shell owns the audio side and the `Outlet` of
// the plan that plays; without one (no audio) nothing goes to a ring. A plug-in keeps an outlet
// over its rings while inactive too, with no transport until a plan starts.
//
// One batch (`take`), the editor's events in queue order:
// - a knob value goes into the parameter ring; a macro value into the bank the plans play, told to
//   the bank's echo so that the editor does not see its own write come back; a keyboard note into
//   the note ring, heard by the take recorder and the rolling note memory; a sample change takes
//   the node's buffer from the editor's sample store (the empty buffer for a node or slot that has
//   none) into the sample-swap ring;
// - live value or recompile, the one rule: the editor sends a knob that is a setting of its kind
//   (`Registry::is_structural`) as a recompile and every other knob as its value; a cable depth goes
//   into the cable ring and is heard by the recorder, and the batch recompiles unless the running
//   plan takes it in place (`InPlace::can_apply`: a finite amount on a cable the plan scales); an
//   array edit goes into the array ring, or, with more values than one message holds, to the
//   compile;
// - a mute or pattern launch of a block is armed against the running transport (kept pending, to
//   be shown, while quantised) and sent; a pattern selection resolves at once on the running bar; a
//   cycle launch waits for the batch's end (`cycle_launch`), after the recompile;
// - a recompile is asked for; every other kind is left to the shell, in queue order.
// A full ring drops the value; launches never drop: the sender keeps them and `housekeep` retries.
// Without an outlet nothing goes to a ring; without a transport (an outlet whose plan has not
// started) nothing is armed or recorded.
//
// A shell that answers some kinds its own way says so in `policy` (the plug-in: its rings outlive
// its activations, so its outlet stays attached without a transport; its macro values go through a
// ring of their own to both banks; a pattern selection and a cycle launch resolve on 4 beats while
// nothing plays; its cable depths are checked against its last compile, also one made while
// inactive; the rolling note memory is the standalone program's; a refused compile is "document
// failed to compile" to its callers; a plan the new-plan ring refused waits to go again).
//
// A shell's frame runs these pieces in its own order around the steps only it has (the program's:
// files, the transport, audio restarts; the plug-in's: the take): `take` of the outbox, at most one
// `compile` when the batch asked for one, its `hand_over`, the batch's cycle launches, `housekeep`.
// A compile renews the editor's samples (`Editor::renew_samples_soon`: a file its loader still
// reads compiles empty, and its slot gets the buffer as a sample change once it lands) and
// compiles the document at the outlet's rate (the compile
// options' rate while the outlet's plan has not started; the options' block and voice budget, the
// probe registry when the shell has one, the editor's sample store), the document annotated with
// the plan's voices; a refusal keeps the last plan playing and is answered as its text (the
// policy's, when it has one).
//
// Threads: the control thread only; the functions that take an `Editor&` are called under the
// editor's lock, `housekeep` and `cycle_launch` without it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_editor/editor/bank_echo.hpp"
#include "vesk_editor/event.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/inplace.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_session/outlet.hpp"

namespace vesk {
class GraphBuilder;
}

namespace vesk::editor {
class Editor;
}

namespace vesk::session {

// The kinds of editor event a session answers itself; `take` leaves every other kind to the shell.
template <class T>
inline constexpr bool answers =
    std::is_same_v<T, editor::EditorEvent::Recompile> || std::is_same_v<T, editor::EditorEvent::ParamValue> ||
    std::is_same_v<T, editor::EditorEvent::MacroValue> || std::is_same_v<T, editor::EditorEvent::ArrayEdited> ||
    std::is_same_v<T, editor::EditorEvent::SampleChanged> || std::is_same_v<T, editor::EditorEvent::LaunchMute> ||
    std::is_same_v<T, editor::EditorEvent::LaunchPattern> ||
    std::is_same_v<T, editor::EditorEvent::PatternSelected> ||
    std::is_same_v<T, editor::EditorEvent::CycleLaunch> || std::is_same_v<T, editor::EditorEvent::EdgeDepth> ||
    std::is_same_v<T, editor::EditorEvent::NotePlayed>;

// What one batch did, and what it leaves to the shell.
struct Batch {
  size_t events = 0;   // handed to the batch
  size_t sent = 0;     // values pushed into the parameter, cable and array rings or the bank
  size_t dropped = 0;  // values a full ring refused
  bool recompile = false;               // a compile was asked for
  std::optional<NodeId> cycle_launch;   // the last cycle launch of the batch
  std::vector<NodeId> cycle_launches;   // every cycle launch of the batch, in queue order
  std::vector<editor::EditorEvent> left;  // the kinds the shell answers, in queue order
};

// How a shell's answers differ from the session's own (the defaults: the program's).
struct Policy {
  // A macro value's answer in place of the session's (the bank set, its echo told); none: the
  // session's.
  std::function<void(const editor::EditorEvent::MacroValue&)> macro;
  // The bar length a pattern selection and a cycle launch resolve on without a transport; none:
  // they wait for one.
  std::optional<float> idle_bar_beats;
  // Keyboard notes heard by the deck's rolling note memory (the last bars captured).
  bool rolling_notes = true;
  // The index a cable depth is checked against for its place in the running plan; none: the
  // outlet's (the last plan it handed over).
  const InPlace* in_place = nullptr;
  // The text a refused compile answers; none: the compiler's own.
  std::optional<std::string> refusal;
  // A plan the new-plan ring refused waits in the session, the newest replacing an older one, and
  // `housekeep` offers it again until the ring takes it (the plug-in: its audio side must end on
  // the document the editor shows). False: it is freed, and the next recompile hands a newer one.
  bool keep_refused_plan = false;
};

class Session {
 public:
  // `macros`: the bank the plans play; `deck`: the gesture deck with the take recorder and the
  // rolling note memory (none: nothing is recorded or drained).
  Session(std::shared_ptr<MacroBank> macros, std::shared_ptr<GestureDeck> deck);

  // The outlet of the plan that plays, or none; a new outlet gives the bank a fresh echo and drops
  // a plan still waiting for the one before.
  void attach(Outlet* outlet);
  Outlet* outlet() const { return outlet_; }

  // Under the editor's lock: one batch of the editor's events, as above.
  Batch take(editor::Editor& editor, std::vector<editor::EditorEvent> events);
  // Under the editor's lock: the compile of the editor's document for the outlet's plan, as above;
  // the compile's refusal as its text. Fatal without an outlet.
  dorvek::Result<std::unique_ptr<Plan>, std::string> compile(editor::Editor& editor);
  // Under the editor's lock: the compile of `builder`'s document (the editor's, or one a shell is
  // about to hand it) at `at`, through the editor's registry and sample store and the probe
  // registry, the builder annotated with the plan's voices; the refusal as above. Needs no outlet.
  dorvek::Result<std::unique_ptr<Plan>, std::string> compile(const editor::Editor& editor, GraphBuilder& builder,
                                                             const compile::CompileOptions& at);
  // The cycle launch of a block: unmuted from the top at the next bar line. Only with an outlet,
  // and a transport or the policy's idle bar.
  void cycle_launch(NodeId node);
  // Under the editor's lock or not: a compiled plan handed over (`Outlet::swap_plan`), replacing a
  // plan still waiting; "the new-plan ring is full" for a plan the ring refused (freed here, or
  // kept under the policy's `keep_refused_plan`). An outlet whose plan has not started takes none:
  // the plan is dropped, its audio side starts from a plan of its own. Fatal without an outlet.
  std::optional<std::string> hand_over(std::unique_ptr<Plan> plan);
  // Whether a plan the ring refused waits to go.
  bool plan_waiting() const { return waiting_ != nullptr; }
  // What the audio thread gave back freed, a waiting plan offered again, held-back launches
  // retried, the deck's queued gestures moved into their ring at the transport's frame `now` (only
  // while the outlet's plan runs). Only with an outlet.
  void housekeep(uint64_t now);
  // Under the editor's lock: the pending launches settled at the transport's beat (each landed one
  // told to the editor), then the editor given the pending mute and pattern marks.
  void settle(editor::Editor& editor, const Transport& transport);

  // The launches armed and not yet landed.
  PendingLaunches pending;
  // The echo of the bank the running plans play; none without an outlet.
  std::optional<editor::BankEcho> echo;
  // The compile's block and voice budget (its rate is the outlet's) and the registry every plan
  // binds its probes to (none: no probes).
  compile::CompileOptions options;
  ProbeRegistry* probes = nullptr;
  // What the shell answers its own way.
  Policy policy;

 private:
  std::shared_ptr<MacroBank> macros_;
  std::shared_ptr<GestureDeck> deck_;
  Outlet* outlet_ = nullptr;
  // The newest plan the new-plan ring refused, under `keep_refused_plan`.
  std::unique_ptr<Plan> waiting_;
  // The waiting plan offered to the ring; true when none waits any more.
  bool offer_waiting();
};

}  // namespace vesk::session
