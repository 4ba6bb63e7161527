/*
 * Places a frame within its block, in beats and along the macro ramps, and maps node kinds and
 * port names to note sources. It also holds the fatal exits for bad port indices and allocates the
 * note outbox's storage up front.
 */
#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/io.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/note.hpp"

namespace vesk {

namespace io_detail {

void output_taken_twice(size_t i) noexcept { dorvek::fatal(fmt::format("output {} taken twice", i)); }

void out_of_bounds(const char* what, size_t i, size_t len) noexcept {
  dorvek::fatal(fmt::format("{} index {} is out of bounds for {} {}s", what, i, len, what));
}

}  // namespace io_detail

double BlockContext::beat_at(size_t i) const noexcept {
  if (!playing) return beat;
  // At tempo 120 and 48000 samples per second, frame 24000 lies 120 / 60 / 48000 * 24000 = 1 beat
  // after the block's start.
  return beat + static_cast<double>(tempo) / 60.0 / static_cast<double>(sample_rate) *
                    static_cast<double>(i);
}

float BlockContext::macro_at(size_t slot, size_t i) const noexcept {
  DORVEK_ASSERT(slot < 8, "macro slot out of range: the bank has slots 0 to 7");
  const float start = macros[slot];
  const float end = macros[slot + 8];
  // An empty block has nothing to interpolate over, and the division below would be by zero. With
  // 4 frames, a ramp from 0 to 1 gives 0, 0.25, 0.5 and 0.75, leaving the end value to the next
  // block.
  if (frames == 0) return end;
  return start + (end - start) * static_cast<float>(i) / static_cast<float>(frames);
}

NoteOutbox NoteOutbox::with_capacity(size_t n) {
  NoteOutbox box;
  box.capacity_ = n;
  box.storage_ = std::make_unique<NoteMessage[]>(n);
  return box;
}

std::optional<NoteSource> note_source_from_kind(std::string_view kind) {
  if (kind == "pitch_in") return NoteSource::Pitch;
  if (kind == "gate_in") return NoteSource::Gate;
  if (kind == "velocity_in") return NoteSource::Velocity;
  if (kind == "pressure_in") return NoteSource::Pressure;
  if (kind == "timbre_in") return NoteSource::Timbre;
  return std::nullopt;
}

std::optional<NoteSource> note_source_from_port(std::string_view port) {
  if (port == "pitch") return NoteSource::Pitch;
  if (port == "gate") return NoteSource::Gate;
  if (port == "velocity") return NoteSource::Velocity;
  if (port == "pressure") return NoteSource::Pressure;
  if (port == "timbre") return NoteSource::Timbre;
  return std::nullopt;
}

}  // namespace vesk
