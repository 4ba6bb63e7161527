#pragma once
// Sample takes, and the landing of every take: a take armed on a block with sample slots (a
// sampler) records what is cabled into its `record` inlet for the take's length, keeps it as
// take-N.wav on the user library's samples shelf and loads it into the sampler's first slot, as one
// transaction. The audio is the host's live recording of the cabled port when it has one (the
// standalone's output tap), else the patch rendered offline with the cabled source as its only
// output (the agent without a live engine). `land` dispatches every take: curve and freeze
// (edit/take_landing.hpp), sample, and sequencer steps (edit/take.hpp).
//
// The take file is written beside its name and renamed in only where nothing is (the app, plug-ins
// and the agent share the shelf): when the name was taken meanwhile the next number is tried. A
// refusal leaves the document and the shelf as they were, except that a take file already written
// stays when the transaction itself is refused.
//
// Control thread only (the GUI thread or an agent worker, under the editor's lock); an offline take
// renders on that thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/sample.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_engine/runtime/tap.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk {

class GraphBuilder;
class Registry;

namespace take {

// What the host hands to a landing besides the take.
struct TakeLanding {
  std::optional<LiveTake> live;          // the output tap's recording of a sample take, if any
  // Where an offline take finds the patch's samples; the library's root when not given.
  std::optional<samples::SampleSources> sources;
  std::optional<userlib::UserLibrary> library;  // where a sample take's file is kept
  std::array<float, 8> macros{};         // the macro values an offline take renders with
  bool curve_knobs = false;              // a freeze also turns the knobs it captured into a curve
};

// Lands a finished take of `beats` (`ArmedRecord::cycle_beats`) in `scope`: a curve take without a
// destination, a freeze on a keyboard, a recording on a block with sample slots, else the sequencer
// landing. The outcome, or the refusal.
dorvek::Result<RecordOutcome, std::string> land(GraphBuilder& builder, const Registry& registry,
                                                const BlockPlaces& places, NodeId scope, const ArmedRecord& armed,
                                                double beats, const Capture& capture, const TakeLanding& landing);

// True when any block of the document, at any depth, reads an audio input device (`audio_in`).
bool reaches_live_input(const Document& doc);

// The document an offline take of `sampler` renders: every `audio_out` removed, one added at the
// sampler's place fed by `source`'s output `output`; or "this patch cannot be rendered: …".
dorvek::Result<Document, std::string> take_document(const Document& doc, const Registry& registry, NodeId sampler,
                                                    NodeId source, std::string_view output);

// The reference of a written take file: named `name`, its SHA-256 when the file can be read, no
// path (found by name on the samples shelf), two channels.
SampleRef stamped(const storage::Storage& storage, const std::filesystem::path& file, std::string name,
                  float sample_rate, uint64_t frames);

// A recording into sampler `sampler` as one transaction "record into {sampler} — {bars} bar(s) of
// {source}".
dorvek::Result<RecordOutcome, std::string> land_sample(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                                       const ArmedRecord& armed, double beats, NodeId sampler,
                                                       const TakeLanding& landing);

}  // namespace take
}  // namespace vesk
