// The knob morph, pattern banks and the tempo-link switch.

#include <cmath>
#include <utility>

#include "vesk_agent/launches.hpp"
#include "vesk_agent/resolve.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/morph.hpp"
#include "vesk_engine/edit/overlay.hpp"

namespace vesk::agent {

namespace {

// The edit layer's refusal, unprefixed, or the morph after.
Served<api::MorphView> morph_after(const GridService& service, const ApplyResult& applied) {
  // The transaction has already run when this is called, so the snapshot morph_view takes includes
  // the change.
  if (!applied) return fail(applied.error().text());
  return morph_view(service);
}

}  // namespace

// ---- The knob morph -------------------------------------------------------------------------

Served<api::MorphView> morph_edit(GridService& service, api::MorphAction action, std::optional<uint32_t> slot) {
  // Show only reads. Each other case makes one transaction and answers with the morph as it stands
  // afterwards, or with the refusal.
  switch (action) {
    case api::MorphAction::Show: return morph_view(service);
    case api::MorphAction::CaptureA:
    case api::MorphAction::CaptureB: {
      const MorphEnd end = action == api::MorphAction::CaptureA ? MorphEnd::A : MorphEnd::B;
      // The knob values are read from a snapshot before the transaction starts, so the command
      // carries finished values and does not look at the document again for them.
      std::vector<MorphValue> values = capture(*service.host().snapshot(), service.registry());
      // An empty capture has to be refused: SetMorphEnd with no values is exactly what Clear sends
      // to wipe an end.
      if (values.empty()) return fail("nothing to capture \u2014 this patch has no knobs");
      return morph_after(service,
                         service.transact_command("capture morph " + std::string(morph_end_debug(end)), kRootId,
                                                  cmd::SetMorphEnd{end, std::move(values)}));
    }
    case api::MorphAction::Assign:
      // Checked before the slot is narrowed to a byte. Slots count from 0 but the history label
      // counts from 1, so slot 3 is recorded as "morph on macro 4".
      if (!slot || *slot >= kMacroSlots) return fail("`assign` needs `slot`, a macro bank slot 0-7");
      return morph_after(service, service.transact_command("morph on macro " + std::to_string(*slot + 1), kRootId,
                                                           cmd::AssignMorph{static_cast<uint8_t>(*slot)}));
    case api::MorphAction::Unassign:
      return morph_after(service, service.transact_command("unassign morph", kRootId, cmd::AssignMorph{std::nullopt}));
    case api::MorphAction::Clear:
      // Emptying both ends and releasing the macro run inside one transact call, under a single
      // label. The first step refused ends the loop and its error becomes the result of the whole
      // edit.
      return morph_after(service, service.transact("clear morph", [](GraphBuilder& b) -> ApplyResult {
        for (const EditCommand& step : {EditCommand(cmd::SetMorphEnd{MorphEnd::A, {}}),
                                        EditCommand(cmd::SetMorphEnd{MorphEnd::B, {}}),
                                        EditCommand(cmd::AssignMorph{std::nullopt})}) {
          if (ApplyResult r = b.apply_in(kRootId, step); !r) return r;
        }
        return Applied(Applied::Done{});
      }));
  }
  // Reached only by a value that none of the cases above handles.
  return fail("unknown morph action");
}

// Lists the knobs the morph would actually move, while the two end counts cover everything
// captured. With 5 values in each end, 2 of them equal and 1 on a deleted block, the view says 5
// and 5 but holds 2 pairs.
api::MorphView morph_view(const GridService& service) {
  // Held for the whole function, because the references and record pointers below point into this
  // document.
  const std::shared_ptr<const Document> snapshot = service.host().snapshot();
  const Document& doc = *snapshot;
  const Morph& morph = doc.morph;
  api::MorphView view;
  // An end with no values is left unset, so it does not show up as a count of 0.
  if (!morph.a.empty()) view.a.emplace(morph.a.size());
  if (!morph.b.empty()) view.b.emplace(morph.b.size());
  if (morph.slot) view.set_macro(uint32_t(*morph.slot));
  for (const MorphValue& a : morph.a) {
    // The search starts from A's values, so a knob captured only in B is never listed, and one
    // captured only in A is dropped below for want of a partner.
    const MorphValue* b = nullptr;
    for (const MorphValue& candidate : morph.b) {
      if (candidate.param == a.param) {
        b = &candidate;
        break;
      }
    }
    // Equal ends write nothing; a value that is not a number differs from everything.
    if (!b || a.value == b->value) continue;
    const NodeRecord* record = doc.node(a.param.node);
    if (!record) continue;
    const ParamValue* knob = nullptr;
    for (const ParamValue& p : record->params) {
      if (p.control == a.param.control) {
        knob = &p;
        break;
      }
    }
    // A captured knob can have vanished from its block since, and a structural control is not one
    // the morph moves, so neither makes a pair.
    if (!knob || service.registry().is_structural(record->kind, a.param.control.value)) continue;
    view.pairs.push_back(api::MorphPairView{a.param.node.text(), record->name, knob->name, a.value, b->value});
  }
  return view;
}

// ---- Pattern banks --------------------------------------------------------------------------

Served<api::PatternsView> pattern_edit(GridService& service, std::string_view node, api::PatternAction action,
                                       const std::optional<std::string>& name, const std::optional<std::string>& to) {
  // Filled under a guard that ends before any edit starts. Both are plain ids, so they stay usable
  // without it.
  NodeId block;
  NodeId scope;
  {
    const std::unique_ptr<DocGuard> guard = service.host().document();
    auto resolved = resolve_block(guard->doc(), node);
    if (!resolved) return fail(std::move(resolved.error()));
    block = *resolved;
    const NodeRecord* record = guard->doc().node(block);
    // The root has no owner, and the owner is needed: the pattern commands run in the scope that
    // contains the block, not in the block itself.
    if (!record || !record->owner) return fail("the root holds no pattern bank");
    scope = *record->owner;
  }
  // Select, delete and rename call this before they read the name. Add and duplicate do not: they
  // pass an absent name on to the command.
  const auto needs_name = [&](std::string_view verb) -> std::optional<ServiceError> {
    if (name) return std::nullopt;
    return ServiceError("`" + std::string(verb) + "` needs `name` \u2014 the pattern's name");
  };

  // Stays empty for List, which then skips the transaction and goes straight to building the view.
  std::optional<std::pair<std::string, EditCommand>> change;
  switch (action) {
    case api::PatternAction::List: break;
    case api::PatternAction::Select:
      if (auto missing = needs_name("select")) return dorvek::unexpected(std::move(*missing));
      change.emplace("pattern " + *name, cmd::SelectPattern{block, *name});
      break;
    case api::PatternAction::Add: change.emplace("add pattern", cmd::AddPattern{block, name}); break;
    case api::PatternAction::Duplicate: change.emplace("duplicate pattern", cmd::DuplicatePattern{block, name}); break;
    case api::PatternAction::Delete:
      if (auto missing = needs_name("delete")) return dorvek::unexpected(std::move(*missing));
      change.emplace("delete pattern " + *name, cmd::RemovePattern{block, *name});
      break;
    case api::PatternAction::Rename:
      if (auto missing = needs_name("rename")) return dorvek::unexpected(std::move(*missing));
      if (!to) return fail("`rename` needs `to`, the new name");
      change.emplace("rename pattern to " + *to, cmd::RenamePattern{block, *name, *to});
      break;
  }
  if (change) {
    const ApplyResult applied = service.transact_command(std::move(change->first), scope, change->second);
    if (!applied) return fail(applied.error().text());
  }

  // The slot the session plays: the editor's overlay, else the service's own.
  std::optional<uint32_t> playing;
  // The editor is asked before the document guard is taken, so the two are not held together.
  // False means there is no editor and the lambda did not run.
  const bool live = service.host().with_editor([&](editor::Editor& e) { playing = e.effective_pattern(block); });
  const std::unique_ptr<DocGuard> guard = service.host().document();
  const Document& doc = guard->doc();
  // Only without an editor do the service's own launches count, and reading them needs the
  // document, so this waits for the guard.
  if (!live) playing = overlay_pattern(doc, service.offline_launches.patterns, block);
  // Looked up again, since the earlier record belonged to a guard long released and the block may
  // have gone in the meantime.
  const NodeRecord* record = doc.node(block);
  if (!record) return fail("no node " + block.text() + " in this patch");
  api::PatternsView view{block.text(), record->name, {}};
  for (const auto& [slot, pattern] : record->pattern_slots())
    view.patterns.push_back(api::PatternChipView{pattern, slot == record->pattern, playing == slot});
  return view;
}

// ---- The tempo link -------------------------------------------------------------------------

Served<api::LinkView> set_link(GridService& service, std::optional<bool> enabled, std::optional<double> offset_ms) {
  // The link belongs to the host; without one, even a plain read is refused.
  const std::shared_ptr<LinkHandle> link = service.host().link();
  if (!link)
    return fail(
        "Link is not available here \u2014 only the standalone's transport can join a session (run the app, "
        "`vesk-gui --mcp`); a plugin follows its host's transport and this server has none playing");
  if (offset_ms) {
    // NaN and the infinities are turned away before either setting is touched, so a bad offset
    // also leaves the switch as it was.
    if (!std::isfinite(*offset_ms)) return fail("offset_ms must be a number of milliseconds, \u2212200\u2026200");
    (void)link->set_offset_ms(*offset_ms);
  }
  // The switch comes after the offset, so the view returned here follows both changes and a link
  // being enabled already has its new offset. With neither argument the call only reads.
  if (enabled) return link->set_enabled(*enabled);
  return link->view();
}

}  // namespace vesk::agent
