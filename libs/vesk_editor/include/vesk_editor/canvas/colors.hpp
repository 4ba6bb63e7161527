#pragma once
// The colours a canvas frame works out for its blocks and its ground: the category colours (one per
// kind's category, and one for a kind the registry lacks), a block's colour (its own colour drawn
// opaque, else its category's), the tint of a block that runs on another block's voices, and the
// level the ground pulses with.
//
// Plain functions; any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "vesk_contract/document.hpp"
#include "vesk_editor/editor/strip.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::canvas {

using paint::Color32;

// The index of the colour of a kind the registry does not know.
inline constexpr size_t kUnknownCategory = 17;

// The colour of category `index` (the `Category` in listing order, 0 … 16), and 17's #7d8792 for a
// kind the registry lacks; an index past 17 is 17's.
Color32 category_colour(size_t index);
// The category colour of a kind, 17's when the registry does not know it.
Color32 kind_colour(const Registry& registry, std::string_view kind);
// A block's colour: its own colour, opaque, when it has one; else its kind's.
Color32 block_colour(const Registry& registry, const NodeRecord& node);

// The tint of the voices of voice owner `index` (its place in `Document::voice_owners`): hue
// (137.5 × index + 212) mod 360 degrees at saturation 0.62 and value 0.9, read as linear light and
// written as 8-bit sRGB, opaque.
Color32 voice_colour(size_t index);
// The tint of a block that runs on a voice owner's voices; none when it is not voiced or its owner
// is not one of the document's voice owners (`owners`, as `Document::voice_owners` lists them).
std::optional<Color32> voice_tint(const Document& document, std::span<const NodeId> owners, NodeId node);

// The ground's level: the loudest of the output levels (first and second of every output block),
// as clamp((20 log10(max(x, 1e-6)) + 60) / 60, 0, 1); 0 without a level. Levels that are not
// numbers are passed over.
float ground_level(const std::map<NodeId, OutputLevel>& levels);

}  // namespace vesk::editor::canvas
