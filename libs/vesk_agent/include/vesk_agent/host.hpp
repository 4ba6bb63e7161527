#pragma once
// What the agent edit service needs from whoever owns the live document: `DocumentHost`, one table
// of operations behind a shared pointer, and `DocGuard`, the exclusive access to the host's live
// `GraphBuilder` it hands out. The service never touches an editor, an audio engine or a shell
// directly; an absent facility (no gesture deck, transport, macro bank, link or OSC listener) or a
// false answer from a `set_*`, `macro_turned`, `with_bindings` or `with_editor` means the host has
// no live editor or no such facility, and the service keeps its own offline state instead.
//
// Threads: the service calls a host from any worker thread, several at once. A guard holds the
// host's document lock for as long as it lives; the lock is not re-entrant, so while a guard is held
// its thread calls no other host operation (`snapshot` included). Releasing the guard is what tells
// the human's editor about the edits that landed through it.
//
// `HistoryPath` and `path_between` say which history entries lie between two points of the undo
// tree; a host's guard uses them on release to report what moved.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_format/patch.hpp"

namespace vesk {
class GestureDeck;
class MacroBank;
class Transport;
namespace editor {
class Editor;
}
namespace midi {
class ActiveBindings;
}
namespace api {
struct LinkView;
namespace osc {
struct OscServerView;
struct OscSeenView;
}  // namespace osc
}  // namespace api
}  // namespace vesk

namespace vesk::agent {

class ViewRenderer;

// Exclusive access to the host's live builder (the builder itself, not a copy). Destroying the
// guard gives the document back.
class DocGuard {
 public:
  virtual ~DocGuard() = default;
  virtual const GraphBuilder& builder() const = 0;
  virtual GraphBuilder& builder_mut() = 0;

  const GraphBuilder& operator*() const { return builder(); }
  const GraphBuilder* operator->() const { return &builder(); }
  const Document& doc() const { return builder().doc(); }
  // How many times the host's history was replaced (a patch opened, a document set): history node
  // ids of another epoch name other nodes. A host that never replaces its history answers 0.
  virtual uint64_t epoch() const { return 0; }
};

// The application's OSC input, as the service reaches it.
class OscHandle {
 public:
  virtual ~OscHandle() = default;
  virtual api::osc::OscServerView view() = 0;
  // Switches the listener (the toggle is remembered machine-locally) and answers the view after.
  virtual api::osc::OscServerView set_enabled(bool on) = 0;
  // Recently heard addresses no row binds, those matching the filter.
  virtual std::vector<api::osc::OscSeenView> seen(const std::string& filter) = 0;
};

// The application's tempo-sync adapter, as the service reaches it. Each setter answers the view
// after the change.
class LinkHandle {
 public:
  virtual ~LinkHandle() = default;
  virtual api::LinkView view() = 0;
  virtual api::LinkView set_enabled(bool on) = 0;
  virtual api::LinkView set_offset_ms(double ms) = 0;
};

class DocumentHost {
 public:
  virtual ~DocumentHost() = default;

  // Exclusive access to the live document until the guard is destroyed.
  virtual std::unique_ptr<DocGuard> document() = 0;
  // The live document shared, not copied: later edits copy before they write, so the answer never
  // changes under its holder. Takes and releases one access.
  virtual std::shared_ptr<const Document> snapshot();
  // Makes the builder the live document as an opened one (its history replaces the old), with the
  // folder as the document folder and the status line as the editor's message.
  virtual void replace_document(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> folder,
                                std::string status) = 0;
  // The folder of the open patch file; nothing for a patch never saved or opened from a file.
  virtual std::optional<std::filesystem::path> document_dir() = 0;
  virtual std::shared_ptr<GestureDeck> gesture_deck() = 0;
  virtual std::shared_ptr<Transport> transport() = 0;
  virtual std::shared_ptr<MacroBank> macros() = 0;
  // The host's record-arm setting; nothing for a host with no editor.
  virtual std::optional<RecordArmSetting> record_arm() = 0;
  // True when the host took the setting.
  virtual bool set_record_arm(RecordArmSetting setting) = 0;
  // The host's launch quantize; nothing for a host with no editor.
  virtual std::optional<LaunchQuantize> launch_quantize() = 0;
  // True when a live editor took it.
  virtual bool set_launch_quantize(LaunchQuantize quantize) = 0;
  virtual std::shared_ptr<LinkHandle> link() = 0;
  virtual std::shared_ptr<OscHandle> osc() = 0;
  // True when a live editor took the turn of macro slot 0..7.
  virtual bool macro_turned(size_t slot, float value) = 0;
  // True when the host ran the action on a live binding set of its own.
  virtual bool with_bindings(const std::function<void(midi::ActiveBindings&)>& action) = 0;
  // True after running the action once on the live editor; false, running nothing, without one.
  virtual bool with_editor(const std::function<void(editor::Editor&)>& action) = 0;
  // The offscreen renderer of the agent's screenshots (view.hpp); nothing for a host without a GPU.
  virtual std::shared_ptr<ViewRenderer> view_renderer() { return nullptr; }
};

// The history nodes between two points of the undo tree: `undone` from the first point up to, not
// including, the lowest common ancestor, then `applied` from just below it down to the second.
// Without a common ancestor: the first point alone undone, the second alone applied, not connected.
// Either point may be any number: one that is no live node has no common ancestor.
struct HistoryPath {
  std::vector<size_t> undone;
  std::vector<size_t> applied;
  bool connected = true;
  bool operator==(const HistoryPath&) const = default;
};

HistoryPath path_between(const History& history, size_t from, size_t to);

// The operations of the path's entries, as recorded (not inverted): the undone nodes' then the
// applied nodes', each in path order; a node without an entry contributes nothing.
std::vector<DocOp> path_ops(const History& history, const HistoryPath& path);

}  // namespace vesk::agent
