// The walks that read and write every record (json.hpp), and the member readers and writers of
// the standard value kinds, compiled here once for all records.

#include "dorvek_serial/json.hpp"

#include "dorvek_serial/fatal.hpp"

namespace dorvek::serial {

// Fills a record from an object, matched by name, or from an array, matched by the position of the
// field slots. Keys that match no slot are skipped without complaint. Values go straight into the
// members, so a failure midway leaves earlier fields already changed.
void read_fields(In in, std::string_view name, std::span<const FieldSlot> fields) {
  const size_t n = fields.size();
  const JNode& node = in.node;
  if (node.kind == JNode::Kind::Object) {
    DORVEK_ASSERT(n <= kMaxRecordFields, "a record of at most kMaxRecordFields fields");
    bool seen[kMaxRecordFields] = {};
    for (const auto& [key, value] : node.members) {
      for (size_t i = 0; i < n; ++i) {
        const FieldSlot& f = fields[i];
        if (f.name != key) continue;
        // Checked before the read, so the second value never overwrites the first.
        if (seen[i]) duplicate_field(value, f.name);
        seen[i] = true;
        f.read(f.member, in.at(value), f.custom);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      const FieldSlot& f = fields[i];
      if (seen[i]) continue;
      if (f.presence == Presence::Required) missing_field(node, f.name);
      // An absent optional field is read from a default-constructed node that lives only for this
      // call. A Default field is not touched and keeps what the member already holds.
      if (f.presence == Presence::Optional) f.read(f.member, in.at(JNode{}), f.custom);
    }
  } else if (node.kind == JNode::Kind::Array) {
    const std::string expected = struct_with(std::string("struct ") + std::string(name), n);
    for (size_t i = 0; i < n; ++i) {
      const FieldSlot& f = fields[i];
      if (i >= node.items.size()) {
        // In array form only Default fields may be missing from the tail: one item for a Required
        // and an Optional field fails with "invalid length 1".
        if (f.presence != Presence::Default) invalid_length(node, i, expected);
        continue;
      }
      f.read(f.member, in.at(node.items[i]), f.custom);
    }
    if (node.items.size() > n) too_many_elements(in, n);
  } else {
    invalid_type(in, std::string("struct ") + std::string(name));
  }
}

#define DORVEK_SERIAL_READER(T)                                       \
  template void read_member<T>(void*, In, ErasedReader);             \
  template void read_member<std::optional<T>>(void*, In, ErasedReader);
DORVEK_SERIAL_MEMBER_READERS(DORVEK_SERIAL_READER)
#undef DORVEK_SERIAL_READER

void write_fields(Writer& w, std::span<const FieldOut> fields, bool leave_absent) {
  for (const FieldOut& f : fields) {
    // Skipped before the key is written, since a key without a value would leave the writer's
    // object malformed.
    if (leave_absent && f.absent) continue;
    w.key(f.name);
    f.write(w, f.member);
  }
}

#define DORVEK_SERIAL_WRITER(T)                               \
  template void write_member<T>(Writer&, const void*);        \
  template void write_member<std::optional<T>>(Writer&, const void*);
DORVEK_SERIAL_MEMBER_READERS(DORVEK_SERIAL_WRITER)
#undef DORVEK_SERIAL_WRITER

}  // namespace dorvek::serial
