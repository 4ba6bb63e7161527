/*
 * Gives an agent's server access to a live editor through an EditorPort. Most calls take the
 * editor's lock for a single statement, act, and then wake the view if something visible may have
 * changed. document() instead hands out an EditorDoc, which keeps the lock for as long as it lives
 * and tells the editor about the edits when it is destroyed. The transport and the view renderer
 * have mutexes of their own, so swapping them does not involve the editor's lock.
 */
#include "vesk_mcp/server/editor_host.hpp"

#include <utility>
#include <vector>

#include "vesk_editor/shell/shared.hpp"

namespace vesk::mcp {

// The history position is read through `held_`, since the parameter has already been moved from.
// It is the mark the destructor compares against.
EditorDoc::EditorDoc(std::unique_ptr<EditorPort::Held> held, std::shared_ptr<editor::shell::RepaintNotifier> repaint)
    : held_(std::move(held)), repaint_(std::move(repaint)), position_(held_->builder().history_position()) {}

EditorDoc::~EditorDoc() {
  // Still under the editor's lock: the editor hears what landed before anyone else can touch it.
  const GraphBuilder& builder = held_->builder();
  const size_t now = builder.history_position();
  // An unchanged position means nothing is reported and the view is not woken. Otherwise the
  // history between the two positions is turned into the list of operations the editor is told of.
  if (now != position_) {
    const agent::HistoryPath path = agent::path_between(builder.history(), position_, now);
    const std::vector<DocOp> ops = agent::path_ops(builder.history(), path);
    held_->external_edit_landed(ops);
    if (repaint_) repaint_->notify();
  }
  held_.reset();  // the lock goes back first, then the notifier
  repaint_.reset();
}

std::shared_ptr<EditorHost> EditorHost::live(std::shared_ptr<EditorPort> editor, std::shared_ptr<GestureDeck> deck,
                                             std::shared_ptr<Transport> transport,
                                             std::shared_ptr<agent::LinkHandle> link,
                                             std::shared_ptr<agent::OscHandle> osc) {
  std::shared_ptr<EditorHost> host(new EditorHost());
  // The port is asked for its macros and notifier before it is moved into the host below. The lock
  // taken here ends with the statement.
  host->macros_ = editor->lock()->macros();
  host->repaint_ = editor->repaint();
  host->editor_ = std::move(editor);
  host->deck_ = std::move(deck);
  host->transport_ = std::move(transport);
  host->link_ = std::move(link);
  host->osc_ = std::move(osc);
  return host;
}

// Returns a shared copy, so a caller keeps its transport alive even if follow_transport() swaps in
// another meanwhile.
std::shared_ptr<Transport> EditorHost::transport() {
  std::lock_guard lock(transport_mu_);
  return transport_;
}

void EditorHost::follow_transport(std::shared_ptr<Transport> transport) {
  std::lock_guard lock(transport_mu_);
  transport_ = std::move(transport);
}

storage::Storage EditorHost::sample_storage() { return editor_->lock()->storage(); }

const Registry& EditorHost::registry() { return editor_->lock()->builder().registry(); }

std::shared_ptr<agent::ViewRenderer> EditorHost::view_renderer() {
  std::lock_guard lock(renderer_mu_);
  return renderer_;
}

void EditorHost::set_view_renderer(std::shared_ptr<agent::ViewRenderer> renderer) {
  std::lock_guard lock(renderer_mu_);
  renderer_ = std::move(renderer);
}

void EditorHost::wake() {
  if (repaint_) repaint_->notify();
}

// Keep the guard short-lived: the editor stays locked until it is destroyed.
std::unique_ptr<agent::DocGuard> EditorHost::document() {
  return std::make_unique<EditorDoc>(editor_->lock(), repaint_);
}

void EditorHost::replace_document(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> folder,
                                  std::string status) {
  // The temporary lock is released at the end of this statement, so the view is woken with the
  // editor free again.
  editor_->lock()->external_document_replaced(std::move(builder), std::move(meta), std::move(folder),
                                              std::move(status));
  wake();
}

std::optional<std::filesystem::path> EditorHost::document_dir() { return editor_->lock()->document_dir(); }

std::optional<RecordArmSetting> EditorHost::record_arm() { return editor_->lock()->record_arm(); }

bool EditorHost::set_record_arm(RecordArmSetting setting) {
  const bool took = editor_->lock()->set_record_arm(std::move(setting));
  // A refused setting changes nothing to draw, so the view is left asleep.
  if (took) wake();
  return took;
}

std::optional<LaunchQuantize> EditorHost::launch_quantize() { return editor_->lock()->launch_quantize(); }

bool EditorHost::set_launch_quantize(LaunchQuantize quantize) {
  editor_->lock()->set_launch_quantize(std::move(quantize));
  wake();
  return true;
}

bool EditorHost::macro_turned(size_t slot, float value) {
  // The editor's value path wakes the view itself.
  editor_->lock()->set_value(editor::ValueTarget::macro(slot), value);
  return true;
}

// The action runs under the editor's lock, so it should be brief and not call back into methods
// here that take that lock.
bool EditorHost::with_bindings(const std::function<void(midi::ActiveBindings&)>& action) {
  editor_->lock()->with_bindings(action);
  wake();
  return true;
}

bool EditorHost::with_editor(const std::function<void(editor::Editor&)>& action) {
  editor_->lock()->with_editor(action);
  wake();
  return true;
}

}  // namespace vesk::mcp
