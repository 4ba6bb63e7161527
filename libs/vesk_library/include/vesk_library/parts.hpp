#pragma once
// The part store: saved subgrid definitions kept as patch documents on the library's shelves, as
// the edit layer loads and saves them. The user library implements `PartStore`; the graph builder
// holds one (`GraphBuilder::set_library`).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_format/history.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/presets.hpp"

namespace vesk {

// Why a part could not be loaded or saved. `message` is the text shown unchanged.
struct LibraryError {
  enum class Kind : uint8_t {
    Unreadable = 0,  // detail: the reader's message
    NotASubgrid,     // node: the node asked to be saved
    NoShell,         // a loaded definition whose root holds no subgrid shell
    BadName,         // detail: the refused name
    NotFound,        // detail: the name looked for
    Io,              // detail: the message
  };
  Kind kind = Kind::Io;
  std::string detail;
  NodeId node{};

  static LibraryError unreadable(std::string message) { return {Kind::Unreadable, std::move(message), {}}; }
  static LibraryError not_a_subgrid(NodeId node) { return {Kind::NotASubgrid, {}, node}; }
  static LibraryError no_shell() { return {Kind::NoShell, {}, {}}; }
  static LibraryError bad_name(std::string name) { return {Kind::BadName, std::move(name), {}}; }
  static LibraryError not_found(std::string name) { return {Kind::NotFound, std::move(name), {}}; }
  static LibraryError io(std::string message) { return {Kind::Io, std::move(message), {}}; }

  // "subgrid definition doesn't read: …", "node NodeId { index: 3, generation: 0 } is not a
  // subgrid — nothing to save", "subgrid definition holds no subgrid shell", the shelf-name
  // refusal, "no document called \"Verb\" on the shelves", or the I/O message itself.
  std::string message() const;
  bool operator==(const LibraryError&) const = default;
};

// A part as read back: the document, its history as stored, and its metadata.
struct StoredPart {
  Document document;
  History history;
  PatchMeta meta;
};

class PartStore {
 public:
  virtual ~PartStore() = default;
  // The part saved under a shelf name.
  virtual dorvek::Result<StoredPart, LibraryError> load(std::string_view name) = 0;
  // Saves a definition under a shelf name; gives the path written.
  virtual dorvek::Result<std::filesystem::path, LibraryError> save_part(std::string_view name, const Document& doc,
                                                                        const PatchMeta& meta) = 0;
};

namespace parts {

// The user's part store over shelf folders of patch documents (`UserLibrary::parts`: the patches
// shelf, then the presets shelf). A name found in several folders loads from the first; saves go to
// the first, with a fresh history and without macro knob positions.
class Library final : public PartStore {
 public:
  explicit Library(std::vector<presets::PresetDir> dirs);

  dorvek::Result<StoredPart, LibraryError> load(std::string_view name) override;
  dorvek::Result<std::filesystem::path, LibraryError> save_part(std::string_view name, const Document& doc,
                                                                const PatchMeta& meta) override;

  const std::vector<presets::PresetDir>& dirs() const { return dirs_; }

 private:
  std::vector<presets::PresetDir> dirs_;
};

}  // namespace parts

}  // namespace vesk
