#pragma once
// Kind search: what a person types, as a ranked list of module kinds for the module browser, the
// agent's browser search and the swap candidates. An exact id first, then id prefixes, keywords,
// knob names, the category and the description; a small table of studio synonyms ("vcf", "eg",
// "sidechain compression") widens a query into the words the kinds use.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_node/registry.hpp"

namespace vesk {

// One row of the synonym table: a lower-case key and the terms it expands to.
struct Synonym {
  std::string_view key;
  std::span<const std::string_view> terms;
};
// The nineteen synonym rows in table order.
std::span<const Synonym> synonyms();

// One search result: its rank (lower is better), the kind, and the first knob whose name holds
// the matched term.
struct Hit {
  uint8_t rank = 0;
  const ModuleSpec* spec = nullptr;
  std::optional<std::string_view> knob;
};

// The tier (0 id, 1 id prefix, 2 keyword prefix, 3 keyword, 4 knob prefix, 5 knob, 6 category,
// 7 description) at which a kind matches a lower-case term, or nothing.
std::optional<uint8_t> term_rank(const ModuleSpec& spec, std::string_view term);

// The name of the first param whose lower-cased name contains the term.
std::optional<std::string_view> knob_named(std::span<const ParamSpec> params, std::string_view term);

// The non-retired kinds that match the query, best first (equal ranks keep id order).
std::vector<Hit> search_hits(const Registry& registry, std::string_view query);
// The same, as specs.
std::vector<const ModuleSpec*> search(const Registry& registry, std::string_view query);

}  // namespace vesk
