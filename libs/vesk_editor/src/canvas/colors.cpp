// Category colours, block colours, voice tints and the ground level.

#include "vesk_editor/canvas/colors.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk::editor::canvas {

namespace {

// Picks the colours the canvas paints with and turns output levels into one brightness from 0 to
// 1. A block's own colour wins; otherwise its kind leads through the registry to a category and so
// to a row of this table, whose rows must keep the categories' numeric order. Voice tints take
// another path: a node's owner is looked up in the caller's list, and its position there picks a
// hue.
constexpr std::array<Color32, kUnknownCategory + 1> kCategoryColours = {
    Color32::rgb(0xa6afb9),  // Note I/O
    Color32::rgb(0xe0549c),  // Oscillator
    Color32::rgb(0x3fcbb4),  // Phase
    Color32::rgb(0x3fcbb4),  // LFO
    Color32::rgb(0x3fcbb4),  // Envelope
    Color32::rgb(0xd97b3c),  // Filter
    Color32::rgb(0xd97b3c),  // Shaper
    Color32::rgb(0xd97b3c),  // Delay
    Color32::rgb(0x7d8792),  // Level
    Color32::rgb(0x7d8792),  // Mix
    Color32::rgb(0x3fcbb4),  // Math
    Color32::rgb(0x3fcbb4),  // Logic
    Color32::rgb(0x3fcbb4),  // Random
    Color32::rgb(0x7eddd0),  // Pitch
    Color32::rgb(0xa6afb9),  // Display
    Color32::rgb(0xa6afb9),  // I/O
    Color32::rgb(0x7d8792),  // Structure
    Color32::rgb(0x7d8792),  // a kind the registry lacks
};
// The fallback row must sit directly after the real categories, so this fails to compile if
// kUnknownCategory and kCategoryCount drift apart.
static_assert(kCategoryColours.size() == kCategoryCount + 1);

// Linear light to an 8-bit sRGB value.
uint8_t srgb8(double linear) {
  // Clamping first keeps a negative base out of pow and the result inside a byte.
  const double c = std::clamp(linear, 0.0, 1.0);
  // Linear 0.5 takes the power branch: about 0.735, stored as 188.
  const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

}  // namespace

Color32 category_colour(size_t index) { return kCategoryColours[std::min(index, kUnknownCategory)]; }

Color32 kind_colour(const Registry& registry, std::string_view kind) {
  const ModuleSpec* spec = registry.get(kind);
  return category_colour(spec ? static_cast<size_t>(spec->category) : kUnknownCategory);
}

Color32 block_colour(const Registry& registry, const NodeRecord& node) {
  if (node.color) return Color32{(*node.color)[0], (*node.color)[1], (*node.color)[2], 255};
  return kind_colour(registry, node.kind);
}

namespace {

Color32 worked_out_voice_colour(size_t index) {
  // A step of 137.5 degrees keeps neighbouring indices far apart in hue: index 0 gives 212, index
  // 1 gives 349.5, index 2 wraps round to 127.
  const double hue = std::fmod(137.5 * static_cast<double>(index) + 212.0, 360.0) / 60.0;
  const double s = 0.62, v = 0.9;
  const double sector = std::floor(hue);
  const double f = hue - sector;
  const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  double r = v, g = t, b = p;
  switch (static_cast<int>(sector) % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return Color32{srgb8(r), srgb8(g), srgb8(b), 255};
}

}  // namespace

Color32 voice_colour(size_t index) {
  // The first owners' colours, worked out once: every voiced block asks for its owner's each frame.
  static const std::array<Color32, 64> first = [] {
    std::array<Color32, 64> colours{};
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = worked_out_voice_colour(i);
    return colours;
  }();
  // Past the table the same formula runs on each call, so colours carry on without repeating from
  // index 0.
  return index < first.size() ? first[index] : worked_out_voice_colour(index);
}

// The tint depends on the owner's position in the list, so reordering the list recolours the
// voices. No owner, or one not listed, gives no tint.
std::optional<Color32> voice_tint(const Document& document, std::span<const NodeId> owners, NodeId node) {
  const std::optional<NodeId> owner = document.voiced_by(node);
  if (!owner) return std::nullopt;
  const auto it = std::find(owners.begin(), owners.end(), *owner);
  if (it == owners.end()) return std::nullopt;
  return voice_colour(static_cast<size_t>(it - owners.begin()));
}

float ground_level(const std::map<NodeId, OutputLevel>& levels) {
  std::optional<float> loudest;
  for (const auto& [node, level] : levels) {
    for (const float x : {level.first, level.second}) {
      if (std::isnan(x)) continue;
      loudest = loudest ? std::max(*loudest, x) : x;
    }
  }
  if (!loudest) return 0.0f;
  // The floor of 1e-6, or -120 dB, keeps log10 away from zero.
  const float db = 20.0f * std::log10(std::max(*loudest, 1e-6f));
  // Maps -60 dB to 0 and 0 dB to 1; a loudest level of 0.1 is -20 dB and gives about 0.67.
  return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

}  // namespace vesk::editor::canvas
