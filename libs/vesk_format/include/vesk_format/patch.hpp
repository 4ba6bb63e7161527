#pragma once
// The codec of the documents kept on disk and handed to the agent: the patch file (metadata, the
// whole document and its undo history in one JSON object), the gesture file and the sequence file,
// all in the shaped layout; and the patch identifier. Pure functions besides one process-wide
// counter used by `mint_patch_id`; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/error.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_format/history.hpp"

namespace vesk {

// A patch's metadata; on disk its keys come first, in field order, each only when set.
struct PatchMeta {
  std::string name;
  std::string description;
  std::string creator;
  std::optional<uint32_t> order;                    // catalog position of shipped documents
  std::vector<std::string> tags;
  std::optional<std::array<float, 8>> macro_values;  // the macro knobs' positions on opening
  std::optional<std::string> bindings;               // the controller binding set it follows
  std::optional<std::string> patch_id;               // scopes its controller bindings

  // Only the metadata keys of a patch text; nothing when the text is not one JSON object that the
  // metadata reader accepts. Everything else in the text is skipped unread.
  static std::optional<PatchMeta> peek(std::string_view text);
  // This metadata, named `fallback` when it has no name of its own.
  PatchMeta or_name(std::string_view fallback) const;
  // The same with the piece of a shelf stem after its last "/" ("basses/Acid Line" → "Acid Line").
  PatchMeta or_stem(std::string_view stem) const;
  // The macro values the patch plays with when it is rendered on its own: its macro start values
  // when it has them, else all eight at 0.
  std::array<float, 8> macro_start() const { return macro_values.value_or(std::array<float, 8>{}); }
  bool operator==(const PatchMeta&) const = default;
};

// What a patch text holds. `note` says why a saved history was left out (it did not fit the
// document); the patch then opens with a fresh history.
struct DecodedPatch {
  Document document;
  History history;
  PatchMeta meta;
  std::optional<std::string> note;
};

// The shaped envelope text: metadata keys, the document's keys, then "history" when the tree holds
// more than its root. No final line feed. Cannot fail.
std::string encode_patch_with_meta(const Document& doc, const History& history, const PatchMeta& meta);
// The form written to disk: the same, ending with one line feed.
std::string encode_patch_file(const Document& doc, const History& history, const PatchMeta& meta);
// With empty metadata: the document's keys and "history" only.
std::string encode_patch(const Document& doc, const History& history);

// Reads a whole patch text. Errors are the JSON reader's (a message with line and column for what
// the text says, e.g. "missing field `kind` at line 12 column 5"). A history that is read but does
// not fit the document is left out with a note; a missing or null one gives a fresh tree.
dorvek::serial::Res<DecodedPatch> decode_patch_meta(std::string_view text);

// The note given when a saved history is left out.
std::string misfit_note(std::string_view reason);

// A fresh identifier: 8-4-4-4-12 lowercase hexadecimal digits in the shape of a random UUID.
std::string mint_patch_id();

// Gesture and sequence files: the record in the shaped layout, ending with its closing brace.
std::string encode_gesture(const Gesture& gesture);
std::string encode_sequence(const SequenceDoc& sequence);
dorvek::serial::Res<Gesture> decode_gesture(std::string_view text);
// The reader's error as text, or, for a sequence that reads, the first fault `validate` finds.
dorvek::Result<SequenceDoc, std::string> decode_sequence(std::string_view text);

}  // namespace vesk
