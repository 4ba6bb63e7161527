#pragma once
// Rules shared by the journaling mutators and replay.

#include <map>

#include "vesk_contract/id.hpp"

namespace vesk {

// A cable amount of exactly 1.0 removes the stored entry; anything else, NaN included, is stored.
void apply_amount(std::map<Edge, float>& amounts, const Edge& e, float amount);

}  // namespace vesk
