// The OSC rows the agent reads and edits through the one binding access (`GridService::bindings`):
// the row builder, bind and unbind, the OSC view every `osc` action answers, the listener switch,
// learn and the addresses heard. Bindings are machine-local: nothing here opens a transaction or
// reaches the journal.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vesk_agent/resolve.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/osc_table.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/store.hpp"

namespace vesk::agent {

namespace {

// Slots run 0 to 7; osc_row refuses 8 and up before it narrows the slot to a byte.
constexpr uint32_t kMacroSlots = 8;

// Bind and unbind both wrap a failed edit this way, so a write that did not happen reads
// differently from a refused argument.
ServiceError bindings_not_saved(const std::string& why) { return ServiceError("could not save the bindings: " + why); }

std::string labels(const std::vector<midi::OscBinding>& rows) {
  std::string out;
  for (const midi::OscBinding& row : rows) {
    if (!out.empty()) out += "; ";
    out += row.label();
  }
  return out;
}

// The param's name on the node, else the control id in decimal.
std::string control_name(const Document& doc, NodeId node, uint16_t control) {
  // A missing node and a node without that param both fall through to the number, so control 7
  // then reads as "7".
  if (const NodeRecord* record = doc.node(node))
    for (const ParamValue& p : record->params)
      if (p.control.value == control) return p.name;
  return std::to_string(control);
}

// Whether the row dangles is worked out afresh against the document passed in, so a stored row can
// change its answer as the patch changes. The caller keeps its document guard for the whole call.
api::osc::OscBindingView row_view(const midi::OscBinding& row, const Document& doc, const Registry& registry) {
  api::osc::OscBindingView v;
  v.address = row.address;
  v.node = row.node;
  v.control = row.control;
  if (row.macro) v.set_macro(*row.macro);
  v.transport = row.transport;
  v.launch = row.launch;
  v.randomize = row.randomize;
  v.take = row.take;
  v.array = row.array;
  v.full_range = row.full_range;
  // What firing does means something on a launch row alone.
  if (row.launch) v.state = std::string(LaunchState::name(row.state.kind));
  v.pattern = row.pattern;
  v.from_top = row.from_top;
  v.quantize = row.quantize;
  v.range = row.range;
  v.invert = row.invert;
  v.dangling = midi::osc_dangles(row, doc, registry);
  return v;
}

// Empty when no learn is pending. Only the fields of the pending kind are filled, so a reader can
// tell the kind by which field is set. It reads editor state, so it runs inside with_editor.
std::optional<api::osc::OscLearnView> learn_view(const editor::Editor& e) {
  if (!e.osc_learn) return std::nullopt;
  const editor::OscLearnTarget& t = *e.osc_learn;
  api::osc::OscLearnView v;
  using Kind = editor::OscLearnTarget::Kind;
  switch (t.kind) {
    case Kind::Knob:
      v.node = midi::node_id_str(t.knob.node);
      v.control = e.param_name(t.knob);
      break;
    case Kind::Launch: v.launch = midi::node_id_str(t.node); break;
    case Kind::Randomize:
      v.randomize = midi::node_id_str(t.node);
      v.full_range = t.full_range;
      break;
    case Kind::Transport: {
      // Indexed by the verb's numeric value: the order here must match the enum's, and a new verb
      // needs its word added or the lookup runs past the end.
      static constexpr std::string_view kVerbs[] = {"play", "stop", "toggle", "tempo"};
      v.transport = std::string(kVerbs[static_cast<size_t>(t.verb)]);
      break;
    }
    case Kind::Take: v.take = true; break;
  }
  v.label = e.osc_learn_label().value_or(std::string());
  return v;
}

}  // namespace

// Turns the arguments into a row by resolving block and control names under one document guard.
// The row holds id text and values, nothing that points into the document, so it outlives the
// guard. The first name that fails to resolve ends the build, and nothing is written here;
// bind_osc does that.
Served<midi::OscBinding> GridService::osc_row(const OscRowArgs& a) const {
  // Checked up front because the copy into the row further down reads elements 0 and 1
  // unconditionally.
  if (a.range && a.range->size() != 2) return fail("range is [low, high] \u2014 exactly two numbers");
  // The refusal has to come before the cast to a byte, where a slot of 300 would turn into 44.
  if (a.slot && *a.slot >= kMacroSlots) return fail(fmt::format("{}, got {}", midi::macro_slot_rule(), *a.slot));
  midi::OscBinding row;
  row.address = a.address;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    // Whatever spelling was given, the row keeps the resolved id and the name control_name finds,
    // so two spellings of one knob produce the same node and control text.
    if (a.node && a.control) {
      auto id = resolve_block(doc, *a.node);
      if (!id) return fail(std::move(id.error()));
      auto control = gesture::resolve_control(*registry_, doc, *id, *a.control);
      if (!control) return fail(std::move(control.error()));
      row.node = midi::node_id_str(*id);
      row.control = control_name(doc, *id, *control);
    } else {
      // Half a knob target is kept as given; the play-time check names what is missing.
      row.node = a.node;
      row.control = a.control;
    }
    if (a.launch) {
      auto id = resolve_block(doc, *a.launch);
      if (!id) return fail(std::move(id.error()));
      row.launch = midi::node_id_str(*id);
    }
    if (a.randomize) {
      auto id = resolve_block(doc, *a.randomize);
      if (!id) return fail(std::move(id.error()));
      row.randomize = midi::node_id_str(*id);
    }
  }
  if (a.slot) row.macro = static_cast<uint8_t>(*a.slot);
  row.transport = a.transport;
  row.take = a.take;
  row.array = a.array;
  row.full_range = a.full_range;
  // An absent state becomes Toggle on every row, knob rows included, which is why row_view reports
  // it for launch rows only.
  row.state = LaunchState{a.state.value_or(LaunchState::Kind::Toggle), {}};
  row.pattern = a.pattern;
  row.from_top = a.from_top;
  row.quantize = a.quantize;
  if (a.range) row.range = std::array<float, 2>{(*a.range)[0], (*a.range)[1]};
  row.invert = a.invert;
  return row;
}

// Builds the text that names a row's target. State, pattern, quantize and range are cleared first,
// so a range of three numbers, which osc_row would refuse, cannot stop the target from being
// resolved.
std::string GridService::osc_target(const OscRowArgs& args) const {
  OscRowArgs target = args;
  target.state.reset();
  target.pattern.reset();
  target.quantize.reset();
  target.range.reset();
  if (auto row = osc_row(target)) return row->target();
  // The arguments no longer resolve (the block left the patch, a name is shared): the row is named
  // by the text it was stored with.
  midi::OscBinding spelled;
  spelled.node = args.node;
  spelled.control = args.control;
  // The fallback keeps slots 8 to 255 as spelled although osc_row refuses them. From 256 on the
  // slot is left out, since 256 would narrow to 0 and name a different macro.
  if (args.slot && *args.slot < 256) spelled.macro = static_cast<uint8_t>(*args.slot);
  spelled.transport = args.transport;
  spelled.launch = args.launch;
  spelled.randomize = args.randomize;
  spelled.take = args.take;
  spelled.array = args.array;
  spelled.full_range = args.full_range;
  return spelled.target();
}

// Reports the set it is handed, while the learn state, the server state and the dangling marks are
// read live. Callers pass a copy taken inside the binding access, so that access has ended before
// the editor or the document is asked for.
api::OscBindingsView GridService::osc_view_of(const midi::ActiveBindings& set) const {
  api::OscBindingsView view;
  // The editor's lock is taken and given back before the document's, never both at once.
  (void)host_->with_editor([&view](editor::Editor& e) { view.learning = learn_view(e); });
  // Without a listener the server field stays unset; the rows are still reported.
  if (const std::shared_ptr<OscHandle> osc = host_->osc()) view.server = osc->view();
  std::optional<std::filesystem::path> file;
  if (set.name()) {
    // A path that cannot be worked out is no error here: the view just goes without config_path.
    if (auto path = persist::bindings_path(set.storage(), *set.name())) file = std::move(*path);
  } else {
    file = midi::store::config_path(set.storage());
  }
  if (file) view.config_path.emplace(file->string());
  view.bindings = set.name();
  // Only a named set can be unsaved; an unnamed one reads false however much it was edited.
  view.unsaved = set.name().has_value() && set.edited();
  // The guard lives to the end of the function, so every row is judged against the same document.
  const std::unique_ptr<DocGuard> guard = host_->document();
  for (const midi::OscBinding& row : set.cut().osc) view.rows.push_back(row_view(row, guard->doc(), *registry_));
  return view;
}

api::OscBindingsView GridService::osc_bindings() const {
  // The lambda returns the set by value, so the view is built from a copy after the access is
  // over.
  return osc_view_of(bindings([](midi::ActiveBindings& set) { return set; }));
}

// Build the row, check it against the document, write it, then answer with the view. The document
// guard is taken separately in osc_row and in the check, and is released before the bindings are
// touched.
Served<api::OscBindingsView> GridService::bind_osc(const OscRowArgs& args) {
  auto row = osc_row(args);
  if (!row) return dorvek::unexpected(std::move(row.error()));
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    // osc_row lets half a knob target through, so this check stands between such a row and the
    // write. A refusal here leaves the bindings as they were.
    if (auto why = midi::osc_dangles(*row, guard->doc(), *registry_)) return fail(std::move(*why));
  }
  struct Bound {
    midi::ActiveBindings set;
    size_t others = 0;
  };
  // The count and the write in one access: what else the address drives is read off the rows the
  // write lands on.
  auto out = bindings([&row](midi::ActiveBindings& set) -> dorvek::Result<Bound, std::string> {
    // Counts the address's rows other than the one being written, so replacing a row and adding
    // one give the same figure. With two other rows on the address, others is 2 and the note says
    // it now drives 3 targets.
    size_t others = 0;
    for (const midi::OscBinding& r : set.cut().osc)
      if (r.address == row->address && !r.same_row(*row)) ++others;
    auto written = set.edit([&row](midi::MidiMap& map) { map.set_osc(*row); });
    if (!written) return dorvek::unexpected(std::move(written.error()));
    // Copied after the edit, so the view built from it contains the new row.
    return Bound{set, others};
  });
  if (!out) return dorvek::unexpected(bindings_not_saved(out.error()));
  api::OscBindingsView view = osc_view_of(out->set);
  if (out->others > 0) view.note = fmt::format("{} now drives {} targets", row->address, out->others + 1);
  return view;
}

// With a target at most one row goes; without one, every row on the address goes. Finding nothing
// is not an error inside the edit: it comes back as a count of 0 and is turned into a refusal
// afterwards.
Served<api::OscBindingsView> GridService::unbind_osc(std::string_view address,
                                                     const std::optional<std::string>& target) {
  struct Removed {
    midi::ActiveBindings set;
    size_t count = 0;
  };
  auto out = bindings([&](midi::ActiveBindings& set) -> dorvek::Result<Removed, std::string> {
    auto done = set.edit([&](midi::MidiMap& map) -> size_t {
      // The yes or no becomes 1 or 0 so that both ways of removing answer with a count.
      if (target) return map.remove_osc(address, *target) ? 1 : 0;
      return map.remove_osc_address(address).size();
    });
    if (!done) return dorvek::unexpected(std::move(done.error()));
    return Removed{set, *done};
  });
  if (!out) return dorvek::unexpected(bindings_not_saved(out.error()));
  if (out->count == 0) {
    // Nothing was removed, so the copied set still holds the full list, and the refusal can show
    // the caller what could have been named.
    const std::vector<midi::OscBinding>& rows = out->set.cut().osc;
    if (rows.empty()) return fail("there are no OSC bindings to remove");
    return fail(fmt::format("no OSC binding on {}{} \u2014 the bindings are: {}", address,
                            target ? fmt::format(" driving {}", *target) : std::string(), labels(rows)));
  }
  api::OscBindingsView view = osc_view_of(out->set);
  // The note is for the address-wide form alone, where the caller may not have known how many rows
  // would go.
  if (!target) {
    view.note = out->count == 1
                    ? fmt::format("removed the one row on {}", address)
                    : fmt::format("removed all {} rows on {} \u2014 name a target to remove one", out->count, address);
  }
  return view;
}

Served<api::OscBindingsView> GridService::osc_set_enabled(bool on) const {
  const std::shared_ptr<OscHandle> osc = host_->osc();
  if (!osc)
    return fail(
        "OSC input runs in the standalone app \u2014 this server has no listener to start; bindings written here "
        "are played there");
  (void)osc->set_enabled(on);
  return osc_bindings();
}

// Arms the editor to learn an address for one target. The listener, the argument form and the
// target are checked in that order, and the editor is armed last, so a refused call leaves any
// pending learn alone.
Served<api::OscBindingsView> GridService::osc_learn(const OscLearnArgs& a) {
  const std::shared_ptr<OscHandle> osc = host_->osc();
  if (!osc)
    return fail(
        "OSC learn needs the running app \u2014 this server has no listener; use osc(action: bind) with an address "
        "instead");
  if (osc->view().state != "listening") return fail("the OSC listener is off \u2014 osc(action: enable) first");
  // Either half counts as the knob form. A node alone therefore gives one form and is refused by
  // the second test below, while node, control and launch together give two and are refused by the
  // first.
  const bool knob = a.node || a.control;
  const int forms = int{knob} + int{a.launch.has_value()} + int{a.randomize.has_value()} +
                    int{a.transport.has_value()} + int{a.take};
  if (forms != 1 || (knob && !(a.node && a.control)))
    return fail(
        "learn takes node+control (a knob), launch (a block), randomize (a block), transport (a verb) or take "
        "\u2014 exactly one");
  // Take is the starting value because it needs nothing from the document: once exactly one form
  // is known to be given, matching none of the branches below means take.
  editor::OscLearnTarget target = editor::OscLearnTarget::take();
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    if (knob) {
      auto id = resolve_block(doc, *a.node);
      if (!id) return fail(std::move(id.error()));
      auto control = gesture::resolve_control(*registry_, doc, *id, *a.control);
      if (!control) return fail(std::move(control.error()));
      const ParamRef param{*id, ControlId{*control}};
      // A knob that cannot be bound is turned down now, before the editor starts waiting for an
      // address.
      if (auto why = midi::refusal(doc, param, *registry_)) return fail(std::move(*why));
      target = editor::OscLearnTarget::of_knob(param);
    } else if (a.launch) {
      auto id = resolve_block(doc, *a.launch);
      if (!id) return fail(std::move(id.error()));
      target = editor::OscLearnTarget::launch(*id);
    } else if (a.randomize) {
      auto id = resolve_block(doc, *a.randomize);
      if (!id) return fail(std::move(id.error()));
      const std::string text = midi::node_id_str(*id);
      // Run for its refusal only: the spec is dropped, and the target carries the id and
      // full_range instead.
      auto spec = midi::randomize_spec("randomize " + text, text, std::nullopt, doc, *registry_);
      if (!spec) return fail(std::move(spec.error()));
      target = editor::OscLearnTarget::randomize(*id, a.full_range);
    } else if (a.transport) {
      auto verb = midi::OscTransport::parse(*a.transport);
      if (!verb) return fail(std::move(verb.error()));
      // The cast goes by number, so the parsed kinds and the editor's verbs must be declared in
      // the same order, the order learn_view's word table also relies on.
      target = editor::OscLearnTarget::transport(static_cast<editor::OscLearnTarget::Verb>(verb->kind));
    }
  }
  // The document guard ended with the block above, so the editor's lock is not taken while it is
  // held. A false answer means there is no editor.
  if (!host_->with_editor([&target](editor::Editor& e) { e.start_osc_learn(target); }))
    return fail("OSC learn needs the running app \u2014 this server has no editor to arm");
  return osc_bindings();
}

Served<api::OscBindingsView> GridService::osc_cancel_learn() {
  // The clear is unconditional, so with an editor present, cancelling when nothing is pending
  // still answers with the current view.
  if (!host_->with_editor([](editor::Editor& e) { e.clear_osc_learn(); }))
    return fail("OSC learn runs in the app \u2014 this server has none pending");
  return osc_bindings();
}

Served<api::OscBindingsView> GridService::osc_seen(std::optional<std::string_view> filter) const {
  const std::shared_ptr<OscHandle> osc = host_->osc();
  if (!osc) return fail("seen needs the running app \u2014 this server has no listener");
  // The heard addresses are added to the ordinary view here only; the other actions leave seen
  // unset.
  std::vector<api::osc::OscSeenView> heard = osc->seen(std::string(filter.value_or(std::string_view())));
  api::OscBindingsView view = osc_bindings();
  view.seen = std::move(heard);
  return view;
}

}  // namespace vesk::agent
