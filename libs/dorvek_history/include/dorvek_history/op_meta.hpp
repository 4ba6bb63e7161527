#pragma once
// What an operation says of itself wherever it is listed: `label`, its display text (a new text on
// every call), and `mutates`, whether it counts as a change. An operation type satisfies `OpMeta`
// with the two as const members:
//
//   struct Rename {
//     std::string to;
//     std::string label() const { return "rename -> " + to; }
//     bool mutates() const { return true; }
//   };
//   static_assert(dorvek::history::OpMeta<Rename>);
//
// The tree (tree.hpp) names its entries by `history_label`, found by argument lookup, and does not
// ask for this interface; a journal of requests, which keeps reads and changes alike, does.

#include <concepts>
#include <string>

namespace dorvek::history {

template <class Op>
concept OpMeta = requires(const Op& op) {
  { op.label() } -> std::same_as<std::string>;
  { op.mutates() } -> std::same_as<bool>;
};

}  // namespace dorvek::history
