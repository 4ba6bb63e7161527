#pragma once
// Notes becoming voices, on the audio thread. A plan's voice sets each own a range of voices
// sharing one per-voice slot layout; the operations here start notes (poly allocation with
// stealing, the one voice of mono and legato with note priority and hold, unison stacks with
// detune and spread, glide), release them, apply per-note expressions (pressure, timbre, tuning,
// pan, volume) and write the per-voice note slots (pitch, gate, velocity, pressure, timbre) that
// the voices' modules read in the next block. Voices at rest sit on the last pitch played.
// `annotate_poly` writes a compiled plan's voice facts into the document.
//
// Everything but `annotate_poly` runs on the audio thread: no lock, no allocation.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vesk_engine/runtime/notes.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace vesk {

class Document;

// Modes, priorities and expression kinds as `VoiceConfig` and note messages number them.
namespace voice_mode {
inline constexpr uint8_t kPoly = 0, kMono = 1, kLegato = 2, kArp = 3;
}
namespace note_priority {
inline constexpr uint8_t kLast = 0, kLow = 1, kHigh = 2;
}
namespace expression {
inline constexpr uint32_t kPressure = 0, kTimbre = 1, kTuning = 2, kPan = 3, kVolume = 4;
}

// The pitch of resting voices before any note: middle C.
inline constexpr float kRestPitch = -0.75f;

// Offers a live note to every set that takes live notes and listens to its channel.
void start_note(Plan& plan, const NoteOn& note) noexcept;
// Starts a note in one set (ignored by a set without voices or with its terminal muted).
void start_note_on(Plan& plan, size_t set, const NoteOn& note) noexcept;
// Releases by key, and by channel when one is given.
void end_note(Plan& plan, uint8_t key, std::optional<uint8_t> channel) noexcept;
// Releases the matching notes in every set.
void note_off_matching(Plan& plan, const NoteMatch& selector) noexcept;
// Applies one per-note expression (`expression::k…`; kinds above volume count as volume) to every
// sounding voice whose note matches.
void note_expression(Plan& plan, const NoteMatch& selector, uint32_t kind, float value) noexcept;
// Releases everything: held notes, arpeggiators, every open gate.
void all_notes_off(Plan& plan) noexcept;
// Whether a note on that channel (or without one) would reach some set.
bool accepts_stream(const Plan& plan, std::optional<uint8_t> channel) noexcept;
// Whether the set's terminal module is muted.
bool terminal_muted(const Plan& plan, size_t set) noexcept;
// Writes the resting pitch (the set's last pitch, or middle C) into every silent voice.
void seed_rest_pitch(Plan& plan) noexcept;

// Points voice `voice` at `note` as place `place` of a stack of `stack` voices started as `group`:
// its detune and pan in the stack, retrigger (its modules reset), glide from where it was, and its
// note slots written. A voice outside every set is fatal ("a voice belongs to a set").
void point_voice(Plan& plan, size_t voice, const NoteOn& note, size_t place, size_t stack, uint64_t group,
                 bool retrigger, bool glide) noexcept;
// Closes a voice's gate (and its latch) and frees it unless its set lingers.
void release_voice(Plan& plan, size_t voice) noexcept;
// Points a mono or legato set's voice at the held note its priority chooses, or releases (under
// hold: latches) it when none is held.
void retarget_mono(Plan& plan, size_t set, bool retrigger, bool glide) noexcept;

// The voice's pitch where its glide stands (octaves from A4, without tuning).
float glide_pitch(const VoiceState& v) noexcept;
// The set a voice belongs to, or nothing.
std::optional<size_t> set_of_voice(const Plan& plan, size_t voice) noexcept;

// Writes the plan's voice facts into the document: for every node, its voice owner or none; for
// every port, whether it carries a per-voice signal and whether it sums voices. Nothing is
// journaled. Control thread (the document's owner).
void annotate_poly(const Plan& plan, Document& doc);

}  // namespace vesk
