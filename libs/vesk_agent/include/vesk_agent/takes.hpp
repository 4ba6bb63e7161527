#pragma once
// The agent's record takes, captured phrases and free captures on the live patch: the operations
// behind the `take` tool (arm, curve, stop, capture, get, set) and behind `start_capture` and
// `stop_capture`. Everything records through the host's gesture deck (its recorder, audio tap and
// rolling note memory); a host without one refuses with `kNoLivePatch` (gestures.hpp), and a deck
// without a running clock with the recorder's clock refusal.
//
// - A take is armed on the deck's recorder for the next grid line of the record-arm setting (the
//   arguments given replacing its parts) and lands on `stop_record` through the edit layer's take
//   landing as one undoable entry of the agent ("agent:mcp"). A landing the edit layer refuses
//   hands the performance back inside the refusal, as a sequence document for `save_sequence`, so
//   nothing played is lost.
// - A captured phrase is the last bars the rolling memory heard on a keyboard's channel, landed
//   beside that keyboard: through the host's editor when it has one, else on the document.
// - A free capture records knob moves, cable depths and notes until stopped, and comes back fitted
//   into a gesture. A `save_as` name is checked before the recorder stops; a save that still fails
//   is a warning of the answer, never the loss of the capture.
// - The record-arm setting is the host's when it keeps one (the editor's control), else the
//   session's copy (`ViewSession::record_arm`). It is session state: no undo entry, no journal, no
//   recompile.
//
// Node ids are "index:generation" texts only (the gesture compiler's node resolver and its texts).
//
// Threads: the take operations run under the server's write lock, the captures under its read lock;
// the recorder, tap and rolling memory guard themselves. A document access is held only to resolve,
// to read the take's destination, or to land; never while the recorder or the editor is called.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_agent/error.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_api/replies/capture.hpp"
#include "vesk_api/replies/perform.hpp"
#include "vesk_engine/edit/recorder.hpp"

namespace vesk::agent {

// The parts of a record-arm setting an arm or a `set` may give; what is absent is the setting's.
struct ArmChoice {
  std::optional<std::string> quantize;  // read by `read_quantize`
  std::optional<uint32_t> count;        // replaces the count of a bar or division grid
  std::optional<std::string> div;
  std::optional<uint32_t> length_bars;
};

// The setting in force: the host's, else the session's copy.
RecordArmSetting record_arm_setting(const GridService& service);
// The reply form of a setting: "immediate" (count 1), "bar" or the division label with its count;
// no `running`.
api::RecordArmView record_arm_view(const RecordArmSetting& setting);

// Arms a take into `target` (a block; none for a new curve block) for the next grid line: "armed:
// {destination} records on the next grid line, in {s, two decimals} s — play now; anything before
// the line is a count-in and is dropped. {length sentence} Quantised to {div}." A block no take can
// land in is refused as the record key refuses it; the recorder's refusals (a stopped transport, an
// unknown division, a capture already running) pass through. A sampler on a host whose audio tap
// runs also records its cabled sound from the same frame.
Served<std::string> arm_take(const GridService& service, std::optional<NodeId> target, const ArmChoice& choice);
// `arm_take` into the block of an id text.
Served<std::string> arm_record(const GridService& service, std::string_view node, const ArmChoice& choice);
// Stops the armed take and lands it; a take still counting in is disarmed and refused ("nothing is
// armed — …").
Served<api::RecordResult> stop_record(GridService& service);
// The last `length_bars` (0 or absent: the setting's length, else 4) whole bars the keyboard's
// channel heard, landed as a clip beside the keyboard (`node`, else the grid's only one).
Served<api::RecordResult> capture_last(GridService& service, std::optional<std::string_view> node,
                                       std::optional<uint32_t> length_bars);
// The setting, with the running take when one is armed (counting in or recording).
Served<api::RecordArmView> record_arm_get(const GridService& service);
// Changes the setting: the host's when it takes it, and always the session's copy. A division the
// bar cannot hold, or a grid quantize on one, is refused, as is a count of 0 for a bar or division
// grid; so is any change while the host's take runs. A refusal changes neither setting.
Served<api::RecordArmView> record_arm_set(GridService& service, const ArmChoice& choice);

// Starts a free capture: "recording {every knob and cable depth that moves | n target(s)} and {the
// notes played | no notes} — perform now, then call stop_capture". `params` are "node.control" knob
// texts or "node.port -> node.port" cable texts; `max_seconds` (default 600) must be above 0.
Served<std::string> start_capture(const GridService& service, const std::optional<std::vector<std::string>>& params,
                                  std::optional<bool> notes, std::optional<float> max_seconds);
// Stops the capture and answers it fitted into a gesture (tolerance `kFitTolerance`), described
// lane by lane, saved on the gestures shelf under `save_as` when given. Nothing performed is a
// success with a warning.
Served<api::CaptureResult> stop_capture(const GridService& service, const std::optional<std::string>& save_as);

}  // namespace vesk::agent
