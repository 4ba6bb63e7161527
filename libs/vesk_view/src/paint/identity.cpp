// The identity marks by kind id.

#include "vesk_view/paint/identity.hpp"

#include <array>

#include "vesk_view/body/choice.hpp"

namespace vesk::editor::paint::identity {

namespace {

// In identity order.
constexpr std::array<std::string_view, 22> kIdentityIds{
    "add",  "subtract", "multiply",   "divide",     "mod",        "invert",      "abs",      "sqrt",
    "square", "reciprocal", "integrator", "floor",  "round",      "comparator",  "min",      "max",
    "unit_delay", "block_delay", "audio_in", "audio_out", "mixer", "voice_sum",
};

}  // namespace

// The position in kIdentityIds is cast straight to Identity, so the list and the enum must keep
// the same order. The match is exact, and an unknown id gives nullopt.
std::optional<Identity> named(std::string_view id) {
  for (size_t i = 0; i < kIdentityIds.size(); ++i)
    if (kIdentityIds[i] == id) return static_cast<Identity>(i);
  return std::nullopt;
}

// The order of the tests decides: a listed id wins even when the block also has a body, and Plain
// is left for what matches nothing.
Identity identity_of(const ModuleSpec& spec, const body::BlockContent& content) {
  if (std::optional<Identity> own = named(spec.id)) return *own;
  if (body::body_for(spec, content) != nullptr) return Identity::Body;
  if (body::glyph::glyph(spec) == body::glyph::Glyph::Keyboard) return Identity::Body;
  return Identity::Plain;
}

}  // namespace vesk::editor::paint::identity
