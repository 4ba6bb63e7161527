// Undo, redo, and the running plan catching up with a document that changed under it.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "vesk_editor/editor.hpp"

namespace vesk::editor {

namespace {

// What one history entry did, and where.
struct Moved {
  TxEffects effects;
  NodeId scope = kRootId;
};

std::optional<Moved> entry_at(const GraphBuilder& builder) {
  const TransactionRecord* entry = builder.history().entry(builder.history_position());
  if (!entry) return std::nullopt;
  return Moved{tx_effects(entry->ops), entry->scope};
}

}  // namespace

void Editor::undo() {
  // The effects are those of the entry being undone: read before it goes.
  std::optional<Moved> moved = entry_at(builder);
  const std::optional<std::string> label = builder.undo();
  if (!label) {
    emit(EditorEvent::Status{"nothing to undo"});
    return;
  }
  if (!moved) moved = Moved{};
  cancel_gestures();
  focus_scope(moved->scope);
  selection.retain_live(builder.doc(), current_scope());
  announce(std::move(moved->effects));
  emit(EditorEvent::Status{fmt::format("undid {}", *label)});
}

void Editor::redo() {
  const std::optional<std::string> label = builder.redo();
  if (!label) {
    emit(EditorEvent::Status{"nothing to redo"});
    return;
  }
  Moved moved = entry_at(builder).value_or(Moved{});
  cancel_gestures();
  focus_scope(moved.scope);
  selection.retain_live(builder.doc(), current_scope());
  announce(std::move(moved.effects));
  emit(EditorEvent::Status{fmt::format("redid {}", *label)});
}

void Editor::announce(TxEffects effects) {
  for (const ParamRef& param : effects.params) {
    const NodeRecord* record = builder.doc().node(param.node);
    const std::optional<float> value = record ? record->param(param.control) : std::nullopt;
    if (!value) continue;
    tell_plan(param, CaptureOrigin::editor(), *value);
    repaint->notify();
  }
  for (const ParamRef& lane : effects.arrays) emit_array_edited(lane);
  // A sample that comes back (a sampler restored) is read off this thread when the shell gave a
  // loader: its slot gets the buffer once it lands.
  renew_samples_soon();
  if (!effects.samples.empty()) {
    refresh_sample_views();
    for (const ParamRef& slot : effects.samples) emit(EditorEvent::SampleChanged{slot.node, slot.control.value});
  }
  for (const NodeId node : effects.mutes) {
    const NodeRecord* record = builder.doc().node(node);
    if (!record) continue;
    // The document's state plays at once: a waiting launch and a landed one give way to it.
    pending_mutes.erase(node);
    session_mutes.erase(node);
    emit(EditorEvent::LaunchMute{LaunchQuantize::immediate(), node, record->muted});
  }
  for (const NodeId node : effects.patterns) {
    const NodeRecord* record = builder.doc().node(node);
    if (!record || record->pattern_name.empty()) continue;
    pending_patterns.erase(node);
    session_patterns.erase(node);
    emit(EditorEvent::PatternSelected{node, record->pattern});
  }
  if (!builder.doc().edges.empty()) {
    const std::vector<Edge>& cables = builder.doc().edges;
    for (const Edge& edge : effects.edges) {
      if (std::find(cables.begin(), cables.end(), edge) == cables.end()) continue;
      emit(EditorEvent::EdgeDepth{edge, builder.doc().edge_amount(edge), true});
    }
  }
  if (effects.structural) ask_recompile();
}

void Editor::external_edit_landed(std::span<const DocOp> ops) {
  TxEffects effects = tx_effects(ops);
  if (effects.structural) {
    selection.clear();
    cancel_gestures();
  }
  announce(std::move(effects));
}

void Editor::external_document_replaced(GraphBuilder replacement, PatchMeta meta,
                                        std::optional<std::filesystem::path> dir, std::string status) {
  document_dir = std::move(dir);
  adopt_opened(std::move(replacement), std::nullopt, std::move(meta), std::move(status));
}

}  // namespace vesk::editor
