/*
 * Loads, updates and serializes the preferences, which live in one file named by the VESK_PREFS
 * environment variable or found in the config directory. Load and update both resolve that path
 * first and leave the file work to machine_local. A change is made by a callback on a Prefs value.
 * Writing leaves out fields that are unset, empty or false, and reading accepts a record without
 * them.
 */
#include "vesk_library/prefs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "path_serial.hpp"
#include "vesk_library/machine_local.hpp"

namespace vesk::prefs {

// Passed along with each update. Its lines are blank or begin with #, so the sample settings in it
// are not read as data.
const std::string_view kPrefsHeader =
    "# Dorvek Vesk preferences shared by the standalone app and the CLAP plugin\n"
    "# (machine-local; patch data never lives here).\n"
    "#\n"
    "#   library_root = \"/Volumes/Audio/Dorvek Vesk\"\n"
    "#   creator      = \"Your Name\"\n"
    "#\n"
    "# Everything you save \u2014 patches, presets, gestures, sequences \u2014\n"
    "# lives in one folder each under that root. Leave it out for the default,\n"
    "# which is `dorvek-vesk/` in the machine's application-data folder \u2014 on\n"
    "# macOS the folder this file is in.\n"
    "#\n"
    "# `recent` is the ring of documents last opened or saved, newest first \u2014\n"
    "# the `recent` section at the top of the Open browser. Each entry is a name\n"
    "# on a shelf ({ kind = \"presets\", name = \"pads/glass-pad\" })\n"
    "# or a file ({ path = \"/somewhere/take.veskpatch\" }). Written by the app\n"
    "# and the plugin as you go; delete a row to forget it.\n"
    "#\n"
    "# `collapsed` is the sections you have folded shut in the Open browser \u2014\n"
    "# a folder (\"patches/demos\"), a whole shelf (\"patches\"), or \"recent\"\n"
    "# \u2014 so they stay shut next time, in either shell.\n"
    "#\n"
    "# `bindings_panel` and `bindings_panel_width` are the Bindings panel on the\n"
    "# canvas's right edge (\u2318J): whether it is open, and how wide you dragged it.\n"
    "\n";

std::optional<std::filesystem::path> prefs_path(const storage::Storage& storage) {
  // The variable wins over the config directory and is used as it stands.
  if (const char* p = std::getenv("VESK_PREFS")) return std::filesystem::path(p);
  return machine_local::config_file(storage, "prefs.toml");
}

Prefs Prefs::load(const storage::Storage& storage) {
  const auto path = prefs_path(storage);
  // Having nowhere to keep the file is no error for a load, which falls back to the defaults. An
  // update does fail then, since the change would be lost.
  if (!path) return Prefs{};
  return machine_local::read<Prefs>(storage, *path);
}

dorvek::Result<Prefs, std::string> Prefs::update(const storage::Storage& storage,
                                                 const std::function<void(Prefs&)>& change) {
  const auto path = prefs_path(storage);
  if (!path) return dorvek::unexpected(std::string("this system has no config directory"));
  auto done = machine_local::update<Prefs>(storage, *path, kPrefsHeader, change);
  if (!done) return dorvek::unexpected(done.error());
  return std::move(done->first);
}

std::string Prefs::creator_or_blank() const { return creator.value_or(std::string()); }

void Prefs::set_bindings_panel(bool open, float width) {
  bindings_panel = open;
  // Written as a negated comparison so that NaN, for which >= is false, is caught too. A width 0.4
  // away from the default is dropped; one a full unit away is kept.
  if (!(std::abs(width - kPanelWidthDefault) >= 1.0f)) {
    bindings_panel_width.reset();  // the default (or not a number): nothing stored
    return;
  }
  // Clamped to what uint16_t holds before the cast, because converting a float outside that range
  // is undefined. 312.6 becomes 313 and 70000 becomes 65535.
  bindings_panel_width = static_cast<uint16_t>(std::clamp(std::round(width), 0.0f, 65535.0f));
}

float Prefs::panel_width() const {
  if (!bindings_panel_width) return kPanelWidthDefault;
  // The panel's limits are applied here and not when storing, so a stored width may lie outside
  // them.
  return std::clamp(static_cast<float>(*bindings_panel_width), kPanelWidthMin, kPanelWidthMax);
}

}  // namespace vesk::prefs

namespace dorvek::serial {

using vesk::prefs::Prefs;

namespace {

// Ties keys to fields for reading only. The write function below spells the keys out again, so a
// new preference has to be added in both.
constexpr auto kPrefs = record<Prefs>(
    "Prefs", "", defaulted("library_root", &Prefs::library_root), defaulted("creator", &Prefs::creator),
    defaulted("recent", &Prefs::recent), defaulted("collapsed", &Prefs::collapsed),
    defaulted("bindings_panel", &Prefs::bindings_panel),
    defaulted("bindings_panel_width", &Prefs::bindings_panel_width));

}  // namespace

Prefs Serial<Prefs>::read(In in) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "struct Prefs");
  Prefs out;
  read_record_into(in, kPrefs, out);
  return out;
}

void Serial<Prefs>::write(Writer& w, const Prefs& p) {
  w.begin_object();
  if (p.library_root) {
    w.key("library_root");
    Serial<std::filesystem::path>::write(w, *p.library_root);
  }
  if (p.creator) {
    w.key("creator");
    w.string(*p.creator);
  }
  if (!p.recent.entries.empty()) {
    w.key("recent");
    Serial<vesk::recents::Recents>::write(w, p.recent);
  }
  if (!p.collapsed.empty()) {
    w.key("collapsed");
    Serial<std::vector<std::string>>::write(w, p.collapsed);
  }
  // A closed panel leaves no key behind, so reading it back relies on the default of the field.
  if (p.bindings_panel) {
    w.key("bindings_panel");
    w.boolean(true);
  }
  if (p.bindings_panel_width) {
    w.key("bindings_panel_width");
    w.uint(*p.bindings_panel_width);
  }
  w.end_object();
}

}  // namespace dorvek::serial
