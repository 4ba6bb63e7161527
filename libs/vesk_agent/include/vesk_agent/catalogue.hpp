#pragma once
// The module catalogue as the agent reads it, straight from the registry (no document, no lock):
// `list_modules` answers one `ModuleInfo` per kind in kind-id order (byte-wise), mirroring the
// kind's declaration (ports, knobs with their taper, unit, port and labels, array controls,
// primary path); `browser_search` answers the module browser's hits for a query as lines
// "{kind} — {category} — {description}", with " — knob {name}" when a knob's name matched. A blank
// query has no hits. Any thread.

#include <string>
#include <string_view>
#include <vector>

#include "vesk_api/replies/catalogue.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::agent {

api::ModuleInfo module_info(const Registry& registry, const ModuleSpec& spec);
std::vector<api::ModuleInfo> module_catalogue(const Registry& registry);
std::vector<std::string> browser_lines(const Registry& registry, std::string_view query);

}  // namespace vesk::agent
