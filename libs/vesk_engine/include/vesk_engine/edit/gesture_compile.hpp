#pragma once
// The gesture compiler turns a `Gesture` (lanes binding a target to a movement, optional notes, in
// seconds or beats, a release rule) into a `CompiledGesture` the audio thread plays without the
// document: every lane's target resolved (a knob, a cable's depth or a host macro slot), every time
// in frames at the clock's rate, every number checked by the gesture builder, the notes scheduled
// as note edges, and warnings about lanes nobody will hear.
//
// The same module turns text ids into document ids for everyone who resolves gesture-style targets
// (the agent, the gesture description, score renders), with the same wording of errors.
//
// Reads the document, the registry and (offline) the plan only; any thread but the audio thread,
// under whatever lock guards the document.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_engine/runtime/gesture.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::gesture {

// What a caller supplies besides the gesture.
struct CompileContext {
  bool render = false;             // compiled for an offline render of fixed length
  uint64_t render_frames = 0;      // that render's length (read only when `render`)
  LoopMode loop_mode;
  const Document* document = nullptr;
  const Registry* registry = nullptr;
  const Plan* plan = nullptr;      // offline renders: every knob and cable must exist in it too
  uint64_t id = 0;                 // the deck's counter (0 offline); the high bits of note ids
  std::array<float, 8> macros{};   // the host macro slots' current values
  float sample_rate = 48000;
  float bpm = 120;                 // beats to seconds
};

struct CompileOutput {
  CompiledGesture gesture;
  std::vector<std::string> lanes;     // every lane's label, in lane order
  std::vector<ParamRef> knobs;        // the knob targets, in lane order
  std::vector<std::string> warnings;  // in the order they arose
  size_t notes = 0;                   // notes given in the gesture
};

// Why a gesture did not compile: one sentence, shown unchanged.
struct CompileError {
  std::string text;
  const std::string& message() const noexcept { return text; }
  bool operator==(const CompileError&) const = default;
};

using Resolved = dorvek::Result<std::pair<LaneTarget, std::string>, std::string>;

// The gesture compiled against the context; the first refusal stops it and nothing survives.
dorvek::Result<CompileOutput, CompileError> compile(const CompileContext& context, const Gesture& gesture);

// "index:generation" naming one of the document's nodes.
dorvek::Result<NodeId, std::string> resolve_node(const Document& document, std::string_view text);
// The control a name denotes on an existing node (names, numbers like "+3", port aliases).
dorvek::Result<uint16_t, std::string> resolve_control(const Registry& registry, const Document& document, NodeId node,
                                                      std::string_view name);
// A port of a node by name, in the wanted direction first, then in either.
dorvek::Result<PortId, std::string> resolve_port_dir(const Document& document, NodeId node, std::string_view name,
                                                     PortDir direction);
// Both ends of a cable: the from node, the to node, the from port (an output), the to port (an input).
dorvek::Result<std::pair<PortId, PortId>, std::string> resolve_endpoints(const Document& document,
                                                                         std::string_view from_node,
                                                                         std::string_view from_port,
                                                                         std::string_view to_node,
                                                                         std::string_view to_port);
// "7:0.cutoff" as a knob address.
dorvek::Result<ParamRef, std::string> param_ref(const Registry& registry, const Document& document,
                                                std::string_view text);
// "9:0.out -> 7:0.cutoff" as one of the document's cables.
dorvek::Result<Edge, std::string> edge_ref(const Document& document, std::string_view text);
// A knob as a lane target, with its label ("{node name}.{knob name}").
Resolved knob_target(const Registry& registry, const Document& document, std::string_view text);
// A cable's depth as a lane target, with its label ("{from node} -> {to node} depth").
Resolved depth_target(const Document& document, std::string_view text);
// "macro.N": nothing when the text is no macro address, else the slot 0..7 or the refusal.
dorvek::Result<std::optional<uint8_t>, std::string> macro_slot(std::string_view text);
// A macro slot (0..7; above is fatal) as a lane target, labelled "macro {slot + 1}".
std::pair<LaneTarget, std::string> macro_target(uint8_t slot, const std::array<float, 8>& macros);
// "macro.{slot}".
std::string macro_address(uint8_t slot);
// Whether any node's kind is "macro_in".
bool has_macro_in(const Document& document);
// The notes as note edges, sorted by frame with offs before ons; note j's id is
// (tag << 20) | (j & 0xFFFFF). `channels` gives per-note channels (missing entries: none).
dorvek::Result<std::vector<NoteEdge>, std::string> note_schedule(std::span<const NoteSpec> notes,
                                                                 std::span<const std::optional<uint8_t>> channels,
                                                                 uint32_t tag, float sample_rate);

}  // namespace vesk::gesture
