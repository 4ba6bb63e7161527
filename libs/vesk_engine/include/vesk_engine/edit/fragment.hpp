#pragma once
// Fragments: a piece of a patch carried as a whole document (the selected blocks with everything
// inside their subgrids and the cables among them). The one copying engine behind copy and paste,
// duplicate, parts saved to and loaded from the library, and documents grafted into others. Every
// copy writes through the document's journaling mutators, so inside a transaction it is undone
// with it; copies always get fresh node and port ids.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/parts.hpp"

namespace vesk {

// A node of the source to copy and the position its copy takes in the destination.
struct CopyRoot {
  NodeId node;
  Pos at;
};

// Copies the roots and everything inside their shells into `scope` of `dst`, with the cables whose
// two ends were copied (amounts kept). A copied terminal whose exterior port stayed behind gets a
// port of the same name and direction on `scope`. Gives the map from source ids to copies.
std::map<NodeId, NodeId> copy_roots(const Document& src, const std::vector<CopyRoot>& roots, Document& dst,
                                    NodeId scope);
// Every node owned by `src_scope`, each at its own position.
std::map<NodeId, NodeId> copy_scope(const Document& src, NodeId src_scope, Document& dst, NodeId dst_scope);
// One node with its interior; gives the copy.
NodeId copy_subtree(const Document& src, NodeId node, Document& dst, NodeId scope, Pos at);
// A shell copied as a part: a copy still carrying a default shell name ("subgrid 3") takes `name`.
NodeId copy_shell_as_part(const Document& src, NodeId shell, Document& dst, NodeId scope, Pos at,
                          std::string_view name);

// True for "subgrid", one space and one or more ASCII digits.
bool is_default_shell_name(std::string_view name);
// The document's single top-level node when it is a shell.
std::optional<NodeId> insertable_shell(const Document& doc);

// A fresh document holding copies of the selection (missing ids and `port_in`/`port_out` skipped),
// moved so its top-left corner sits at (0, 0).
Document fragment_of(const Document& doc, const std::vector<NodeId>& selection);
// The clipboard text: the document's keys only, in the patch file's shaped layout, one final LF.
std::string encode_fragment(const Document& fragment);
std::string fragment_text(const Document& doc, const std::vector<NodeId>& selection);

// Stores a shell, with its interior, as a part; `NotASubgrid` when the node is no shell.
dorvek::Result<std::filesystem::path, LibraryError> save_subgrid(PartStore& store, const Document& doc, NodeId node,
                                                                 std::string_view name, const PatchMeta& meta);

}  // namespace vesk
