#pragma once
// `EditorCore`: the plug-in's editor state in place of the program's window: one `Editor` around the
// patch, the main side's ends of the rings to the audio thread, the gesture deck, the launches
// waiting for their quantised time (the `Session`'s), the in-place index and transport of the
// running plan, the macro banks with their echoes, the findings and the plug-in's own status line.
//
// Created inactive around a document (`create`), it compiles every document through its session
// (`Session::compile`) at 512 frames and 48000 Hz until `activate` gives the host's largest block
// and rate, the settings the core keeps in the session's options; while inactive no plan reaches
// the audio side: installs still compile (validation, the in-place index, the voice facts, the
// findings) but drop the plan. `activate` answers the plan the processor starts with; while active
// an install pushes its plan into the plan ring, or answers "plan swap queue full" with the editor
// already on the new document. The rings are made once, at creation, with the core's capacities,
// and live as long as the core and its `AudioRings`.
//
// `sync_cycle`, at the start of every window frame: the transport's bar length (only a finite one
// above zero), tempo (at least 1 BPM) and playing flag copied to the editor, the pending launches
// settled at its beat (each landed one told to the editor), the pending marks always given.
// `pump_recording` takes the recording ring (notes to the take recorder, knob moves to the editor as
// a controller's, captured) and echoes both macro banks into the editor; `stop_recording` ends the
// take, landing it or not.
//
// `react` answers one frame's batch of the editor's events (the window hands over the editor's
// outbox after drawing): the session takes the values into their rings (a full ring drops the
// value) and arms the launches against the running transport (the sender keeps what the ring
// refuses and retries), under the plug-in's policy (`Session::policy`); the core answers the rest:
// take actions, the status line, refusals of what only the standalone program does; then at most
// one recompile and the session's housekeeping that keeps the rings moving. A plan the plan ring
// refuses (eight untaken) waits in the session (its policy's `keep_refused_plan`), the newest
// replacing an older one, and goes at the next batch or install, so the audio side never stays on
// an older document than the editor shows.
//
// Failures are the caller's results, not status lines: "document failed to validate", "document
// failed to compile", "plan swap queue full".
//
// Threads: the host's main thread and the window's, under one mutex the owner keeps around the
// whole core; the audio side holds only `AudioRings` and the shared handles (host bank, load cell,
// tap state, the plan's transport and bank) and never locks. The core never waits on a ring.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dorvek_machine/resident.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_clap/record.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/telemetry/load.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/bank_echo.hpp"
#include "vesk_editor/event.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/inplace.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_session/outlet.hpp"
#include "vesk_session/session.hpp"

namespace vesk::clap {

// A macro value for the processor, which writes both banks and tells the host; `release` is 1 when
// the editor's drag of the macro ends. Slots past 7 are ignored there.
struct MacroWrite {
  uint64_t slot = 0;
  float value = 0;
  uint8_t release = 0;
};

// Every ring between the core and the audio side, made once per core.
struct CoreRings {
  static constexpr size_t kArrays = 1024, kMacros = 1024, kRecorded = 1024;

  CoreRings();

  // Plans, parameters, cable amounts, arrays, launches, notes, gesture commands and finished
  // gestures, sample swaps and returned buffers (and the returned-plan ring), as the block step's
  // callback core drains them.
  std::shared_ptr<CallbackRings> callback;
  SpscRing<MacroWrite> macros{kMacros};
  SpscRing<RecordedEvent> recorded{kRecorded};
  std::shared_ptr<TapState> tap = std::make_shared<TapState>();
};

// The audio side's ends, in the order the processor drains them. References into the rings, which
// `keep` holds alive.
struct AudioRings {
  explicit AudioRings(std::shared_ptr<CoreRings> rings);

  std::shared_ptr<CoreRings> keep;
  SpscRing<std::unique_ptr<Plan>>& plans;
  SpscRing<ParamWrite>& params;
  SpscRing<AmountWrite>& cables;
  SpscRing<ArrayEdit>& arrays;
  SpscRing<LaunchCommand>& launches;
  SpscRing<MacroWrite>& macros;
  SpscRing<NoteCommand>& notes;
  SpscRing<RecordedEvent>& recorded;
  std::shared_ptr<TapState> tap;
  SpscRing<GestureMsg>& gestures;
  SpscRing<std::unique_ptr<CompiledGesture>>& retired;
  SpscRing<SampleSwap>& samples;
  SpscRing<SampleBufferRef>& sample_returns;

  // The rings the processor's callback core drains.
  CallbackRings& callback() const { return *keep->callback; }
  // The recording ring's producer for the host-event translation.
  RecordTap record_tap() const { return RecordTap(recorded, tap); }
};

class EditorCore {
 public:
  struct Created;
  // Compile settings while inactive.
  static constexpr uint64_t kIdleBlock = 512;
  static constexpr float kIdleRate = 48000.0f;
  static constexpr size_t kVoiceBudget = 256;
  // The bar length, in beats, selections and cycle launches resolve on without a transport.
  static constexpr float kIdleBarBeats = 4.0f;

  // Builds the core around `document` with the host's macro bank, the processor's load cell and
  // the storage the editor reads its library and bindings through; the core and the audio side's
  // ends, or "document failed to validate" / "document failed to compile".
  static dorvek::Result<Created, std::string> create(Document document, std::shared_ptr<MacroBank> host_bank,
                                                     std::shared_ptr<telemetry::LoadCell> load,
                                                     storage::Storage storage);
  ~EditorCore();
  EditorCore(const EditorCore&) = delete;
  EditorCore& operator=(const EditorCore&) = delete;

  // Replaces the patch (state load, preset load); a failure keeps the old document.
  std::optional<std::string> install_document(Document document);
  // The current document compiled for the host's largest block and rate: the plan the processor
  // starts with. A failed compile changes nothing.
  dorvek::Result<std::unique_ptr<Plan>, std::string> activate(uint64_t max_block, float sample_rate);
  // Back to inactive: a running take discarded without a status line, the deck without transport,
  // rate and live gestures.
  void deactivate();
  // The frame's launch and transport sync, before the editor draws.
  void sync_cycle();
  // The document's findings recomputed, the faults given to the editor.
  void refresh_silence();
  // The window's repaint notifier, or none: the editor's notifier wakes it from any thread.
  void set_repaint_notifier(std::shared_ptr<editor::shell::RepaintNotifier> notifier);
  // Everything waiting in the recording ring taken, then both banks echoed into the editor.
  void pump_recording();
  // Ends the take (`land`: into the document); true when a landing failed and the caller should
  // recompile.
  bool stop_recording(bool land);
  // One batch of the editor's events, in queue order, each handled once (react.cpp).
  void react(std::vector<editor::EditorEvent> events);

  // The settings every compile takes now (the session's options hold them once they are in force).
  compile::CompileOptions compile_options() const;
  bool is_active() const { return active.has_value(); }

  editor::Editor editor;
  dorvek::machine::Resident resident;
  std::optional<std::pair<uint64_t, float>> active;
  std::shared_ptr<MacroBank> host_bank;
  editor::BankEcho host_echo;
  std::optional<std::pair<std::shared_ptr<MacroBank>, editor::BankEcho>> plan_bank;
  std::shared_ptr<TapState> tap;
  std::shared_ptr<GestureDeck> deck;
  std::shared_ptr<telemetry::LoadCell> load;
  std::shared_ptr<Transport> transport;
  // The pending launches, the batches of the editor's outbox and every compile.
  session::Session session;
  // The core's end of the launch ring, with its backlog of what the ring refused: the outlet's.
  LaunchSender* launches = nullptr;
  InPlace in_place;
  uint32_t latency = 0;
  std::shared_ptr<editor::shell::RepaintNotifier> window_notifier;
  std::vector<std::string> findings;
  struct StatusLine {
    std::string text;
    bool warning = false;
  } status;

  // The core's ends of the rings; `outlet` feeds them, with the running plan's transport while
  // active and none while inactive.
  const std::shared_ptr<CoreRings>& rings() const { return rings_; }
  session::Outlet* outlet() const { return outlet_.get(); }

 private:
  EditorCore(GraphBuilder builder, storage::Storage storage, std::shared_ptr<MacroBank> host_bank,
             std::shared_ptr<telemetry::LoadCell> load);
  // The running plan's in-place index and latency, from the last compile (its voices are already
  // in the document: the session's compile annotates it).
  void adopt_compiled(const Plan& plan);
  void repaint();
  // The outlet over the core's rings, handed to the session (none: the core goes).
  void attach_outlet(std::unique_ptr<session::Outlet> outlet);
  // A take armed on the deck's clock, the tap carrying notes and the armed line shown; without a
  // clock or when the recorder refuses, the status says why.
  void arm_take(const RecordArm& arm);

  std::shared_ptr<CoreRings> rings_;
  std::unique_ptr<session::Outlet> outlet_;
};

struct EditorCore::Created {
  std::unique_ptr<EditorCore> core;
  AudioRings audio;
};

}  // namespace vesk::clap
