// The module catalogue and the browser's lines (catalogue.hpp).

#include "vesk_agent/catalogue.hpp"

#include <fmt/format.h>

#include "vesk_node/search.hpp"

namespace vesk::agent {

namespace {

// The unit as the catalogue writes it.
std::string_view unit_text(Unit unit) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when `Unit` gains one. The words go out in the reply as `unit`, so changing one changes what
  // readers of the catalogue see.
  switch (unit) {
    case Unit::None: return "none";
    case Unit::Hz: return "hz";
    case Unit::Decibels: return "db";
    case Unit::Amplitude: return "amplitude";
    case Unit::Seconds: return "s";
    case Unit::Milliseconds: return "ms";
    case Unit::Percent: return "percent";
    case Unit::Semitones: return "st";
    case Unit::Octaves: return "oct";
    case Unit::Cents: return "cents";
    case Unit::Ratio: return "ratio";
    case Unit::Beats: return "beats";
    case Unit::PerBeat: return "per_beat";
  }
  // Reached only by a value outside the cases above; it reads as a control without a unit.
  return "none";
}

}  // namespace

// Ports and params come from `spec`, arrays from `registry` by the module's id, so both arguments
// must describe the same module. Names are copied into strings the reply owns.
api::ModuleInfo module_info(const Registry& registry, const ModuleSpec& spec) {
  api::ModuleInfo info;
  info.kind = std::string(spec.id);
  info.ports.reserve(spec.ports.size());
  for (const PortSpec& port : spec.ports) {
    api::ModulePort p;
    p.name = std::string(port.name);
    p.dir = port.dir == PortDir::Input ? "input" : "output";
    if (port.knob) p.knob = std::string(port.knob->name);
    if (const auto signal = signal_text(port.signal)) p.signal = std::string(*signal);
    // Two channels is the unspoken case: a port declaring 1 is written as 1, while one declaring 2
    // looks the same as one declaring nothing.
    if (port.channels && *port.channels != 2) p.channels = *port.channels;
    p.switches_mode = port.switches_mode;
    info.ports.push_back(std::move(p));
  }
  info.params.reserve(spec.params.size());
  for (const ParamSpec& param : spec.params) {
    api::ModuleParam p;
    p.control = param.control;
    p.name = std::string(param.name);
    p.min = param.min;
    p.max = param.max;
    p.default_value = param.default_value;
    // Stands for a param that has no knob; the lookup below overwrites both words when it finds
    // one.
    p.taper = "linear";
    p.unit = "none";
    if (const KnobSpec* knob = spec.knob(param.control)) {
      p.taper = std::string(taper_name(knob->taper));
      p.unit = std::string(unit_text(knob->unit));
      if (!knob->labels.empty()) p.labels = std::vector<std::string>(knob->labels.begin(), knob->labels.end());
    }
    // The reverse of the port's `knob` above: from the control back to the port tied to it, left
    // unset when there is none.
    if (const PortSpec* port = spec.knob_port(param.control)) p.port = std::string(port->name);
    info.params.push_back(std::move(p));
  }
  for (const ArraySpec& array : registry.arrays(spec.id)) {
    api::ModuleArray a;
    a.control = array.control;
    a.name = std::string(array.name);
    a.description = std::string(array.description);
    a.kind = array.kind == ArrayKind::Notes ? "notes" : "steps";
    // A notes array leaves its defaults empty, whatever its spec holds.
    if (array.kind == ArrayKind::Steps) a.default_values.assign(array.default_values.begin(), array.default_values.end());
    a.min_len = array.min_len;
    a.max_len = array.max_len;
    a.min = array.min;
    a.max = array.max;
    info.arrays.push_back(std::move(a));
  }
  if (spec.primary_in) info.primary_in = std::string(*spec.primary_in);
  if (spec.primary_out) info.primary_out = std::string(*spec.primary_out);
  return info;
}

std::vector<api::ModuleInfo> module_catalogue(const Registry& registry) {
  std::vector<api::ModuleInfo> out;
  // Keeps the registry's own order; nothing is sorted or filtered here.
  for (const ModuleSpec* spec : registry.specs()) out.push_back(module_info(registry, *spec));
  return out;
}

std::vector<std::string> browser_lines(const Registry& registry, std::string_view query) {
  std::vector<std::string> lines;
  for (const Hit& hit : search_hits(registry, query)) {
    std::string line = fmt::format("{} \u2014 {} \u2014 {}", hit.spec->id, category_name(hit.spec->category),
                                   hit.spec->description);
    // Added only when the hit carries a knob, so a line has three parts or four, parted by em
    // dashes.
    if (hit.knob) line += fmt::format(" \u2014 knob {}", *hit.knob);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vesk::agent
