#pragma once
// The plug-in's fixed shape as the host asks for it: one stereo output ("Main Out"), one stereo
// input ("Main In") for the effect only, one note input ("Notes", CLAP and MIDI, CLAP preferred),
// and eight automatable parameters "Macro 1" to "Macro 8", the host bank's slots, from 0 to 1.
// Main thread; none takes a lock or allocates (the bank's words are read and written as they are).

#include <cstdint>

#include "vesk_clap/clap_abi.hpp"
#include "vesk_clap/entry.hpp"
#include "vesk_node/macro_bank.hpp"

namespace vesk::clap::ports {

uint32_t audio_count(PluginVariant variant, bool is_input);
bool audio_get(PluginVariant variant, uint32_t index, bool is_input, abi::AudioPortInfo* info);
uint32_t note_count(bool is_input);
bool note_get(uint32_t index, bool is_input, abi::NotePortInfo* info);

}  // namespace vesk::clap::ports

namespace vesk::clap::params {

inline constexpr uint32_t kCount = 8;

bool get_info(uint32_t index, abi::ParamInfo* info);
// The host bank's value of slot `id`; false for any other id.
bool get_value(const MacroBank& bank, abi::Id id, double* value);
// Three decimals ("0.250"); false when the text does not fit `size` bytes with its terminator.
bool value_to_text(abi::Id id, double value, char* display, uint32_t size);
// A decimal number in UTF-8, surrounding whitespace ignored, returned as written (not clamped);
// false for anything else, and for a number that is not finite.
bool text_to_value(abi::Id id, const char* display, double* value);
// Every core-space parameter value for ids 0 to 7 set in the bank (clamped), and in `also` (the
// running plan's bank while active) when given; nothing else read, nothing written out.
// any thread: no lock, no allocation
void flush(MacroBank& bank, const abi::InputEvents* in, MacroBank* also = nullptr);

}  // namespace vesk::clap::params
