/*
 * Finds modules for a typed query and orders them by how closely they match. `search_hits` trims
 * and lowercases the query, looks up synonyms for it as a whole, and lets `term_rank` score each
 * module for the query and for each synonym term. The better score decides the rank and also which
 * term `knob_named` uses to pick out a knob. `search` keeps the order and drops the details.
 */
#include "vesk_node/search.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "text_util.hpp"

namespace vesk {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kFilter[] = {"filter"};
constexpr std::string_view kVca[] = {"amplifier", "gain"};
constexpr std::string_view kVco[] = {"oscillator"};
constexpr std::string_view kLowpass[] = {"lowpass"};
constexpr std::string_view kHighpass[] = {"highpass"};
constexpr std::string_view kBandpass[] = {"bandpass"};
constexpr std::string_view kEnvelope[] = {"envelope"};
constexpr std::string_view kArp[] = {"arp"};
constexpr std::string_view kAmp[] = {"vca", "gain", "amplifier"};
constexpr std::string_view kReverb[] = {"reverb"};
constexpr std::string_view kDucking[] = {"ducking"};

// Keys must be lowercase, because they are compared with the lowercased query, and they match only
// the entire query: "vcf" finds `kFilter` but "vcf drive" does not.
constexpr Synonym kSynonyms[] = {
    {"vcf", kFilter},         {"vca", kVca},           {"vco", kVco},
    {"lpf", kLowpass},        {"hpf", kHighpass},      {"bpf", kBandpass},
    {"low pass", kLowpass},   {"high pass", kHighpass}, {"band pass", kBandpass},
    {"eg", kEnvelope},        {"arpeggiator", kArp},   {"arpeggio", kArp},
    {"amp", kAmp},            {"verb", kReverb},       {"side-chain", kDucking},
    {"side chain", kDucking}, {"sidechain compression", kDucking},
    {"pump", kDucking},       {"pumping", kDucking},
};
static_assert(std::size(kSynonyms) == 19);

// `substr` stops at the end of a shorter `s`, so the comparison simply fails.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::span<const Synonym> synonyms() { return kSynonyms; }

// Lower is better. All keywords are tried as prefixes before one is tried as a substring, so a
// prefix hit in the last keyword beats a substring hit in the first. The term must be lowercase
// already; id and keywords are compared as stored.
std::optional<uint8_t> term_rank(const ModuleSpec& spec, std::string_view term) {
  if (spec.id == term) return 0;
  if (starts_with(spec.id, term)) return 1;
  for (std::string_view k : spec.keywords)
    if (starts_with(k, term)) return 2;
  for (std::string_view k : spec.keywords)
    if (detail::contains(k, term)) return 3;
  for (const ParamSpec& p : spec.params)
    if (starts_with(detail::ascii_lowercase(p.name), term)) return 4;
  for (const ParamSpec& p : spec.params)
    if (detail::contains(detail::ascii_lowercase(p.name), term)) return 5;
  if (detail::contains(detail::ascii_lowercase(category_name(spec.category)), term)) return 6;
  if (detail::contains(detail::ascii_lowercase(spec.description), term)) return 7;
  return std::nullopt;
}

// Returns the name in its own spelling, as a view into the spec rather than into the lowercased
// copy.
std::optional<std::string_view> knob_named(std::span<const ParamSpec> params, std::string_view term) {
  for (const ParamSpec& p : params)
    if (detail::contains(detail::ascii_lowercase(p.name), term)) return p.name;
  return std::nullopt;
}

std::vector<Hit> search_hits(const Registry& registry, std::string_view query) {
  const std::string_view trimmed = detail::trim_space(query);
  if (trimmed.empty()) return {};
  const std::string q = detail::ascii_lowercase(trimmed);
  std::span<const std::string_view> terms;
  for (const Synonym& s : kSynonyms)
    if (s.key == q) terms = s.terms;

  std::vector<Hit> hits;
  for (const ModuleSpec* spec : registry.specs()) {
    std::optional<uint8_t> best;
    std::string_view matched = q;
    // Direct ranks are doubled to even numbers and synonym ranks take the odd number above. A
    // direct rank 3 scores 6 and a synonym rank 1 scores 3, so the synonym wins; at equal rank the
    // direct match does. The highest score is 15.
    if (auto r = term_rank(*spec, q)) best = static_cast<uint8_t>(2 * *r);
    std::optional<uint8_t> best_synonym;
    std::string_view synonym_term;
    for (std::string_view term : terms) {
      if (auto r = term_rank(*spec, term); r && (!best_synonym || 2 * *r + 1 < *best_synonym)) {
        best_synonym = static_cast<uint8_t>(2 * *r + 1);
        synonym_term = term;
      }
    }
    if (best_synonym && (!best || *best_synonym < *best)) {
      best = best_synonym;
      matched = synonym_term;
    }
    if (!best) continue;
    hits.push_back({*best, spec, knob_named(spec->params, matched)});
  }
  // Being stable, the sort leaves modules of equal rank in registry order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.rank < b.rank; });
  return hits;
}

std::vector<const ModuleSpec*> search(const Registry& registry, std::string_view query) {
  std::vector<const ModuleSpec*> out;
  for (const Hit& h : search_hits(registry, query)) out.push_back(h.spec);
  return out;
}

}  // namespace vesk
