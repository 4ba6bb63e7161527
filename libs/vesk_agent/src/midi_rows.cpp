// The controller rows the agent reads and edits: the one access to the binding set in force, the
// knob, launch, randomize and take rows written through it, their removals and the mappings view.
// Bindings are machine-local: nothing here opens a transaction or reaches the journal.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_agent/quantize.hpp"
#include "vesk_agent/resolve.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "dorvek_midi/message.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::agent {

namespace {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

constexpr uint32_t kSources = 130;  // 0 to 127 controllers, 128 pitch bend, 129 aftertouch

// Gives the refusal, or nothing if the number is usable: 129 passes, 130 is refused. Callers run
// it first, and it is what makes their later cast to uint16_t lossless.
std::optional<ServiceError> bad_source(uint32_t cc) {
  if (cc < kSources) return std::nullopt;
  return ServiceError(
      fmt::format("{} is not a MIDI source (0..=127 are CCs, 128 = pitch bend, 129 = aftertouch)", cc));
}

// Marks a failure of the store, so it reads differently from a refusal of the arguments.
ServiceError not_saved(const std::string& why) { return ServiceError("could not save the MIDI mappings: " + why); }

// Needs nothing from a row but label(), so the knob, launch, randomize and take rows all use it.
template <class Row>
std::string labels(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& row : rows) {
    if (!out.empty()) out += "; ";
    out += row.label();
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// What a row write or removal gives back: a copy of the set after it (removals also whether a row
// went), or the store's text.
struct Edited {
  // A copy and not a reference, because the caller builds its view from it after the access to the
  // bindings has ended.
  midi::ActiveBindings set;
  // edit_rows sets this from the step's answer. Steps that write a row always answer true, so it
  // matters only to the removals.
  bool removed = true;
};
using EditOut = dorvek::Result<Edited, std::string>;

// One edit of the rows of the set's effective scope, through the binding access. `step(MidiMap&)`
// answers whether it changed something it was asked to (a removal that found its row).
template <class Step>
EditOut edit_rows(const GridService& service, Step step) {
  // A failed edit gives the store's text. A removal that finds no row is not a failure at this
  // level: it comes back as an Edited with `removed` false, and the caller words the refusal.
  return service.bindings([&](midi::ActiveBindings& set) -> EditOut {
    auto done = set.edit(step);
    if (!done) return dorvek::unexpected(std::move(done.error()));
    return Edited{set, *done};
  });
}

}  // namespace

// Runs the operation once on the set in force. The host is asked first; if it has no set to offer,
// the service's own set is used under bindings_mutex, loaded on first need and kept for later
// calls. Since the operation may run under that mutex, it must not call back into the bindings
// access.
void GridService::run_on_bindings(const std::function<void(midi::ActiveBindings&)>& op) const {
  // The one-shot slot: the operation leaves it when it runs.
  const std::function<void(midi::ActiveBindings&)>* slot = &op;
  const auto once = [&slot](midi::ActiveBindings& set) {
    DORVEK_ASSERT(slot != nullptr, "a binding operation runs once");
    // The slot is emptied before the operation runs, so a second call hits the assertion above
    // instead of applying an edit twice. The refresh comes first so that the operation works on a
    // refreshed set.
    const auto* taken = std::exchange(slot, nullptr);
    set.refresh();
    (*taken)(set);
  };
  // Both tests count: the host has to say yes and the slot has to be empty. A host that says yes
  // without having called back falls through to the service's own set, so the operation is not
  // lost.
  if (host_->with_bindings(once) && slot == nullptr) return;
  std::lock_guard lock(bindings_mutex);
  if (!service_bindings) service_bindings = midi::ActiveBindings::load_default(storage_);
  once(*service_bindings);
}

midi::MidiMap GridService::midi_map() const {
  return bindings([](midi::ActiveBindings& set) { return set.cut(); });
}

api::MidiMappingsView GridService::midi_mappings() const {
  // The set is copied out, so view_of runs after the access and its lock have ended.
  return view_of(bindings([](midi::ActiveBindings& set) { return set; }));
}

Served<api::MidiMappingsView> GridService::map_cc(uint32_t cc, std::string_view node, std::string_view control,
                                                  std::optional<float> scale, bool invert,
                                                  const std::optional<std::string>& device) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  const float sweep = scale.value_or(1.0f);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  // An absent scale has become 1, the top of the range.
  if (!(sweep >= 0.0f && sweep <= 1.0f)) return fail("scale must be in [0, 1], got " + display_f32(sweep));
  midi::CcMapping row{.device = device, .cc = static_cast<uint16_t>(cc), .scale = sweep, .invert = invert};
  {
    // The row is completed under the guard and holds its own strings, so the guard can be released
    // before the bindings are edited.
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    auto id = gesture::resolve_node(doc, node);
    if (!id) return fail(std::move(id.error()));
    auto index = gesture::resolve_control(*registry_, doc, *id, control);
    if (!index) return fail(std::move(index.error()));
    row.node = midi::node_id_str(*id);
    // The index as text is the fallback. If one of the node's parameters has that control value,
    // its name takes the place: index 3 is stored as "cutoff" when a parameter of that name has
    // control value 3, and as "3" when none matches.
    row.control = std::to_string(*index);
    // The node is dereferenced without a test because resolve_node has just found its id under
    // this same guard.
    for (const ParamValue& p : doc.node(*id)->params) {
      if (p.control.value == *index) {
        row.control = p.name;
        break;
      }
    }
  }
  // The step answers true because a write has no "not found" case; only a failure to store can
  // stop it from here on.
  auto out = edit_rows(*this, [&row](midi::MidiMap& map) {
    map.set(row);
    return true;
  });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  return view_of(out->set);
}

Served<api::MidiMappingsView> GridService::map_launch(uint32_t cc, const std::optional<std::string>& node,
                                                      const std::optional<std::string>& scene,
                                                      const std::optional<std::string>& device,
                                                      std::optional<LaunchState::Kind> state,
                                                      const std::optional<std::string>& pattern, bool from_top,
                                                      const std::optional<std::string>& quantize) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  // With no state given the row toggles. The row is built first and gets its target, a block or a
  // scene, only after that target has been checked against the document.
  midi::LaunchMapping row{.device = device,
                          .cc = static_cast<uint16_t>(cc),
                          .state = LaunchState{state.value_or(LaunchState::Kind::Toggle), {}},
                          .pattern = pattern,
                          .from_top = from_top};
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    if (node) {
      // The block wins; a scene given beside it is not stored.
      auto id = resolve_block(doc, *node);
      if (!id) return fail(std::move(id.error()));
      // Checked while the document is held, so a row is not stored for a pattern that the block's
      // bank does not have at this time.
      if (pattern && doc.banked_members(*id, *pattern).empty())
        return fail("no pattern " + debug_str(*pattern) + " on that block");
      row.node = midi::node_id_str(*id);
    } else {
      if (!scene) return fail("map_launch needs `node` or `scene`");
      if (!doc.scene(*scene)) {
        // A patch without scenes gets a sentence of its own, since the general refusal would end
        // in an empty list of names.
        if (doc.scenes.empty()) return fail("no scene " + debug_str(*scene) + " \u2014 this patch has no scenes");
        std::vector<std::string> names;
        for (const Scene& s : doc.scenes) names.push_back(s.name);
        return fail("no scene " + debug_str(*scene) + " \u2014 the scenes here are: " + join(names));
      }
      row.scene = scene;
    }
  }
  if (quantize) {
    // The text is parsed only to check it; the row keeps the text as given, and the parsed grid is
    // dropped.
    auto grid = read_quantize(*quantize);
    if (!grid) return fail(std::move(grid.error()));
    row.quantize = quantize;
  }
  // Reached only after the target and the grid have passed, so a refused argument leaves the
  // stored rows untouched.
  auto out = edit_rows(*this, [&row](midi::MidiMap& map) {
    map.set_launch(row);
    return true;
  });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  return view_of(out->set);
}

Served<api::MidiMappingsView> GridService::map_randomize(uint32_t cc, std::string_view node,
                                                         const std::optional<std::string>& array, bool full_range,
                                                         const std::optional<std::string>& device) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  midi::RandomizeMapping row{.device = device, .cc = static_cast<uint16_t>(cc), .array = array,
                             .full_range = full_range};
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    auto id = resolve_block(doc, node);
    if (!id) return fail(std::move(id.error()));
    // The node has to be in the row before the next check, because it is the row itself that is
    // resolved there.
    row.node = midi::node_id_str(*id);
    // Checked the way controller input will resolve it, so a row that could never fire is refused.
    auto resolved = midi::resolve_randomize(row, doc, *registry_);
    if (!resolved) return fail(std::move(resolved.error()));
  }
  auto out = edit_rows(*this, [&row](midi::MidiMap& map) {
    map.set_randomize(row);
    return true;
  });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  return view_of(out->set);
}

Served<api::MidiMappingsView> GridService::map_take(uint32_t cc, const std::optional<std::string>& device) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  const midi::TakeMapping row{.device = device, .cc = static_cast<uint16_t>(cc)};
  // A take row names no block, so it is checked without the document and no guard is taken.
  if (auto resolved = midi::resolve_take(row); !resolved) return fail(std::move(resolved.error()));
  auto out = edit_rows(*this, [&row](midi::MidiMap& map) {
    map.set_take(row);
    return true;
  });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  return view_of(out->set);
}

namespace {

// The key as the removal takes it: the device filter exactly, absent meeting only absent.
std::optional<std::string_view> key_device(const std::optional<std::string>& device) {
  // The result is a view into the caller's string, so `device` has to live until the removal has
  // run. It does, as each edit ends inside the call that was given the string.
  if (!device) return std::nullopt;
  return std::string_view(*device);
}

std::string device_or_any(const std::optional<std::string>& device) { return device ? *device : "any device"; }

}  // namespace

// Ends in one of three ways: the store failed, a row went and the new view is returned, or no row
// matched. In the last case the refusal lists what there is, so that the caller can correct the
// key.
Served<api::MidiMappingsView> GridService::unmap_cc(uint32_t cc, const std::optional<std::string>& device) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  const auto source = static_cast<uint16_t>(cc);
  auto out = edit_rows(*this, [&](midi::MidiMap& map) { return map.remove(key_device(device), source).has_value(); });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  if (out->removed) return view_of(out->set);
  // Read from the copy made by the edit, so the list in the refusal is the one the search ran on,
  // even if the bindings change in the meantime.
  const auto& rows = out->set.cut().mapping;
  if (rows.empty()) return fail("there are no MIDI mappings to remove");
  return fail(fmt::format("no mapping on {} for {} \u2014 the mappings are: {}", device_or_any(device),
                          dorvek::midi::source_name(source), labels(rows)));
}

Served<api::MidiMappingsView> GridService::unmap_launch(uint32_t cc, const std::optional<std::string>& device) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  const auto source = static_cast<uint16_t>(cc);
  auto out = edit_rows(*this, [&](midi::MidiMap& map) {
    // The removal hands back an optional; only whether it holds a value is passed on, as the
    // step's answer.
    return map.remove_launch(key_device(device), source).has_value();
  });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  if (out->removed) return view_of(out->set);
  // The refusal lists launch rows alone, so a knob mapping on the same source does not show up
  // here; unmap_cc is the call for that one.
  const auto& rows = out->set.cut().launch;
  if (rows.empty()) return fail("there are no launch bindings to remove");
  return fail(fmt::format("no launch binding on {} for {} \u2014 the bindings are: {}", device_or_any(device),
                          dorvek::midi::source_name(source), labels(rows)));
}

Served<api::MidiMappingsView> GridService::unmap_randomize(uint32_t cc, const std::optional<std::string>& device) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  const auto source = static_cast<uint16_t>(cc);
  auto out = edit_rows(*this, [&](midi::MidiMap& map) {
    return map.remove_randomize(key_device(device), source).has_value();
  });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  if (out->removed) return view_of(out->set);
  const auto& rows = out->set.cut().randomize;
  // An empty list is told apart from a key that did not match, since there would be nothing to
  // name after the colon.
  if (rows.empty()) return fail("there are no randomize bindings to remove");
  return fail(fmt::format("no randomize binding on {} for {} \u2014 the bindings are: {}", device_or_any(device),
                          dorvek::midi::source_name(source), labels(rows)));
}

Served<api::MidiMappingsView> GridService::unmap_take(uint32_t cc, const std::optional<std::string>& device) {
  if (auto refused = bad_source(cc)) return dorvek::unexpected(std::move(*refused));
  const auto source = static_cast<uint16_t>(cc);
  auto out = edit_rows(*this, [&](midi::MidiMap& map) {
    // The key is the exact device and source: a take stored without a device is not removed by a
    // call that names one.
    return map.remove_take(key_device(device), source).has_value();
  });
  if (!out) return dorvek::unexpected(not_saved(out.error()));
  if (out->removed) return view_of(out->set);
  const auto& rows = out->set.cut().take;
  if (rows.empty()) return fail("there are no take bindings to remove");
  return fail("no take binding on that device+cc \u2014 the bindings are: " + labels(rows));
}

}  // namespace vesk::agent
