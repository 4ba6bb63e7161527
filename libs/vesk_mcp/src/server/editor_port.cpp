/*
 * Adapts a shared editor to the EditorPort interface, so the host can work without knowing how the
 * editor is shared. Each lock() builds an EditorHeld, which takes the editor's guard on
 * construction and gives it back on destruction. In between, its methods forward straight to the
 * locked editor.
 */
#include "vesk_mcp/server/editor_port.hpp"

#include <utility>

#include "vesk_editor/editor.hpp"

namespace vesk::mcp {
namespace {

class EditorHeld final : public EditorPort::Held {
 public:
  // Taking the lock is part of construction, so no EditorHeld exists without it.
  explicit EditorHeld(const editor::shell::SharedEditor& shared) : editor_(shared.lock()) {}

  // The reference is meant for use only while this object lives, since the guard goes with it.
  GraphBuilder& builder() override { return editor_->builder; }
  void external_edit_landed(std::span<const DocOp> ops) override { editor_->external_edit_landed(ops); }
  void external_document_replaced(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> folder,
                                  std::string status) override {
    editor_->external_document_replaced(std::move(builder), std::move(meta), std::move(folder), std::move(status));
  }
  std::optional<std::filesystem::path> document_dir() override { return editor_->document_dir; }
  RecordArmSetting record_arm() override { return editor_->record_arm; }
  bool set_record_arm(RecordArmSetting setting) override { return editor_->set_record_arm(std::move(setting)); }
  LaunchQuantize launch_quantize() override { return editor_->launch_quantize; }
  void set_launch_quantize(LaunchQuantize quantize) override { editor_->set_launch_quantize(std::move(quantize)); }
  // Always writes in the plain set mode; callers supply only the target and the value.
  void set_value(const editor::ValueTarget& target, float value) override {
    editor_->set_value(target, editor::ValueMode::set(), value);
  }
  void with_bindings(const std::function<void(midi::ActiveBindings&)>& action) override {
    editor_->with_bindings(action);
  }
  // Hands over the whole editor, still under the guard, for work the other methods do not cover.
  void with_editor(const std::function<void(editor::Editor&)>& action) override { action(*editor_); }
  std::shared_ptr<MacroBank> macros() override { return editor_->macros; }
  storage::Storage storage() override { return editor_->sample_store.storage(); }
  uint64_t history_epoch() override { return editor_->history_epoch; }

 private:
  // Owns the lock: destroying the EditorHeld releases it.
  editor::shell::SharedEditor::Guard editor_;
};

class SharedEditorPort final : public EditorPort {
 public:
  explicit SharedEditorPort(editor::shell::SharedEditor shared) : shared_(std::move(shared)) {}
  std::unique_ptr<Held> lock() override { return std::make_unique<EditorHeld>(shared_); }
  // Needs no EditorHeld, so the notifier can be fetched without going through lock().
  std::shared_ptr<editor::shell::RepaintNotifier> repaint() override { return shared_.repaint(); }

 private:
  editor::shell::SharedEditor shared_;
};

}  // namespace

std::shared_ptr<EditorPort> editor_port(editor::shell::SharedEditor editor) {
  return std::make_shared<SharedEditorPort>(std::move(editor));
}

}  // namespace vesk::mcp
