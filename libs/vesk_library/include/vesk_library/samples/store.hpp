#pragma once
// The sample store: turns the `SampleRef`s of a patch into playable buffers at one engine rate.
// It finds each file (the reference's path, else its name on the "samples" shelf of the
// document's folder, then of the library; a relative path is set aside, never looked up from the
// folder the program happened to start in), decodes it whole or streams it from disk, remembers
// what it found under the exact reference, notices files changed on disk, and answers the
// compiler (`SampleSource`) without touching the disk again.
//
// A load can be taken out of the store, so that a slow decode runs while the store is free: `plan`
// (under the holder's lock) looks the file up, `LoadJob::run` opens or decodes it reaching nothing
// but the storage, and `settle` (under the lock again) puts it in as `load_with_cache` would have;
// `load_with_cache` is the three in a row. `plan_document` plans what `load_document_with` would
// load, for a holder that leaves the disk work to a `Loader` (samples/loader.hpp).
//
// Entries stay until the holder gives back what its document no longer plays: `release_unused`
// drops every entry no sample of the document refers to (a load under way `hold`s its reference),
// so the audio of a cleared or replaced sample goes once no plan or view holds it either; a sample
// that comes back (an undo) is loaded again.
//
// Threads: a store is used by one thread at a time (a holder that shares it locks it); it never
// runs on the audio thread. Its buffers are immutable and may outlive it. A `LoadJob` runs on any
// one thread, holding nothing of the store's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_library/storage.hpp"

namespace vesk {
class Registry;
}

namespace vesk::samples {

namespace fs = std::filesystem;

// Disk-cache lengths, in seconds: the range a request is clamped to and the length of a reference
// whose kind names no cache knob.
inline constexpr float kMinCacheSeconds = 2.0f;
inline constexpr float kMaxCacheSeconds = 300.0f;
inline constexpr float kDefaultCacheSeconds = 30.0f;

// What a file looked like when it was loaded. Equal when the sizes are, the paths name the same
// components and the modification times are both absent or equal.
struct Stamp {
  fs::path path;
  std::optional<storage::Clock::time_point> modified;
  uint64_t len = 0;
  bool operator==(const Stamp& other) const;
};

// What the store knows of one reference.
struct Entry {
  Resolved resolved;
  std::optional<Stamp> stamp;  // of the file used; none when no file was found
  SampleBufferRef buffer;      // empty when nothing could be loaded
  float cache_seconds = 0;     // asked for when made; a streamed buffer's own
};

// The disk work of loading one reference, taken out of the store (`SampleStore::plan`).
class LoadJob {
 public:
  // Opens the file as a long one or decodes it whole (nothing found: not on the shelf), through
  // the storage alone; once.
  void run();
  // Takes the outcome of `ran` instead when it loaded the same file (path and stamp) at the same
  // rate and cache length: one decode serves two stores. False, leaving this one to `run`, otherwise.
  bool reuse(const LoadJob& ran);

  const SampleRef& reference() const { return reference_; }
  float sample_rate() const { return sample_rate_; }
  bool ran() const { return ran_; }
  // Whether a file was found for the reference: a job that found none reads nothing when it runs.
  bool finds_file() const { return path_.has_value(); }
  // What `run` made: empty before it, or when nothing could be loaded.
  const SampleBufferRef& buffer() const { return entry_.buffer; }

 private:
  friend class SampleStore;
  LoadJob(SampleRef reference, storage::Storage storage, float sample_rate, float cache_seconds)
      : reference_(std::move(reference)), storage_(std::move(storage)), sample_rate_(sample_rate),
        cache_seconds_(cache_seconds) {}

  SampleRef reference_;
  storage::Storage storage_;
  float sample_rate_;
  float cache_seconds_;
  std::optional<fs::path> path_;     // the file found
  std::optional<Stamp> stamp_;       // of the file, read when it was found
  std::vector<std::string> notes_;   // findings for the store's list, made while looking
  std::optional<std::string> damage_;  // the finding of a damaged file, made by `run`
  Entry entry_;
  bool ran_ = false;
};

class SampleStore final : public SampleSource {
 public:
  SampleStore(storage::Storage storage, float sample_rate);

  // References whose file a load found changed since it was last loaded, each once, oldest
  // first. The holder takes the list (leaving it empty) and reacts to each.
  std::vector<SampleRef> changed;
  // What the loads since the holder last took the list found wrong without failing, each text
  // once, oldest first: a relative path set aside, a damaged file that plays without the frames
  // that could not be decoded. The holder takes the list (leaving it empty) and shows each.
  std::vector<std::string> findings;

  // The buffer of one reference, looked up again only when the file changed (one `stat` when it
  // did not); the folders are optional. Never fails: a problem gives the empty buffer and a
  // failed `Resolved`.
  SampleBufferRef load_with_cache(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                                  const std::optional<fs::path>& library_root, float cache_seconds);

  // Loads every sample entry of every node, in node order; equal references share one load with
  // the largest cache any of them asks for (their kind's cache knob when a registry is given).
  // Returns how many entries got at least one frame.
  size_t load_document_with(const Document& document, const std::optional<fs::path>& document_folder,
                            const std::optional<fs::path>& library_root, const Registry* registry);
  size_t load_document(const Document& document, const std::optional<fs::path>& document_folder,
                       const std::optional<fs::path>& library_root) {
    return load_document_with(document, document_folder, library_root, nullptr);
  }

  // The disk work `load_with_cache` would do for the reference; nothing when the store holds the
  // file as it stands (one `stat`). Changes nothing.
  std::optional<LoadJob> plan(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                              const std::optional<fs::path>& library_root, float cache_seconds) const;
  // The jobs `load_document_with` would run: one per distinct reference of the document that the
  // store does not hold as its file stands, in node order, with the cache length it would load it
  // with. Changes nothing.
  std::vector<LoadJob> plan_document(const Document& document, const std::optional<fs::path>& document_folder,
                                     const std::optional<fs::path>& library_root, const Registry* registry) const;
  // Puts a job that ran in as `load_with_cache` would have, and answers the reference's buffer. A
  // job made for another rate changes nothing (the holder replaced the store meanwhile), and nor
  // does one whose file another load has put in as it stands since.
  SampleBufferRef settle(LoadJob job);

  // Keeps the reference's entry through `release_unused` until as many `let_go`s: a load whose
  // edit has not landed yet. Letting go of a reference not held does nothing.
  void hold(const SampleRef& reference);
  void let_go(const SampleRef& reference);
  // Drops every entry that no sample of the document refers to, unless it is held or shares its
  // buffer with an entry kept (the reference a load asked for beside the stamped one the document
  // keeps); `changed` and `findings` are left as they are. Answers how many entries went.
  size_t release_unused(const Document& document);

  // Loads a file a user, the agent or a recording puts into a sampler (30-second cache) and
  // returns the reference as the document should keep it, with the buffer; the stamped reference
  // finds the same entry.
  std::pair<SampleRef, SampleBufferRef> adopt(const SampleRef& reference,
                                              const std::optional<fs::path>& document_folder,
                                              const std::optional<fs::path>& library_root);

  // The reference with the identity of the file found for it (`name` and `path` kept); an
  // unchanged copy when no file was found.
  SampleRef stamped(const SampleRef& reference) const;

  SampleBufferRef buffer(const SampleRef& reference) const override;
  const Resolved* resolved(const SampleRef& reference) const override;
  // Everything the store knows of the reference, or null.
  const Entry* entry(const SampleRef& reference) const;

  float sample_rate() const { return sample_rate_; }
  const storage::Storage& storage() const { return storage_; }

 private:
  std::optional<fs::path> find(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                               const std::optional<fs::path>& library_root) const;
  // The entry when its file is as it was loaded (one `stat`) and it was made with cache enough.
  const Entry* as_it_stands(const SampleRef& reference, float cache) const;
  // The job of a reference `as_it_stands` does not serve; `cache` is clamped.
  LoadJob missed(const SampleRef& reference, const std::optional<fs::path>& document_folder,
                 const std::optional<fs::path>& library_root, float cache) const;
  // The cache length each reference of the document is loaded with (`load_document_with`).
  std::unordered_map<SampleRef, float> caches_of(const Document& document, const Registry* registry) const;

  storage::Storage storage_;
  std::unordered_map<SampleRef, Entry> entries_;
  std::unordered_map<SampleRef, uint32_t> held_;  // references held, with their counts
  float sample_rate_;
};

// What an offline job needs to build a store of its own.
struct SampleSources {
  std::optional<fs::path> document_folder;
  std::optional<fs::path> library_root;
  storage::Storage storage;

  // A new store at `sample_rate` loaded with the document's samples.
  SampleStore resolve(const Document& document, const Registry* registry, float sample_rate) const;
};

// What a user typed or an agent sent, as a reference: an absolute path to a file (named by its
// stem), or a shelf name. Errors say why neither fits.
dorvek::Result<SampleRef, std::string> asked_for(const storage::Storage& storage, std::string_view text);

}  // namespace vesk::samples
