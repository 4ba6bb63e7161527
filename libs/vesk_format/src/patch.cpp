/*
 * Writes and reads patch files, gestures and sequences as JSON, and mints patch ids. A patch is
 * one object in which the metadata, the document's members and an optional undo history stand side
 * by side. Encoding writes compact text and then reshapes it; decoding reads the three parts from
 * the same object and drops a history that does not fit the document. `PatchMeta::peek` reads the
 * metadata alone, for callers that do not need the rest.
 */
#include "vesk_format/patch.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <tuple>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/siphash.hpp"
#include "vesk_format/shape.hpp"

namespace vesk {

namespace dser = dorvek::serial;

namespace {

// This table drives reading, and `peek` takes its keys from it, but `write_meta_members` writes
// the keys by hand. A new field has to be added in both places.
constexpr auto kPatchMeta = dser::record<PatchMeta>(
    "PatchMeta", "", dser::defaulted("name", &PatchMeta::name), dser::defaulted("description", &PatchMeta::description),
    dser::defaulted("creator", &PatchMeta::creator), dser::field("order", &PatchMeta::order),
    dser::defaulted("tags", &PatchMeta::tags), dser::field("macro_values", &PatchMeta::macro_values),
    dser::field("bindings", &PatchMeta::bindings), dser::field("patch_id", &PatchMeta::patch_id));

// Empty texts, empty tags and unset options are left out. Reading stays in step because the
// members that may be missing are declared as defaulted or are optional.
void write_meta_members(dser::Writer& w, const PatchMeta& m) {
  auto text = [&](std::string_view key, const std::string& v) {
    if (v.empty()) return;
    w.key(key);
    w.string(v);
  };
  text("name", m.name);
  text("description", m.description);
  text("creator", m.creator);
  if (m.order) {
    w.key("order");
    w.uint(*m.order);
  }
  if (!m.tags.empty()) {
    w.key("tags");
    dser::write(w, m.tags);
  }
  if (m.macro_values) {
    w.key("macro_values");
    w.begin_array();
    // A value that is not a number would be written as null and make the file unreadable.
    for (float v : *m.macro_values) w.f32(std::isfinite(v) ? v : 0.0f);
    w.end_array();
  }
  if (m.bindings) {
    w.key("bindings");
    w.string(*m.bindings);
  }
  if (m.patch_id) {
    w.key("patch_id");
    w.string(*m.patch_id);
  }
}

// Runs a writer that cannot fail; a failure stops the program with "{what} serializes: {error}".
template <class Fn>
std::string serialize(std::string_view what, Fn&& fn) {
  dser::TextWriter w;
  try {
    fn(w);
  } catch (const dser::Fault& f) {
    dorvek::fatal(std::string(what) + " serializes: " + f.what());
  }
  return w.take();
}

// The envelope read from its parsed object.
DecodedPatch read_envelope(dser::In in) {
  if (in.node.kind != dser::JNode::Kind::Object) dser::invalid_type(in, "struct PatchEnvelope");
  const dser::JNode* history = nullptr;
  // The history is not part of the metadata table, so it is looked up here. The loop runs on after
  // a match in order to refuse a second `history` key.
  for (const auto& [key, value] : in.node.members) {
    if (key != "history") continue;
    if (history) dser::duplicate_field(value, "history");
    history = &value;
  }
  PatchMeta meta = dser::read_record(in, kPatchMeta);
  Document doc = dser::read<Document>(in);
  History tree;
  // A missing or null history leaves the tree empty, which is also how an empty history is saved:
  // without the key.
  if (history && !history->is_null()) tree = dser::read<History>(in.at(*history));
  return DecodedPatch{std::move(doc), std::move(tree), std::move(meta), std::nullopt};
}

}  // namespace

std::optional<PatchMeta> PatchMeta::peek(std::string_view text) {
  // The document and its history, most of the text, are read for their syntax but not built.
  static constexpr auto kMetaKeys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, kPatchMeta.fields);
  auto node = dser::parse_json_members(text, kMetaKeys);
  // Text that does not parse, is not an object or holds bad metadata gives nothing, with no
  // reason. A result does not prove that the document itself can be read.
  if (!node || node->kind != dser::JNode::Kind::Object) return std::nullopt;
  auto meta = dser::catch_faults([&] { return dser::read_record(dser::In{*node}, kPatchMeta); });
  if (!meta) return std::nullopt;
  return std::move(meta).value();
}

PatchMeta PatchMeta::or_name(std::string_view fallback) const {
  PatchMeta m = *this;
  if (m.name.empty()) m.name = std::string(fallback);
  return m;
}

// Only the part after the last slash serves as the fallback, so `folder/kick` gives `kick`. A name
// already set is kept.
PatchMeta PatchMeta::or_stem(std::string_view stem) const {
  const size_t slash = stem.rfind('/');
  return or_name(slash == std::string_view::npos ? stem : stem.substr(slash + 1));
}

std::string encode_patch_with_meta(const Document& doc, const History& history, const PatchMeta& meta) {
  const std::string compact = serialize("patch", [&](dser::Writer& w) {
    w.begin_object();
    write_meta_members(w, meta);
    // The document adds its members to the object already open, with no key of its own, so its
    // keys must not clash with the metadata keys or `history`.
    dser::write_document_members(w, doc);
    if (!history.is_empty()) {
      w.key("history");
      dser::write(w, history);
    }
    w.end_object();
  });
  return shape::reshape(compact);
}

std::string encode_patch_file(const Document& doc, const History& history, const PatchMeta& meta) {
  std::string text = encode_patch_with_meta(doc, history, meta);
  // `reshape` ends without a line feed, so the file form adds one.
  text.push_back('\n');
  return text;
}

std::string encode_patch(const Document& doc, const History& history) {
  return encode_patch_with_meta(doc, history, PatchMeta{});
}

std::string misfit_note(std::string_view reason) {
  return "the saved undo history does not fit this patch and was left out: " + std::string(reason);
}

// A history that parses but does not fit is no decoding error: the document still loads, with an
// empty history and a note giving the reason. A history that cannot be parsed fails the whole
// patch.
dser::Res<DecodedPatch> decode_patch_meta(std::string_view text) {
  auto patch = dser::read_json_text(text, read_envelope);
  if (!patch) return patch;
  if (!patch->history.is_empty()) {
    if (auto reason = history_misfit(patch->history, patch->document)) {
      patch->history = History();
      patch->note = misfit_note(*reason);
    }
  }
  return patch;
}

// Returns a random-form UUID in lower-case hex. Two keyed hashes over the time, a counter and a
// lane number supply its 128 bits.
std::string mint_patch_id() {
  // The counter is shared by all threads, so two calls at the same clock reading still hash
  // different input. The keys are per thread and drawn from the system's random source once, on a
  // thread's first call.
  static std::atomic<uint64_t> counter{0};
  thread_local uint64_t k0 = 0, k1 = 0;
  thread_local bool keyed = false;
  if (!keyed) {
    std::random_device os;
    k0 = (uint64_t{os()} << 32) | os();
    k1 = (uint64_t{os()} << 32) | os();
    keyed = true;
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before the epoch counts as 0.
  const unsigned __int128 t = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
  const uint64_t c = counter.fetch_add(1);

  auto lane = [&](uint64_t lane_no) {
    uint8_t bytes[32];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(t >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<uint8_t>(c >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[24 + i] = static_cast<uint8_t>(lane_no >> (8 * i));
    // The first key moves on with each lane, so no two hashes on a thread use the same key pair
    // until it wraps.
    return dorvek::siphash13(k0++, k1, bytes);
  };
  uint64_t h1 = lane(1);
  uint64_t h2 = lane(2);
  // Bits 12 to 15 become the version digit 4, which opens the third group.
  h1 = (h1 & ~uint64_t{0xf000}) | 0x4000;
  // The top two bits become binary 10, so the fourth group opens with 8, 9, a or b: a top digit of
  // f is cut to 3, then raised to b.
  h2 = (h2 & ~(uint64_t{3} << 62)) | (uint64_t{2} << 62);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits(32, '0');
  // Digits are filled from the right, lowest four bits first, with `h1` in the first 16 places and
  // `h2` in the last 16.
  for (int i = 0; i < 16; ++i) {
    digits[15 - i] = kHex[(h1 >> (4 * i)) & 0xf];
    digits[31 - i] = kHex[(h2 >> (4 * i)) & 0xf];
  }
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20, 12);
}

std::string encode_gesture(const Gesture& gesture) {
  return shape::reshape(serialize("gesture", [&](dser::Writer& w) { dser::write(w, gesture); }));
}

std::string encode_sequence(const SequenceDoc& sequence) {
  return shape::reshape(serialize("sequence", [&](dser::Writer& w) { dser::write(w, sequence); }));
}

dser::Res<Gesture> decode_gesture(std::string_view text) { return dser::from_json_text<Gesture>(text); }

// Syntax and type errors and failed validation all come back as plain text, so a sequence returned
// from here has also passed `validate`.
dorvek::Result<SequenceDoc, std::string> decode_sequence(std::string_view text) {
  auto seq = dser::from_json_text<SequenceDoc>(text);
  if (!seq) return dorvek::unexpected(seq.error().to_string());
  if (auto valid = seq->validate(); !valid) return dorvek::unexpected(valid.error().message);
  return std::move(seq).value();
}

}  // namespace vesk
