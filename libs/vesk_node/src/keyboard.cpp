/*
 * Translates between a node's named knob entries and a VoiceConfig. Reading looks up each setting
 * by its text name, leaves the struct's default where there is no entry, and forces the values it
 * finds into range. Writing goes the other way and yields control and value pairs for just the
 * settings the entries hold. The NodeRecord forms flatten the record into entries and then use the
 * span forms. Any offset applied on reading has to be undone on writing.
 */
#include "vesk_node/keyboard.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vesk_contract/division.hpp"
#include "vesk_node/record.hpp"
#include "vesk_node/units.hpp"

namespace vesk {

std::string_view voice_setting_name(VoiceSetting s) {
  switch (s) {
    case VoiceSetting::Mode: return "mode";
    case VoiceSetting::Priority: return "priority";
    case VoiceSetting::Voices: return "voices";
    case VoiceSetting::Glide: return "glide";
    case VoiceSetting::Fingered: return "fingered";
    case VoiceSetting::Unison: return "unison";
    case VoiceSetting::Detune: return "detune";
    case VoiceSetting::Width: return "width";
    case VoiceSetting::Rate: return "rate";
    case VoiceSetting::Direction: return "direction";
    case VoiceSetting::Range: return "range";
    case VoiceSetting::Duty: return "duty";
    case VoiceSetting::Hold: return "hold";
  }
  return "";
}

namespace {

// Returns the first entry with the setting's name, or null; the pointer refers into the caller's
// span.
const ParamEntry* named(std::span<const ParamEntry> params, VoiceSetting s) {
  const std::string_view name = voice_setting_name(s);
  for (const ParamEntry& p : params)
    if (p.name == name) return &p;
  return nullptr;
}

float clamped_or(float v, float lo, float hi, float not_finite) {
  // std::clamp would let not-a-number through, so it is caught first. Infinities take the fallback
  // too, not the nearer bound.
  if (!std::isfinite(v)) return not_finite;
  return std::clamp(v, lo, hi);
}

// Rounded (halves away from zero; not-a-number 0) and clamped into lo..hi.
int32_t rounded(float v, int32_t lo, int32_t hi) { return std::clamp(units::round_to_i32(v), lo, hi); }

}  // namespace

VoiceConfig VoiceConfig::of(std::span<const ParamEntry> params) {
  VoiceConfig c;
  auto value = [&](VoiceSetting s) -> std::optional<float> {
    const ParamEntry* p = named(params, s);
    return p ? std::optional<float>(p->value) : std::nullopt;
  };
  if (auto v = value(VoiceSetting::Glide)) c.glide = clamped_or(*v, 0, 60, 0);
  if (auto v = value(VoiceSetting::Detune)) c.detune = clamped_or(*v, 0, 1200, 0);
  if (auto v = value(VoiceSetting::Width)) c.width = clamped_or(*v, 0, 1, 0);
  // A non-finite rate falls back to 13, not to the low end as glide, detune and width do.
  if (auto v = value(VoiceSetting::Rate)) c.rate = clamped_or(*v, 0, 17, 13);
  // The floor of 0.05 keeps duty above zero; a non-finite value means full duty.
  if (auto v = value(VoiceSetting::Duty)) c.duty = std::isfinite(*v) ? std::clamp(*v, 0.05f, 1.0f) : 1.0f;
  if (auto v = value(VoiceSetting::Voices)) {
    // Rounding into 0..255 comes first, then zero is lifted to one: -3 becomes 0 and then 1 voice,
    // while 40 is cut to 32. Unison follows the same steps with a ceiling of 16.
    const int32_t n = rounded(*v, 0, 255);
    c.voices = static_cast<uint8_t>(n == 0 ? 1 : std::min(n, 32));
  }
  if (auto v = value(VoiceSetting::Unison)) {
    const int32_t n = rounded(*v, 0, 255);
    c.unison = static_cast<uint8_t>(n == 0 ? 1 : std::min(n, 16));
  }
  // The knob counts from 0 and the field from 1, so knob 2 is stored as range 3.
  if (auto v = value(VoiceSetting::Range))
    c.range = static_cast<uint8_t>(std::isfinite(*v) ? rounded(*v, 0, 3) + 1 : 1);
  if (auto v = value(VoiceSetting::Direction)) c.direction = static_cast<uint8_t>(std::isfinite(*v) ? rounded(*v, 0, 4) : 0);
  if (auto v = value(VoiceSetting::Mode)) c.mode = static_cast<uint8_t>(std::isfinite(*v) ? rounded(*v, 0, 3) : 0);
  if (auto v = value(VoiceSetting::Priority)) c.priority = static_cast<uint8_t>(std::isfinite(*v) ? rounded(*v, 0, 2) : 0);
  // Not-a-number fails this comparison and so reads as off.
  if (auto v = value(VoiceSetting::Fingered)) c.fingered = *v >= 0.5f;
  if (auto v = value(VoiceSetting::Hold)) c.hold = *v >= 0.5f;
  return c;
}

std::vector<std::pair<uint16_t, float>> VoiceConfig::params_on(const VoiceConfig& c,
                                                               std::span<const ParamEntry> params) {
  // The output follows this table's order, whatever the order of params. Range gives back the one
  // that reading added, so a stored 3 is written as 2.
  const std::pair<VoiceSetting, float> order[] = {
      {VoiceSetting::Mode, static_cast<float>(c.mode)},
      {VoiceSetting::Priority, static_cast<float>(c.priority)},
      {VoiceSetting::Voices, static_cast<float>(c.voices)},
      {VoiceSetting::Glide, c.glide},
      {VoiceSetting::Fingered, c.fingered ? 1.0f : 0.0f},
      {VoiceSetting::Unison, static_cast<float>(c.unison)},
      {VoiceSetting::Detune, c.detune},
      {VoiceSetting::Width, c.width},
      {VoiceSetting::Hold, c.hold ? 1.0f : 0.0f},
      {VoiceSetting::Rate, c.rate},
      {VoiceSetting::Direction, static_cast<float>(c.direction)},
      {VoiceSetting::Range, static_cast<float>(c.range) - 1.0f},
      {VoiceSetting::Duty, c.duty},
  };
  std::vector<std::pair<uint16_t, float>> out;
  for (const auto& [setting, value] : order)
    if (const ParamEntry* p = named(params, setting)) out.emplace_back(p->control, value);
  return out;
}

}  // namespace vesk

namespace vesk {

float VoiceConfig::arp_ppb() const noexcept {
  return ppb_at(rate);
}

}  // namespace vesk

namespace vesk {

VoiceConfig VoiceConfig::of(const NodeRecord& node) {
  // The entries stay in a local because the span passed on only views them.
  const auto params = param_entries(node);
  return of(std::span<const ParamEntry>(params));
}

std::vector<std::pair<uint16_t, float>> VoiceConfig::params_on(const VoiceConfig& config,
                                                               const NodeRecord& node) {
  const auto params = param_entries(node);
  return params_on(config, std::span<const ParamEntry>(params));
}

}  // namespace vesk
