#pragma once
// Preset load: a host's request to load a preset into the running instance, as a whole document
// with its macro values and metadata, the way the saved state is restored. A file location is a
// ".veskpatch" file (its own undo history is not used); the plug-in's own location loads the
// compiled-in preset named by the load key, with no file on disk. The document is installed
// through the main-thread object (a plan for the audio side while active), the macro values set
// (eight zeros for a file without any), and the editor given the file's metadata, which scopes the
// bindings to its patch id.
//
// Failures, each leaving the document, the macros and the metadata as they were: "preset path is
// not UTF-8", "could not read the preset file", "not a valid .veskpatch payload", "internal presets
// need a load key", "unknown factory preset load key", and the core's refusals of the document.
//
// Threads: the host's main thread; the core's lock only for the metadata (the install takes it
// itself).

#include <cstdint>
#include <optional>
#include <string>

#include "vesk_clap/main_thread.hpp"

namespace vesk::clap::preset_load {

inline constexpr const char* kPathNotUtf8 = "preset path is not UTF-8";
inline constexpr const char* kUnreadable = "could not read the preset file";
inline constexpr const char* kNotAPatch = "not a valid .veskpatch payload";
inline constexpr const char* kNeedsKey = "internal presets need a load key";
inline constexpr const char* kUnknownKey = "unknown factory preset load key";

// Loads the preset at the location (a file path for a file location; the load key for the
// plug-in's own); nothing, or the failure.
std::optional<std::string> from_location(VeskMainThread& main, uint32_t location_kind, const char* location,
                                         const char* load_key);

}  // namespace vesk::clap::preset_load
