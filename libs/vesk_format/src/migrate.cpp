#include "vesk_format/migrate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk {

namespace {

constexpr std::array<std::string_view, 6> kLegacyNoteInputs = {"gate_in",  "voice_in",    "pitch_in",
                                                                "timbre_in", "velocity_in", "pressure_in"};

// The pitch quantiser's former scale table: bit 0 is the root, bit i the pitch class i semitones up.
constexpr std::array<uint16_t, 8> kLegacyScaleMasks = {0xfff, 0xab5, 0x5ad, 0x9ad, 0x295, 0x4a9, 0x6ad, 0x6b5};

// Rounds halves away from zero; a negative result (or not a number) counts as 0.
float rounded_non_negative(float v) {
  const float r = std::trunc(v + std::copysign(0.49999997f, v));
  return r > 0 ? r : 0.0f;
}

bool holds_param(const NodeRecord& r, uint16_t control) { return r.param(ControlId{control}).has_value(); }

class Migration {
 public:
  Migration(const Registry& registry, Document& doc) : reg_(registry), doc_(doc) {}

  bool run() {
    std::vector<NodeId> ids;
    for (const auto& [id, record] : doc_.nodes)
      if (id != kRootId) ids.push_back(id);
    for (NodeId id : ids) {
      legacy_note_input(id);
      DORVEK_ASSERT(doc_.node(id) != nullptr, "walked live");
      pitch_quantizer_scale(id);
      const NodeRecord& r = *doc_.node(id);
      const ModuleSpec* spec = r.kind == "subgrid" ? nullptr : reg_.get(r.kind);
      if (!spec) continue;
      ports(id, *spec);
      tail_ports(id, *spec);
      length_knobs(id, *spec);
      missing_knobs(id, *spec);
      knob_names(id, *spec);
      tail_knobs(id, *spec);
      knob_ceilings(id, *spec);
      step_arrays(id, *spec);
      stale_samples(id);
    }
    root_terminals();
    if (doc_.schema_version < kDocumentSchema) {
      doc_.schema_version = kDocumentSchema;
      changed_ = true;
    }
    return changed_;
  }

 private:
  const NodeRecord& node(NodeId id) const {
    const NodeRecord* r = doc_.node(id);
    DORVEK_ASSERT(r != nullptr, "walked live");
    return *r;
  }

  // 1. A retired note input becomes a keyboard under the same id; ports, cables and flags stay.
  void legacy_note_input(NodeId id) {
    const NodeRecord& r = node(id);
    if (std::find(kLegacyNoteInputs.begin(), kLegacyNoteInputs.end(), r.kind) == kLegacyNoteInputs.end()) return;
    std::vector<std::pair<PortId, bool>> flags;
    for (const PortEntry& e : r.ports.entries)
      if (auto it = doc_.poly.find(e.id); it != doc_.poly.end()) flags.emplace_back(e.id, it->second);
    std::optional<NodeRecord> record = doc_.remove_node(id);
    record->kind = "keyboard";
    doc_.insert_node(id, std::move(*record));
    for (const auto& [port, flag] : flags) doc_.poly[port] = flag;
    changed_ = true;
  }

  // 2. The quantiser's scale selector and root knobs become a twelve-step scale array.
  void pitch_quantizer_scale(NodeId id) {
    const NodeRecord& r = node(id);
    if (r.kind != "pitch_quantize") return;
    const auto selector = r.param(ControlId{0});
    const auto root_value = r.param(ControlId{1});
    if (!selector || !root_value) return;
    const size_t scale = static_cast<size_t>(std::min(rounded_non_negative(*selector), 7.0f));
    const unsigned root = static_cast<unsigned>(std::fmod(rounded_non_negative(*root_value), 12.0f));
    const unsigned mask = kLegacyScaleMasks[scale];
    const unsigned rotated = ((mask << root) | (mask >> (12 - root))) & 0xfff;

    std::vector<PortId> gone;
    for (const PortEntry& e : r.ports.entries)
      if (e.name == "root" || e.name == "scale") gone.push_back(e.id);
    const std::vector<Edge> edges = doc_.edges;
    for (const Edge& e : edges) {
      const bool touches = std::find(gone.begin(), gone.end(), e.from) != gone.end() ||
                           std::find(gone.begin(), gone.end(), e.to) != gone.end();
      if (touches) doc_.remove_edge(e);
    }
    for (PortId p : gone) doc_.remove_port(id, p);
    for (uint16_t control : {uint16_t{0}, uint16_t{1}}) {
      doc_.remove_param(id, ControlId{control});
      const ParamRef knob{id, ControlId{control}};
      for (uint8_t slot = 0; slot < kMacroSlots; ++slot)
        if (doc_.macros[slot] == knob) doc_.set_macro_slot(slot, std::nullopt);
    }
    std::vector<float> values(12);
    for (unsigned i = 0; i < 12; ++i) values[i] = (rotated >> i) & 1u ? 1.0f : 0.0f;
    doc_.insert_array(id, 0, ControlId{0}, "scale", std::move(values));
    changed_ = true;
  }

  // 3. Declared ports, in order: a former name is renamed, a missing port inserted; never reordered.
  void ports(NodeId id, const ModuleSpec& spec) {
    for (;;) {
      const auto& have = node(id).ports.entries;
      size_t i = 0;
      while (i < spec.ports.size() && i < have.size() && have[i].name == spec.ports[i].name &&
             have[i].dir == spec.ports[i].dir)
        ++i;
      if (i == spec.ports.size()) return;
      const PortSpec& want = spec.ports[i];
      // A port already under the declared name stops the walk before any rename, so that no
      // two ports come to share a name.
      const bool elsewhere = std::any_of(have.begin(), have.end(), [&](const PortEntry& e) {
        return e.name == want.name && e.dir == want.dir;
      });
      if (elsewhere) return;
      if (i < have.size() && have[i].dir == want.dir &&
          std::find(want.aliases.begin(), want.aliases.end(), have[i].name) != want.aliases.end()) {
        doc_.rename_port(id, have[i].id, std::string(want.name));
        changed_ = true;
        continue;
      }
      doc_.insert_port(id, doc_.alloc_port_id(), std::string(want.name), want.dir, i);
      changed_ = true;
    }
  }

  // 4. A well-formed tail shorter than its minimum grows to it.
  void tail_ports(NodeId id, const ModuleSpec& spec) {
    const VariadicSpec* tail = reg_.variadic(spec.id);
    if (!tail) return;
    const auto len = spec.tail_len(tail, node(id).ports.entries);
    if (!len) return;
    for (size_t n = *len; n < tail->min_count; ++n) {
      doc_.add_port(id, doc_.alloc_port_id(), tail->port_name(n), tail->dir);
      changed_ = true;
    }
  }

  // Position of a declared knob in declaration order, or nothing for an undeclared control.
  static std::optional<size_t> declared_at(const ModuleSpec& spec, uint16_t control) {
    for (size_t i = 0; i < spec.params.size(); ++i)
      if (spec.params[i].control == control) return i;
    return std::nullopt;
  }

  // 5. A step array's length knob, from the content the node holds.
  void length_knobs(NodeId id, const ModuleSpec& spec) {
    struct Pending {
      const ParamSpec* knob;
      size_t declared;
      float value;
    };
    std::vector<Pending> pending;
    const NodeRecord& r = node(id);
    for (const ArraySpec& array : reg_.arrays(spec.id)) {
      if (array.kind == ArrayKind::Notes || !array.cycle_knob || holds_param(r, *array.cycle_knob)) continue;
      const auto declared = declared_at(spec, *array.cycle_knob);
      if (!declared) continue;
      const ParamSpec& knob = spec.params[*declared];
      float steps;
      if (const Sequence* seq = r.sequence(ControlId{array.control})) steps = static_cast<float>(sequence_steps(*seq));
      else if (const auto* values = r.array(ControlId{array.control})) steps = static_cast<float>(values->size());
      else continue;
      DORVEK_ASSERT(knob.min <= knob.max, "a knob's minimum is not above its maximum");
      pending.push_back({&knob, *declared, std::clamp(steps, knob.min, knob.max)});
    }
    for (const Pending& p : pending) {
      const auto& params = node(id).params;
      const size_t at = static_cast<size_t>(std::count_if(params.begin(), params.end(), [&](const ParamValue& v) {
        const auto d = declared_at(spec, v.control.value);
        return !d || *d < p.declared;
      }));
      doc_.insert_param(id, at, ControlId{p.knob->control}, std::string(p.knob->name), p.value);
      changed_ = true;
    }
  }

  // 6. Declared knobs missing from the node's list are inserted where declared, with defaults.
  void missing_knobs(NodeId id, const ModuleSpec& spec) {
    for (;;) {
      const auto& have = node(id).params;
      size_t i = 0;
      while (i < spec.params.size() && i < have.size() && have[i].control.value == spec.params[i].control) ++i;
      if (i == spec.params.size()) return;
      const ParamSpec& want = spec.params[i];
      if (holds_param(node(id), want.control)) return;
      doc_.insert_param(id, i, ControlId{want.control}, std::string(want.name), want.default_value);
      changed_ = true;
    }
  }

  // 7. Knobs take their declared names.
  void knob_names(NodeId id, const ModuleSpec& spec) {
    std::vector<std::pair<ControlId, std::string>> renames;
    for (const ParamValue& v : node(id).params) {
      const ParamSpec* want = spec.param(v.control.value);
      if (want && v.name != want->name) renames.emplace_back(v.control, std::string(want->name));
    }
    for (auto& [control, name] : renames) {
      doc_.rename_param(ParamRef{id, control}, std::move(name));
      changed_ = true;
    }
  }

  // 8. One lane knob per tail port: missing lanes added, surplus knobs removed from the end.
  void tail_knobs(NodeId id, const ModuleSpec& spec) {
    const VariadicSpec* tail = reg_.variadic(spec.id);
    if (!tail || !tail->lane_knob_template || !tail->control_base) return;
    const size_t fixed = spec.params.size();
    for (;;) {
      const NodeRecord& r = node(id);
      const auto len = spec.tail_len(tail, r.ports.entries);
      if (!len) return;
      const size_t have = r.params.size() > fixed ? r.params.size() - fixed : 0;
      if (have == *len) return;
      if (have > *len) {
        doc_.remove_param(id, r.params.back().control);
        changed_ = true;
        continue;
      }
      bool added = false;
      for (size_t j = 0; j < *len; ++j) {
        const auto control = tail->control_id(j);
        DORVEK_ASSERT(control.has_value(), "valid control id");
        if (holds_param(r, *control)) continue;
        // A node short of its fixed knobs takes the lane at the end of its list.
        const size_t at = std::min(fixed + j, r.params.size());
        doc_.insert_param(id, at, ControlId{*control}, tail->port_name(j), tail->lane_knob_template->default_value);
        changed_ = added = true;
        break;
      }
      if (!added) return;
    }
  }

  // 9. A value stored above a knob's maximum but within its ceiling comes down to the maximum.
  void knob_ceilings(NodeId id, const ModuleSpec& spec) {
    if (!reg_.params_match(spec, node(id).params)) return;
    for (size_t i = 0; i < spec.params.size(); ++i) {
      const NodeRecord& r = node(id);
      const auto knob = reg_.knob_on(r, spec.params[i].control);
      if (!knob || !knob->aux) continue;
      const float v = r.params[i].value;
      if (v > knob->max && v <= *knob->aux) {
        doc_.set_param_value(ParamRef{id, r.params[i].control}, knob->max);
        changed_ = true;
      }
    }
  }

  // 10. Step arrays missing from the node's list are inserted where declared, with their defaults.
  void step_arrays(NodeId id, const ModuleSpec& spec) {
    const std::vector<const ArraySpec*> declared = reg_.step_arrays(spec.id);
    for (;;) {
      const NodeRecord& r = node(id);
      size_t i = 0;
      while (i < declared.size() && i < r.arrays.size() && r.arrays[i].control.value == declared[i]->control) ++i;
      if (i == declared.size()) return;
      const ArraySpec& want = *declared[i];
      const ControlId c{want.control};
      if (r.array(c) || r.sequence(c)) return;
      doc_.insert_array(id, i, c, std::string(want.name),
                        std::vector<float>(want.default_values.begin(), want.default_values.end()));
      changed_ = true;
    }
  }

  // 11. Samples held at controls the kind has no sample slot for go.
  void stale_samples(NodeId id) {
    const NodeRecord& r = node(id);
    std::vector<std::pair<ControlId, std::string>> stale;
    for (const SampleValue& s : r.samples)
      if (!reg_.sample_spec(r.kind, s.control.value)) stale.emplace_back(s.control, s.name);
    for (auto& [control, name] : stale) {
      doc_.set_sample_ref(ParamRef{id, control}, std::move(name), std::nullopt);
      changed_ = true;
    }
  }

  // Root-level audio outputs without a root port get the next free "out n".
  void root_terminals() {
    std::vector<NodeId> outs;
    for (const auto& [id, r] : doc_.nodes)
      if (r.kind == "audio_out" && r.owner == kRootId && !r.terminal_port) outs.push_back(id);
    if (!doc_.node(kRootId)) return;  // a damaged document: validation reports it
    for (NodeId id : outs) {
      const PortId port = doc_.alloc_port_id();
      doc_.add_port(kRootId, port, kinds::free_port_name(doc_, kRootId, PortDir::Output), PortDir::Output);
      doc_.set_terminal_port(id, port);
      changed_ = true;
    }
  }

  const Registry& reg_;
  Document& doc_;
  bool changed_ = false;
};

}  // namespace

bool migrate_document(const Registry& registry, Document& doc) { return Migration(registry, doc).run(); }

}  // namespace vesk
