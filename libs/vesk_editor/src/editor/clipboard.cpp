// Copy, duplicate and paste: the selection lifted as fragment text and text landed back in the
// grid in view, each landing one undo entry.

#include <fmt/format.h>

#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_engine/edit/fragment.hpp"

namespace vesk::editor {

// The shared gate of copy and duplicate. It reports every refusal itself, with the verb worked
// into the message, so callers just return on an empty result.
std::optional<Editor::SelectionFragment> Editor::selection_fragment(std::string_view verb) {
  const std::vector<NodeId>& nodes = selection.nodes();
  if (nodes.empty()) {
    emit(EditorEvent::Status{selection.cable
                                 ? fmt::format("a cable can't be {}'d on its own \u2014 select blocks", verb)
                                 : fmt::format("select blocks to {}", verb)});
    return std::nullopt;
  }
  Document fragment = fragment_of(builder.doc(), nodes);
  size_t copied = 0;
  // Counts what sits directly on the fragment's top level, leaving out the root itself. A subgrid
  // with five blocks inside therefore counts as one block.
  for (const auto& [id, node] : fragment.nodes)
    if (node.owner == kRootId && id != kRootId) ++copied;
  if (copied == 0) {
    emit(EditorEvent::Status{fmt::format("a scope's ports stay with the scope \u2014 select blocks to {}", verb)});
    return std::nullopt;
  }
  // Both counts are kept, because their difference is what copy reports as left behind.
  return SelectionFragment{std::move(fragment), copied, nodes.size()};
}

std::optional<std::string> Editor::copy_selection() {
  std::optional<SelectionFragment> lifted = selection_fragment("copy");
  if (!lifted) return std::nullopt;
  std::string text = encode_fragment(lifted->fragment);
  // The same text is stored for pasting inside the editor and returned to the caller.
  clipboard = text;
  // With five blocks selected and three lifted, the message says three were copied and two stayed
  // with the scope.
  const size_t stayed = lifted->selected - lifted->copied;
  emit(EditorEvent::Status{stayed == 0 ? fmt::format("copied {}", counted(lifted->copied, "block"))
                                       : fmt::format("copied {} \u2014 {} stayed with the scope",
                                                     counted(lifted->copied, "block"), counted(stayed, "block"))});
  return text;
}

std::optional<std::vector<NodeId>> Editor::duplicate_selection(float x, float y) {
  std::optional<SelectionFragment> lifted = selection_fragment("duplicate");
  if (!lifted) return std::nullopt;
  // Takes the same path as a paste, through encoded text, but leaves the clipboard as it was.
  auto landed = graft(encode_fragment(lifted->fragment), x, y);
  if (!landed) {
    emit(EditorEvent::Status{fmt::format("can't duplicate: {}", landed.error().text())});
    return std::nullopt;
  }
  emit(EditorEvent::Status{fmt::format("duplicated {}", counted(landed->size(), "block"))});
  return std::move(*landed);
}

// The landing step under both duplicate and paste. It emits no status, so each caller words its
// own outcome, and a refusal returns before the selection or the recompile request is touched.
dorvek::Result<std::vector<NodeId>, ApplyError> Editor::graft(std::string_view text, float x, float y) {
  const ApplyResult done = builder.apply_in(current_scope(), cmd::Paste{std::string(text), Pos{x, y}});
  if (!done) return dorvek::unexpected(done.error());
  const auto* landed = done->as<Applied::NewNodes>();
  DORVEK_ASSERT(landed != nullptr, "an applied paste lists the blocks it landed");
  // The landed blocks replace the old selection, ready to be moved as a group.
  selection.set_nodes(landed->ids);
  ask_recompile();
  return landed->ids;
}

// The outcome goes out twice: as a status line for the user and as the result, error included, for
// the caller.
dorvek::Result<std::vector<NodeId>, ApplyError> Editor::paste_text(std::string_view text, float x, float y) {
  auto landed = graft(text, x, y);
  emit(EditorEvent::Status{landed ? fmt::format("pasted {}", counted(landed->size(), "block"))
                                  : fmt::format("can't paste: {}", landed.error().text())});
  return landed;
}

}  // namespace vesk::editor
