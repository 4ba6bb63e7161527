#pragma once
// What the structure edits answer: grouping (`containerize`), dissolving (`inline`), pasting,
// retyping (`swap_kind`, `swap_candidates`) and a batch `apply`.

#include <cstdint>
#include <string>
#include <vector>

#include "vesk_api/replies/graph.hpp"
#include "vesk_contract/report.hpp"

namespace vesk::api {

struct ContainerizeResult {
  std::string subgrid;
  std::string name;
  std::vector<PortView> ports;
  Uint moved;
};

struct InlineResult {
  std::string name;
  std::vector<std::string> nodes;
};

struct PasteResult {
  std::vector<std::string> nodes;
};

// The node after a swap, with the whole report; `lossless` and `summary` follow from the report
// (`of`).
struct SwapResult {
  std::string node;
  std::string name;
  std::string from;
  std::string to;
  bool lossless = true;
  std::string summary;
  vesk::SwapReport report;
  std::vector<PortView> ports;

  static SwapResult of(std::string node, std::string name, vesk::SwapReport report,
                       std::vector<PortView> ports);
};

struct SwapCandidate {
  std::string kind;
  std::string category;
  uint32_t compatibility = 0;
  std::string summary;
  bool lossless = false;
};

struct ApplyResult {
  Uint applied;
  std::vector<std::string> nodes_added;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::ContainerizeResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::InlineResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PasteResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::SwapResult)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::SwapCandidate)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ApplyResult)
