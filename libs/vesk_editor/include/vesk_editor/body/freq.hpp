#pragma once
// The frequency-response body: a filter's magnitude response over 20 Hz to 20 kHz on a logarithmic
// axis, −30 dB at the bottom to +24 dB at the top, over the 100 Hz, 1 kHz and 10 kHz grid and the
// 0 dB line.
//
// A response is costly (the analysis runs one instance of the kind over an impulse), so responses
// are kept in one cache that all blocks of an editor share (`ResponseCache`, the drawing context's
// `responses`) under a key of every param's value bit for bit, the kind and the sample rate: equal
// filters share an entry, and a setting is computed once while it stays in use. The cache's owner
// tells it the frame number; at most once per frame it drops the entries unused in this frame and
// the one before.
//
// Stateless body kind (body/body.hpp): one shared object, no grab points, no edits.
//
// GUI thread, inside one editor frame.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_editor/body/body.hpp"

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

namespace vesk::editor::body::freq {

// The frequencies of every frequency plot: 64 from 20 Hz to 20 kHz evenly on a log scale, built
// once for the process.
extern const std::vector<float> FREQS;

// x of a frequency across `r`: 0 at 20 Hz, 1 at 20 kHz.
float freq_x(const Rect& r, float hz);
// y of a linear magnitude down `r`: −30 dB (and a magnitude of 0 or one that is not a finite
// number) at the bottom, +24 dB and above at the top.
float magnitude_y(const Rect& r, float magnitude);

// The block's key.
ResponseKey response_key(const Cx& cx);

// The block's response: from the cache when the context has one, else computed; none for a kind the
// analysis cannot hold.
Magnitudes response(const Cx& cx);

class FreqBody final : public Body {
 public:
  // A Filter kind with a primary input and output that both exist and carry audio, and at least
  // one param.
  static bool selects(const ModuleSpec& spec);
  std::span<const std::string_view> probes() const override;  // none
  // 34 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const FreqBody freq_body;

}  // namespace vesk::editor::body::freq
