// The binding set as a whole: loading a named set from the bindings shelf, saving the set in force
// under a name, and the Bindings panel's rows with their one-row changes and the goto that moves
// the agent's own view (never the human's) to a row's block.
//
// `bindings_view` runs in this order, each refusal answering before anything later runs: the
// view's repair; the panel switch; the change, applied to the set in force through the binding
// access (midi.toml under its lock on the default set, memory and the unsaved mark on a named
// set); a fresh copy of the set; the goto, revealed in a throwaway view editor holding that copy,
// after which the session leaves every entered shell (restoring the saved cameras), enters the
// shells around the block outermost first, selects the block alone and takes the editor's framing
// as its camera; then the rows read against the document.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vesk_agent/service.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::agent {

namespace {

std::string_view action_word(midi::RowAction action) {
  switch (action) {
    case midi::RowAction::Knob: return "knob";
    case midi::RowAction::Macro: return "macro";
    case midi::RowAction::Launch: return "launch";
    case midi::RowAction::Scene: return "scene";
    case midi::RowAction::Randomize: return "randomize";
    case midi::RowAction::Transport: return "transport";
    case midi::RowAction::Take: return "take";
  }
  return "knob";
}

// One change of `BindingChange` on the set in force: its line, or its refusal (a store failure
// included).
midi::Line apply_change(midi::ActiveBindings& set, const BindingChange& c, const Document& doc,
                        const Registry& registry) {
  using Kind = BindingChange::Kind;
  const auto scoped = [&set](auto step) -> midi::Line {
    auto done = set.edit(step);
    if (!done) return dorvek::unexpected(std::move(done.error()));
    return std::move(*done);
  };
  switch (c.kind) {
    case Kind::Range:
      return scoped([&](midi::MidiMap& m) { return midi::set_range(m, c.key, c.low, c.high); });
    case Kind::Scale:
      return scoped([&](midi::MidiMap& m) { return midi::set_scale(m, c.key, c.scale); });
    case Kind::Address:
      return scoped([&](midi::MidiMap& m) { return midi::set_address(m, doc, registry, c.key, c.address); });
    case Kind::Controller:
      return scoped([&](midi::MidiMap& m) {
        std::optional<std::string_view> device;
        if (c.device) device = *c.device;
        return midi::set_midi_source(m, doc, registry, c.key, c.cc, device);
      });
    case Kind::Remove: return set.remove_row(c.key);
    case Kind::Keep: return set.keep_for_patch(c.key);
    case Kind::ClearUnscoped: return set.clear_unscoped();
  }
  return dorvek::unexpected(std::string("no change"));
}

}  // namespace

api::midi::BindingRowView binding_row_view(midi::BindingRow row) {
  api::midi::BindingRowView v;
  v.input = row.input == midi::RowInput::Midi ? "midi" : "osc";
  v.action = std::string(action_word(row.action));
  v.key = std::move(row.key);
  v.source = std::move(row.source);
  v.device = std::move(row.device);
  v.target = std::move(row.target);
  v.detail = std::move(row.detail);
  v.dangling = std::move(row.dangling);
  if (row.node) v.node = midi::node_id_str(*row.node);
  if (row.span.kind == midi::RowSpan::Kind::Range) v.range = std::array<float, 2>{row.span.low, row.span.high};
  if (row.span.kind == midi::RowSpan::Kind::Scale) v.scale = row.span.fraction;
  return v;
}

Served<api::MidiMappingsView> GridService::load_bindings(std::string_view name) const {
  auto loaded = midi::ActiveBindings::load_named(storage_, name);
  if (!loaded) return fail(std::move(loaded.error()));
  midi::ActiveBindings copy = bindings([&loaded](midi::ActiveBindings& set) {
    // Rows a named set never saved go with it; the loss is at least recorded.
    if (set.name() && set.edited())
      std::fprintf(stderr, "vesk: dropped unsaved rows of bindings %s\n", set.name()->c_str());
    midi::ActiveBindings next = *loaded;
    next.set_scope(set.scope());
    set = std::move(next);
    return set;
  });
  return view_of(copy);
}

Served<api::MidiMappingsView> GridService::save_bindings(std::string_view name) const {
  const std::shared_ptr<const Document> doc = host_->snapshot();
  auto [line, copy] = bindings([&](midi::ActiveBindings& set) {
    midi::Line saved = set.save_as(name, *doc, *registry_);
    return std::pair<midi::Line, midi::ActiveBindings>(std::move(saved), set);
  });
  if (!line) return fail(std::move(line.error()));
  std::fprintf(stderr, "vesk: %s\n", line->c_str());
  return view_of(copy);
}

Served<api::BindingsView> GridService::bindings_view(const std::optional<std::string>& goto_key,
                                                     std::optional<bool> panel,
                                                     const std::optional<BindingChange>& change) {
  prune_session();
  if (panel) session.bindings_panel = *panel;
  api::BindingsView out;
  if (change) {
    const std::shared_ptr<const Document> doc = host_->snapshot();
    midi::Line done = bindings(
        [&](midi::ActiveBindings& set) { return apply_change(set, *change, *doc, *registry_); });
    if (!done) return fail(std::move(done.error()));
    out.changed = std::move(*done);
  }
  const midi::ActiveBindings copy = bindings([](midi::ActiveBindings& set) { return set; });

  if (goto_key) {
    Served<std::unique_ptr<editor::Editor>> built = view_editor();
    if (!built) return dorvek::unexpected(std::move(built.error()));
    editor::Editor& view = **built;
    view.mirror_bindings(copy);
    view.bindings_panel.open = session.bindings_panel;
    midi::Line went = view.reveal_binding(*goto_key);
    if (!went) return fail(std::move(went.error()));
    const std::vector<NodeId> chosen = view.selection.nodes();
    if (chosen.empty()) return fail(fmt::format("{}: the reveal selected nothing", *goto_key));
    const NodeId block = chosen.front();
    // Out of every entered shell, each saved camera restored on the way.
    session.clip.reset();
    while (!session.scopes.empty()) {
      if (!session.saved.empty()) {
        session.camera = session.saved.back();
        session.saved.pop_back();
      }
      session.scopes.pop_back();
      session.selection.clear();
    }
    session.saved.clear();
    // Into the shells around the block, outermost first; the root is never entered.
    std::vector<NodeId> shells;
    const Document& doc = view.builder.doc();
    for (const NodeRecord* at = doc.node(block); at != nullptr && at->owner && *at->owner != kRootId;
         at = doc.node(*at->owner))
      shells.insert(shells.begin(), *at->owner);
    for (const NodeId shell : shells) session.enter(shell);
    session.selection = {block};
    // A world point p is drawn at p × zoom + pan; the session keeps the point at the view's middle.
    session.camera.zoom = view.zoom;
    session.camera.x = (kViewWidth / 2 - view.pan.first) / view.zoom / kCellPoints;
    session.camera.y = (kViewHeight / 2 - view.pan.second) / view.zoom / kCellPoints;
    out.went = std::move(*went);
  }

  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    for (midi::BindingRow& row : midi::rows(copy.cut(), guard->doc(), *registry_))
      out.rows.push_back(binding_row_view(std::move(row)));
  }
  for (midi::BindingRow& row : copy.unscoped_rows(*registry_)) out.unscoped.push_back(binding_row_view(std::move(row)));
  out.bindings = copy.name();
  out.panel = session.bindings_panel;
  return out;
}

}  // namespace vesk::agent
