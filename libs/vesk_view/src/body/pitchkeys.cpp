/*
 * Draws a twelve-key keyboard in a node body, lights the pitch classes sounding on the live "in"
 * port, and turns pointer drags into edits of a twelve-step array. Drawing, handles, hit tests and
 * drags each look up that array first and give an empty result without a pitch port or a matching
 * array. They then rebuild the geometry from the current rectangle, so painted keys and hit areas
 * agree without stored state. Pitch class 0 is A throughout, and the key tables translate it to a
 * place on screen.
 */
#include "vesk_view/body/pitchkeys.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/scale.hpp"

namespace vesk::editor::controls::pitchkeys {

namespace {
namespace keys {

using paint::Color32;

constexpr std::array<std::string_view, 12> kRoots{"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
constexpr Color32 kLit = Color32::rgb(0xf4f6f8);
constexpr Color32 kText = Color32::rgb(0xe8ecef);
constexpr Color32 kBorder = Color32::rgb(0x353b42);

// The white keys' pitch classes by column (C D E F G A B) and the black keys' in test order with
// the column boundary each sits on.
constexpr std::array<uint8_t, 7> kWhite{3, 5, 7, 8, 10, 0, 2};
// Pairs are pitch class, then boundary: {4, 1} puts C# on the line between columns 0 (C) and 1
// (D). Boundary 3 is absent because E and F have no black key between them.
constexpr std::array<std::pair<uint8_t, uint8_t>, 5> kBlack{{{4, 1}, {6, 2}, {9, 4}, {11, 5}, {1, 6}}};

bool has_pitch_port(const ModuleSpec& spec) {
  return std::any_of(spec.ports.begin(), spec.ports.end(), [](const PortSpec& p) { return p.signal == Signal::Pitch; });
}

// The keyboard's declaration when the body shows one.
const ArraySpec* shown(const Cx& cx) {
  if (!has_pitch_port(cx.spec)) return nullptr;
  return keyboard_array(cx.content.arrays);
}

// The span borrows the node's stored vector or the spec's defaults, so it must not outlive either.
std::span<const float> values_of(const Cx& cx, const ArraySpec& a) {
  if (const std::vector<float>* stored = cx.node.array(ControlId{a.control})) return *stored;
  return a.default_values;
}

bool inside(float lo, float hi, float v) { return v >= lo && v <= hi; }

}  // namespace keys
}  // namespace

Keys Keys::of(const Rect& body) {
  Keys k;
  k.column = body.width() / 7.0f;
  k.key = std::max(k.column - 1.5f, 1.0f);
  k.x0 = body.x0;
  // Two rows and the 2-unit gap must fit the height, and a key is at most 1.3 columns tall. A 140
  // by 60 body gives column 20 and row min(29, 26) = 26, so the 54-unit block starts 3 below the
  // top edge.
  k.row = std::max(std::min((body.height() - 2.0f) / 2.0f, 1.3f * k.column), 1.0f);
  k.top = (body.y0 + body.y1) / 2.0f - (2.0f * k.row + 2.0f) / 2.0f;
  return k;
}

Rect Keys::key_rect(uint8_t pitch_class) const {
  for (size_t j = 0; j < keys::kWhite.size(); ++j)
    if (keys::kWhite[j] == pitch_class) {
      // 0.75 is half of the 1.5 taken off the column, which leaves equal margins on both sides of
      // a white key.
      const float x = x0 + static_cast<float>(j) * column + 0.75f;
      return {x, top + row + 2.0f, x + key, top + 2.0f * row + 2.0f};
    }
  for (const auto& [pc, boundary] : keys::kBlack)
    if (pc == pitch_class) {
      const float x = x0 + static_cast<float>(boundary) * column - key / 2.0f + 0.75f;
      return {x, top, x + key, top + row};
    }
  return {};
}

std::optional<uint8_t> Keys::at_pos(const Keys& k, Pt p) {
  if (keys::inside(k.top, k.top + k.row, p.y))
    for (const auto& [pc, boundary] : keys::kBlack) {
      const Rect r = k.key_rect(pc);
      if (keys::inside(r.x0, r.x1, p.x)) return pc;
    }
  // The rows never overlap, so the order of the two tests does not matter. A point in the gaps
  // between keys matches nothing.
  if (keys::inside(k.top + k.row + 2.0f, k.top + 2.0f * k.row + 2.0f, p.y))
    for (const uint8_t pc : keys::kWhite) {
      const Rect r = k.key_rect(pc);
      if (keys::inside(r.x0, r.x1, p.x)) return pc;
    }
  return std::nullopt;
}

uint8_t Keys::white_of_column(float x) const {
  const float c = std::floor((x - x0) / std::max(column, 0.001f));
  // Written so that NaN and points left of the keyboard both land on column 0; the cast below then
  // sees 0 to 6 only.
  const float j = c > 0.0f ? std::min(c, 6.0f) : 0.0f;
  return keys::kWhite[static_cast<size_t>(j)];
}

const ArraySpec* keyboard_array(std::span<const ArraySpec> arrays) {
  for (const ArraySpec& a : arrays)
    if (a.min_len == 12 && a.max_len == 12 && a.min >= 0.0f && a.max <= 1.0f) return &a;
  return nullptr;
}

std::string_view root_name(uint8_t root) {
  DORVEK_ASSERT(root <= 11, "a scale root is a pitch class, 0 to 11");
  return keys::kRoots[root];
}

std::pair<std::string_view, std::array<float, 12>> scale_root(uint8_t root, uint16_t mask) {
  DORVEK_ASSERT(root <= 11, "a scale root is a pitch class, 0 to 11");
  const uint32_t m = mask & 0xfffu;
  // Rotates the 12-bit mask up by `root`, turning intervals above the root into absolute pitch
  // classes. With root 3 (C), bit 0 moves to bit 3 and bit 10 wraps round to bit 1.
  const uint32_t b = (m >> (12u - root)) | ((m << root) & 0xfffu);
  std::array<float, 12> values{};
  for (size_t k = 0; k < 12; ++k) values[k] = (b >> k) & 1u ? 1.0f : 0.0f;
  return {keys::kRoots[root], values};
}

// ---- The body ----

const KeyboardBody keyboard_body{};

void KeyboardBody::draw(const Cx& cx) const {
  const ArraySpec* array = keys::shown(cx);
  if (!array) return;
  const uint16_t mask = scale::mask_of(keys::values_of(cx, *array));
  uint16_t sounding = 0;
  if (const shell::PortLive* in = cx.live_at("in")) {
    const auto add = [&](float v) {
      if (!std::isfinite(v)) return;
      // One unit is an octave, so this rounds to the nearest semitone and drops the octave. `fmod`
      // keeps the sign: -1/12 gives -1, which the next line lifts to 11.
      const double r = std::fmod(std::round(static_cast<double>(v) * 12.0), 12.0);
      sounding |= static_cast<uint16_t>(1u << static_cast<uint32_t>(r < 0 ? r + 12.0 : r));
    };
    if (in->per_voice)
      for (const auto& voice : in->voices) add(voice.last);
    else
      add(in->last);
  }
  const Keys k = Keys::of(cx.rect);
  for (uint8_t pc = 0; pc < 12; ++pc) {
    const Rect r = k.key_rect(pc);
    const bool white = std::find(keys::kWhite.begin(), keys::kWhite.end(), pc) != keys::kWhite.end();
    const bool lit = (sounding >> pc) & 1u;
    const bool allowed = scale::allows(mask, pc);
    // A sounding key is lit even when the scale excludes it; excluded keys are faint, black ones
    // more so.
    const paint::Color32 fill = lit ? keys::kLit : allowed ? cx.ink : keys::kText.times(white ? 0.13f : 0.07f);
    cx.painter.rect_filled(r, 2.0f, fill);
    cx.painter.rect_stroked(r, 2.0f, {1.0f, lit || allowed ? keys::kBorder : keys::kBorder.times(0.6f)});
  }
}

std::vector<BodyHandle> KeyboardBody::handles(const Cx& cx) const {
  const ArraySpec* array = keys::shown(cx);
  if (!array) return {};
  const Keys k = Keys::of(cx.rect);
  std::vector<BodyHandle> out;
  out.reserve(12);
  for (uint8_t pc = 0; pc < 12; ++pc) out.push_back({HandleId::step(ControlId{array->control}, pc), k.key_rect(pc).centre()});
  return out;
}

std::optional<Rect> KeyboardBody::hit(const Cx& cx, HandleId id) const {
  const ArraySpec* array = keys::shown(cx);
  // The range check precedes the narrowing cast, so a large index cannot wrap onto a real key.
  if (!array || id.kind != HandleId::Kind::Step || id.control != ControlId{array->control} || id.index >= 12)
    return std::nullopt;
  return Keys::of(cx.rect).key_rect(static_cast<uint8_t>(id.index));
}

BodyEdit KeyboardBody::drag(const Cx& cx, HandleId id, Pt pointer) const {
  const ArraySpec* array = keys::shown(cx);
  if (!array || id.kind != HandleId::Kind::Step || id.control != ControlId{array->control}) return {};
  const std::span<const float> values = keys::values_of(cx, *array);
  // The new value is the opposite of the grabbed key's, while the key written is the one under the
  // pointer. A missing entry counts as off and yields 1.
  const float value = id.index < values.size() && values[id.index] >= 0.5f ? 0.0f : 1.0f;
  const Keys k = Keys::of(cx.rect);
  // Between or outside the keys the nearest white column takes the edit, so a drag names a key at
  // any pointer position.
  const uint8_t index = Keys::at_pos(k, pointer).value_or(k.white_of_column(pointer.x));
  return {BodyEdit::SetStep{ControlId{array->control}, value, index}};
}

}  // namespace vesk::editor::controls::pitchkeys
