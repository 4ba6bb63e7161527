/*
 * Turns the plug-in's state into JSON text and back, and moves such bytes through the host's
 * streams. Encoding writes the document, the eight macro values and an optional patch id; decoding
 * checks the same shape and gives a payload only if every check passes. The stream helpers loop
 * because the host may take or give fewer bytes than asked for in one call.
 */
#include "vesk_clap/state.hpp"

#include <cmath>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/json_node.hpp"
#include "dorvek_serial/text.hpp"
#include "dorvek_serial/writer.hpp"

namespace vesk::clap::state {

namespace ds = dorvek::serial;

dorvek::Result<std::string, std::string> encode(const Document& document, const std::array<float, 8>& macros,
                                                const std::optional<std::string>& patch_id) {
  // JSON has no form for NaN or infinity, so such a macro value fails the save before anything is
  // written.
  for (float v : macros)
    if (!std::isfinite(v)) return dorvek::unexpected(std::string(kSerializationFailed));
  // A fault raised while the document is written comes back as an empty result instead of leaving
  // this function.
  auto text = ds::catch_faults([&] {
    ds::TextWriter w;
    w.begin_object();
    w.key("document");
    ds::Serial<Document>::write(w, document);
    w.key("macro_values");
    w.begin_array();
    for (float v : macros) w.f32(v);
    w.end_array();
    if (patch_id) {
      w.key("patch_id");
      w.string(*patch_id);
    }
    w.end_object();
    return w.take();
  });
  if (!text) return dorvek::unexpected(std::string(kSerializationFailed));
  return std::move(*text);
}

dorvek::Result<StatePayload, std::string> decode(std::string_view bytes) {
  const auto refused = [] { return dorvek::unexpected(std::string(kInvalidPayload)); };
  if (!ds::valid_utf8(bytes)) return refused();
  auto root = ds::parse_json(bytes);  // a second value or other text after the object is refused
  if (!root || root->kind != ds::JNode::Kind::Object) return refused();
  // These point into root, which must stay alive and unchanged until the document has been read.
  const ds::JNode* document = nullptr;
  const ds::JNode* macros = nullptr;
  const ds::JNode* patch_id = nullptr;
  for (size_t i = 0; i < root->members.size(); ++i) {
    const std::string& key = root->members[i].first;
    // A key seen twice refuses the whole payload, since either value could be meant; unknown keys
    // that occur once are ignored.
    for (size_t j = 0; j < i; ++j)
      if (root->members[j].first == key) return refused();
    const ds::JNode* value = &root->members[i].second;
    if (key == "document") document = value;
    if (key == "macro_values") macros = value;
    if (key == "patch_id") patch_id = value;
  }
  if (!document || !macros || macros->kind != ds::JNode::Kind::Array || macros->items.size() != 8) return refused();
  StatePayload payload;
  for (size_t i = 0; i < 8; ++i) {
    const ds::JNode& n = macros->items[i];
    if (!n.is_number()) return refused();
    // The parser keeps whole numbers apart from fractions, so a macro written as 1 arrives as an
    // integer and one written as 0.5 as a floating value; both end as float.
    const double v = n.kind == ds::JNode::Kind::UInt  ? static_cast<double>(n.u)
                     : n.kind == ds::JNode::Kind::Int ? static_cast<double>(n.i)
                                                      : n.f;
    payload.macro_values[i] = static_cast<float>(v);
  }
  if (patch_id) {
    // A missing patch_id and an explicit null both leave the payload without one; a value of
    // another type is refused.
    if (patch_id->kind == ds::JNode::Kind::String)
      payload.patch_id = patch_id->s;
    else if (!patch_id->is_null())
      return refused();
  }
  auto doc = ds::catch_faults([&] { return ds::Serial<Document>::read(ds::In{*document}); });
  if (!doc) return refused();
  payload.document = std::move(*doc);
  return payload;
}

bool write_all(const abi::OutputStream* stream, std::string_view bytes) {
  if (!stream || !stream->write) return false;
  while (!bytes.empty()) {
    const int64_t wrote = stream->write(stream, bytes.data(), bytes.size());
    // Zero counts as failure, or a stream that takes nothing would loop forever. If 4 of 10 bytes
    // are taken, the next call offers the remaining 6.
    if (wrote <= 0 || static_cast<uint64_t>(wrote) > bytes.size()) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

dorvek::Result<std::string, std::string> read_all(const abi::InputStream* stream) {
  if (!stream || !stream->read) return dorvek::unexpected(std::string("the host gave no state stream — nothing was loaded"));
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const int64_t got = stream->read(stream, chunk, sizeof chunk);
    // Zero marks the end of the stream, so an empty stream gives an empty string here, not an
    // error.
    if (got == 0) return bytes;
    if (got < 0 || static_cast<uint64_t>(got) > sizeof chunk)
      return dorvek::unexpected(std::string("the host's state stream failed while it was read — nothing was loaded"));
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace vesk::clap::state
