#pragma once
// Notes leaving a note player during a block (`NoteMessage` in a fixed-capacity `NoteOutbox`),
// and `NoteSource`, the note-input role of a kind or a port.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace vesk {

// One note event. `level` is 32 bits: the velocity (a float) of a start, the expression
// destination (an integer, 0 pressure … 4 volume) of an expression.
struct NoteMessage {
  static constexpr uint32_t kStart = 0;
  static constexpr uint32_t kEnd = 1;
  static constexpr uint32_t kExpression = 2;

  uint32_t kind = kStart;
  uint32_t level = 0;  // raw bits; read with velocity() or destination()
  float value = 0;     // start: tuning offset in octaves from the key; expression: the value
  uint32_t frame = 0;  // frame within the block
  uint32_t id = 0;     // the note's identity; only the low 20 bits count
  uint8_t key = 0;     // MIDI key

  static NoteMessage start(uint32_t frame, uint32_t id, uint8_t key, float velocity,
                           float tuning_octaves) noexcept {
    NoteMessage m;
    m.kind = kStart;
    std::memcpy(&m.level, &velocity, sizeof velocity);
    m.value = tuning_octaves;
    m.frame = frame;
    m.id = id;
    m.key = key;
    return m;
  }
  static NoteMessage end(uint32_t frame, uint32_t id, uint8_t key) noexcept {
    NoteMessage m;
    m.kind = kEnd;
    m.frame = frame;
    m.id = id;
    m.key = key;
    return m;
  }
  static NoteMessage expression(uint32_t frame, uint32_t id, uint8_t key, uint32_t destination,
                                float value) noexcept {
    NoteMessage m;
    m.kind = kExpression;
    m.level = destination;
    m.value = value;
    m.frame = frame;
    m.id = id;
    m.key = key;
    return m;
  }

  float velocity() const noexcept {
    float v;
    std::memcpy(&v, &level, sizeof v);
    return v;
  }
  uint32_t destination() const noexcept { return level; }
  bool operator==(const NoteMessage&) const = default;
};

// A fixed-capacity queue of note messages, allocated once; pushing never allocates and drops
// the message when full.
class NoteOutbox {
 public:
  NoteOutbox() = default;
  // Room for n messages (n = 0 drops every push). Control thread only.
  static NoteOutbox with_capacity(size_t n);

  // Appends when there is room; otherwise drops the message silently.
  // audio thread: no lock, no allocation
  void push(const NoteMessage& m) noexcept {
    if (length_ < capacity_) storage_[length_++] = m;
  }
  // The queued messages, oldest first.
  std::span<const NoteMessage> messages() const noexcept { return {storage_.get(), length_}; }
  size_t len() const noexcept { return length_; }
  size_t capacity() const noexcept { return capacity_; }
  // Sets the length back to 0 (the runtime does so after draining).
  // audio thread: no lock, no allocation
  void clear() noexcept { length_ = 0; }

 private:
  size_t capacity_ = 0;
  std::unique_ptr<NoteMessage[]> storage_;
  size_t length_ = 0;
};

// The note-input role of a note-input kind or port.
enum class NoteSource : uint8_t { Pitch, Gate, Velocity, Pressure, Timbre };

// "pitch_in" → Pitch … "timbre_in" → Timbre; nothing for any other id (exact comparison).
std::optional<NoteSource> note_source_from_kind(std::string_view kind);
// "pitch" → Pitch … "timbre" → Timbre; nothing for any other name.
std::optional<NoteSource> note_source_from_port(std::string_view port);

}  // namespace vesk
