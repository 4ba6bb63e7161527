// The bindings overview: panel rows, their keys and target texts, and the edits made by key.

#include "vesk_midi/overview.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "dorvek_midi/clock.hpp"
#include "dorvek_midi/message.hpp"
#include "dorvek_serial/text.hpp"
#include "order.hpp"
#include "texts.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_midi/osc_table.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::midi {

using dorvek::unexpected;
using dorvek::serial::debug_str;

namespace {

// Exclusive bound: sources 0 to 129 pass and 130 is refused. It has to stay equal to kCcSources in
// resolve.cpp, or an edit could accept a source that the resolvers then refuse.
constexpr std::uint16_t kSourceCount = 130;
constexpr std::string_view kTakeTarget = "take arm (\u2325R)";

// find_osc compares this form character for character, so the arrow and the spaces around it are
// part of the key a caller must pass back.
std::string long_key(const OscBinding& row) { return fmt::format("{} -> {}", row.address, row.target()); }

// Returns a view into the argument, so the text behind it must outlive the result. Text of nothing
// but whitespace gives an empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::string> joined_parts(const std::vector<std::string>& parts) {
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

std::vector<std::string> randomize_parts(const std::optional<std::string>& array, bool full_range) {
  std::vector<std::string> parts;
  if (array) parts.push_back("lane " + *array);
  if (full_range) parts.emplace_back("full range");
  return parts;
}

// Turns a resolver's outcome round for the panel: an error becomes the row's dangling text, and
// success becomes no text.
template <class R>
std::optional<std::string> refused(const R& result) {
  if (result) return std::nullopt;
  return result.error();
}

std::string nothing_bound(std::string_view key) { return fmt::format(text::kNothingBound, debug_str(key)); }

// The prefix has to equal the one Tables gives the same table, because edits find a row again only
// by rebuilding its key.
BindingRow midi_base(std::string_view prefix, std::uint16_t cc, const std::optional<std::string>& device) {
  BindingRow r;
  r.key = midi_key(prefix, cc, device);
  r.input = RowInput::Midi;
  r.source = midi_source(cc);
  r.device = device;
  r.cc = cc;
  return r;
}

// The four MIDI tables of a map, in their search order.
struct Tables {
  MidiTable<CcMapping> mapping;
  MidiTable<LaunchMapping> launch;
  MidiTable<RandomizeMapping> randomize;
  MidiTable<TakeMapping> take;

  // The prefixes keep equal sources in different tables apart: a knob and a launch on one
  // controller differ by the leading "launch ". Edits made through a table are relied on to land
  // in m, as no caller copies rows back.
  explicit Tables(MidiMap& m)
      : mapping("", m.mapping), launch("launch ", m.launch), randomize("randomize ", m.randomize),
        take("take ", m.take) {}
  // Returns a pointer to a member of this object, valid only while the Tables lives, or null when
  // no table holds the key.
  KeyedTable* first_having(std::string_view key) {
    for (KeyedTable* t : std::initializer_list<KeyedTable*>{&mapping, &launch, &randomize, &take})
      if (t->has(key)) return t;
    return nullptr;
  }
};

}  // namespace

// ---- MidiTable ----

template <class Row>
std::string MidiTable<Row>::key_on(std::uint16_t cc, const std::optional<std::string>& device) const {
  return midi_key(prefix_, cc, device);
}

template <class Row>
bool MidiTable<Row>::has(std::string_view key) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return key_on(r.cc, r.device) == key; });
}

// Removes the first match only; a second row with the same source and device would stay and still
// answer to the key.
template <class Row>
bool MidiTable<Row>::take(std::string_view key) {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return key_on(r.cc, r.device) == key; });
  if (it == rows_.end()) return false;
  rows_.erase(it);
  return true;
}

// Changes the source in place and then restores the table's order, after which the iterator may
// point at another row. It does not look for a row already on the new source; set_midi_source does
// that first.
template <class Row>
bool MidiTable<Row>::re_source(std::string_view key, std::uint16_t cc, std::optional<std::string> device) {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return key_on(r.cc, r.device) == key; });
  if (it == rows_.end()) return false;
  it->cc = cc;
  it->device = std::move(device);
  order::by_source(rows_);
  return true;
}

// The member bodies live in this source file, so other files can link against them only for the
// row types instantiated here.
template class MidiTable<CcMapping>;
template class MidiTable<LaunchMapping>;
template class MidiTable<RandomizeMapping>;
template class MidiTable<TakeMapping>;

// ---- Texts ----

std::string midi_key(std::string_view prefix, std::uint16_t cc, const std::optional<std::string>& device) {
  std::string key(prefix);
  key += dorvek::midi::source_name(cc);
  if (device) {
    key += '@';
    key += *device;
  }
  return key;
}

std::string midi_row_key(std::uint16_t cc) { return midi_key("", cc, std::nullopt); }

std::string midi_source_text(std::uint16_t cc, const std::optional<std::string>& device) {
  return midi_key("", cc, device);
}

std::string osc_row_key(const MidiMap& map, const OscBinding& row) {
  // The short form only for the one row on its address: a row not yet in the map, or one that
  // shares its address, gets the long form.
  const OscBinding* alone = nullptr;
  for (const OscBinding& o : map.osc) {
    if (o.address != row.address) continue;
    if (alone) return long_key(row);
    alone = &o;
  }
  return alone && alone->same_row(row) ? row.address : long_key(row);
}

std::string midi_source(std::uint16_t cc) {
  if (cc == kPitchBendSource) return "pitch bend";
  if (cc == kAftertouchSource) return "aftertouch";
  return fmt::format("CC {}", cc);
}

std::string fmt_num(float v) { return dorvek::serial::display_f32(v); }

// Walks from the node up through its owners, stopping short of an owner that is the root, then
// reverses the names: B owned by A is gathered as B, A and reads "A / B". An unknown node gives an
// empty string.
std::string block_path(const Document& doc, NodeId node) {
  std::vector<std::string_view> names;
  NodeId at = node;
  // Bounded by the node count, so an owner cycle ends the walk too.
  for (std::size_t steps = 0; steps <= doc.nodes.size(); ++steps) {
    const NodeRecord* rec = doc.node(at);
    if (!rec) break;
    names.push_back(rec->name);
    if (!rec->owner || *rec->owner == kRootId) break;
    at = *rec->owner;
  }
  std::reverse(names.begin(), names.end());
  return fmt::format("{}", fmt::join(names, " / "));
}

// No value when the node is gone or none of its params has the control. With several params on one
// control the first one names the knob, and bindable_targets picks the same one.
std::optional<std::string> knob_name(const Document& doc, const ParamRef& knob) {
  const NodeRecord* rec = doc.node(knob.node);
  if (!rec) return std::nullopt;
  for (const ParamValue& p : rec->params)
    if (p.control == knob.control) return block_path(doc, knob.node) + " \u203a " + p.name;
  return std::nullopt;
}

// Falls back step by step so that a broken binding still has a readable target: the raw texts when
// the node is not found, then the block's path with the raw control, and a knob only once the
// control resolves. The node text is matched as an id, not as a name.
KnobTarget knob_target(const Document& doc, const Registry& registry, std::string_view node,
                       std::string_view control) {
  const auto found = node_by_text(doc, node);
  if (!found) return {fmt::format("{} \u203a {}", node, control), std::nullopt, std::nullopt};
  const auto [id, rec] = *found;
  const auto c = registry.control_named(*rec, control);
  if (!c) return {fmt::format("{} \u203a {}", block_path(doc, id), control), id, std::nullopt};
  const ParamRef knob{id, ControlId{*c}};
  auto name = knob_name(doc, knob);
  return {name ? std::move(*name) : fmt::format("{}.{}", node, control), id, knob};
}

// Unlike knob_target, this accepts a name as well as an id. Exactly one match gives the path and
// the node; none or several give back the text as typed and no node, in line with
// node_by_id_or_name, which refuses both cases.
std::pair<std::string, std::optional<NodeId>> block_target(const Document& doc, std::string_view verb,
                                                           std::string_view text) {
  std::optional<NodeId> found;
  const std::optional<NodeId> as_id = id_of_text(text);
  int count = 0;
  for (const auto& [id, rec] : doc.nodes) {
    // When the text is not an id, as_id is empty and differs from every id, so only the name can
    // match.
    if (rec.name != text && id != as_id) continue;
    found = id;
    if (++count > 1) break;
  }
  if (count == 1) return {fmt::format("{} {}", verb, block_path(doc, *found)), found};
  return {fmt::format("{} {}", verb, text), std::nullopt};
}

std::string macro_target(const Document& doc, std::uint8_t slot) {
  const std::string n = macro_name(slot);
  // The slot is checked against the size before indexing. A slot whose knob can no longer be
  // named, for instance because its node is gone, also falls through to the unassigned text.
  if (slot < doc.macros.size() && doc.macros[slot])
    if (auto name = knob_name(doc, *doc.macros[slot])) return fmt::format("{} \u2192 {}", n, *name);
  return n + " (unassigned)";
}

std::string launch_detail(const LaunchState& state, const std::optional<std::string>& pattern, bool from_top,
                          const std::optional<std::string>& quantize) {
  std::vector<std::string> parts;
  // A pattern given on the row replaces the state, the same precedence resolve_states applies.
  if (pattern) {
    parts.push_back("pattern " + *pattern);
  } else {
    if (state.kind == LaunchState::Kind::Pattern)
      parts.push_back("pattern " + state.pattern);
    else
      parts.emplace_back(LaunchState::name(state.kind));
  }
  if (from_top) parts.emplace_back("from top");
  // This part is added in both cases, so the list is never empty and the dereference below always
  // has a value.
  parts.push_back(quantize ? *quantize : std::string("next bar"));
  return *joined_parts(parts);
}

std::optional<std::string> span_detail(bool invert) {
  if (!invert) return std::nullopt;
  return std::string("inverted");
}

// ---- Rows ----

BindingRow osc_row(const OscBinding& row, std::size_t drives, const Document& doc, const Registry& registry) {
  BindingRow r;
  // drives is the number of rows on this address, counted by the caller. The bare address serves
  // as the key only when it is 1, since find_osc refuses an address that several rows share.
  r.key = drives == 1 ? row.address : long_key(row);
  r.input = RowInput::Osc;
  r.source = row.address;
  r.drives = drives;
  r.dangling = osc_dangles(row, doc, registry);
  const RowSpan range = row.range ? RowSpan::range((*row.range)[0], (*row.range)[1]) : RowSpan::range(0, 1);
  // The order of these tests decides what a row with several kinds of target counts as: a complete
  // node and control pair wins, then macro, transport, launch, randomize and take. A node without
  // a control does not count as a knob.
  if (row.node && row.control) {
    auto k = knob_target(doc, registry, *row.node, *row.control);
    r.action = RowAction::Knob;
    r.target = std::move(k.target);
    r.node = k.node;
    r.knob = k.knob;
    r.detail = span_detail(row.invert);
    r.span = range;
  } else if (row.macro) {
    r.action = RowAction::Macro;
    r.target = macro_target(doc, *row.macro);
    // An assigned macro also carries the knob behind it and that knob's node, while the action
    // stays Macro.
    if (*row.macro < doc.macros.size() && doc.macros[*row.macro]) {
      r.knob = *doc.macros[*row.macro];
      r.node = r.knob->node;
    }
    r.detail = span_detail(row.invert);
    r.span = range;
  } else if (row.transport) {
    r.action = RowAction::Transport;
    r.target = "transport \u00b7 " + *row.transport;
    if (*row.transport == "tempo") r.detail = "the value is the BPM";
  } else if (row.launch) {
    auto [target, node] = block_target(doc, "launch", *row.launch);
    r.action = RowAction::Launch;
    r.target = std::move(target);
    r.node = node;
    r.detail = launch_detail(row.state, row.pattern, row.from_top, row.quantize);
  } else if (row.randomize) {
    auto [target, node] = block_target(doc, "randomize", *row.randomize);
    r.action = RowAction::Randomize;
    r.target = std::move(target);
    r.node = node;
    r.detail = joined_parts(randomize_parts(row.array, row.full_range));
  } else if (row.take) {
    r.action = RowAction::Take;
    r.target = kTakeTarget;
  } else {
    // A binding without a target still gets a row, so the panel can show it and its key can be
    // used to remove it.
    r.action = RowAction::Knob;
    r.target = "nothing";
  }
  return r;
}

std::vector<BindingRow> rows(const MidiMap& map, const Document& doc, const Registry& registry) {
  std::vector<BindingRow> out;
  out.reserve(map.osc.size() + map.mapping.size() + map.launch.size() + map.randomize.size() + map.take.size());

  // The keys are views of the addresses in map.osc, which does not change here. Counting ends
  // before the first row is built, because osc_row needs the final count to choose the key: two
  // rows on /a must both see 2.
  std::unordered_map<std::string_view, std::size_t> on_address;
  for (const OscBinding& o : map.osc) ++on_address[o.address];
  for (const OscBinding& o : map.osc) out.push_back(osc_row(o, on_address[o.address], doc, registry));

  for (const CcMapping& m : map.mapping) {
    BindingRow r = midi_base("", m.cc, m.device);
    auto k = knob_target(doc, registry, m.node, m.control);
    r.action = RowAction::Knob;
    r.target = std::move(k.target);
    r.node = k.node;
    r.knob = k.knob;
    r.detail = span_detail(m.invert);
    r.span = RowSpan::scale(m.scale);
    // This is the resolver that CcTable::build runs, so the panel gives the same reason the table
    // would record.
    r.dangling = refused(resolve(m, doc, registry));
    out.push_back(std::move(r));
  }
  for (const LaunchMapping& m : map.launch) {
    BindingRow r = midi_base("launch ", m.cc, m.device);
    // Only a scene without a node is a Scene row; with both set the node wins, as it does in
    // resolve_launch.
    r.action = m.scene && !m.node ? RowAction::Scene : RowAction::Launch;
    if (m.node) {
      auto [target, node] = block_target(doc, "launch", *m.node);
      r.target = std::move(target);
      r.node = node;
    } else if (m.scene) {
      r.target = "scene " + *m.scene;
    } else {
      r.target = "nothing";
    }
    r.detail = launch_detail(m.state, m.pattern, m.from_top, m.quantize);
    r.dangling = refused(resolve_launch(m, doc));
    out.push_back(std::move(r));
  }
  for (const RandomizeMapping& m : map.randomize) {
    BindingRow r = midi_base("randomize ", m.cc, m.device);
    auto [target, node] = block_target(doc, "randomize", m.node);
    r.action = RowAction::Randomize;
    r.target = std::move(target);
    r.node = node;
    r.detail = joined_parts(randomize_parts(m.array, m.full_range));
    r.dangling = refused(resolve_randomize(m, doc, registry));
    out.push_back(std::move(r));
  }
  for (const TakeMapping& m : map.take) {
    BindingRow r = midi_base("take ", m.cc, m.device);
    r.action = RowAction::Take;
    r.target = kTakeTarget;
    r.dangling = refused(resolve_take(m));
    out.push_back(std::move(r));
  }
  return out;
}

// ---- Sources typed ----

dorvek::Result<std::uint16_t, std::string> parse_midi_source(std::string_view text) {
  std::string clean(trimmed(text));
  for (char& c : clean)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (clean == "pitch_bend") return kPitchBendSource;
  if (clean == "aftertouch") return kAftertouchSource;
  std::string_view digits = clean;
  // The "cc" and one plus sign after it are optional: "CC007" is lowered to "cc007", then cut to
  // "007" and, without its zeros, to "7".
  if (digits.starts_with("cc")) digits.remove_prefix(2);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  const bool all_digits =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (all_digits) {
    const auto first = digits.find_first_not_of('0');
    const std::string_view value = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
    // Leading zeros are gone by now, so the length measures the number itself. At most three
    // digits reach std::stoi, which would throw on a value too large for int. "999" gets that far
    // and is then refused as not below 130.
    if (value.size() <= 3) {
      const int n = std::stoi(std::string(value));
      if (n < kSourceCount) return static_cast<std::uint16_t>(n);
    }
  }
  return unexpected(fmt::format(text::kNotMidiSourceTyped, debug_str(clean)));
}

dorvek::Result<std::pair<std::uint16_t, std::optional<std::string>>, std::string> parse_midi_source_at(
    std::string_view text) {
  // Without an '@' the position is npos, and substr then passes on the whole text. The first '@'
  // splits, so a device name may hold further ones. "cc7 @ Pad" gives 7 and "Pad"; "cc7@" gives 7
  // and no device.
  const auto at = text.find('@');
  auto cc = parse_midi_source(text.substr(0, at));
  if (!cc) return unexpected(cc.error());
  std::optional<std::string> device;
  if (at != std::string_view::npos) {
    const std::string_view d = trimmed(text.substr(at + 1));
    if (!d.empty()) device = std::string(d);
  }
  return std::pair{*cc, std::move(device)};
}

// ---- Bindable targets ----

std::vector<Bindable> bindable_targets(const Document& doc, const Registry& registry) {
  std::vector<Bindable> out;
  for (std::uint8_t slot = 0; slot < kMacroSlots; ++slot)
    out.push_back({macro_target(doc, slot), {Bindable::Target::Kind::Macro, {}, slot}});
  std::vector<std::pair<std::string, Bindable>> knobs;
  for (const auto& [id, rec] : doc.nodes) {
    // The block's path and its sort key, once per block (the add form rebuilds these every frame).
    std::optional<std::string> path;
    std::string sort_key;
    for (const ParamValue& p : rec.params) {
      const ParamRef knob{id, p.control};
      // A structural control is left out because knob_spec would refuse a binding to it.
      if (refusal(doc, knob, registry)) continue;
      // The knob's name is the block's path and the first param of its control.
      const auto first = std::find_if(rec.params.begin(), rec.params.end(),
                                      [&](const ParamValue& q) { return q.control == p.control; });
      if (!path) {
        path = block_path(doc, id);
        // Cuts the key at the first separator inside the path, if a name holds one; otherwise find
        // gives npos and the whole path is used. Lower case makes the order ignore capitals.
        sort_key = dorvek::midi::lower(std::string_view(*path).substr(0, path->find(" \u203a ")));
      }
      knobs.emplace_back(sort_key,
                         Bindable{*path + " \u203a " + first->name, {Bindable::Target::Kind::Knob, knob, 0}});
    }
  }
  // Compares the keys only. Being stable, the sort keeps the knobs of a block in param order.
  std::stable_sort(knobs.begin(), knobs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, b] : knobs) out.push_back(std::move(b));
  return out;
}

// ---- Look-ups ----

dorvek::Result<std::optional<std::size_t>, std::string> find_osc(const MidiMap& map, std::string_view key) {
  // The look-up has three outcomes: an index, success without a value when nothing matches, and an
  // error when a bare address fits several rows. Full keys are tried first, so a row that shares
  // its address can still be named.
  for (std::size_t i = 0; i < map.osc.size(); ++i)
    if (long_key(map.osc[i]) == key) return std::optional<std::size_t>(i);
  std::vector<std::size_t> on_address;
  for (std::size_t i = 0; i < map.osc.size(); ++i)
    if (map.osc[i].address == key) on_address.push_back(i);
  if (on_address.empty()) return std::optional<std::size_t>();
  if (on_address.size() == 1) return std::optional<std::size_t>(on_address[0]);
  std::vector<std::string> keys;
  for (std::size_t i : on_address) keys.push_back(long_key(map.osc[i]));
  return unexpected(fmt::format(text::kDrivesMany, key, on_address.size(), fmt::join(keys, "; ")));
}

bool map_has(const MidiMap& map, std::string_view key) {
  // Tries the removal on a copy, which keeps the look-up rules in one place at the cost of copying
  // the map. An address shared by several OSC rows counts as absent, because remove_row fails on
  // it.
  MidiMap copy = map;
  return remove_row(copy, key).has_value();
}

// ---- Edits ----

Line remove_row(MidiMap& map, std::string_view key) {
  // OSC rows are searched before the MIDI tables. On an ambiguous or unknown key the map is left
  // as it was, which take_row relies on when it returns early.
  auto osc = find_osc(map, key);
  if (!osc) return unexpected(osc.error());
  if (*osc) {
    map.osc.erase(map.osc.begin() + static_cast<std::ptrdiff_t>(**osc));
    return "Unbound " + std::string(key);
  }
  Tables tables(map);
  if (KeyedTable* t = tables.first_having(key)) {
    t->take(key);
    return "Unbound " + std::string(key);
  }
  return unexpected(nothing_bound(key));
}

dorvek::Result<MidiMap, std::string> take_row(MidiMap& map, std::string_view key) {
  // remove_row reports only a line of text, so the removed row is found by comparing the tables
  // before and after it.
  const MidiMap before = map;
  auto line = remove_row(map, key);
  if (!line) return unexpected(line.error());
  // Each removal takes one row out of one table: the first row whose position no longer holds it.
  auto gone = [](const auto& old, const auto& now) {
    std::decay_t<decltype(old)> out;
    if (old.size() == now.size()) return out;
    // With old a, b, c and now a, c the walk stops at 1, where b is missing. If the last row went,
    // i runs to the end of now, and old[i] is still valid because old has one row more.
    std::size_t i = 0;
    while (i < now.size() && old[i] == now[i]) ++i;
    out.push_back(old[i]);
    return out;
  };
  MidiMap taken;
  taken.mapping = gone(before.mapping, map.mapping);
  taken.launch = gone(before.launch, map.launch);
  taken.osc = gone(before.osc, map.osc);
  taken.randomize = gone(before.randomize, map.randomize);
  taken.take = gone(before.take, map.take);
  return taken;
}

Line set_address(MidiMap& map, const Document& doc, const Registry& registry, std::string_view key,
                 std::string_view typed) {
  const std::string address(trimmed(typed));
  if (auto why = osc_address_error(address)) return unexpected(fmt::format(text::kCantBindOsc, *why));
  auto found = find_osc(map, key);
  if (!found) return unexpected(found.error());
  if (!*found) {
    if (map_has(map, key)) return unexpected(fmt::format(text::kMidiHasNoAddress, key));
    return unexpected(nothing_bound(key));
  }
  const std::size_t at = **found;
  if (map.osc[at].address == address) return unexpected(fmt::format(text::kUnchanged, address));
  // The row is copied out and erased before the others on the new address are counted, so it can't
  // count itself. The checks that can refuse the edit lie above this point; past it the map is
  // changed.
  OscBinding row = map.osc[at];
  map.osc.erase(map.osc.begin() + static_cast<std::ptrdiff_t>(at));
  const std::string old = std::move(row.address);
  row.address = address;
  // Read before the row is moved into the map. The count of 1 affects the key and drives of this
  // temporary row, not its target.
  const std::string target = osc_row(row, 1, doc, registry).target;
  const auto sharing = std::count_if(map.osc.begin(), map.osc.end(),
                                     [&](const OscBinding& o) { return o.address == address; });
  if (map.set_osc(std::move(row))) return fmt::format(text::kMovedMerged, old, address, target);
  // The count leaves out the moved row, so 2 others are reported as 3 rows in all.
  if (sharing > 0) return fmt::format(text::kMovedSharing, old, address, sharing + 1);
  return fmt::format("{} \u2192 {}", old, address);
}

// A missing cc or device keeps the current one, while a blank device clears it.
Line set_midi_source(MidiMap& map, const Document& doc, const Registry& registry, std::string_view key,
                     std::optional<std::uint16_t> cc, std::optional<std::string_view> device) {
  if (cc && *cc >= kSourceCount) return unexpected(fmt::format(text::kNotMidiSourceGiven, *cc));
  // A snapshot from before the edit: it supplies the old source and device, and the target named
  // when the new source is taken.
  const std::vector<BindingRow> all = rows(map, doc, registry);
  const auto row = std::find_if(all.begin(), all.end(),
                                [&](const BindingRow& r) { return r.input == RowInput::Midi && r.key == key; });
  if (row == all.end()) {
    if (std::any_of(all.begin(), all.end(), [&](const BindingRow& r) { return r.key == key; }))
      return unexpected(fmt::format(text::kOscHasNoController, key));
    return unexpected(nothing_bound(key));
  }
  if (!row->cc && !cc) return unexpected(fmt::format(text::kNoController, key));
  const std::uint16_t new_cc = cc ? *cc : *row->cc;
  std::optional<std::string> new_device = row->device;
  if (device) {
    const std::string_view d = trimmed(*device);
    new_device = d.empty() ? std::nullopt : std::optional<std::string>(d);
  }
  Tables tables(map);
  KeyedTable* table = tables.first_having(key);
  if (!table) return unexpected(nothing_bound(key));
  // The new key carries the prefix of the row's own table, so a launch may move to a controller
  // that already turns a knob, but not onto another launch with the same source and device.
  const std::string new_key = table->key_on(new_cc, new_device);
  if (new_key == key) return unexpected(fmt::format(text::kUnchanged, key));
  const auto taken = std::find_if(all.begin(), all.end(), [&](const BindingRow& r) { return r.key == new_key; });
  if (taken != all.end()) return unexpected(fmt::format(text::kSourceTaken, new_key, taken->target));
  table->re_source(key, new_cc, std::move(new_device));
  return fmt::format("{} \u2192 {}", key, new_key);
}

Line set_range(MidiMap& map, std::string_view key, float low, float high) {
  // Equal or non-finite limits are refused; a low above high passes and is stored in that order.
  if (low == high || !std::isfinite(low) || !std::isfinite(high))
    return unexpected(fmt::format(text::kNoWidth, key, fmt_num(low), fmt_num(high)));
  auto found = find_osc(map, key);
  if (!found) return unexpected(found.error());
  if (!*found) {
    if (map_has(map, key)) return unexpected(fmt::format(text::kMidiHasScale, key));
    return unexpected(nothing_bound(key));
  }
  OscBinding& row = map.osc[**found];
  // Only knob and macro rows can have a range, matching the branches of osc_row that set a span.
  if (!(row.node && row.control) && !row.macro) return unexpected(fmt::format(text::kPressHasNoRange, key));
  // The default is stored as no range at all, and osc_row reads a missing range as 0 to 1 again.
  if (low == 0.0f && high == 1.0f) row.range.reset();
  else row.range = std::array<float, 2>{low, high};
  return fmt::format(text::kSweepsRange, key, fmt_num(low), fmt_num(high));
}

Line set_scale(MidiMap& map, std::string_view key, float fraction) {
  // Written as a negated test so that NaN, for which the comparisons are false, is refused too.
  // Zero is out and 1 is in.
  if (!(fraction > 0.0f && fraction <= 1.0f)) return unexpected(fmt::format(text::kScaleBounds, key, fmt_num(fraction)));
  for (CcMapping& m : map.mapping)
    if (midi_key("", m.cc, m.device) == key) {
      m.scale = fraction;
      return fmt::format(text::kSweepsScale, key, fmt_num(std::round(fraction * 100.0f)));
    }
  // The key exists but is not in the knob table, the one table whose rows have a scale to set
  // here.
  if (map_has(map, key)) return unexpected(fmt::format(text::kNoScale, key));
  return unexpected(nothing_bound(key));
}

}  // namespace vesk::midi
