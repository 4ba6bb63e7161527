/*
 * Keeps the audio of samples in memory, keyed by reference, and loads again only when the file or
 * the cache it needs has changed. A load has three steps: missed finds and stamps the file,
 * LoadJob::run opens or decodes it using only the job's own data, and settle puts the result into
 * entries_. load_with_cache does all three at once, while plan and plan_document hand out jobs to
 * be run elsewhere and settled later. settle also gathers messages in findings and altered
 * references in changed. The document and the counts in held_ decide what release_unused keeps.
 */
#include "vesk_library/samples/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/samples/decode.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::samples {

namespace {

// Path, modification time and length stand in for the contents, so checking a file for changes
// costs one stat and no read. A failed stat gives no stamp.
std::optional<Stamp> stamp_of(const storage::Storage& storage, const fs::path& path) {
  auto st = storage->stat(path);
  if (!st) return std::nullopt;
  return Stamp{path, st->modified, st->len};
}

bool streamed(const Entry& e) { return e.buffer && e.buffer->stream() != nullptr; }

// A path that names a file wherever the program runs; a relative one would name a different file
// for every folder the program is started in.
bool usable_path(const SampleRef& reference) {
  return reference.path && fs::path(*reference.path).is_absolute();
}

}  // namespace

bool Stamp::operator==(const Stamp& other) const {
  return len == other.len && modified == other.modified && same_path(path.native(), other.path.native());
}

SampleStore::SampleStore(storage::Storage storage, float sample_rate)
    : storage_(std::move(storage)), sample_rate_(sample_rate) {}

std::optional<fs::path> SampleStore::find(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                                          const std::optional<fs::path>& library_root) const {
  // The full path wins while its file is there. If the file is gone, the search goes on by name on
  // the shelves.
  if (usable_path(reference) && storage_.is_file(*reference.path)) return fs::path(*reference.path);
  // The document's own folder comes first, so a sample beside the document wins over one of the
  // same name in the library.
  for (const auto* folder : {&document_folder, &library_root}) {
    if (!*folder) continue;
    if (auto p = userlib::shelf_path(storage_, **folder / "samples", reference.name, LibraryKind::samples)) return p;
  }
  return std::nullopt;
}

// Returns the held entry only if it can still be used. An entry without a stamp, as for a sample
// that was not found, never qualifies, so a missing file is looked for again at each load. A
// stream must have at least the cache asked for; fully decoded audio fits any cache length. The
// path in the stamp is then checked again, without a new search of the shelves.
const Entry* SampleStore::as_it_stands(const SampleRef& reference, float cache) const {
  const auto old = entries_.find(reference);
  if (old == entries_.end() || !old->second.stamp || (streamed(old->second) && old->second.cache_seconds < cache))
    return nullptr;
  const auto now = stamp_of(storage_, old->second.stamp->path);
  return now && *now == *old->second.stamp ? &old->second : nullptr;
}

std::optional<LoadJob> SampleStore::plan(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                                         const std::optional<fs::path>& library_root, float cache_seconds) const {
  // Entries store the clamped value, so requests must be clamped before they are compared.
  // Otherwise a request above the maximum would always look larger than the held stream's cache
  // and reopen the file each time.
  const float cache = std::clamp(cache_seconds, kMinCacheSeconds, kMaxCacheSeconds);
  if (as_it_stands(reference, cache)) return std::nullopt;
  return missed(reference, document_folder, library_root, cache);
}

LoadJob SampleStore::missed(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                            const std::optional<fs::path>& library_root, float cache) const {
  // The job takes copies or handles of what run needs, and its notes wait inside it until settle,
  // so planning leaves the store unchanged.
  LoadJob job(reference, storage_, sample_rate_, cache);
  if (reference.path && !usable_path(reference))
    job.notes_.push_back(fmt::format(
        "the sample {} has the relative path {}, which was set aside \u2014 it is looked for by name on the samples "
        "shelves instead; load the file on the block again to keep its full path",
        dorvek::serial::debug_str(reference.name), dorvek::serial::debug_str(*reference.path)));
  // The stamp is taken before run reads the file. If the file is written in between, the old stamp
  // no longer matches and the next load reads it again.
  job.path_ = find(reference, document_folder, library_root);
  // A status that cannot be read right after the file was found stamps the file as empty with no
  // time, so the next load looks again.
  if (job.path_) job.stamp_ = stamp_of(storage_, *job.path_).value_or(Stamp{*job.path_, std::nullopt, 0});
  return job;
}

void LoadJob::run() {
  DORVEK_ASSERT(!ran_, "a load job runs once");
  ran_ = true;
  // This is the result for a job without a path: no stamp, and the empty buffer rather than a null
  // one.
  entry_ = Entry{Resolved{SampleFailure::NotOnShelf}, std::nullopt, SampleBuffer::empty(), cache_seconds_};
  if (!path_) return;
  const fs::path& path = *path_;
  // The stamp is kept even if decoding fails below, so a broken file is not decoded again until it
  // changes on disk.
  entry_.stamp = stamp_;
  // Long files are tried first and play from disk, with no hash recorded. Only when that gives
  // nothing is the whole file decoded into memory.
  if (auto opened = open_if_long(storage_, path, sample_rate_, cache_seconds_)) {
    entry_.resolved =
        Resolved{FoundFile{path.string(), std::nullopt, opened->frames, opened->sample_rate, opened->channels}};
    entry_.buffer = SampleBuffer::streamed(std::move(opened->stream));
  } else if (auto decoded = decode(storage_, path, sample_rate_)) {
    // Damaged audio is still used, and the damage only adds a message. With silenced 3 and lost 10
    // it reads "3 of its frames play as silence and the last 10 frames are missing".
    if (decoded->silenced > 0 || decoded->lost > 0) {
      std::string damage;
      if (decoded->silenced > 0) damage = fmt::format("{} of its frames play as silence", decoded->silenced);
      if (decoded->silenced > 0 && decoded->lost > 0) damage += " and ";
      if (decoded->lost > 0) damage += fmt::format("the last {} frames are missing", decoded->lost);
      damage_ = fmt::format("{} is damaged: in the sample {}, {} \u2014 replace the file with an undamaged copy, or "
                            "pick another on the block",
                            storage::shown(path), dorvek::serial::debug_str(reference_.name), damage);
    }
    entry_.resolved = Resolved{FoundFile{path.string(), std::move(decoded->sha256), decoded->frames,
                                         decoded->sample_rate, decoded->channels}};
    entry_.buffer = std::move(decoded->buffer);
  } else {
    entry_.resolved = Resolved{decoded.error()};
  }
}

// Lets a job take the result of another that has run, so two references to one file need one
// decode. Path, stamp, sample rate and cache must all agree, since each affects the result. On
// false the job is untouched and still has to run.
bool LoadJob::reuse(const LoadJob& ran) {
  DORVEK_ASSERT(!ran_ && ran.ran_, "a load job reuses one that ran");
  if (!path_ || !ran.path_ || !same_path(path_->native(), ran.path_->native()) || !(stamp_ == ran.stamp_) ||
      sample_rate_ != ran.sample_rate_ || cache_seconds_ != ran.cache_seconds_)
    return false;
  ran_ = true;
  entry_ = ran.entry_;
  damage_ = ran.damage_;
  return true;
}

SampleBufferRef SampleStore::settle(LoadJob job) {
  DORVEK_ASSERT(job.ran_, "a load job runs before it settles");
  // Audio made for another sample rate is dropped, and entries_ stays as it was.
  if (job.sample_rate_ != sample_rate_) return SampleBuffer::empty();
  const auto old = entries_.find(job.reference_);
  // Another load may have settled the same file since this job was planned. The held buffer then
  // stays, unless it is a stream with a shorter cache than this job's, and the job's notes are
  // dropped with its result.
  if (old != entries_.end() && old->second.stamp && job.stamp_ && *old->second.stamp == *job.stamp_ &&
      !(streamed(old->second) && old->second.cache_seconds < job.cache_seconds_))
    return old->second.buffer;

  if (job.damage_) job.notes_.push_back(std::move(*job.damage_));
  // A message already in findings is not added twice, so repeated loads of one damaged file report
  // it once.
  for (std::string& note : job.notes_)
    if (std::find(findings.begin(), findings.end(), note) == findings.end()) findings.push_back(std::move(note));
  if (old != entries_.end()) {
    const auto& before = old->second.stamp;
    const auto& now = job.entry_.stamp;
    // A file that appeared, vanished or has a different stamp counts as changed. The first test
    // settles the case where one side has no stamp, so both are present when they are
    // dereferenced. A first load has no old entry and is not recorded as a change.
    const bool differs = before.has_value() != now.has_value() || (before && !(*before == *now));
    if (differs && std::find(changed.begin(), changed.end(), job.reference_) == changed.end())
      changed.push_back(job.reference_);
  }
  // The buffer is copied out before the entry is moved into the map.
  SampleBufferRef out = job.entry_.buffer;
  entries_.insert_or_assign(std::move(job.reference_), std::move(job.entry_));
  return out;
}

SampleBufferRef SampleStore::load_with_cache(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                                             const std::optional<fs::path>& library_root, float cache_seconds) {
  const float cache = std::clamp(cache_seconds, kMinCacheSeconds, kMaxCacheSeconds);
  // The returned buffer may be empty: a file that failed to decode and has not changed since is
  // answered from its entry.
  if (const Entry* held = as_it_stands(reference, cache)) return held->buffer;
  LoadJob job = missed(reference, document_folder, library_root, cache);
  job.run();
  return settle(std::move(job));
}

void SampleStore::hold(const SampleRef& reference) { ++held_[reference]; }

// Each call undoes one hold, and a reference that is not held is ignored. The count is erased at
// zero because release_unused only asks whether the key is present.
void SampleStore::let_go(const SampleRef& reference) {
  const auto it = held_.find(reference);
  if (it == held_.end()) return;
  if (--it->second == 0) held_.erase(it);
}

// Drops the entries that neither the document uses nor hold protects, and returns how many went.
// An unused entry stays while a kept one has the same buffer, as after adopt, since dropping it
// would free no audio.
size_t SampleStore::release_unused(const Document& document) {
  std::unordered_set<SampleRef> used;
  for (const auto& [id, node] : document.nodes)
    for (const SampleValue& entry : node.samples) used.insert(entry.sample);
  const auto kept = [&](const SampleRef& reference) { return used.contains(reference) || held_.contains(reference); };
  // The buffers of the entries kept: another entry holding one of them costs nothing.
  const SampleBuffer* none = SampleBuffer::empty().get();
  // The empty buffer is left out because entries without audio share it. Counting it would let one
  // missing sample in use keep all the other failed entries.
  std::unordered_set<const SampleBuffer*> sharing;
  for (const auto& [reference, entry] : entries_)
    if (kept(reference) && entry.buffer && entry.buffer.get() != none) sharing.insert(entry.buffer.get());
  return std::erase_if(entries_, [&](const auto& item) {
    const auto& [reference, entry] = item;
    return !kept(reference) && !(entry.buffer && sharing.contains(entry.buffer.get()));
  });
}

// Gives each reference one cache length for the whole document, because all its uses share one
// buffer. The longest wins: uses asking for 2 and 5 seconds both get 5. Without a registry, or a
// knob that sets the cache, the default applies.
std::unordered_map<SampleRef, float> SampleStore::caches_of(const Document& document, const Registry* registry) const {
  std::unordered_map<SampleRef, float> cache_of;
  for (const auto& [id, node] : document.nodes) {
    for (const SampleValue& entry : node.samples) {
      float cache = kDefaultCacheSeconds;
      if (registry) {
        const SampleDecl* decl = registry->sample_spec(node.kind, entry.control.value);
        if (decl && decl->cache_knob)
          if (auto v = node.param(ControlId{*decl->cache_knob})) cache = *v;
      }
      auto [it, fresh] = cache_of.emplace(entry.sample, cache);
      if (!fresh) it->second = std::max(it->second, cache);
    }
  }
  return cache_of;
}

size_t SampleStore::load_document_with(const Document& document, const std::optional<fs::path>& document_folder,
                                       const std::optional<fs::path>& library_root, const Registry* registry) {
  // The lengths are settled before the first load. Otherwise a later node wanting a longer cache
  // would make a stream just opened be opened again.
  const std::unordered_map<SampleRef, float> cache_of = caches_of(document, registry);
  size_t playable = 0;
  for (const auto& [id, node] : document.nodes)
    for (const SampleValue& entry : node.samples) {
      const auto buffer = load_with_cache(entry.sample, document_folder, library_root, cache_of.at(entry.sample));
      // This counts uses, not files: one playable sample used by three nodes adds 3.
      if (buffer && buffer->frames() > 0) ++playable;
    }
  return playable;
}

std::vector<LoadJob> SampleStore::plan_document(const Document& document, const std::optional<fs::path>& document_folder,
                                                const std::optional<fs::path>& library_root,
                                                const Registry* registry) const {
  const std::unordered_map<SampleRef, float> cache_of = caches_of(document, registry);
  std::vector<LoadJob> jobs;
  std::unordered_set<SampleRef> planned;
  for (const auto& [id, node] : document.nodes)
    for (const SampleValue& entry : node.samples) {
      // Each reference is planned once, however many nodes use it. Samples whose held entry still
      // stands give no job.
      if (!planned.insert(entry.sample).second) continue;
      if (std::optional<LoadJob> job = plan(entry.sample, document_folder, library_root, cache_of.at(entry.sample)))
        jobs.push_back(std::move(*job));
    }
  return jobs;
}

// Loads a sample and returns its reference completed with the file's hash, length, rate and
// channels, next to its buffer.
std::pair<SampleRef, SampleBufferRef> SampleStore::adopt(const SampleRef& reference,
                                                         const std::optional<fs::path>& document_folder,
                                                         const std::optional<fs::path>& library_root) {
  SampleBufferRef buffer = load_with_cache(reference, document_folder, library_root, kDefaultCacheSeconds);
  SampleRef kept = stamped(reference);
  // The completed reference is a different key, so the entry is filed under it too. Without that,
  // looking up the returned reference would find nothing and load the file again.
  if (!(kept == reference))
    if (const auto it = entries_.find(reference); it != entries_.end()) entries_.insert_or_assign(kept, it->second);
  return {std::move(kept), std::move(buffer)};
}

SampleRef SampleStore::stamped(const SampleRef& reference) const {
  SampleRef out = reference;
  const Entry* e = entry(reference);
  if (!e) return out;
  if (const FoundFile* f = e->resolved.found()) {
    // A streamed file has no hash, so this also clears one the reference carried. If the sample
    // was not found, the reference comes back unchanged.
    out.sha256 = f->sha256;
    out.frames = f->frames;
    out.sample_rate = f->sample_rate;
    out.channels = f->channels;
  }
  return out;
}

const Entry* SampleStore::entry(const SampleRef& reference) const {
  const auto it = entries_.find(reference);
  return it == entries_.end() ? nullptr : &it->second;
}

SampleBufferRef SampleStore::buffer(const SampleRef& reference) const {
  const Entry* e = entry(reference);
  return e ? e->buffer : SampleBuffer::empty();
}

const Resolved* SampleStore::resolved(const SampleRef& reference) const {
  const Entry* e = entry(reference);
  // The pointer leads into entries_, so it must not be kept past a settle or release that replaces
  // or drops the entry.
  return e ? &e->resolved : nullptr;
}

SampleStore SampleSources::resolve(const Document& document, const Registry* registry, float sample_rate) const {
  SampleStore store(storage, sample_rate);
  store.load_document_with(document, document_folder, library_root, registry);
  return store;
}

// Turns typed text into a reference. "/a/kick.wav" gives the name "kick" plus the full path, while
// "kick" gives only a name, which find looks for on the shelves.
dorvek::Result<SampleRef, std::string> asked_for(const storage::Storage& storage, std::string_view text) {
  SampleRef out;
  const fs::path as_path{std::string(text)};
  if (as_path.is_absolute()) {
    if (!storage.is_file(as_path))
      return dorvek::unexpected(fmt::format(
          "there is no file at {} \u2014 an absolute path has to be a file that is there now; a name with no "
          "leading \"/\" is looked for on the samples shelf instead",
          storage::shown(as_path)));
    const std::string stem = as_path.stem().string();
    // The name has to be a valid shelf name even though a path is given, because find falls back
    // to it once the path no longer leads to a file.
    if (!dorvek::serial::valid_utf8(stem) || !name::is_shelf_name(stem))
      return dorvek::unexpected(fmt::format(
          "{} has no usable sample name \u2014 a sample is addressed by its own filename, and this file's cannot be one",
          storage::shown(as_path)));
    out.name = stem;
    out.path = std::string(text);
    return out;
  }
  if (!name::is_shelf_name(text)) return dorvek::unexpected(name::shelf_name_error(text, "sample", "kick"));
  out.name = std::string(text);
  return out;
}

}  // namespace vesk::samples
