#pragma once
// The computed frequency responses the frequency-response bodies draw, kept across frames in one
// cache that all blocks of an editor share, under a key of every param's value bit for bit, the
// kind and the sample rate: equal filters share an entry, and a setting is computed once while it
// stays in use. The cache's owner tells it the frame number; at most once per frame it drops the
// entries unused in this frame and the one before.
//
// GUI thread.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::editor::body {

// What a response is kept under: every param of the kind in declaration order (the node's value,
// else the default) bit for bit, the kind's id and the sample rate's bits.
struct ResponseKey {
  std::vector<uint32_t> params;
  std::string kind;
  uint32_t rate = 0;
  auto operator<=>(const ResponseKey&) const = default;
};

using Magnitudes = std::shared_ptr<const std::vector<float>>;

// The shared cache of computed responses. One user at a time: taking it while it is taken is a
// programming fault, and a caller takes it only for a look-up or an insert, never while a response
// is being computed.
struct ResponseCache {
  struct Entry {
    Magnitudes magnitudes;
    size_t count = 0;
    uint64_t used = 0;  // the frame of the last use
  };

  std::map<ResponseKey, Entry> entries;
  uint64_t frame = 0;                  // the current frame's number, set by the owner each frame
  std::optional<uint64_t> last_sweep;  // the frame of the last sweep
  uint64_t hits = 0;
  uint64_t misses = 0;
  bool taken = false;

  // The key's magnitudes, the entry marked used in this frame and a hit counted; none and a miss
  // counted when the key is not kept. First, once per frame, the entries unused in this frame and
  // the one before are dropped.
  Magnitudes find(const ResponseKey& key);
  // Keeps the magnitudes under the key, used in this frame.
  void insert(ResponseKey key, Magnitudes magnitudes);
};

}  // namespace vesk::editor::body
