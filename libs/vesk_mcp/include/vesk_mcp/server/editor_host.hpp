#pragma once
// `EditorHost`: the document host of the standalone application, so that the agent edits the very
// document the human edits in the window. It reaches the editor only through `EditorPort`, the
// narrow side of the editor it needs: the editor's one mutex (`lock`), and under it the live
// `GraphBuilder`, the two entry points for edits made by someone else (`external_edit_landed`,
// `external_document_replaced`), the document folder, the record-arm setting, the launch quantize,
// the live value path, the binding set in force, the editor itself, its sample storage and its
// history epoch; beside it, the editor's `RepaintNotifier`, which wakes the window from any thread.
// `editor_port` (server/editor_port.hpp) is the application's editor behind this interface.
//
// `EditorDoc`, the guard `document` hands out, holds the editor's lock with the history position it
// found. Its release, still under the lock, reports the landed operations when the position moved:
// the operations of every entry between the two positions (`path_between`: the undone side first,
// then the applied side, each entry's operations as recorded, not inverted) go to
// `external_edit_landed` in one list, and the window is woken once. A rollback, or edits that end on
// the starting node (an undo then a redo), report nothing; a jump across branches reports the
// abandoned branch first. `replace_document` hands over a builder whose history replaces the
// editor's, so no report follows it.
//
// Every operation but the reference getters (`gesture_deck`, `transport`, `macros`, `link`, `osc`)
// takes the editor's lock and gives it back before it returns; `set_record_arm` wakes the window only
// when the editor took the setting, `macro_turned` lets the editor's value path wake it, the other
// setters wake it after the lock is given back. The host always has an editor: `set_launch_quantize`,
// `macro_turned`, `with_bindings` and `with_editor` answer true.
//
// The guard's `epoch` is the editor's history epoch, raised whenever a document replaces the
// history (the human opening a patch, or `replace_document`): a change-feed cursor handed out before
// an Open asks for a resync instead of naming a node of the new tree.
//
// `EditorHost::live` builds the host on the server thread once the port is bound (the macro bank is
// taken from the editor once, then kept even should the editor replace its own); `service_on` follows
// at once: it locks the editor once for the storage its sample store reads through, and makes the
// shared service over the host with the journal recording. The host lives in the service for as long
// as the server runs, and the server's shutdown drops it before the application drops its editor.
//
// Threads: the server's workers call the host, several at once; the GUI thread locks the same editor
// mutex every frame. Lock order: the service lock, then the editor's mutex; nothing here takes the
// service lock. The editor's mutex is not re-entrant: a thread holding an `EditorDoc` calls no other
// locking host operation.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "vesk_agent/host.hpp"
#include "vesk_editor/editor/value.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::editor::shell {
class RepaintNotifier;
}

namespace vesk::mcp {

// The editor as the host reaches it. The application's editor implements it over its shared
// editor; tests give a double.
class EditorPort {
 public:
  // The editor's mutex, held for as long as this lives, and what the host does under it.
  class Held {
   public:
    virtual ~Held() = default;
    // The editor's live builder, not a copy.
    virtual GraphBuilder& builder() = 0;
    // Someone else's edit landed on the shared document: the operations between the two history
    // positions. The editor derives and announces their effects as after an undo or a redo.
    virtual void external_edit_landed(std::span<const DocOp> ops) = 0;
    // Adopts the builder as an opened document with the folder and the status line.
    virtual void external_document_replaced(GraphBuilder builder, PatchMeta meta,
                                            std::optional<std::filesystem::path> folder, std::string status) = 0;
    virtual std::optional<std::filesystem::path> document_dir() = 0;
    virtual RecordArmSetting record_arm() = 0;
    // False, dropping the setting, while a take is being recorded.
    virtual bool set_record_arm(RecordArmSetting setting) = 0;
    virtual LaunchQuantize launch_quantize() = 0;
    virtual void set_launch_quantize(LaunchQuantize quantize) = 0;
    // The editor's live value path (no undo entry; the plan hears it; it wakes the view itself).
    virtual void set_value(const editor::ValueTarget& target, float value) = 0;
    // Runs the action on the binding set in force and announces the bindings change.
    virtual void with_bindings(const std::function<void(midi::ActiveBindings&)>& action) = 0;
    // Runs the action once on the editor.
    virtual void with_editor(const std::function<void(editor::Editor&)>& action) = 0;
    // The editor's macro bank, shared with the audio side.
    virtual std::shared_ptr<MacroBank> macros() = 0;
    // The storage the editor's sample store reads files through (its backend shared, not copied).
    virtual storage::Storage storage() = 0;
    // How many times a document replaced the editor's history (an Open, `external_document_replaced`).
    virtual uint64_t history_epoch() = 0;
  };

  virtual ~EditorPort() = default;
  // Waits for the editor's mutex (fatal when a holder left the editor poisoned).
  virtual std::unique_ptr<Held> lock() = 0;
  // The notifier that wakes the window; the same one for the port's life.
  virtual std::shared_ptr<editor::shell::RepaintNotifier> repaint() = 0;
};

// The guard of `EditorHost`: the editor's lock, the history position found, and the notifier. The
// landed-operations report runs when it is destroyed, before the lock is given back.
class EditorDoc final : public agent::DocGuard {
 public:
  EditorDoc(std::unique_ptr<EditorPort::Held> held, std::shared_ptr<editor::shell::RepaintNotifier> repaint);
  ~EditorDoc() override;
  EditorDoc(const EditorDoc&) = delete;
  EditorDoc& operator=(const EditorDoc&) = delete;

  const GraphBuilder& builder() const override { return held_->builder(); }
  GraphBuilder& builder_mut() override { return held_->builder(); }
  // The history position the guard found.
  size_t position_at_lock() const { return position_; }
  uint64_t epoch() const override { return held_->history_epoch(); }

 private:
  std::unique_ptr<EditorPort::Held> held_;
  std::shared_ptr<editor::shell::RepaintNotifier> repaint_;
  size_t position_;
};

class EditorHost final : public agent::DocumentHost {
 public:
  // Locks the editor once for its macro bank, and keeps the rest as given (the gesture deck and the
  // transport are always there in the application; link and OSC when it made them).
  static std::shared_ptr<EditorHost> live(std::shared_ptr<EditorPort> editor, std::shared_ptr<GestureDeck> deck,
                                          std::shared_ptr<Transport> transport,
                                          std::shared_ptr<agent::LinkHandle> link,
                                          std::shared_ptr<agent::OscHandle> osc);

  std::unique_ptr<agent::DocGuard> document() override;
  void replace_document(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> folder,
                        std::string status) override;
  std::optional<std::filesystem::path> document_dir() override;
  std::shared_ptr<GestureDeck> gesture_deck() override { return deck_; }
  std::shared_ptr<Transport> transport() override;
  // The application replaces its transport when audio restarts: the agent's transport tools act on
  // the new one from then on. Thread-safe.
  void follow_transport(std::shared_ptr<Transport> transport);
  std::shared_ptr<MacroBank> macros() override { return macros_; }
  std::optional<RecordArmSetting> record_arm() override;
  bool set_record_arm(RecordArmSetting setting) override;
  std::optional<LaunchQuantize> launch_quantize() override;
  bool set_launch_quantize(LaunchQuantize quantize) override;
  std::shared_ptr<agent::LinkHandle> link() override { return link_; }
  std::shared_ptr<agent::OscHandle> osc() override { return osc_; }
  bool macro_turned(size_t slot, float value) override;
  bool with_bindings(const std::function<void(midi::ActiveBindings&)>& action) override;
  bool with_editor(const std::function<void(editor::Editor&)>& action) override;
  // Locks the editor once: the storage its sample store reads through.
  storage::Storage sample_storage();
  // Locks the editor once: the kinds its document is built over (they outlive the editor).
  const Registry& registry();
  // The screenshot renderer (none until the application hands one over: the screenshot then says
  // there is no GPU renderer). Thread-safe.
  std::shared_ptr<agent::ViewRenderer> view_renderer() override;
  void set_view_renderer(std::shared_ptr<agent::ViewRenderer> renderer);

 private:
  EditorHost() = default;
  void wake();

  std::shared_ptr<EditorPort> editor_;
  std::shared_ptr<editor::shell::RepaintNotifier> repaint_;
  std::shared_ptr<GestureDeck> deck_;
  mutable std::mutex transport_mu_;
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<MacroBank> macros_;
  std::shared_ptr<agent::LinkHandle> link_;
  std::shared_ptr<agent::OscHandle> osc_;
  mutable std::mutex renderer_mu_;
  std::shared_ptr<agent::ViewRenderer> renderer_;  // under `renderer_mu_`
};

class SharedGrid;
struct Runtime;

// The shared service over the editor host: `GridService::on` over the editor's kinds with its sample
// storage (the editor locked once for each), the journal recording, behind the service lock.
std::shared_ptr<SharedGrid> service_on(std::shared_ptr<EditorHost> host, Runtime runtime);

}  // namespace vesk::mcp
