#pragma once
// Notes as a voice set holds and plays them: `NoteOn` (one note from a keyboard, a host or a note
// player), `NoteMatch` (which notes a note-off or an expression is for), `HeldNotes` (the keys held
// down in one set, oldest first) and the arpeggiator's position. Plain fixed-size values: they live
// in a plan's voice sets and change on the audio thread without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vesk {

// One note while held and played.
struct NoteOn {
  std::optional<uint32_t> note_id;  // the host's or the producer's note id
  std::optional<uint16_t> port;     // the host's note port
  float velocity = 1;               // clamped to [0, 1] when held
  std::optional<uint8_t> channel;   // MIDI channel 0..15
  uint8_t key = 60;                 // MIDI key 0..127

  // The key's pitch in octaves from A4: (key − 69) ÷ 12.
  float pitch() const noexcept { return key_pitch(key); }
  static float key_pitch(int key) noexcept { return static_cast<float>(key - 69) / 12.0f; }
  bool operator==(const NoteOn&) const = default;
};

// The selector of note-offs and per-note expressions; every criterion is optional and one with
// none matches every note. A note matches when its key equals the key, it has the port and the
// note id asked for, and, when a channel is asked for, it has no channel or that channel.
struct NoteMatch {
  std::optional<uint32_t> note_id;
  std::optional<uint16_t> port;
  std::optional<uint8_t> key;
  std::optional<uint8_t> channel;

  // The selector of a plain note-off: a key, and a channel when one is given.
  static NoteMatch of_key(uint8_t key, std::optional<uint8_t> channel = std::nullopt) noexcept {
    return {std::nullopt, std::nullopt, key, channel};
  }
  bool matches(const NoteOn& n) const noexcept {
    if (key && n.key != *key) return false;
    if (port && n.port != port) return false;
    if (note_id && n.note_id != note_id) return false;
    if (channel && n.channel && *n.channel != *channel) return false;
    return true;
  }
  bool operator==(const NoteMatch&) const = default;
};

// The notes held in one voice set, oldest first; at most 16.
class HeldNotes {
 public:
  static constexpr size_t kCapacity = 16;

  std::span<const NoteOn> notes() const noexcept { return {notes_.data(), count_}; }
  size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // Holds a new note: first lets go of every held note with its key (and, where the new note has
  // them, its note id and port; channels are not compared), then drops the oldest when 16 are still
  // held, then appends the note with its velocity clamped to [0, 1].
  // audio thread: no lock, no allocation
  void press(const NoteOn& note) noexcept;

  // Removes every held note that matches, keeping the order of the rest; true when any went.
  // audio thread: no lock, no allocation
  bool remove_matching(const NoteMatch& selector) noexcept;

  void clear() noexcept { count_ = 0; }

  bool operator==(const HeldNotes& o) const noexcept {
    if (count_ != o.count_) return false;
    for (size_t i = 0; i < count_; ++i)
      if (!(notes_[i] == o.notes_[i])) return false;
    return true;
  }

 private:
  template <class Pred>
  bool remove_if(Pred pred) noexcept;

  std::array<NoteOn, kCapacity> notes_{};
  size_t count_ = 0;
};

// Where an arpeggiator stands: the last step it played, the step its walk started from, and
// whether it is running. Block processing moves it; a note-off that empties the held notes clears it.
struct ArpPosition {
  std::optional<uint64_t> last_step;
  uint64_t origin = 0;
  bool running = false;  // its note sounds
  bool gate = false;     // and is still held (the step has not passed its duty)
  bool operator==(const ArpPosition&) const = default;
};

// Which module counts as a voice set's terminal for muting: a voiced module (an index into
// `voice_mute_counts`) or a shared one (an index into `mute_counts`).
struct VoiceTerminal {
  bool voiced = false;
  uint32_t index = UINT32_MAX;  // past every counter table: never muted
  bool operator==(const VoiceTerminal&) const = default;
};

}  // namespace vesk
