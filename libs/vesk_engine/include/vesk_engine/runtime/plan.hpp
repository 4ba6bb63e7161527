#pragma once
// The compiled, runnable form of a patch. The compiler builds a plan complete; once handed to the
// audio thread it is owned there, processed block by block, and sent back to be freed off the
// audio thread when the next plan takes over. Sizes are fixed when the plan is built: nothing in
// a plan grows on the audio thread.
//
// The fields, grouped by concern:
//   1. memory and layout: the pool, its sealed slot count, the largest block, the sample rate;
//   2. the step program: `head`, `segments` (one after each voice set, one more at the end),
//      `islands`, the slot list with its gains and their cable chains, the voice-sum targets;
//   3. modules: the unvoiced nodes with their state bytes and identities;
//   4. voices: the voice sets, their voices, bases, modules, states and resolved slot tables;
//   5. live bindings: pending parameter ramps, parameter slots, cable gains and amounts, array
//      and sample bindings (bindings.hpp; the writes are in live.hpp);
//   6. mutes: mute counts and their targets;
//   7. notes: the routes of emitted notes and the scratch list they pass through;
//   8. inputs and outputs: the audio input and output slots and the port map;
//   9. time: the shared transport and macro bank, the macro ramp between blocks;
//  10. observation: the probe bindings, the probe inlet and the audio tap (probe.hpp).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/bindings.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/flat_map.hpp"
#include "vesk_engine/runtime/notes.hpp"
#include "vesk_engine/runtime/pool.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/step.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_node/keyboard.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/note.hpp"

namespace vesk {

struct InPlace;

// Who a compiled module is, to carry its state into the next plan.
struct NodeIdentity {
  NodeId id;
  uint64_t kind_fingerprint = 0;  // the hash of the kind id
  uint64_t structure_hash = 0;    // 0: nothing structural
  bool operator==(const NodeIdentity&) const = default;
};

// Content a module object was given when the plan was built (a note lane or a sequence), made once
// more off the audio thread: when the running plan's object is carried over in place of the new
// one, the runtime swaps this in (`Node::apply_prepared`) so the carried object plays the new
// document's lane without allocating.
struct PreparedContent {
  bool voiced = false;  // `object` indexes `voice_nodes`, else `nodes`
  uint32_t object = 0;
  std::unique_ptr<Prepared> content;
};

// An armed launch: switch a target on (0), off (1), to its opposite (2) or to pattern `pattern`
// (3); 4 is no command. `period` is the grid in beats (0 or less: at the next block).
struct LaunchCommand {
  uint32_t kind = 4;
  uint32_t pattern = 0;
  NodeId node;
  double period = 0;
  bool from_top = false;  // the target's modules start over when it fires
  bool operator==(const LaunchCommand&) const = default;
};

// One voice set: the voices of one owner (a keyboard, which takes live notes, or a note player),
// its per-voice program and the slots the voice allocator writes.
struct VoiceSet {
  uint32_t first_voice = 0;  // voices first_voice .. end_voice of `Plan::voices`
  uint32_t end_voice = 0;
  uint32_t node_base = 0;        // the set's first module in `voice_nodes`
  uint32_t nodes_per_voice = 0;  // also the set's block of `voice_node_states`
  uint32_t state_base = 0;       // the set's first entry of `voice_node_states`
  std::vector<Step> body;        // run once per sounding voice
  // Voice-relative references of the note inputs.
  std::vector<uint32_t> pitch_slots, gate_slots, velocity_slots, pressure_slots, timbre_slots;
  NodeId owner;  // the keyboard node that plays the set

  // ---- Notes and voices (voices.hpp) ----
  uint32_t first_node = 0;  // the set's voiced modules in the numbering of voiced modules
  VoiceConfig config;       // the owner's voice settings
  VoiceTerminal terminal;   // the module whose mute silences the set
  HeldNotes held;
  std::optional<float> last_pitch;       // of the last note started, octaves from A4
  std::optional<uint32_t> channel_slot;  // the keyboard's "channel" knob: 0 any, 1..16 one channel
  ArpPosition arp;
  bool linger = false;  // released voices stay allocated until their output dies away
  bool live = false;    // takes live notes (the owner is a keyboard)
};

// One voice of a voice set.
struct VoiceState {
  bool sounding = false;  // allocated
  bool gate = false;      // the note is held
  float gain_left = 1;  // run gains of the voice's `VoiceSum` steps: pan × expression pan × volume
  float gain_right = 1;
  float peak = 0;  // the block peak of what the voice added to the sums

  // ---- Notes and voices (voices.hpp) ----
  uint64_t started = 0;  // `voice_serial` when last started
  uint64_t group = 0;    // shared by the voices started for one note (a unison stack)
  float pan_left = 1, pan_right = 1;            // place in the unison stack
  float expr_pan_left = 1, expr_pan_right = 1;  // the pan expression
  float glide_from = 0, target = 0;             // pitches, octaves from A4
  float glide_pos = 0, glide_len = 0;           // frames
  float volume = 1;  // the volume expression
  float tuning = 0;  // the tuning expression, octaves added to the pitch
  NoteOn note;
  bool latched = false;  // hold keeps the voice open after its last key went up
  bool gliding = false;  // the glide moved in this block (block processing)
};

// A parameter's slot (the knob's authored value) and whether its taper is stepped.
struct ParamBinding {
  static constexpr uint32_t kNotPending = UINT32_MAX;
  uint32_t slot = 0;
  bool stepped = false;
  // Where this knob's new value waits in the plan's `pending_params` this block, if it does.
  uint32_t pending = kNotPending;
};

// A parameter value waiting to ramp into its slot over the next block.
struct ParamRamp {
  uint32_t slot = 0;
  float target = 0;
  ParamRef param{};  // whose binding points back here until the ramps settle
};

// A launchable document node's compiled modules and whether it is muted.
struct MuteTarget {
  std::vector<uint32_t> nodes;   // unvoiced modules, by node index
  std::vector<uint32_t> voiced;  // voiced modules, in the voiced numbering
  bool muted = false;
};

// Which voice set plays the notes a module emits.
struct NoteRoute {
  uint32_t node = 0;    // in `Plan::nodes`
  uint32_t stream = 0;  // routed identity: (stream << 20) | (note id & 0xFFFFF)
  uint32_t voice_set = 0;
};

struct Plan {
  static constexpr uint32_t kNoChain = UINT32_MAX;

  // ---- 1. Memory and layout ----
  BufferPool pool;
  uint32_t sealed_slots = 0;  // the slot count the layout was sealed for (checked by `view`)
  uint64_t max_block = 512;   // the largest sub-block the plan accepts
  float sample_rate = 48000;
  uint32_t latency = 0;       // the patch latency in frames
  uint64_t frame_runs = 0;    // the module runs per frame that feedback islands cost
  // The step runner every block of this plan uses: its gathering scratch (a table of 16,384 slot
  // cells) is made once here, not cleared again at every block.
  std::unique_ptr<Executor> executor = std::make_unique<Executor>();

  // ---- 2. Step program ----
  std::vector<Step> head;                   // run first in every block
  std::vector<std::vector<Step>> segments;  // segment i after voice set i of `set_order`; the last after all
  std::vector<Step> islands;                // the bodies of every feedback island
  std::vector<uint32_t> slot_list;          // node input and output ranges, mix and knob sources
  std::vector<float> gains;                 // parallel to `slot_list`; 1 for node entries
  std::vector<uint32_t> gain_chains;        // per gain: index into `chains`, or kNoChain
  std::vector<std::vector<uint32_t>> chains;  // cables whose amounts multiply into a gain
  std::vector<uint32_t> sum_targets;        // cleared at the start of every voice phase
  StepGroups head_groups;                   // the order `head` runs in (`group_steps`)
  std::vector<StepGroups> segment_groups;   // the same for each segment

  // ---- 3. Modules ----
  std::vector<std::unique_ptr<Node>> nodes;  // the unvoiced modules, by node index
  std::vector<NodeState> node_states;
  std::vector<NodeIdentity> identities;      // by node index
  std::vector<PreparedContent> prepared;     // lanes and sequences of every object, made again

  // ---- 4. Voices ----
  std::vector<VoiceSet> voice_sets;
  std::vector<uint32_t> set_order;  // voice sets in run order
  std::vector<VoiceState> voices;
  std::vector<uint32_t> voice_bases;  // base slot of every voice, from the sealed layout
  std::vector<std::unique_ptr<Node>> voice_nodes;  // per voice, a block of its set's modules
  std::vector<NodeState> voice_node_states;        // per voiced module of a set, shared by its voices
  std::vector<std::vector<uint32_t>> voice_slot_tables;  // per voice, `slot_list` resolved for it
  std::vector<NodeIdentity> voice_identities;      // per voiced module (one for all its voices)
  uint64_t voice_serial = 0;
  // Adoption's scratch: (new voice, old voice) pairs; room for one per voice.
  std::vector<std::pair<uint64_t, uint64_t>> voice_pairs;
  // The voice facts written back into the document: each voiced node with its owner (in flat
  // order), the ports carrying a per-voice signal and the ports summing voices (both sorted).
  std::vector<std::pair<NodeId, NodeId>> voice_owners;
  std::vector<PortId> poly_ports, summed_ports;

  // ---- 5. Live bindings ----
  std::vector<ParamRamp> pending_params;  // capacity reserved when built: one per parameter
  FlatMap<ParamRef, ParamBinding> params;
  // Cables whose amounts scale some gain, by cable index: `chains` lists cable indices.
  std::unordered_map<Edge, uint32_t> edges;         // cable → its index
  std::vector<float> edge_amounts;                  // per cable
  std::vector<std::vector<uint32_t>> edge_gains;    // per cable: the `gains` entries it scales
  std::unordered_map<ParamRef, ArrayBinding> arrays;
  std::unordered_map<ParamRef, SampleBinding> samples;

  // ---- 6. Mutes ----
  std::vector<uint16_t> mute_counts;        // per node index
  std::vector<uint16_t> voice_mute_counts;  // per voiced module
  std::map<NodeId, MuteTarget> mute_targets;  // by launchable document node
  std::vector<LaunchCommand> pending_launches;  // capacity fixed when built
  // Adoption's scratch: the targets' mute states replayed; room for one per target.
  std::vector<std::pair<NodeId, bool>> mute_replay;

  // ---- 7. Notes ----
  std::vector<NoteRoute> note_routes;
  std::vector<NoteMessage> note_scratch;  // capacity fixed when built

  // ---- 8. Inputs and outputs ----
  std::vector<uint32_t> inputs;   // shared slots receiving audio input
  std::vector<uint32_t> outputs;  // shared output slots; the first is the master
  std::vector<std::string> output_names;  // the root port of each output
  std::vector<std::string> input_names;   // the root port of each input
  std::shared_ptr<const std::map<PortId, uint32_t>> ports;  // port → slot reference

  // ---- 9. Time ----
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::shared_ptr<MacroBank> macros = std::make_shared<MacroBank>();
  macro_bank::MacroSlots macro_ramp;

  // ---- 10. Observation ----
  ProbeList probes;                  // the current probe binding list, in ascending id
  std::optional<ProbeInlet> inlet;   // absent without a probe registry
  std::optional<TapBinding> tap;     // absent without a registry, a tap, or the tapped port

  // Moves and destruction are compiled once, in compile/assemble.cpp (they never run on the audio
  // thread, which passes plans by pointer).
  Plan() = default;
  Plan(Plan&&) noexcept;
  Plan& operator=(Plan&&) noexcept;
  ~Plan();
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  // The transport's running frame counter.
  // any thread: no lock, no allocation
  uint64_t frames() const noexcept { return transport->frames(); }

  // The pool's view for a block of `frames`, checked against the sealed layout.
  // audio thread: no lock, no allocation
  PoolView view(size_t frames) noexcept { return PoolView::make(pool, sealed_slots, frames); }

  // The node context of a block of `frames`: the transport's beat, tempo (rate applied), bar
  // length and play state read once, and the macro ramp from the previous block's end values to
  // the bank's current ones (kept for the next block).
  // audio thread: no lock, no allocation
  BlockContext node_context(size_t frames) noexcept;

  // ---- Recompiles (inplace.cpp, adopt.cpp) ----
  // The index of which edits this plan can take in place (inplace.hpp). Allocates: interface
  // thread, before the plan is handed over.
  InPlace in_place() const;
  // Takes over the running plan `old`'s state right before this plan's first block: the transport
  // and macros always; at the same sample rate also the module objects of unchanged nodes (a node
  // whose structure changed adopts what it can from its predecessor), voices, held notes, mutes
  // and pending launches. `old` then holds what was not carried and must never run again: it goes
  // to be freed off the audio thread. Answers the number of module objects carried whole.
  // audio thread: no lock, no allocation (with the scratch lists' reservations)
  uint64_t adopt_from(Plan& old) noexcept;

  // Works out the pool's read marks (`kMarkRead`) for the built plan: the slots that a step
  // reads, the patch outputs, the audio tap's and the bound probes' slots and the wire watch's.
  // Control thread.
  void mark_reads() noexcept;
  // Marks slot `ref` as read from now on: a shared slot, or a voice-relative one in every voice of
  // `voice_set` (of every voice set without one). True when it was marked already, so that the
  // block just rendered wrote it; false when its writer may have left it unwritten.
  // audio thread: no lock, no allocation
  bool claim_read(uint32_t ref, std::optional<uint64_t> voice_set) noexcept;

  // The step context of the shared run.
  // audio thread: no lock, no allocation
  StepContext shared_context() const noexcept {
    return StepContext::shared(slot_list, gains, nodes, node_states);
  }
};

}  // namespace vesk
