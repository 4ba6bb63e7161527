// The mapping document's reader and writer: the row declarations (key order, defaults, the keys
// written only sometimes) over the project's record reader and TOML writer.

#include "vesk_midi/map.hpp"

#include <type_traits>

#include "dorvek_serial/toml.hpp"

namespace vesk::midi {

// Byte for byte what every mapping file begins with; tests compare it with a checked-in copy.
const std::string_view kMapHeader =
    "# Dorvek Vesk MIDI mappings (machine-local; patch data never lives here).\n"
    "#\n"
    "# Each [[mapping]] routes one continuous MIDI controller onto one param's\n"
    "# knob — exactly the operation a knob turn in the UI performs.\n"
    "#\n"
    "#   [[mapping]]\n"
    "#   device  = \"MPK\"     # case-insensitive substring of the input port name;\n"
    "#                        # omit to accept every device (and the CLAP host)\n"
    "#   cc      = 74         # 0..=127, or 128 = pitch bend, 129 = aftertouch\n"
    "#   node    = \"3:0\"     # target node id, \"index:generation\"\n"
    "#   control = \"cutoff\"  # param name (or its numeric control id)\n"
    "#   scale   = 1.0        # fraction of the param range the knob sweeps\n"
    "#   invert  = false      # sweep the range backwards\n"
    "#\n"
    "# Each [[osc]] row routes one OSC address onto one target — a knob, a\n"
    "# macro slot, the transport, or a quantized launch. The address is plain\n"
    "# (no ? * [] {} — those are the sender's, whose message may be a pattern\n"
    "# reaching several bound addresses at once). Floats keep full resolution:\n"
    "# the value is normalized against `range` (omit for 0..1) and swept across\n"
    "# the knob's own range — never through MIDI's 128 steps.\n"
    "#\n"
    "#   [[osc]]\n"
    "#   address = \"/vesk/cutoff\"\n"
    "#   node    = \"3:0\"          # knob target: node id + param name\n"
    "#   control = \"cutoff\"\n"
    "#   range   = [0.0, 127.0]   # the span the sender sweeps; omit for 0..1\n"
    "#   invert  = false\n"
    "#\n"
    "#   [[osc]]\n"
    "#   address = \"/vesk/m1\"\n"
    "#   macro   = 1              # macro slot, 1..8\n"
    "#\n"
    "#   [[osc]]\n"
    "#   address = \"/vesk/play\"\n"
    "#   transport = \"play\"       # play | stop | toggle | tempo (tempo: the\n"
    "#                            # float IS the BPM)\n"
    "#\n"
    "#   [[osc]]\n"
    "#   address  = \"/vesk/drums\" # fires a quantized launch, like [[launch]]\n"
    "#   launch   = \"drums\"       # node id or display name\n"
    "#   state    = \"toggle\"      # on | off | toggle\n"
    "#   quantize = \"bar\"         # omit for the next bar\n"
    "#\n"
    "# Each [[take]] row binds a button — a pedal, a pad — to the take arm:\n"
    "# a press does what ⌥R does (arm a take on the selection; press again to\n"
    "# punch a free-length take out). No target: the gesture picks its own,\n"
    "# the way the key does. An [[osc]] row with `take = true` is the same\n"
    "# binding on an OSC address.\n"
    "#\n"
    "#   [[take]]\n"
    "#   device = \"nanoKONTROL\"  # omit to accept every device\n"
    "#   cc     = 64              # 0..=127\n"
    "#\n"
    "# Targets are PATCH-RELATIVE, so every row that targets a block carries\n"
    "#   patch = \"<id>\"           # the patch it was made in (its patch_id)\n"
    "# and plays in that patch alone. Transport and take rows target no block\n"
    "# and play everywhere. A block row with no `patch` was written before rows\n"
    "# were scoped: it plays nowhere until the Bindings panel keeps it for a\n"
    "# patch. Unresolvable rows are reported and ignored.\n"
    "\n";

}  // namespace vesk::midi

namespace dorvek::serial {

namespace {

namespace m = vesk::midi;

// A float key: a TOML float (nan and the infinities included, as the writer writes them) or an
// integer, narrowed to 32 bits.
float read_float(In in) {
  // Integers are accepted too, so `scale = 1` reads as 1.0. Whole numbers beyond 2^24 may be
  // rounded, as a 32-bit float cannot hold them all.
  const JNode& n = in.node;
  switch (n.kind) {
    case JNode::Kind::UInt: return static_cast<float>(n.u);
    case JNode::Kind::Int: return static_cast<float>(n.i);
    case JNode::Kind::Float: return static_cast<float>(n.f);
    // invalid_type must not return, as there is no value to give back after it.
    default: invalid_type(in, "f32");
  }
}

// `range`: exactly two numbers.
std::array<float, 2> read_range(In in) {
  constexpr std::string_view kExpected = "an array of length 2";
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Array) invalid_type(in, kExpected);
  std::array<float, 2> out{};
  // At most two items are read, which keeps the index inside `out`. The length is checked
  // afterwards, so a wrong type among the first two is reported before a wrong count.
  for (size_t i = 0; i < n.items.size() && i < 2; ++i) out[i] = read_float(in.at(n.items[i]));
  // Catches both directions: one number leaves a zero in `out`, and three leave the last unread;
  // neither result may be returned.
  if (n.items.size() != 2) invalid_length(n, n.items.size(), kExpected);
  return out;
}

// The file counts macro slots from 1, memory from 0 (8-bit arithmetic: a 0 is held as 255).
std::uint8_t read_macro(In in) { return static_cast<std::uint8_t>(Serial<std::uint8_t>::read(in) - 1); }

// The order here is the key order in the written file and the position of each value when a row is
// given as an array, so moving a line changes both. `scale` goes through read_float to take
// integers as well.
constexpr auto kCcMapping = record<m::CcMapping>(
    "CcMapping", "", field("device", &m::CcMapping::device), field("patch", &m::CcMapping::patch),
    field("cc", &m::CcMapping::cc), field("node", &m::CcMapping::node), field("control", &m::CcMapping::control),
    defaulted("scale", &m::CcMapping::scale).reading(read_float), defaulted("invert", &m::CcMapping::invert));

// `macro` is shifted on reading only; the matching shift back is in this type's write and has to
// change together with it. `take`, `full_range` and `state` must stay defaulted, because the
// writer leaves them out at certain values.
constexpr auto kOscBinding = record<m::OscBinding>(
    "OscBinding", "", field("address", &m::OscBinding::address), field("patch", &m::OscBinding::patch),
    field("node", &m::OscBinding::node), field("control", &m::OscBinding::control),
    field("macro", &m::OscBinding::macro).reading(read_macro), field("transport", &m::OscBinding::transport),
    field("launch", &m::OscBinding::launch), field("randomize", &m::OscBinding::randomize),
    defaulted("take", &m::OscBinding::take), field("array", &m::OscBinding::array),
    defaulted("full_range", &m::OscBinding::full_range), defaulted("state", &m::OscBinding::state),
    field("pattern", &m::OscBinding::pattern), defaulted("from_top", &m::OscBinding::from_top),
    field("quantize", &m::OscBinding::quantize), field("range", &m::OscBinding::range).reading(read_range),
    defaulted("invert", &m::OscBinding::invert));

// Take rows play everywhere and are not stamped, yet `patch` is declared so that one present in
// the file survives a read and a write.
constexpr auto kTakeMapping =
    record<m::TakeMapping>("TakeMapping", "", field("device", &m::TakeMapping::device),
                           field("patch", &m::TakeMapping::patch), field("cc", &m::TakeMapping::cc));

// `state` and `from_top` may be missing on reading but are written even at their defaults, unlike
// `state` in an OSC row.
constexpr auto kLaunchMapping = record<m::LaunchMapping>(
    "LaunchMapping", "", field("device", &m::LaunchMapping::device), field("patch", &m::LaunchMapping::patch),
    field("cc", &m::LaunchMapping::cc), field("node", &m::LaunchMapping::node),
    field("scene", &m::LaunchMapping::scene), defaulted("state", &m::LaunchMapping::state),
    field("pattern", &m::LaunchMapping::pattern), defaulted("from_top", &m::LaunchMapping::from_top),
    field("quantize", &m::LaunchMapping::quantize));

constexpr auto kRandomizeMapping = record<m::RandomizeMapping>(
    "RandomizeMapping", "", field("device", &m::RandomizeMapping::device),
    field("patch", &m::RandomizeMapping::patch), field("cc", &m::RandomizeMapping::cc),
    field("node", &m::RandomizeMapping::node), field("array", &m::RandomizeMapping::array),
    defaulted("full_range", &m::RandomizeMapping::full_range));

// Not one of the lists of MidiMap; it is read and written by itself through its own Serial below.
constexpr auto kMidiChannel = record<m::MidiChannel>("MidiChannel", "", field("device", &m::MidiChannel::device),
                                                     field("channel", &m::MidiChannel::channel));

// Serves reading only: the writer of MidiMap spells out its keys by hand. A new list therefore
// needs an entry here and one there, and row_count in active.cpp has to add it as well. The lists
// are defaulted because the writer omits empty ones.
constexpr auto kMidiMap = record<m::MidiMap>(
    "MidiMap", "", defaulted("mapping", &m::MidiMap::mapping), defaulted("launch", &m::MidiMap::launch),
    defaulted("osc", &m::MidiMap::osc), defaulted("randomize", &m::MidiMap::randomize),
    defaulted("take", &m::MidiMap::take));

// A row from a table, or from an array holding every one of its values in key order.
template <class R, class... F>
R read_row(In in, const RecordDesc<R, F...>& d) {
  // Starting from a value-initialised row gives keys missing from a table their member defaults.
  R out{};
  read_record_into(in, d, out);
  // A table may leave out defaulted keys, but in an array a value is known by its position alone,
  // so a short one is refused. CcMapping has seven keys, so an array of six fails here.
  if (in.node.kind == JNode::Kind::Array && in.node.items.size() < d.size)
    invalid_length(in.node, in.node.items.size(), struct_with("struct " + std::string(d.name), d.size));
  return out;
}

// The row's present keys in declared order, less those `skip` leaves out.
template <class R, class... F, class Skip>
void write_row(Writer& w, const RecordDesc<R, F...>& d, const R& v, Skip skip) {
  w.begin_object();
  for_each_field(d.fields, [&](const auto& f, size_t) {
    using M = typename std::decay_t<decltype(f)>::Member;
    // Only optional members can be tested for absence, hence the compile-time branch. TOML has no
    // null, so an absent value has to be a missing key. The return leaves the lambda for this one
    // field, and the next field follows.
    if constexpr (is_optional<M>::value) {
      if (!(v.*(f.member))) return;
    }
    // Asked by key name, after absent optionals are gone, so a skip rule deals just with values
    // that are present.
    if (skip(f.name)) return;
    w.key(f.name);
    Serial<M>::write(w, v.*(f.member));
  });
  w.end_object();
}

// For row types that write their defaults too; absent optionals are still left out by write_row.
constexpr auto kKeepAll = [](std::string_view) { return false; };

}  // namespace

// The Serial specialisations for rows pair a declaration above with read_row and write_row, so a
// new key is added in the declaration and needs no change here. OscBinding's writer is the
// exception, with rules of its own.
m::CcMapping Serial<m::CcMapping>::read(In in) { return read_row(in, kCcMapping); }
void Serial<m::CcMapping>::write(Writer& w, const m::CcMapping& row) { write_row(w, kCcMapping, row, kKeepAll); }

m::OscBinding Serial<m::OscBinding>::read(In in) { return read_row(in, kOscBinding); }
void Serial<m::OscBinding>::write(Writer& w, const m::OscBinding& row) {
  // Copied because the macro number is changed for the file while the caller's row must keep its
  // value counted from 0.
  m::OscBinding out = row;
  // Undoes read_macro: `macro = 1` in the file is 0 in memory and is written as 1 again. The cast
  // wraps the same way, so 255 goes back to 0.
  if (out.macro) out.macro = static_cast<std::uint8_t>(*out.macro + 1);
  write_row(w, kOscBinding, out, [&](std::string_view key) {
    // A key may be left out only at the value the reader fills in for a missing one. The default
    // of `state` must therefore stay the toggle, or a toggle row would come back as something
    // else. `from_top` and `invert` are not listed and are written even when false.
    if (key == "take") return !out.take;
    if (key == "full_range") return !out.full_range;
    if (key == "state") return out.state.kind == vesk::LaunchState::Kind::Toggle;
    return false;
  });
}

m::TakeMapping Serial<m::TakeMapping>::read(In in) { return read_row(in, kTakeMapping); }
void Serial<m::TakeMapping>::write(Writer& w, const m::TakeMapping& row) { write_row(w, kTakeMapping, row, kKeepAll); }

m::LaunchMapping Serial<m::LaunchMapping>::read(In in) { return read_row(in, kLaunchMapping); }
void Serial<m::LaunchMapping>::write(Writer& w, const m::LaunchMapping& row) {
  write_row(w, kLaunchMapping, row, kKeepAll);
}

m::RandomizeMapping Serial<m::RandomizeMapping>::read(In in) { return read_row(in, kRandomizeMapping); }
void Serial<m::RandomizeMapping>::write(Writer& w, const m::RandomizeMapping& row) {
  write_row(w, kRandomizeMapping, row, kKeepAll);
}

m::MidiChannel Serial<m::MidiChannel>::read(In in) { return read_row(in, kMidiChannel); }
void Serial<m::MidiChannel>::write(Writer& w, const m::MidiChannel& row) { write_row(w, kMidiChannel, row, kKeepAll); }

m::MidiMap Serial<m::MidiMap>::read(In in) {
  // Rows may come as tables or arrays, but the document as a whole must be a table; this check
  // keeps the array form out before read_record sees it.
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "struct MidiMap");
  return read_record(in, kMidiMap);
}

// `mapping` always, the other lists only when they hold rows.
void Serial<m::MidiMap>::write(Writer& w, const m::MidiMap& map) {
  // The key order repeats that of kMidiMap by hand and should be kept in step with it.
  w.begin_object();
  w.key("mapping");
  serial::write(w, map.mapping);
  // An omitted list reads back as an empty one, so leaving it out loses nothing.
  auto list = [&](std::string_view key, const auto& rows) {
    if (rows.empty()) return;
    w.key(key);
    serial::write(w, rows);
  };
  list("launch", map.launch);
  list("osc", map.osc);
  list("randomize", map.randomize);
  list("take", map.take);
  w.end_object();
}

}  // namespace dorvek::serial

namespace vesk::midi {

MidiMap::MidiMap(const MidiMap&) = default;
// Being noexcept matters to containers: a growing vector moves its elements only if the move
// cannot throw, and copies them otherwise. For a map that would mean copying five lists of rows.
MidiMap::MidiMap(MidiMap&&) noexcept = default;
MidiMap& MidiMap::operator=(MidiMap&&) noexcept = default;
MidiMap::~MidiMap() = default;

OscBinding::OscBinding(const OscBinding&) = default;
// The same holds for the `osc` list, whose rows carry several optional strings that would
// otherwise be copied whenever the vector grows.
OscBinding::OscBinding(OscBinding&&) noexcept = default;
OscBinding& OscBinding::operator=(OscBinding&&) noexcept = default;
OscBinding::~OscBinding() = default;

dorvek::Result<MidiMap, std::string> read_map(std::string_view text) {
  // The result is the whole map or an error text: one row that does not parse refuses the
  // document, and the rows before it are not handed out.
  auto map = dorvek::serial::from_toml_text<MidiMap>(text);
  if (!map) return dorvek::unexpected(map.error().to_string());
  return std::move(*map);
}

std::string write_map(const MidiMap& map) {
  // The header consists of TOML comment lines and a blank line, so read_map takes this output back
  // unchanged. Comments a user put in the file are not part of MidiMap and do not appear in the
  // text.
  std::string out(kMapHeader);
  out += dorvek::serial::to_toml_text(map);
  return out;
}

}  // namespace vesk::midi
