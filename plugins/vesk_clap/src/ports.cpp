/*
 * Answers the host's questions about audio ports, note ports and macro parameters, and applies
 * parameter events to the macro banks. No state is kept here: the queries check their arguments
 * first and only then fill the caller's struct or value. A parameter's id is its index and also
 * its slot in the MacroBank, which get_value and flush rely on.
 */
#include "vesk_clap/ports.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"

namespace vesk::clap {

namespace {

// Cuts the text to N - 1 bytes and ends it with a zero: in a 4-byte array "Notes" would become
// "Not".
template <size_t N>
void copy_name(char (&to)[N], std::string_view from) {
  const size_t n = std::min(from.size(), N - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

namespace ports {

uint32_t audio_count(PluginVariant variant, bool is_input) {
  // An effect has one input and one output, an instrument an output alone.
  if (is_input) return variant == PluginVariant::Effect ? 1 : 0;
  return 1;
}

bool audio_get(PluginVariant variant, uint32_t index, bool is_input, abi::AudioPortInfo* info) {
  if (!info || index >= audio_count(variant, is_input)) return false;
  *info = abi::AudioPortInfo{};
  info->id = 0;
  copy_name(info->name, is_input ? "Main In" : "Main Out");
  info->flags = abi::kAudioPortIsMain;
  info->channel_count = 2;
  info->port_type = abi::kPortStereo;
  info->in_place_pair = abi::kInvalidId;
  return true;
}

uint32_t note_count(bool is_input) { return is_input ? 1 : 0; }

bool note_get(uint32_t index, bool is_input, abi::NotePortInfo* info) {
  if (!info || !is_input || index != 0) return false;
  *info = abi::NotePortInfo{};
  info->id = 0;
  info->supported_dialects = abi::kNoteDialectClap | abi::kNoteDialectMidi;
  info->preferred_dialect = abi::kNoteDialectClap;
  copy_name(info->name, "Notes");
  return true;
}

}  // namespace ports

namespace params {

bool get_info(uint32_t index, abi::ParamInfo* info) {
  if (!info || index >= kCount) return false;
  *info = abi::ParamInfo{};
  info->id = index;
  info->flags = abi::kParamIsAutomatable;
  info->cookie = nullptr;
  char name[16];
  // Names count from one while ids count from zero, so id 0 is "Macro 1".
  const auto end = fmt::format_to_n(name, sizeof name - 1, "Macro {}", index + 1);
  copy_name(info->name, std::string_view(name, end.size));
  info->module[0] = '\0';
  info->min_value = 0.0;
  info->max_value = 1.0;
  info->default_value = 0.0;
  return true;
}

bool get_value(const MacroBank& bank, abi::Id id, double* value) {
  if (!value || id >= kCount) return false;
  *value = static_cast<double>(bank.get(id));
  return true;
}

bool value_to_text(abi::Id id, double value, char* display, uint32_t size) {
  if (id == abi::kInvalidId || !display || size == 0) return false;
  char text[64];
  const auto end = fmt::format_to_n(text, sizeof text, "{:.3f}", value);
  // end.size is the full length even when text was too small for it. The zero byte needs room as
  // well: 0.5 gives the five characters 0.500 and so a size of at least 6. A longer result fails
  // rather than being cut.
  if (end.size >= size || end.size >= sizeof text) return false;
  std::memcpy(display, text, end.size);
  display[end.size] = '\0';
  return true;
}

bool text_to_value(abi::Id id, const char* display, double* value) {
  if (id == abi::kInvalidId || !display || !value) return false;
  std::string_view text(display);
  if (!dorvek::serial::valid_utf8(text)) return false;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be one finite number: " 0.5 " gives 0.5 after trimming, while "0.5x" stops
  // early and "inf" parses but fails the last test.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

void flush(MacroBank& bank, const abi::InputEvents* in, MacroBank* also) {
  if (!in || !in->size || !in->get) return;
  const uint32_t n = in->size(in);
  for (uint32_t i = 0; i < n; ++i) {
    const abi::EventHeader* e = in->get(in, i);
    // The size test comes before the cast, so a shorter event is not read as a parameter value.
    if (!e || e->space_id != abi::kCoreEventSpace || e->type != abi::kParamValue ||
        e->size < sizeof(abi::EventParamValue))
      continue;
    const auto* p = reinterpret_cast<const abi::EventParamValue*>(e);
    if (p->param_id >= kCount) continue;
    bank.set(p->param_id, static_cast<float>(p->value));
    // The optional second bank gets the same value in the same pass, so an active plan need not
    // wait for its next copy of the host's bank.
    if (also) also->set(p->param_id, static_cast<float>(p->value));
  }
}

}  // namespace params

}  // namespace vesk::clap
