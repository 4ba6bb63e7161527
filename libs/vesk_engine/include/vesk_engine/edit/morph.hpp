#pragma once
// The knob morph's pure halves: capturing the document's knob values as one end, and the knob
// writes a macro position produces between the two ends. Neither changes the document; the
// captured end is stored with the `SetMorphEnd` command, the writes are applied as live motion.

#include <optional>
#include <span>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/morph.hpp"
#include "vesk_engine/edit/error.hpp"

namespace vesk {

class Registry;

// Nothing when the values may be stored as a morph end: live knobs, performance controls only,
// finite values, each knob once. Otherwise the `Morph` refusal of the first that fails.
std::optional<ApplyError> check_morph_values(const Document& doc, const Registry& registry,
                                             std::span<const MorphValue> values);

// Every knob value of the document, nodes in ascending id order, knobs in their order; knobs the
// registry calls structural are left out (knobs of unknown kinds or controls are kept).
std::vector<MorphValue> capture(const Document& doc, const Registry& registry);

// The knob values the morph gives at a macro position (limited to 0..1), slid along each knob's
// taper from its A value to its B value. Only knobs captured in both ends with different values,
// still present and not structural, are written; stale ones are skipped.
std::vector<MorphValue> writes(const Document& doc, const Registry& registry, float position);

}  // namespace vesk
