#pragma once
// The preferences: the small per-machine choices the application and the plug-in share, in the
// machine-local file "prefs.toml" (see machine_local.hpp). Each change goes through `Prefs::update`, which rereads
// the file under its lock and changes only its own keys, so the standalone application and a
// plug-in changing different keys at about the same time both keep theirs. Control threads only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_library/recents.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::prefs {

// The comment header of "prefs.toml", ending with its blank line.
extern const std::string_view kPrefsHeader;

// The bindings panel's width when nothing is stored, and the range the editor reads it back in.
inline constexpr float kPanelWidthDefault = 300.0f;
inline constexpr float kPanelWidthMin = 220.0f;
inline constexpr float kPanelWidthMax = 640.0f;

// Fields in key order. Every key is optional when read; keys not declared here are ignored; one
// value of the wrong type makes the whole file read as the defaults.
struct Prefs {
  std::optional<std::filesystem::path> library_root;  // written when set
  std::optional<std::string> creator;                  // written when set
  recents::Recents recent;                             // written when not empty
  std::vector<std::string> collapsed;                  // folded browser sections; when not empty
  bool bindings_panel = false;                         // written when true
  std::optional<uint16_t> bindings_panel_width;        // points; written when set

  // The preferences on disk: the defaults when there is no path, or the file is missing or broken.
  static Prefs load(const storage::Storage& storage);
  // The locked change of the file; returns the preferences after it. Without a path: "this system
  // has no config directory"; otherwise the texts of machine_local::update.
  static dorvek::Result<Prefs, std::string> update(const storage::Storage& storage,
                                                   const std::function<void(Prefs&)>& change);

  // The creator, or "".
  std::string creator_or_blank() const;
  // Sets both panel keys: the width is stored only when it is not the default (less than 1 away
  // from 300), rounded half away from zero into 0..65535.
  void set_bindings_panel(bool open, float width);
  // The panel's width as the editor uses it: the stored width clamped to 220..640, else 300.
  float panel_width() const;

  bool operator==(const Prefs&) const = default;
};

// The preferences file: `VESK_PREFS` (the whole path) when set, else the machine-local
// "prefs.toml"; nothing when neither is known.
std::optional<std::filesystem::path> prefs_path(const storage::Storage& storage);

}  // namespace vesk::prefs

namespace dorvek::serial {

template <>
struct Serial<vesk::prefs::Prefs> {
  static vesk::prefs::Prefs read(In in);
  static void write(Writer& w, const vesk::prefs::Prefs& p);
};

}  // namespace dorvek::serial
