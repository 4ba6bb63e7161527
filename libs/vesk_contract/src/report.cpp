// The swap report's summary line, its JSON form and its schemas.

#include "vesk_contract/report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"

namespace vesk {

SwapReport::SwapReport(const SwapReport&) = default;
SwapReport::SwapReport(SwapReport&&) noexcept = default;
SwapReport& SwapReport::operator=(SwapReport&&) noexcept = default;
SwapReport::~SwapReport() = default;

// Formats a number for display; it has nothing to do with whitespace in strings.
std::string trim(float v) { return dorvek::serial::display_f32(v); }

// Lists the losses and moves in a fixed order, joined by commas. A port "fm" that had one cable,
// swapped to a kind called "Filter", gives "lost 1 cable on fm (no fm on Filter)". Added ports,
// added knobs and remapped macros are left out. The result is empty exactly when is_lossless() is
// true, so a condition changed in one has to change in the other.
std::string SwapReport::summary() const {
  std::vector<std::string> pieces;
  for (const auto& p : dropped_ports) {
    // A port that had no cable took nothing with it, so it is not worth a mention.
    if (p.cables == 0) continue;
    const std::string reason = fmt::format("no {} on {}", p.name, to.name);
    pieces.push_back(p.cables == 1 ? fmt::format("lost 1 cable on {} ({})", p.name, reason)
                                   : fmt::format("lost {} cables on {} ({})", p.cables, p.name, reason));
  }
  for (const auto& p : renamed_ports)
    if (p.cables != 0) pieces.push_back(fmt::format("moved {} to {}", p.from, p.to));
  for (const auto& k : dropped_knobs) pieces.push_back(fmt::format("dropped {} ({})", k.name, trim(k.value)));
  for (const auto& k : clamped_knobs)
    pieces.push_back(fmt::format("clamped {} {} \u2192 {}", k.name, trim(k.from), trim(k.to)));
  for (const auto& a : dropped_arrays) pieces.push_back(fmt::format("dropped {} ({})", a.name, a.held));
  // Slots are stored from 0 and shown from 1: slot 0 reads "cleared macro 1".
  for (uint8_t slot : dropped_macros) pieces.push_back(fmt::format("cleared macro {}", unsigned{slot} + 1));
  std::string out;
  for (const auto& piece : pieces) {
    // Testing the output so far for emptiness works as a first-piece test because no piece is
    // itself empty.
    if (!out.empty()) out += ", ";
    out += piece;
  }
  return out;
}

// Tests the same six lists as summary(). For ports the cables decide, so a report may hold dropped
// or renamed ports and still be lossless, whereas a single entry in the knob, array or macro lists
// is enough to make it false.
bool SwapReport::is_lossless() const {
  const bool ports_lost = std::any_of(dropped_ports.begin(), dropped_ports.end(),
                                      [](const DroppedPort& p) { return p.cables != 0; });
  const bool ports_moved = std::any_of(renamed_ports.begin(), renamed_ports.end(),
                                       [](const RenamedPort& p) { return p.cables != 0; });
  return !ports_lost && !ports_moved && dropped_knobs.empty() && clamped_knobs.empty() &&
         dropped_arrays.empty() && dropped_macros.empty();
}

}  // namespace vesk

namespace dorvek::serial {

using namespace vesk;

namespace {

// This text is given to the descriptor as the description of the field "held", so editing it edits
// the schema's wording.
constexpr std::string_view kHeldDoc =
    "What it held, in words — `8 steps`, `3 notes`, `a curve` — because\n"
    "a step table, a note lane and a sequence riding a step control have\n"
    "no one length in common.";

// The descriptors of the item records serve twice: write_record uses them for the JSON, and
// item_schema for the matching schema. A field added here appears in both.
constexpr auto kDroppedPort = record<DroppedPort>("DroppedPort", "", field("name", &DroppedPort::name),
                                                  field("dir", &DroppedPort::dir), field("cables", &DroppedPort::cables));
constexpr auto kRenamedPort = record<RenamedPort>("RenamedPort", "", field("from", &RenamedPort::from),
                                                  field("to", &RenamedPort::to), field("dir", &RenamedPort::dir),
                                                  field("cables", &RenamedPort::cables));
constexpr auto kDroppedKnob =
    record<DroppedKnob>("DroppedKnob", "", field("name", &DroppedKnob::name), field("value", &DroppedKnob::value));
constexpr auto kClampedKnob = record<ClampedKnob>("ClampedKnob", "", field("name", &ClampedKnob::name),
                                                  field("from", &ClampedKnob::from), field("to", &ClampedKnob::to));
constexpr auto kDroppedArray = record<DroppedArray>("DroppedArray", "", field("name", &DroppedArray::name),
                                                    field("held", &DroppedArray::held, kHeldDoc));

// One list of the report: its member, key and schema description.
template <class T>
struct ListDesc {
  using Item = T;
  std::string_view key;
  // A pointer to member, so one loop over kLists can reach every list of a given report although
  // their item types differ.
  std::vector<T> SwapReport::*member;
  std::string_view doc;
};

// Drives both the JSON writer and the schema, so a list added here reaches both. The order is the
// order of the keys in the written report. summary() and is_lossless() name their lists themselves
// and do not follow this table.
constexpr auto kLists = std::make_tuple(
    ListDesc<DroppedPort>{"dropped_ports", &SwapReport::dropped_ports,
                          "Ports with no counterpart on the new kind, and the cables lost with them."},
    ListDesc<RenamedPort>{"renamed_ports", &SwapReport::renamed_ports,
                          "Cables that survived on a port matched by something other than its\n"
                          "name: the rescue onto the new kind's primary signal port, or a growable\n"
                          "port tail carried across to a kind that names its tail differently.\n"
                          "The user should see where they moved to."},
    ListDesc<std::string>{"new_ports", &SwapReport::new_ports, "Ports the new kind adds; they start unconnected."},
    ListDesc<DroppedKnob>{"dropped_knobs", &SwapReport::dropped_knobs,
                          "Knobs with no counterpart; their authored values are gone."},
    ListDesc<std::string>{"new_knobs", &SwapReport::new_knobs, "Knobs the new kind adds, at their manifest defaults."},
    ListDesc<ClampedKnob>{"clamped_knobs", &SwapReport::clamped_knobs,
                          "Values carried over but clamped or rounded into the new knob's range."},
    ListDesc<DroppedArray>{"dropped_arrays", &SwapReport::dropped_arrays,
                           "Array controls — step tables, note lanes, sequences — whose contents\n"
                           "did not fit the new declaration, or had no counterpart."},
    ListDesc<uint8_t>{"remapped_macros", &SwapReport::remapped_macros,
                      "Macro slots re-pointed at the same-named knob on the new kind."},
    ListDesc<uint8_t>{"dropped_macros", &SwapReport::dropped_macros, "Macro slots cleared because their knob is gone."});

// An item record's schema: every field required; counts are machine words.
template <class R, class... F>
nlohmann::json item_schema(SchemaGen& g, const RecordDesc<R, F...>& d) {
  nlohmann::json s = record_schema(g, d);
  // Only the key "cables" is replaced, which DroppedPort and RenamedPort have; the other records
  // pass through unchanged. A count stored under another key would keep the schema of its member
  // type.
  if (s["properties"].contains("cables")) s["properties"]["cables"] = Schema<USize>::build(g);
  return s;
}

}  // namespace

// Writes from and to in any case, and a list only when it holds something. A swap that changed
// nothing else gives an object with just those two keys, which is why the schema requires no
// others.
void Serial<SwapReport>::write(Writer& w, const SwapReport& r) {
  w.begin_object();
  w.key("from");
  serial::write(w, r.from);
  w.key("to");
  serial::write(w, r.to);
  for_each_field(kLists, [&](const auto& list, size_t) {
    const auto& items = r.*(list.member);
    // Leaves the lambda, not the loop: this list is skipped and the next one follows.
    if (items.empty()) return;
    w.key(list.key);
    serial::write(w, items);
  });
  w.end_object();
}

// The item writers hand their descriptor to write_record; the lists in the report consist of these
// items.
void Serial<DroppedPort>::write(Writer& w, const DroppedPort& v) { write_record(w, kDroppedPort, v); }
void Serial<RenamedPort>::write(Writer& w, const RenamedPort& v) { write_record(w, kRenamedPort, v); }
void Serial<DroppedKnob>::write(Writer& w, const DroppedKnob& v) { write_record(w, kDroppedKnob, v); }
void Serial<ClampedKnob>::write(Writer& w, const ClampedKnob& v) { write_record(w, kClampedKnob, v); }
void Serial<DroppedArray>::write(Writer& w, const DroppedArray& v) { write_record(w, kDroppedArray, v); }

std::string Schema<SwapReport>::name() { return "SwapReport"; }
std::string Schema<SwapReport>::id() { return "vesk_contract::report::SwapReport"; }
// Describes the object that the writer above produces, with the list keys taken from the same
// table so that the two cannot drift apart.
nlohmann::json Schema<SwapReport>::build(SchemaGen& g) {
  nlohmann::json props = nlohmann::json::object();
  props["from"] = g.sub<ModuleKind>();
  props["to"] = g.sub<ModuleKind>();
  // The item type is read back from the list's descriptor. decay_t is needed because the parameter
  // is a reference, through which a nested type cannot be named.
  for_each_field(kLists, [&](const auto& list, size_t) {
    using Item = typename std::decay_t<decltype(list)>::Item;
    props[std::string(list.key)] = described(g.sub<std::vector<Item>>(), list.doc);
  });
  // Only from and to are required, since empty lists are omitted on writing. Listing another key
  // here would make reports without that list invalid.
  return {{"type", "object"},
          {"description", "What a kind swap could not carry over, and what it moved.\n"
                          "Empty ⇒ the swap was lossless."},
          {"properties", std::move(props)},
          {"required", nlohmann::json::array({"from", "to"})}};
}

// Both the name and the id are made from the spelling of T, so it has to be passed unqualified:
// DroppedPort gives the id "vesk_contract::report::DroppedPort". A new item record needs a line
// below as well as a descriptor and a writer above.
#define VESK_ITEM_SCHEMA(T, desc)                                                      \
  std::string Schema<T>::name() { return #T; }                                        \
  std::string Schema<T>::id() { return "vesk_contract::report::" #T; }                \
  nlohmann::json Schema<T>::build(SchemaGen& g) { return item_schema(g, desc); }
VESK_ITEM_SCHEMA(DroppedPort, kDroppedPort)
VESK_ITEM_SCHEMA(RenamedPort, kRenamedPort)
VESK_ITEM_SCHEMA(DroppedKnob, kDroppedKnob)
VESK_ITEM_SCHEMA(ClampedKnob, kClampedKnob)
VESK_ITEM_SCHEMA(DroppedArray, kDroppedArray)
#undef VESK_ITEM_SCHEMA

}  // namespace dorvek::serial
