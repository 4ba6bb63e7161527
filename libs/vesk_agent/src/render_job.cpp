// The render job: the target resolved and the running patch's states copied (render.hpp).

#include <fmt/format.h>

#include "dorvek_kavel/render.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_agent/lookup.hpp"
#include "vesk_agent/render.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_contract/white_space.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_library/presets.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_node/macro_bank.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;

size_t top_grid_nodes(const Document& doc) {
  size_t n = 0;
  for (const auto& [id, record] : doc.nodes)
    if (record.owner == kRootId) ++n;
  return n;
}

std::string no_instance_text(std::string_view name, size_t loaded_nodes,
                             const std::vector<presets::PresetInfo>& catalog) {
  const std::string names = preset_names(catalog);
  const std::string shelf = names.empty() ? std::string("nothing is saved on the preset shelf") : "presets: " + names;
  return fmt::format(
      "no instance {} \u2014 the loaded patch ({} node(s)) is addressed as \"default\" (or by omitting the field); "
      "{}; or give a .veskpatch path (a preset name is matched first, and anything left containing a separator or "
      "ending in .veskpatch is read as a file).",
      debug_str(name), loaded_nodes, shelf);
}

std::string macro_line(std::string_view name, const std::array<float, 8>& values) {
  std::string list = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) list += ", ";
    list += dorvek::serial::debug_f32(values[i]);
  }
  list += "]";
  return fmt::format(
      "{} carries macro start values {}, and they were applied for this render as a host applies them on a preset "
      "load \u2014 `load_preset` deliberately does not, so the same preset can sound different loaded than rendered",
      debug_str(name), list);
}

namespace {

// A new transport carrying the tempo, play state, time signature and position of `live`.
std::shared_ptr<Transport> copy_of(const Transport& live) {
  // Copied value by value into a new object, so moving the render's transport leaves the live one
  // where it is.
  auto t = std::make_shared<Transport>();
  t->set_bpm(live.bpm());
  t->set_playing(live.playing());
  const TimeSignature sig = live.time_signature();
  t->set_time_signature(sig.numerator, sig.denominator);
  t->set_beats(live.beats());
  return t;
}

}  // namespace

Served<RenderJob> GridService::render_job(std::optional<std::string_view> instance) const {
  // A missing instance and one made only of white space both end up as the empty name, which
  // selects the running patch.
  const std::string_view name = trim_white_space(instance.value_or(std::string_view{}));
  // The library is optional: without it no user presets are offered and library_root stays unset,
  // but the render goes on.
  const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(storage_);

  RenderJob job{.target = {.samples = {.storage = storage_}}};
  std::optional<std::filesystem::path> folder;
  if (name.empty() || name == dorvek::kavel::default_instance()) {
    job.target.document = host_->snapshot();
    folder = host_->document_dir();
    // The running patch is rendered with the macro values in force now; offline_macros serves when
    // the host has no bank.
    if (std::shared_ptr<MacroBank> bank = host_->macros()) job.target.macros = bank->values();
    else job.target.macros = offline_macros;
  } else {
    std::optional<presets::PresetDir> user;
    // Declared outside the call because catalog() takes a pointer to it, which is null when there
    // is no library.
    if (library) user = library->documents(LibraryKind::presets);
    const std::vector<presets::PresetInfo> catalog = presets::catalog(user ? &*user : nullptr);
    PatchMeta meta;
    // Presets are tried before files, so a preset whose name looks like a path is still found by
    // that name.
    if (const presets::PresetInfo* row = find_preset(catalog, name)) {
      auto read = row->read();
      if (!read) return fail(read.error());
      // Copied before the document is moved out of read, since the messages and the macro start
      // values further down need it.
      meta = read->meta;
      // Going through the builder makes a preset that does not fit the registry fail here with its
      // name, before a job exists.
      auto loaded = GraphBuilder::from_document(*registry_, std::move(read->document));
      if (!loaded) return fail(fmt::format("preset {} does not load: {}", debug_str(meta.name), loaded.error().text()));
      auto doc = std::make_shared<const Document>(loaded->doc());
      // Only a preset from a user file has a folder to look for samples in; for a factory preset
      // folder stays empty.
      const auto* file = std::get_if<presets::PresetInfo::UserFile>(&row->source);
      if (file) folder = file->path.parent_path();
      // The warning counts nodes through doc, so it has to be built before doc is moved into the
      // target.
      job.warnings.push_back(fmt::format(
          "rendered preset {} ({}, {} node(s)), not the loaded patch \u2014 the session's document, history and "
          "journal are untouched",
          debug_str(meta.name), file ? "yours" : "factory", top_grid_nodes(*doc)));
      job.target.document = std::move(doc);
    } else if (looks_like_a_patch_file(name)) {
      const std::filesystem::path path = patch_path(name);
      auto text = storage_->read(path);
      if (!text)
        return fail(fmt::format(
            "no instance {}: can't read {} ({}). A path selects a patch FILE; a library preset is selected by its name "
            "instead.",
            debug_str(name), path.string(), text.error().message));
      auto decoded = decode_patch_meta(*text);
      if (!decoded) return fail(fmt::format("{} is not a valid patch: {}", path.string(), decoded.error().to_string()));
      meta = decoded->meta;
      auto doc = std::make_shared<const Document>(std::move(decoded->document));
      // The patch file's own folder takes the place of the running document's.
      folder = path.parent_path();
      job.warnings.push_back(fmt::format(
          "rendered the patch file {} ({} node(s)), not the loaded patch \u2014 the session is untouched", path.string(),
          top_grid_nodes(*doc)));
      job.target.document = std::move(doc);
    } else {
      // Counts the running patch, not a requested one, because the refusal tells the caller what
      // "default" would address.
      const size_t loaded = top_grid_nodes(host_->document()->doc());
      return fail(no_instance_text(name, loaded, catalog));
    }
    // Reached for a preset or a patch file only. The start values are taken either way, but the
    // warning appears only when the meta carries macro values, as in a preset saved with them.
    job.target.macros = meta.macro_start();
    if (meta.macro_values) job.warnings.push_back(macro_line(meta.name, *meta.macro_values));
  }

  job.target.samples.folder = std::move(folder);
  if (library) job.target.samples.library_root = library->root;
  const std::shared_ptr<Transport> live = host_->transport();
  // The service's own transport is the source when the host has none. Either way the job gets a
  // copy.
  job.transport = copy_of(live ? *live : *offline_transport_);
  // Mutes and patterns are read in one editor access, so they belong to the same moment.
  const bool edited = host_->with_editor([&](editor::Editor& e) {
    job.mutes = e.session_mute_states();
    job.patterns = e.session_pattern_states();
  });
  // Without an editor the state kept for offline use fills in. Only this path sets launches; with
  // an editor the field keeps its default.
  if (!edited) {
    job.mutes.assign(offline_launches.muted.begin(), offline_launches.muted.end());
    job.patterns.assign(offline_launches.patterns.begin(), offline_launches.patterns.end());
    job.launches = offline_launches.launches;
  }
  job.mapping = midi_map().mapping;
  job.registry = registry_;
  return job;
}

}  // namespace vesk::agent
