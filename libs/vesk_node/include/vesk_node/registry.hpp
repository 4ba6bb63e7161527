#pragma once
// The registry: every module kind the system knows, keyed by kind id, with the side facts only
// some kinds declare (array controls, companions, timing, samples, a growable tail, a latency that
// moves with a knob, voice summing, pattern banks, retirement). Filled once at start-up on one
// thread, where every declaration is checked and a malformed one stops the program with a message
// naming the kind; read-only afterwards and shared by every thread without locks. Queries never
// fail: an unknown kind answers nothing, false, empty or the default.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_node/spec.hpp"

namespace vesk {

class Document;

// How a kind's output trails its input, and at what block sizes it runs.
struct Timing {
  Granularity granularity = Granularity::any();
  uint32_t delay = 0;  // frames

  // A kind may cut a feedback loop when its output trails by a frame at any block size.
  bool may_cut_loop() const { return delay >= 1 && granularity.kind == Granularity::Kind::Any; }
  bool operator==(const Timing&) const = default;
};

// A knob value a companion sets on its host.
struct CompanionSetting {
  uint16_t control = 0;
  float value = 0;
};

// A module that arrives cabled to a new node of the host kind (an envelope into a `vca`).
struct Companion {
  std::string_view kind;    // the companion's kind id
  std::string_view output;  // its output port
  std::string_view input;   // the host's input port
  std::span<const CompanionSetting> settings = {};  // controls of the host kind
  float offset_x = 0;       // grid cells relative to the host
  float offset_y = 0;
  float amount = 1.0f;      // cable amount (1.0 keeps the default)
};

// A control that holds an audio-file reference.
struct SampleDecl {
  std::string_view name;
  std::string_view description;
  uint16_t control = 0;
  std::optional<uint16_t> cache_knob;  // the knob that sets how much of the file is cached
};

// How many frames behind a node's output runs, from its record (for kinds whose latency moves
// with a knob).
using LatencyFn = uint32_t (*)(const NodeRecord& node);

// What a kind can do to a feedback loop.
enum class Cut : uint8_t { None, Delay, UnitDelay, BlockDelay };

// One stored array of a node, as its record keeps it.
struct ArrayEntry {
  uint16_t control = 0;
  std::span<const float> values;
};

class Registry {
 public:
  Registry() = default;

  // ---- Registration (start-up only; each failure is a fatal stop naming the kind) ----

  // Registers a kind and its array controls.
  void register_with_arrays(const ModuleSpec& spec, std::span<const ArraySpec> arrays = {});
  void register_timing(const ModuleSpec& spec, Timing timing);
  void register_latency(const ModuleSpec& spec, LatencyFn latency);
  void register_banks(const ModuleSpec& spec);
  void register_samples(const ModuleSpec& spec, std::span<const SampleDecl> samples);
  void register_summing(std::initializer_list<const ModuleSpec*> specs);
  void retire(std::initializer_list<const ModuleSpec*> specs);
  void register_companions(const ModuleSpec& spec, std::span<const Companion> companions);
  void register_variadic(const ModuleSpec& spec, const VariadicSpec& tail);

  // ---- Queries ----

  // The kind's spec (retired kinds too), or nothing.
  const ModuleSpec* get(std::string_view kind) const;
  // Every non-retired spec, sorted by id.
  std::vector<const ModuleSpec*> specs() const;
  // The non-retired specs per category, in category order; empty categories left out.
  std::vector<std::pair<Category, std::vector<const ModuleSpec*>>> specs_by_category() const;

  // The kind's array declarations in declaration order.
  std::span<const ArraySpec> arrays(std::string_view kind) const;
  // Its steps arrays only (note lanes left out).
  std::vector<const ArraySpec*> step_arrays(std::string_view kind) const;
  const ArraySpec* array_spec(std::string_view kind, uint16_t control) const;
  std::span<const SampleDecl> samples(std::string_view kind) const;
  const SampleDecl* sample_spec(std::string_view kind, uint16_t control) const;
  const VariadicSpec* variadic(std::string_view kind) const;
  std::span<const Companion> companions(std::string_view kind) const;
  Timing timing_of(std::string_view kind) const;
  // The latency function's answer, else the timing's delay, else 0.
  uint32_t latency_of(std::string_view kind, const NodeRecord& node) const;
  bool banks(std::string_view kind) const;
  bool sums_voices(std::string_view kind) const;
  bool is_retired(std::string_view kind) const;
  // The kind declares a note-lane array.
  bool plays_notes(std::string_view kind) const;
  // `keyboard`, a note-input kind, or a kind that plays notes.
  bool is_terminal(std::string_view kind) const;

  PortDecl port_decl(std::string_view kind, std::string_view name, PortDir dir) const;
  Signal port_signal(std::string_view kind, std::string_view name, PortDir dir) const;
  // The knob with that control changes the patch's structure.
  bool is_structural(std::string_view kind, uint16_t control) const;
  // The knob of a fixed port with that control, else the tail lane's knob, else nothing.
  const KnobSpec* knob_on_kind(std::string_view kind, uint16_t control) const;
  // That knob as it stands on a node with these knob values (synced range and unit).
  std::optional<KnobSpec> knob_on(std::string_view kind, std::span<const ParamEntry> params,
                                  uint16_t control) const;
  std::optional<KnobSpec> knob_on(const NodeRecord& node, uint16_t control) const;
  // What already holds a control of a kind: "a knob", "an array", "a sample",
  // "a variadic tail's lane", or nothing.
  std::optional<std::string_view> control_owner(const ModuleSpec& spec, uint16_t control) const;
  // The control a name denotes on a node: a param's name, a control number ("3", "+3") the node
  // holds, or a port alias whose knob the node holds.
  std::optional<uint16_t> control_named(std::string_view kind, std::span<const ParamEntry> params,
                                        std::string_view name) const;
  std::optional<uint16_t> control_named(const NodeRecord& node, std::string_view name) const;
  // Whether a node's param list, port list and array list fit the kind.
  bool params_match(const ModuleSpec& spec, std::span<const ParamEntry> params) const;
  bool ports_match(const ModuleSpec& spec, std::span<const PortEntry> ports) const;
  bool arrays_match(const ModuleSpec& spec, std::span<const ArrayEntry> arrays) const;
  bool params_match(const ModuleSpec& spec, const std::vector<ParamValue>& params) const;
  bool ports_match(const ModuleSpec& spec, const PortTable& ports) const;
  bool arrays_match(const ModuleSpec& spec, const std::vector<ArrayValue>& arrays) const;
  // What the kind does to a feedback loop; `opens_loop` when it is not None.
  Cut cut_of(std::string_view kind) const;
  bool opens_loop(std::string_view kind) const { return cut_of(kind) != Cut::None; }

 private:
  void require_registered(const ModuleSpec& spec, std::string_view what) const;

  std::unordered_map<std::string_view, const ModuleSpec*> specs_;
  std::unordered_map<std::string_view, std::span<const ArraySpec>> arrays_;
  std::unordered_map<std::string_view, std::span<const Companion>> companions_;
  std::unordered_map<std::string_view, Timing> timing_;
  std::unordered_map<std::string_view, std::span<const SampleDecl>> samples_;
  std::unordered_map<std::string_view, const VariadicSpec*> variadic_;
  std::unordered_map<std::string_view, LatencyFn> latency_;
  std::unordered_set<std::string_view> summing_;
  std::unordered_set<std::string_view> banks_;
  std::unordered_set<std::string_view> retired_;
  // The lane knobs of every registered tail, built at registration so that reading them later
  // takes no lock.
  std::unordered_map<std::string_view, std::vector<const KnobSpec*>> lane_knobs_;
};

namespace kinds {

// The direction of the exterior port a boundary terminal projects: `audio_in` and `port_in`
// input, `audio_out` and `port_out` output; nothing for every other kind.
std::optional<PortDir> boundary_dir(std::string_view kind);
bool is_boundary_terminal(std::string_view kind);
// The first "in n" (input) or "out n" (output), n from 1, that the port table does not hold.
std::string free_port_name(const PortTable& ports, PortDir dir);
// The same for a node of a document; the node must exist.
std::string free_port_name(const Document& doc, NodeId node, PortDir dir);

}  // namespace kinds

}  // namespace vesk
