#pragma once
// Helpers shared by the edit layer's message builders.

#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/text.hpp"

namespace vesk::edit_text {

// A visitor made of lambdas.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The items joined with ", ", each quoted as a literal when `quoted`.
inline std::string join(const std::vector<std::string>& items, bool quoted = false) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quoted ? dorvek::serial::debug_str(items[i]) : items[i];
  }
  return out;
}

}  // namespace vesk::edit_text
