// The shared cache of responses.

#include "vesk_editor/body/responses.hpp"

#include "dorvek_serial/fatal.hpp"

namespace vesk::editor::body {

namespace {

// The cache taken for one look-up or insert; taking it again meanwhile is a programming fault.
class CacheHold {
 public:
  explicit CacheHold(ResponseCache& cache) : cache_(cache) {
    DORVEK_ASSERT(!cache_.taken, "the response cache is taken twice at once");
    cache_.taken = true;
  }
  ~CacheHold() { cache_.taken = false; }
  CacheHold(const CacheHold&) = delete;
  CacheHold& operator=(const CacheHold&) = delete;

 private:
  ResponseCache& cache_;
};

}  // namespace

Magnitudes ResponseCache::find(const ResponseKey& key) {
  const CacheHold hold(*this);
  if (last_sweep != frame) {
    std::erase_if(entries, [&](const auto& kept) { return kept.second.used + 1 < frame; });
    last_sweep = frame;
  }
  const auto it = entries.find(key);
  if (it == entries.end()) {
    ++misses;
    return nullptr;
  }
  it->second.used = frame;
  ++hits;
  return it->second.magnitudes;
}

void ResponseCache::insert(ResponseKey key, Magnitudes magnitudes) {
  const CacheHold hold(*this);
  const size_t count = magnitudes ? magnitudes->size() : 0;
  entries.insert_or_assign(std::move(key), Entry{std::move(magnitudes), count, frame});
}

}  // namespace vesk::editor::body
