#pragma once
// What the history tools answer: undo and redo, `goto`, the tree (`history`), the change feed
// (`changes_since`), the request journal and a replay. History node ids are the undo tree's:
// stable, never reused, 0 being the initial patch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_api/replies/graph.hpp"
#include "vesk_api/request.hpp"

namespace vesk::api {

struct UndoRedoResult {
  std::string label;
  GraphView graph;
};

struct GotoResult {
  Uint current;
  GraphView graph;
};

struct ReplayResult {
  Uint replayed;
  GraphView graph;
};

// One node of the tree. The root holds no transaction: author, label, scope and request are null
// there, and parent too.
struct HistoryEntryView {
  Uint id;
  Nullable<Uint> parent;
  Nullable<std::string> author;
  Nullable<std::string> label;
  Nullable<std::string> scope;
  bool current = false;
  Nullable<Uint> redo_child;
  Nullable<std::string> request;
};

struct HistoryView {
  Uint current;
  std::vector<std::string> undo;
  std::vector<std::string> redo;
  std::vector<HistoryEntryView> tree;
};

// One transaction crossed by the change feed; `request` is left out for an edit that came through
// no typed request (a canvas gesture).
struct ChangeView {
  Uint id;
  std::string direction;  // "applied" or "undone"
  std::string author;
  std::string label;
  std::string scope;
  std::vector<std::string> ops;
  std::optional<std::string> request;
};

struct ChangesView {
  Uint cursor;
  std::vector<ChangeView> changes;
  bool resync = false;
};

struct JournalEntryView {
  uint64_t seq = 0;
  std::string label;
  VeskRequest request;
};

struct JournalView {
  bool recording = false;
  std::vector<JournalEntryView> entries;
};

// The graph a transaction edited, as the change feed and the tree write it: "root"; for a subgrid
// "subgrid '{name}'" while its shell exists, "subgrid {id}" once it does not. `shell_name` is the
// shell's name when it is still in the document.
std::string scope_text(bool root, std::optional<std::string_view> shell_name, std::string_view shell_id);

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::UndoRedoResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::GotoResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ReplayResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::HistoryEntryView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::HistoryView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ChangeView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ChangesView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::JournalEntryView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::JournalView)
