#pragma once
// The owner of a patch under edit: the document (shared copy-on-write, so a snapshot costs one
// reference count), its undo history, and at most one open transaction. While a transaction is
// open the document journals every primitive change; commit turns the journal into one history
// entry, rollback reverts it and gives back the ids it took. Undo, redo and jumps move document
// and history together. Used by one thread at a time, under the editor's lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/edit/apply.hpp"
#include "vesk_engine/edit/error.hpp"
#include "vesk_engine/edit/load.hpp"
#include "vesk_engine/edit/swap.hpp"
#include "vesk_library/parts.hpp"
#include "vesk_format/history.hpp"
#include "vesk_format/json_text.hpp"

namespace vesk {

class Registry;
struct ArraySpec;
struct Companion;
struct ModuleSpec;
struct Plan;

// The transaction being built.
struct OpenTx {
  Author author;
  std::string label;                   // the undo label shown to the user
  std::optional<JsonText> provenance;  // what asked for the edit (the agent's request)
  std::optional<NodeId> scope;         // the grid of the first successful command
};

namespace detail {
template <class R>
struct IsApplyResult : std::false_type {};
template <class T>
struct IsApplyResult<dorvek::Result<T, ApplyError>> : std::true_type {};
}  // namespace detail

class GraphBuilder {
 public:
  // A new document (the root alone), an empty history, author `Human`, no part store. The
  // registry must outlive the builder.
  explicit GraphBuilder(const Registry& registry);

  // A builder around a document from outside, migrated and validated, with a fresh history.
  static dorvek::Result<GraphBuilder, LoadError> from_document(const Registry& registry, Document doc);
  // The same with the history saved beside it (a history that did not fit was already dropped by
  // the reader). When migration changed anything, its changes become one entry on top, "migrate
  // patch to schema v2" by the agent "schema-migrator", so undo gives back the saved document.
  static dorvek::Result<GraphBuilder, LoadError> from_document_with_history(const Registry& registry, Document doc,
                                                                           History history);

  GraphBuilder(GraphBuilder&&) = default;
  GraphBuilder& operator=(GraphBuilder&&) = default;

  // Ends the builder and gives its document: the document itself when nobody else holds it,
  // otherwise a copy. An open transaction is dropped as it stands: its changes stay in the
  // document, nothing is recorded or reverted, and the returned document journals nothing.
  Document into_document() &&;

  // ---- Reading ----
  const Document& doc() const { return *doc_; }
  // The current document as an unchanging snapshot: later edits copy before writing.
  std::shared_ptr<const Document> snapshot() const { return doc_; }
  const Registry& registry() const { return *registry_; }
  const History& history() const { return history_; }
  size_t history_position() const { return history_.tree().current(); }
  // A counter of the changes that moved the history: raised by every commit that makes an entry
  // and by every undo, redo and history jump that changed the document. A holder remembers it when
  // it saves, and the document has unsaved work while the counter reads otherwise.
  uint64_t changes() const { return changes_; }
  // A number that moves whenever the document may change: every `doc_mut` (which every edit,
  // history move and rollback writes through) takes one that no builder of this process had
  // before. While it reads as it did, the document and each record in it are the same objects
  // holding the same values.
  uint64_t writes() const { return writes_; }
  const OpenTx* open_transaction() const { return open_ ? &*open_ : nullptr; }
  OpenTx* open_transaction() { return open_ ? &*open_ : nullptr; }
  const Author& author() const { return author_; }
  void set_author(Author author) { author_ = std::move(author); }
  PartStore* library() const { return library_.get(); }

  // ---- Writing ----
  // The document for changing, made exclusive first. Journaling mutators record while a
  // transaction is open.
  Document& doc_mut() { return exclusive(); }
  // Takes the part store, releasing any earlier one.
  void set_library(std::unique_ptr<PartStore> library) { library_ = std::move(library); }

  // ---- Transactions ----
  // Opens a transaction, committing any open one first.
  void begin(Author author, std::string label);
  // Closes the open transaction into one history entry and gives its label; nothing when none
  // is open or nothing was journaled (no entry is made).
  std::optional<std::string> commit();
  // Reverts everything journaled since `begin` and frees the ids it allocated; nothing reaches
  // the history. Nothing happens when no transaction is open.
  void rollback();

  // Runs `callback(*this)` in a transaction of its own: committed when it returns a value,
  // rolled back when it returns an `ApplyError`; gives back what it returned.
  template <class F>
  std::invoke_result_t<F, GraphBuilder&> transact_provenanced(Author author, std::string label,
                                                              std::optional<JsonText> provenance, F&& callback) {
    using R = std::invoke_result_t<F, GraphBuilder&>;
    static_assert(detail::IsApplyResult<R>::value, "a transaction's callback returns Result<T, ApplyError>");
    begin(std::move(author), std::move(label));
    open_->provenance = std::move(provenance);
    R result = std::forward<F>(callback)(*this);
    if (result.has_value()) commit();
    else rollback();
    return result;
  }
  template <class F>
  std::invoke_result_t<F, GraphBuilder&> transact(Author author, std::string label, F&& callback) {
    return transact_provenanced(std::move(author), std::move(label), std::nullopt, std::forward<F>(callback));
  }

  // ---- History moves (an open transaction is committed first) ----
  // The label of the entry undone or redone; nothing at the root or without a redo.
  std::optional<std::string> undo();
  std::optional<std::string> redo();
  // Makes the entry current; false, changing nothing, for an index past the end or an evicted entry.
  bool goto_history(size_t entry);

  // ---- Edit commands ----
  // Runs a command at the root grid.
  ApplyResult apply(const EditCommand& command);
  // Runs a command in a grid (the root 0:0 or a subgrid shell): alone it is one transaction,
  // committed on success and rolled back on a refusal; inside an open transaction it joins it and
  // a refusal leaves that transaction to the caller.
  ApplyResult apply_in(NodeId scope, const EditCommand& command);
  // Builds a block of a kind from its manifest in a grid; gives its id.
  NodeId insert_manifest_node(const ModuleSpec& spec, NodeId scope, std::optional<std::string> name,
                              std::optional<PortId> terminal_port, float x, float y);

  // The patterns one bank holds at most (slots 0 to 7).
  static constexpr uint32_t kMaxPatterns = 8;
  // Adds a pattern to a node's bank (a fresh one, or a copy of the selected one when `duplicate`),
  // opening the bank first on a bankless node; the new pattern is selected.
  dorvek::Result<dorvek::Ok, ApplyError> grow_pattern(NodeId node, const std::optional<std::string>& name,
                                                      bool duplicate);

  // ---- Loading ----
  // Replaces the content by a preset's as one undo entry labelled `label`: the top-level blocks go,
  // the preset's come in with fresh ids, macro slots follow the copied knobs; scenes and morph ends
  // are cleared with the blocks they named. A refused preset changes nothing.
  std::optional<LoadError> load_patch(Document incoming, std::string label);
  // Grafts a whole document into `scope` as a subgrid: a document that is one shell lands as that
  // shell (named `name` when it carried a default shell name), any other is wrapped in a new shell
  // named `name` whose ports are the document's audio inputs and outputs. Joins an open
  // transaction, else is one entry "insert {name}".
  dorvek::Result<NodeId, LoadError> insert_document_as_subgrid(NodeId scope, Document incoming, std::string name,
                                                               Pos at);

  // ---- Module swap (reads only) ----
  // The new content of `node` as kind `kind`, for a command running in `scope`; every refusal of
  // the swap as an `ApplyError`.
  dorvek::Result<SwapPlan, ApplyError> plan(NodeId scope, NodeId node, std::string_view kind) const;
  // The report alone, planned in the node's own grid.
  dorvek::Result<SwapReport, ApplyError> plan_swap(NodeId node, std::string_view kind) const;
  // The kinds the node can become (search hits for a query, else every kind), ranked: search
  // order, then compatibility, category and id.
  std::vector<SwapCandidate> swap_candidates(NodeId node, std::string_view query) const;

  // ---- Subgrids (inside a transaction the caller opened) ----
  // An empty shell in a grid, named "subgrid {index}" when no name is given.
  NodeId insert_subgrid_shell(NodeId scope, std::optional<std::string> name, Pos at);
  // `wanted`, or `wanted_2`, `wanted_3` … whichever no port of the shell carries first.
  std::string unique_port_name(NodeId shell, std::string wanted) const;
  // The one port of a terminal block.
  PortId single_port(NodeId terminal) const;
  // The enclosing terminal (of kind `kind`, owned by `scope`) joined by a plain unity cable to
  // the exterior port, when it can take the port over; nothing otherwise.
  std::optional<PassThrough> pass_through_collapse(NodeId scope, std::string_view kind, bool port_is_input,
                                                   PortId port) const;

  // ---- Building by kind and port names ----
  NewId add(std::string_view kind);
  NewId add_in(NodeId grid, std::string_view kind);
  NewId add_node_at(NodeId grid, std::string_view kind, Pos at);
  EditDone connect_in(NodeId grid, const PortEnd& from, const PortEnd& to);
  EditDone set_edge_amount_in(NodeId grid, const PortEnd& from, const PortEnd& to, float amount);
  EditDone set_param(const ParamRef& param, float value);
  // Writes a compiled plan's voice facts into the document; never journaled.
  void annotate_poly(const Plan& plan);
  // Adds a block with the companions its kind brings (a vca with its envelope), as one undo entry
  // when no transaction is open; `place` finds each companion's cell avoiding `avoid`'s blocks.
  NewId add_with_companions_by(NodeId grid, std::string_view kind, const Registry& sizing, Pos at, NodeId avoid,
                               const CompanionPlacement& place = companion_offset_cell);
  NewId expand_companions(NodeId grid, std::string_view kind, const Registry& sizing, Pos at, NodeId avoid,
                          std::span<const Companion> rows, const CompanionPlacement& place);

  // ---- Test hook ----
  // Refuses the command applied `n` commands from now through `apply_in` (0: the next one), once,
  // as `Unsupported("refused by a test")`; nothing cancels it. Lets a test prove that an edit of
  // many commands rolls back whole wherever it is refused.
  void refuse_command_at(std::optional<size_t> n) { refuse_at_ = n; }

  // ---- Live motion, never journaled ----
  // False, storing nothing, when the knob does not exist or the value is not finite.
  bool set_param_value_unrecorded(const ParamRef& param, float value);
  // False, storing nothing, when the cable does not exist or the amount is not finite; 1.0
  // removes the cable's stored amount.
  bool set_edge_amount_unrecorded(const Edge& edge, float amount);

 private:
  // The interpreter proper and its command families.
  ApplyResult apply_cmd(NodeId scope, const EditCommand& command);
  ApplyResult apply_node_command(NodeId scope, const EditCommand& command);
  ApplyResult apply_value_command(const EditCommand& command);
  ApplyResult apply_pattern_command(const EditCommand& command);
  ApplyResult apply_scene_command(const EditCommand& command);
  ApplyResult apply_structure_command(NodeId scope, const EditCommand& command);
  ApplyResult paste(NodeId scope, const cmd::Paste& c);
  ApplyResult load_subgrid(NodeId scope, const cmd::LoadSubgrid& c);
  ApplyResult containerize(NodeId scope, const cmd::Containerize& c);
  ApplyResult inline_shell(NodeId scope, const cmd::Inline& c);
  ApplyResult swap_kind(NodeId scope, const cmd::SwapKind& c);
  ApplyResult set_arity(NodeId scope, const cmd::SetArity& c);
  // The array spec of a control; `UnknownNode`, or `WrongArrayKind` for a note lane.
  dorvek::Result<const ArraySpec*, ApplyError> array_control(const ParamRef& ref) const;
  // A kind's default step arrays and note lanes, appended to the lists.
  void default_content(std::string_view kind, std::vector<ArrayValue>& arrays, std::vector<NoteLaneValue>& notes) const;
  // Sets the cycle knob to the content's length when it reads otherwise.
  void follow_cycle(NodeId node, std::optional<uint16_t> cycle_knob, size_t len);
  // The document, copied first when a snapshot shares it.
  Document& exclusive();

  const Registry* registry_;
  std::shared_ptr<Document> doc_;
  std::unique_ptr<PartStore> library_;
  History history_;
  std::optional<OpenTx> open_;
  Author author_ = Author::human();
  uint64_t changes_ = 0;
  uint64_t writes_ = fresh_writes();
  static uint64_t fresh_writes();
  std::optional<size_t> refuse_at_;  // the test hook's countdown
};

}  // namespace vesk
