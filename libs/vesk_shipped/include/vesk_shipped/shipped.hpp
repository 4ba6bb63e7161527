#pragma once
// What the program carries inside itself: the factory documents by shelf, in catalog order, and
// the factory pack that installs them into the user's library (the installer is the library's). The compiled-in texts are listed
// and sorted once per process, on first use (safe from several threads at once), and shared
// read-only afterwards.

#include <optional>
#include <span>
#include <string_view>

#include "vesk_library/kind.hpp"
#include "vesk_library/pack.hpp"

namespace vesk::shipped {

// One shipped document: its stem (the file name without extension) and its text.
struct Doc {
  std::string_view stem;
  std::string_view json;
};

// The shipped documents of a shelf in catalog order: documents with an order first, by order,
// then by stem (bytes); documents without one (or whose metadata does not read) after, by stem.
// Empty for a shelf that ships nothing.
std::span<const Doc> docs(LibraryKind shelf);

// The text of the shipped document with that stem on that shelf, or nothing.
std::optional<std::string_view> json(LibraryKind shelf, std::string_view stem);

// The factory pack's manifest as compiled in ("pack.toml").
std::string_view factory_manifest();

// The factory pack's version: the program's version, "+", and 12 lowercase hex digits derived at
// build time from the bytes of every shipped file.
std::string_view factory_version();

// The factory pack: the parsed manifest at `factory_version`, and one document for every shipped
// document of the presets, gestures, sequences and bindings shelves, in that order and in catalog
// order within a shelf, each under its placed name ("basses/acid-line", or the bare stem).
// Built on first use and shared afterwards.
const pack::Pack& factory();

}  // namespace vesk::shipped
