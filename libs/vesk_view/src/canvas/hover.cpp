// The hover facts: socket and block lines, the harmonic line and its cache, one-line texts.

#include "vesk_view/canvas/hover.hpp"

#include <fmt/format.h>

#include <cmath>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/analysis/response.hpp"
#include "vesk_engine/graph/latency.hpp"
#include "vesk_node/sample/warp.hpp"
#include "vesk_node/units.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor::canvas::hover {

namespace {

// Indexed by the numeric value of `Signal` in socket_facts, so the order here has to follow the
// order of that enum. Entry 0 doubles as the text for a code past the end.
constexpr std::string_view kSignalNames[] = {"any", "audio", "control", "phase", "pitch", "gate"};

// The byte length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
  // Continuation bytes (0x80 to 0xBF) and leads from 0xF8 up are no valid start. They count as one
  // byte, so a scan always moves forward, even through broken text.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

void escape_into(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c)); break;
  }
}

}  // namespace

// Control bytes become visible escapes and everything else is copied byte for byte. The limit
// counts characters of the result, not of the input: a newline costs two, since it is written as a
// backslash and an n. Empty text gives an empty string.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kLineCharacters * 4) + 4);
  size_t characters = 0, i = 0;
  while (i < text.size() && characters < kLineCharacters) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A sequence cut off by the end of the text is clipped to the bytes that are left, so `i`
    // never passes text.size().
    const size_t length = std::min(sequence_length(lead), text.size() - i);
    if (lead < 0x20 || lead == 0x7F) {
      const size_t before = out.size();
      escape_into(out, lead);
      characters += out.size() - before;  // an escape is plain ASCII
    } else {
      out.append(text.substr(i, length));
      ++characters;
    }
    i += length;
  }
  // Both tests are needed. The loop also stops when the limit is reached with input left over, and
  // a last escape can push the count past the limit although the input is used up.
  if (characters <= kLineCharacters && i == text.size()) return out;
  // Past the limit: the first 400 characters and the mark of the cut.
  size_t keep = 0;
  // Counts again over the output, because an escape may have overshot: 399 characters and then a
  // newline make 401, and the cut falls between the backslash and its letter. Stepping by whole
  // sequences keeps a multi-byte character from being split.
  for (size_t counted = 0; keep < out.size() && counted < kLineCharacters; ++counted)
    keep += std::min(sequence_length(static_cast<unsigned char>(out[keep])), out.size() - keep);
  out.resize(keep);
  out += "\u2026";
  return out;
}

// Joins the parts with commas in a fixed order, for example "‹ in, audio, 2 ch, poly, 1 cable".
// Signal and channel count appear only for a Fixed or Tail declaration that carries its data;
// other sockets go straight to the voice and cable parts.
std::string socket_facts(bool output, const PortDecl& decl, bool poly, bool summed, size_t cables) {
  std::string out = output ? "out \u203a" : "\u2039 in";
  const auto add = [&out](std::string_view part) {
    out += ", ";
    out += part;
  };
  const Signal* signal = nullptr;
  // Two channels is the answer for a tail socket and for a fixed one that states no count.
  uint32_t channels = 2;
  if (decl.kind == PortDecl::Kind::Fixed && decl.fixed) {
    signal = &decl.fixed->signal;
    channels = decl.fixed->channels.value_or(2);
  } else if (decl.kind == PortDecl::Kind::Tail && decl.tail) {
    signal = &decl.tail->signal;
  }
  if (signal) {
    const auto code = static_cast<size_t>(*signal);
    add(code < std::size(kSignalNames) ? kSignalNames[code] : kSignalNames[0]);
    add(fmt::format("{} ch", channels));
  }
  if (poly) add("poly");
  if (summed) add("hears all voices \u2014 summed here");
  if (cables == 0) add("no cable");
  else if (cables == 1) add("1 cable");
  else add(fmt::format("{} cables", cables));
  return out;
}

std::string source_name(const Editor& editor, PortId port) {
  const Document& doc = editor.builder.doc();
  const std::optional<NodeId> owner = doc.port_owner(port);
  const NodeRecord* record = owner ? doc.node(*owner) : nullptr;
  return record ? record->name : std::string("?");
}

std::string ordinal(uint32_t n) {
  const uint32_t last = n % 10, tens = n % 100;
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" in each hundred, hence the test on the last two digits: 21 gives 21st,
  // but 111 gives 111th.
  if (last == 1 && tens != 11) suffix = "st";
  else if (last == 2 && tens != 12) suffix = "nd";
  else if (last == 3 && tens != 13) suffix = "rd";
  return fmt::format("{}{}", n, suffix);
}

std::optional<std::string> harmonic_text(uint32_t n, float sample_rate) {
  if (n <= 1) return std::nullopt;
  // The fundamental whose n-th harmonic lies exactly at half the sample rate. At 48000 Hz, n = 5
  // gives 4800 Hz and n = 3 gives 8000 Hz, which is over the bound below and gets the short text.
  const float f = sample_rate / (2.0f * static_cast<float>(n));
  if (!(f <= 7040.0f)) return fmt::format("{} harmonic", ordinal(n));
  // Rounds down to a whole semitone so that the named note never lies above `f`: 4800 Hz is 41.4
  // semitones over 440 Hz and becomes 41. The lower bound of 0.001 keeps the logarithm finite when
  // the sample rate is zero.
  const float semitones = std::floor(12.0f * std::log2(std::max(f, 0.001f) / 440.0f));
  return fmt::format("{} harmonic, exact to {}", ordinal(n), units::note_name(semitones / 12.0f));
}

std::optional<std::string> harmonic_line(Editor& editor, NodeId node) {
  // The cache holds one block, and "no harmonic" is a cached answer too. Only the node is
  // compared, so a change to the record or the sample rate shows up here only after the cache is
  // emptied or another block has been asked for.
  if (editor.harmonic_cache && editor.harmonic_cache->first == node) return editor.harmonic_cache->second;
  std::optional<std::string> line;
  const NodeRecord* record = editor.builder.doc().node(node);
  const ModuleSpec* spec = record ? editor.registry->get(record->kind) : nullptr;
  if (spec) {
    const analysis::Harmonic h = analysis::harmonic_of_input(*spec, *record, editor.sample_rate);
    if (h.yes) line = harmonic_text(h.number, editor.sample_rate);
  }
  editor.harmonic_cache.emplace(node, line);
  return line;
}

// Takes a mutable editor because it fills two caches on the way, the harmonic line and the
// latency. The optional parts each bring their own separator, so an absent one leaves no gap.
std::string block_line(Editor& editor, const Facts& facts) {
  const NodeRecord* record = facts.record;
  std::string voice, harmonic;
  if (const std::optional<std::string> v = editor.voice_line(facts.node)) voice = " \u00b7 " + *v;
  if (const std::optional<std::string> h = harmonic_line(editor, facts.node)) harmonic = " \u00b7 " + *h;
  std::string_view description;
  if (facts.is_shell) description = kShellDescription;
  else if (facts.spec) description = facts.spec->description.empty() ? facts.spec->id : facts.spec->description;
  else if (record) description = record->kind;
  std::string line = fmt::format("{}{}{} \u2014 {}", record ? std::string_view(record->name) : std::string_view(),
                                 voice, harmonic, description);
  if (facts.exterior && editor.output_rig) {
    const auto& [port, index] = *facts.exterior;
    const shell::OutputBinding* bound = nullptr;
    // The first matching row wins. Without one, the port falls to the default pair counted from
    // its index: index 1 reads 2–3.
    for (const shell::OutputBinding& row : editor.output_rig->rows)
      if (row.binds(port, index)) {
        bound = &row;
        break;
      }
    if (bound) line += fmt::format(" \u00b7 {} \u2192 {} {}", port, bound->device, bound->pair());
    else line += fmt::format(" \u00b7 {} \u2192 default {}\u2013{}", port, 2 * index, 2 * index + 1);
  }
  if (record) {
    if (const std::optional<std::string> report =
            warp::change_report(*record, *editor.registry, samples::change_reports(editor.sample_store)))
      line += fmt::format(" \u00b7 {}", *report);
    // Computed for the whole document on the first hover and reused while `editor.latency` stays
    // set, so whatever changes the graph has to reset it.
    if (!editor.latency) editor.latency = graph::of_document(editor.builder.doc(), *editor.registry);
    if (const std::optional<uint32_t> frames = editor.latency->node(facts.node); frames && *frames > 0)
      line += fmt::format(" \u00b7 {} behind", graph::label(*frames, editor.sample_rate));
  }
  // Names and descriptions may hold line breaks, so the finished line is flattened and cut as a
  // whole.
  return one_line(line);
}

std::string socket_line(const Editor& editor, const Facts& facts, PortId port, std::string_view port_name,
                        PortDir dir) {
  const Document& doc = editor.builder.doc();
  const std::string_view kind = facts.record ? std::string_view(facts.record->kind) : std::string_view();
  const PortDecl decl = editor.registry->port_decl(kind, port_name, dir);
  size_t cables = 0;
  for (const Edge& e : doc.edges)
    if (e.from == port || e.to == port) ++cables;
  std::string line = fmt::format("{} \u00b7 {} ({})", facts.record ? std::string_view(facts.record->name) : "",
                                 port_name, socket_facts(dir == PortDir::Output, decl, doc.is_poly(port),
                                                         doc.is_summed(port), cables));
  std::string description;
  if (decl.kind == PortDecl::Kind::Fixed && decl.fixed) description = decl.fixed->description;
  else if (decl.kind == PortDecl::Kind::Tail && decl.tail) description = decl.tail->description;
  else
    for (const auto& [id, record] : doc.nodes)
      if (record.terminal_port == port && record.owner == facts.node) {
        description = fmt::format("grown by interior {} {}", record.kind, dorvek::serial::debug_str(record.name));
        break;
      }
  if (!description.empty()) line += fmt::format(" \u2014 {}", description);
  return one_line(line);
}

}  // namespace vesk::editor::canvas::hover
