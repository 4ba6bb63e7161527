#pragma once
// The binding set in force: the controller rows the open patch plays, where they come from, and
// whether they hold changes not yet saved. Two kinds of set:
//   - the machine default, the mapping file midi.toml (store.hpp) shared by every patch on the
//     machine, whose block rows carry the id of the patch they were made in;
//   - a named set, a .veskmap file on the library's bindings shelf (a name relative to the shelf,
//     folders allowed), which a patch names in its metadata and plays whole.
//
// `map` holds every row of the set; `cut` the rows in force: the rows of `effective()` (the open
// patch's scope while the default is in force, every row under a named set), recomputed after
// every change. The editor gives the value its scope whenever the document or its metadata
// changes, then lets it `follow` the set the patch names, and routes every binding edit through
// it; the shell builds its MIDI and OSC tables from `cut`.
//
// How an edit reaches storage: on the default it is one locked read-modify-write of the mapping
// file (`store::update`), and the rows that come back replace `map`; on a named set it changes
// `map` in memory and marks the set edited until a save, a revert or a switch of set. A store
// failure is answered with the store's text and leaves the value as it was. Nothing here is
// undoable.
//
// A plain value used on one thread at a time; copies share the storage handle and nothing else.
// Other holders (the settings window, the agent) keep values of their own and meet only on disk.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/overview.hpp"
#include "vesk_midi/scope.hpp"
#include "vesk_midi/store.hpp"

namespace vesk {
class Document;
class Registry;
}  // namespace vesk

namespace vesk::midi {

class ActiveBindings {
 public:
  // The machine default as the mapping file holds it now (an empty map when it is missing or
  // unreadable); scope All.
  static ActiveBindings load_default(storage::Storage storage);
  // The machine default around rows the caller has already loaded.
  static ActiveBindings from_map(storage::Storage storage, MidiMap map);
  // A named set from the bindings shelf: the shelf's refusal (unusable name, nothing saved under
  // it, no data folder), or "{path} is not a valid binding set: {reason}".
  static dorvek::Result<ActiveBindings, std::string> load_named(storage::Storage storage, std::string_view name);

  const MidiMap& map() const { return map_; }
  const MidiMap& cut() const { return cut_; }
  // Absent while the machine default is in force.
  const std::optional<std::string>& name() const { return name_; }
  // The open patch's scope as last given; used while the default is in force.
  const BindingScope& scope() const { return scope_; }
  // A named set holds changes its file lacks.
  bool edited() const { return edited_; }
  const storage::Storage& storage() const { return storage_; }

  // All under a named set, else the scope.
  BindingScope effective() const;
  // "bindings: default", "bindings: live-rig", "bindings: live-rig *" (edited).
  std::string label() const;
  // The default's rows that carry no patch and so play nowhere, keyed "unscoped …", each saying
  // it was made in another patch; empty under a named set or while no patch scope is given.
  std::vector<BindingRow> unscoped_rows(const Registry& registry) const;

  // ---- Changes of the set in force; none writes a file ----

  // A scope equal to the one held changes nothing; another is kept (under a named set too, for
  // when the default returns) and the rows in force are cut again.
  void set_scope(BindingScope scope);
  // Makes the set the open patch names (or the default, for none) the set in force, keeping the
  // scope. The set already in force stays with its changes. Answers the new label, "bindings
  // \"x\" not on this machine — using the default set" when the named set cannot be loaded, or
  // nothing when nothing changed.
  std::optional<std::string> follow(std::optional<std::string_view> name);
  // The default is read again (other holders' writes); a named set is left alone.
  void refresh();
  // Drops unsaved changes: the default is read again, a named set loaded again (the default
  // when its file is gone).
  void revert();
  // `cut` again from `map` and `effective()`.
  void recut();

  // ---- Edits ----

  // Runs `step(MidiMap&)` on the rows of `effective()`: what the step returns, or the store's text.
  template <class Step>
  auto edit(Step&& step) {
    return apply(effective(), std::forward<Step>(step));
  }
  // Removes the row of the key (overview.hpp); a key "unscoped …" names one of `unscoped_rows`.
  Line remove_row(std::string_view key);
  // Moves an unscoped row (key with or without "unscoped ") into the open patch: "Kept cc2 for
  // this patch", or "no patch is open to keep a binding for" without a patch id. On the default,
  // taking the row out and stamping it for the patch are one locked update of the mapping file, so
  // a failed write loses no row.
  Line keep_for_patch(std::string_view key);
  // Removes every unscoped row: "Cleared 3 binding(s) from other patches".
  Line clear_unscoped();
  // Removes the MIDI knob rows in force whose knob the document lacks; how many, or the store's
  // text when the mapping file cannot be written.
  dorvek::Result<std::size_t, std::string> clear_stale(const Document& doc, const Registry& registry);

  // ---- Saving ----

  // Writes every row of the set to the named set's file; the set becomes that named set, clean.
  // The shelf's refusal or the write's text; nothing changes then.
  dorvek::Result<std::filesystem::path, std::string> save_named(std::string_view name);
  // Drops the stale knob rows in force (in memory only), then saves: "saved bindings live-rig — 3
  // row(s)", with ", 1 stale row(s) dropped" when some were.
  Line save_as(std::string_view name, const Document& doc, const Registry& registry);

 private:
  ActiveBindings(storage::Storage storage, MidiMap map, std::optional<std::string> name);

  using Source = std::pair<std::optional<std::string>, std::uint16_t>;
  std::vector<Source> stale(const Document& doc, const Registry& registry) const;
  void to_default();

  // One edit on the rows of `scope`, through the store on the default, in memory on a named set.
  template <class Step>
  auto apply(const BindingScope& scope, Step&& step) {
    using R0 = std::invoke_result_t<Step&, MidiMap&>;
    using R = std::conditional_t<std::is_void_v<R0>, dorvek::Ok, R0>;
    using Out = dorvek::Result<R, std::string>;
    if (!name_) {
      auto done = store::update(storage_, scope, step);
      if (!done) return Out(dorvek::unexpected(done.error()));
      map_ = std::move(done->first);
      recut();
      return Out(std::move(done->second));
    }
    const MidiMap before = map_;
    R value = [&]() -> R {
      if constexpr (std::is_void_v<R0>) {
        edit_scoped(map_, scope, step);
        return dorvek::ok;
      } else {
        return edit_scoped(map_, scope, step);
      }
    }();
    if (!(map_ == before)) edited_ = true;
    recut();
    return Out(std::move(value));
  }

  storage::Storage storage_;
  MidiMap map_;
  MidiMap cut_;
  std::optional<std::string> name_;
  BindingScope scope_;
  bool edited_ = false;
};

}  // namespace vesk::midi
