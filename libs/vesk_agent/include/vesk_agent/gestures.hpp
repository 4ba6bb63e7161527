#pragma once
// The agent's gestures on the live patch: the operations behind the `gesture` tool (queue, list,
// get, describe, cancel, clear) and `save_gesture`, and the lane description that a stopped
// capture reuses. Playing a gesture is session state: it never edits the document, leaves no undo
// entry and is not journaled. A gesture is compiled against a snapshot of the live document (the
// document's lock is held only while the snapshot is taken, never while compiling or queueing) and
// handed to the host's gesture deck, which plays it against the audio clock.
//
// A host without a deck (no audio engine) refuses every operation here but `describe_gesture` and
// `save_gesture` with `kNoLivePatch`. Gesture ids come from the deck's own counter, taken once the
// call's arguments are read and before the compile, so a refused compile still uses its id.
//
// Threads: every operation takes the service read-only and may run beside the others; the deck
// guards its own entries. Lock order: the server's lock, then a document access.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_agent/error.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_api/replies/capture.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_midi/map.hpp"

namespace vesk::agent {

// The refusal of every deck operation on a host that runs no audio engine.
extern const std::string_view kNoLivePatch;

// What `cancel_mode` asks of the gestures already live: absent, empty or "none" layers; "all";
// "tag:NAME" (the name as written after the colon, blanks kept). The text is trimmed first and
// matched case-sensitively; anything else is "unknown cancel_mode {quoted} — …".
dorvek::Result<CancelMode, std::string> cancel_mode(std::optional<std::string_view> text);

// Each lane of the gesture described against the document in lane order; a lane that cannot be
// placed is left out with the warning "lane on {target quoted}: {why}".
api::GestureDescription describe(const Registry& registry, const Document& document, const Gesture& gesture);

// One warning per knob target that a controller row also drives, in target order: "{label} is also
// mapped to MIDI source {cc}; …" with the label of the same position (pairs up to the shorter list;
// rows that do not resolve against the document are passed over; the first row that drives the
// knob speaks for it).
std::vector<std::string> cc_conflicts(const std::vector<midi::CcMapping>& rows, const Registry& registry,
                                      const Document& document, const std::vector<ParamRef>& targets,
                                      const std::vector<std::string>& labels);

// Compiles and queues a gesture (`at_s` 0 to 30, default 0.1; `loop_mode` as `LoopMode::parse`
// reads it, default once; `cancel_mode` as above). With `pass_s` (a sequence's cycle) one pass
// lasts at least that long, so a loop keeps the cycle even where the content ends early.
Served<api::GestureQueued> queue_gesture(const GridService& service, const Gesture& gesture,
                                         std::optional<float> at_s, const std::optional<std::string>& loop_mode,
                                         const std::optional<std::string>& tag,
                                         const std::optional<std::string>& cancel_mode,
                                         std::optional<float> pass_s = std::nullopt);
// The gestures live or waiting, in queue order (finished ones never show).
Served<std::vector<api::GestureStatus>> list_gestures(const GridService& service);
// A live gesture as it was queued.
Served<Gesture> get_gesture(const GridService& service, uint64_t id);
// A gesture given, or one saved under `name` (exactly one of them), described against a snapshot
// of the live document; needs no deck. Fails when not one lane could be placed.
Served<api::GestureDescription> describe_gesture(const GridService& service, const std::optional<Gesture>& gesture,
                                                 const std::optional<std::string>& name);
// Confirmation texts: "cancelled gesture 3; its knobs are restored", "cancelled 2 gesture(s) tagged
// \"x\": [3, 5]" (a tag nobody carries is a success too), "cancelled 2 gesture(s); every knob is
// restored" or "no gestures were running".
Served<std::string> cancel_gesture(const GridService& service, uint64_t id);
Served<std::string> cancel_gestures_by_tag(const GridService& service, const std::string& tag);
Served<std::string> clear_gestures(const GridService& service);
// Saves on the gestures shelf: "saved 2 lane(s) as \"riser\" ({path}) — load_gesture \"riser\"
// brings it back".
Served<std::string> save_gesture(const GridService& service, const Gesture& gesture, std::string_view name);

}  // namespace vesk::agent
