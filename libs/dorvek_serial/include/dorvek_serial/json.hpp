#pragma once
// Reading and writing records and values: the per-type `Serial<T>` trait, its readers over a
// JNode (json_node.hpp) and its writers to a `Writer` (writer.hpp), and the JSON text entry points.
// Readers refuse with the standard sentences:
//   "invalid type: {found}, expected {exp}"     "invalid value: {found}, expected {exp}"
//   "invalid length {n}, expected {exp}"         "missing field `{}`"   "duplicate field `{}`"
//   "unknown variant `{}`, expected {one of}"
// Readers end at the first fault by raising serial::Fault (error.hpp); the entry points at the end
// of this file (`catch_faults`, `read_json_text`, `from_json_text`, `try_to_json_text`) and those
// of json_value.hpp and toml.hpp turn it into an Error value.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <type_traits>
#include <vector>

#include "dorvek_serial/json_node.hpp"
#include "dorvek_serial/writer.hpp"

namespace dorvek::serial {

// ---- Refusals -------------------------------------------------------------------------------

// How a reader describes what it found: "integer `7`", "floating point `3.5`", "string \"x\"",
// "boolean `true`", "null", "sequence", "map".
std::string describe(const JNode& n);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// Refusals read from text carry the offset the reader reports them at (see parse_json_partial's
// `positioned`); nodes from a parsed value have none, and neither have their refusals.
// A value of the wrong type or value: a scalar at its last byte, a container before its opening
// bracket.
uint32_t at_value(const JNode& n);
// A container's closing bracket (a missing field, an incomplete record, a wrong length).
uint32_t at_end(const JNode& n);
// The closing quote of an object member's key, given the member's value.
uint32_t at_key(const JNode& member_value);

[[noreturn]] void invalid_type(const JNode& found, std::string_view expected);
[[noreturn]] void invalid_type(In found, std::string_view expected);
[[noreturn]] void invalid_type_desc(std::string_view found, std::string_view expected, uint32_t at);
[[noreturn]] void invalid_value(const JNode& found, std::string_view expected);
[[noreturn]] void invalid_value_desc(std::string_view found, std::string_view expected, uint32_t at);
[[noreturn]] void invalid_length(const JNode& container, size_t n, std::string_view expected);
[[noreturn]] void missing_field(const JNode& object, std::string_view name);
[[noreturn]] void duplicate_field(const JNode& member_value, std::string_view name);
[[noreturn]] void unknown_variant(uint32_t at, std::string_view name,
                                  std::span<const std::string_view> expected);
// A refusal in words of its own, at the end of the value it is about.
[[noreturn]] void fail_on(const JNode& n, std::string message);
// Text that is not a value where one is needed: "expected value" at its first byte.
[[noreturn]] void expected_value(const JNode& n);
// An object read from text as an enumeration without exactly one key: "expected value" where the
// reader stops (its closing bracket when empty, else after the first member's value).
[[noreturn]] void not_single_key(const JNode& n);
// "struct X with N elements" / "… with 1 element".
std::string struct_with(std::string_view what, size_t n);
// An array longer than a fixed-size form of n elements: "trailing characters" from text (at the
// first extra element), from a parsed value "invalid length {len}, expected fewer elements in
// array".
[[noreturn]] void too_many_elements(In in, size_t n);
// A writer that cannot fail did: a fatal assertion "value serializes: {}".
[[noreturn]] void fail_write(std::string_view message);

// ---- Primitive readers ----------------------------------------------------------------------

bool read_bool(In in);
uint64_t read_uint(In in, uint64_t max, std::string_view expected);  // "u8", "u16", "u32", …
int64_t read_int(In in, int64_t min, int64_t max, std::string_view expected);
float read_f32(In in);
double read_f64(In in);
std::string read_string(In in);

// ---- The per-type trait ---------------------------------------------------------------------
//
// Serial<T> provides `static T read(In)` and `static void write(Writer&, const T&)` (writer.hpp).
// Records and enumerations specialise it next to their type.

template <class T, class = void>
struct Serial;

template <>
struct Serial<bool> {
  static bool read(In in) { return read_bool(in); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};
template <>
struct Serial<std::string> {
  static std::string read(In in) { return read_string(in); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};
template <>
struct Serial<float> {
  static float read(In in) { return read_f32(in); }
  static void write(Writer& w, float v) { w.f32(v); }
};
template <>
struct Serial<double> {
  static double read(In in) { return read_f64(in); }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, int32_t>) return "i32";
  else return "i64";
}

template <class I>
struct Serial<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static I read(In in) {
    if constexpr (std::is_unsigned_v<I>)
      return static_cast<I>(read_uint(in, std::numeric_limits<I>::max(), int_name<I>()));
    else
      return static_cast<I>(
          read_int(in, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), int_name<I>()));
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_unsigned_v<I>) w.uint(v);
    else w.sint(v);
  }
};

template <class T>
struct Serial<std::optional<T>> {
  static std::optional<T> read(In in) {
    if (in.node.is_null()) return std::nullopt;
    return Serial<T>::read(in);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Serial<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Serial<std::vector<T>> {
  static std::vector<T> read(In in) {
    if (in.node.kind != JNode::Kind::Array) invalid_type(in, "a sequence");
    std::vector<T> out;
    out.reserve(in.node.items.size());
    for (const auto& item : in.node.items) out.push_back(Serial<T>::read(in.at(item)));
    return out;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Serial<T>::write(w, item);
    w.end_array();
  }
};

// A map with text keys, read from an object (a repeated key: the later value wins).
template <class V>
struct Serial<std::map<std::string, V>> {
  static std::map<std::string, V> read(In in) {
    if (in.node.kind != JNode::Kind::Object) invalid_type(in, "a map");
    std::map<std::string, V> out;
    for (const auto& [k, v] : in.node.members) out[k] = Serial<V>::read(in.at(v));
    return out;
  }
  static void write(Writer& w, const std::map<std::string, V>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      Serial<V>::write(w, v);
    }
    w.end_object();
  }
};

// A fixed-length array: "an array of length N"; extra elements are refused.
template <class T, size_t N>
struct Serial<std::array<T, N>> {
  static std::array<T, N> read(In in) {
    const std::string expected = "an array of length " + std::to_string(N);
    if (in.node.kind != JNode::Kind::Array) invalid_type(in, expected);
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i) {
      if (i >= in.node.items.size()) invalid_length(in.node, i, expected);
      out[i] = Serial<T>::read(in.at(in.node.items[i]));
    }
    if (in.node.items.size() > N) too_many_elements(in, N);
    return out;
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& item : v) Serial<T>::write(w, item);
    w.end_array();
  }
};

// A pair, written as a two-element array: "a tuple of size 2".
template <class A, class B>
struct Serial<std::pair<A, B>> {
  static std::pair<A, B> read(In in) {
    if (in.node.kind != JNode::Kind::Array) invalid_type(in, "a tuple of size 2");
    const auto& items = in.node.items;
    if (items.empty()) invalid_length(in.node, 0, "a tuple of size 2");
    A a = Serial<A>::read(in.at(items[0]));
    if (items.size() < 2) invalid_length(in.node, 1, "a tuple of size 2");
    B b = Serial<B>::read(in.at(items[1]));
    if (items.size() > 2) too_many_elements(in, 2);
    return {std::move(a), std::move(b)};
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Serial<A>::write(w, v.first);
    Serial<B>::write(w, v.second);
    w.end_array();
  }
};

template <class T>
T read(In in) {
  return Serial<T>::read(in);
}
template <class T>
void write(Writer& w, const T& v) {
  Serial<T>::write(w, v);
}

// ---- Records --------------------------------------------------------------------------------
//
// A record is declared once as a list of fields; reading, writing and schemas follow from it:
//
//   inline constexpr auto kEdge = record<Edge>("Edge", "doc…", field("from", &Edge::from),
//                                                             field("to", &Edge::to));
//
// Read from an object (members in any order, other members skipped, a repeated member refused,
// required members missing refused in declared order) or from an array of the values in declared
// order ("struct Edge with 2 elements").

enum class Presence : uint8_t {
  Required,  // missing: "missing field `x`"
  Optional,  // std::optional member: missing or null is absent; in the array form it is required
  Default,   // missing keeps the member's default, in both forms
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct inner_type {
  using type = T;
};
template <class T>
struct inner_type<std::optional<T>> {
  using type = T;
};

template <class R, class M>
struct FieldDesc {
  using Record = R;
  using Member = M;
  using Value = typename inner_type<M>::type;
  std::string_view name;
  M R::*member;
  Presence presence;
  std::string_view doc;
  Value (*custom)(In) = nullptr;  // a reader that checks more than the type's own

  // The same field read through `fn` (a range check, say).
  constexpr FieldDesc reading(Value (*fn)(In)) const {
    FieldDesc f = *this;
    f.custom = fn;
    return f;
  }
};

// A field; std::optional members are Optional, others Required.
template <class R, class M>
constexpr FieldDesc<R, M> field(std::string_view name, M R::*m, std::string_view doc = {}) {
  return {name, m, is_optional<M>::value ? Presence::Optional : Presence::Required, doc, nullptr};
}
// A field that takes the member's default when missing.
template <class R, class M>
constexpr FieldDesc<R, M> defaulted(std::string_view name, M R::*m, std::string_view doc = {}) {
  return {name, m, Presence::Default, doc, nullptr};
}

template <class R, class... F>
struct RecordDesc {
  // "Edge": expectations read "struct Edge" and "struct Edge with 2 elements". The body of an enum
  // variant is named "variant DocOp::SetMuted", to read "struct variant DocOp::SetMuted".
  std::string_view name;
  std::string_view doc;   // schema description (may be empty)
  std::tuple<F...> fields;
  static constexpr size_t size = sizeof...(F);
};

template <class R, class... F>
constexpr RecordDesc<R, F...> record(std::string_view name, std::string_view doc, F... f) {
  return {name, doc, std::tuple<F...>(f...)};
}

template <class Tuple, class Fn>
constexpr void for_each_field(const Tuple& t, Fn&& fn) {
  std::apply([&](const auto&... f) {
    size_t i = 0;
    (fn(f, i++), ...);
  }, t);
}

template <class Desc>
std::string_view field_name_at(const Desc& d, size_t idx) {
  std::string_view out;
  for_each_field(d.fields, [&](const auto& f, size_t i) {
    if (i == idx) out = f.name;
  });
  return out;
}

// A record is read by one walk over its fields, compiled once (record.cpp), not once per
// record: the record's reader lists, for each field, its name, its presence, the member it fills
// and the reader of the member's type. That reader is one function per member type, shared by
// every record with a field of the type; those of the standard value kinds are compiled once, in
// record.cpp.

// A field's own reader (`Value (*)(In)`, FieldDesc::custom) with its type erased.
using ErasedReader = void (*)();

struct FieldSlot {
  std::string_view name;
  Presence presence;
  void* member;  // in the record being read
  void (*read)(void* member, In in, ErasedReader custom);
  ErasedReader custom;  // or null: the type's own reader
};

// Reads a member of type M from `in` through `custom` (when given) or Serial: null is an absent
// optional value.
template <class M>
void read_member(void* member, In in, ErasedReader custom) {
  using V = typename inner_type<M>::type;
  M& out = *static_cast<M*>(member);
  auto value = [&] { return custom ? reinterpret_cast<V (*)(In)>(custom)(in) : Serial<V>::read(in); };
  if constexpr (is_optional<M>::value) {
    out = in.node.is_null() ? std::nullopt : M(value());
  } else {
    out = value();
  }
}

#define DORVEK_SERIAL_MEMBER_READERS(X)                                                     \
  X(bool) X(std::string) X(float) X(double) X(uint8_t) X(uint16_t) X(uint32_t) X(uint64_t) \
  X(int32_t) X(int64_t) X(std::vector<std::string>) X(std::vector<float>)
#define DORVEK_SERIAL_EXTERN_READER(T)                                              \
  extern template void read_member<T>(void*, In, ErasedReader);                    \
  extern template void read_member<std::optional<T>>(void*, In, ErasedReader);
DORVEK_SERIAL_MEMBER_READERS(DORVEK_SERIAL_EXTERN_READER)
#undef DORVEK_SERIAL_EXTERN_READER

// The walk of read_record_into over the slots; `name` is the record's.
void read_fields(In in, std::string_view name, std::span<const FieldSlot> fields);
inline constexpr size_t kMaxRecordFields = 64;

template <class F, class R>
FieldSlot field_slot(const F& f, R& out) {
  using M = typename F::Member;
  return FieldSlot{f.name, f.presence, &(out.*(f.member)), &read_member<M>,
                   f.custom ? reinterpret_cast<ErasedReader>(f.custom) : nullptr};
}

// Reads the record's fields into `out`, which holds the defaults of Default fields.
// From an object: members in any order, a member naming no field skipped, a field met twice
// refused, then each field not met in declared order (Required refused, Optional absent, Default
// kept). From an array: the values in declared order (a missing Default field kept), a longer
// array refused. Anything else: "struct {name}".
template <class R, class... F>
void read_record_into(In in, const RecordDesc<R, F...>& d, R& out) {
  static_assert(sizeof...(F) <= kMaxRecordFields, "a record of at most kMaxRecordFields fields");
  if constexpr (sizeof...(F) == 0) {
    read_fields(in, d.name, {});
  } else {
    std::apply([&](const F&... f) {
      const FieldSlot slots[] = {field_slot(f, out)...};
      read_fields(in, d.name, slots);
    }, d.fields);
  }
}

template <class R, class... F>
R read_record(In in, const RecordDesc<R, F...>& d) {
  R out{};
  read_record_into(in, d, out);
  return out;
}

// Records are written by one walk too (record.cpp): each field's name, its member and the writer
// of the member's type, one function per member type.
struct FieldOut {
  std::string_view name;
  const void* member;  // in the record being written
  void (*write)(Writer& w, const void* member);
  bool absent;  // an std::optional member without a value
};

template <class M>
void write_member(Writer& w, const void* member) {
  Serial<M>::write(w, *static_cast<const M*>(member));
}

#define DORVEK_SERIAL_EXTERN_WRITER(T)                           \
  extern template void write_member<T>(Writer&, const void*);    \
  extern template void write_member<std::optional<T>>(Writer&, const void*);
DORVEK_SERIAL_MEMBER_READERS(DORVEK_SERIAL_EXTERN_WRITER)
#undef DORVEK_SERIAL_EXTERN_WRITER

// Writes each field under its name, in order; `leave_absent` leaves out the absent ones.
void write_fields(Writer& w, std::span<const FieldOut> fields, bool leave_absent);

template <class F, class R>
FieldOut field_out(const F& f, const R& v) {
  using M = typename F::Member;
  const M& m = v.*(f.member);
  bool absent = false;
  if constexpr (is_optional<M>::value) absent = !m.has_value();
  return FieldOut{f.name, &m, &write_member<M>, absent};
}

template <class R, class... F>
void write_fields_of(Writer& w, const RecordDesc<R, F...>& d, const R& v, bool leave_absent) {
  if constexpr (sizeof...(F) > 0) {
    std::apply([&](const F&... f) {
      const FieldOut fields[] = {field_out(f, v)...};
      write_fields(w, fields, leave_absent);
    }, d.fields);
  }
}

// Writes every field under its name in declared order; an absent optional value is null.
template <class R, class... F>
void write_record_fields(Writer& w, const RecordDesc<R, F...>& d, const R& v) {
  write_fields_of(w, d, v, false);
}
template <class R, class... F>
void write_record(Writer& w, const RecordDesc<R, F...>& d, const R& v) {
  w.begin_object();
  write_record_fields(w, d, v);
  w.end_object();
}

// Like write_record_fields, but leaves out every std::optional member that is absent (for forms
// whose optional keys are written only when present).
template <class R, class... F>
void write_record_fields_present(Writer& w, const RecordDesc<R, F...>& d, const R& v) {
  write_fields_of(w, d, v, true);
}
template <class R, class... F>
void write_record_present(Writer& w, const RecordDesc<R, F...>& d, const R& v) {
  w.begin_object();
  write_record_fields_present(w, d, v);
  w.end_object();
}

// ---- Enumerations ---------------------------------------------------------------------------
//
// Externally tagged: a variant without data is the bare string of its name (or an object with that
// one key and null); a variant with data is an object with the one key naming it.

struct VariantIn {
  size_t index;               // position in the name list
  const JNode* body;          // the value under the key, or nullptr for the bare string form
  Source source;
  uint32_t name_end = kNoOffset;  // where the variant's name ends in the text
  In in() const { return In{*body, source}; }
};

// Finds the variant; refuses unknown names and malformed shapes.
VariantIn read_variant(In in, std::span<const std::string_view> names);

// A variant without data: accepts the bare string or {"Name": null}.
void expect_unit(const VariantIn& v);
// A variant with data: refuses the bare string form ("invalid type: unit variant, expected …").
In expect_body(const VariantIn& v, std::string_view expected = "struct variant");

// Reads an enumeration all of whose variants are unit variants; returns the index.
size_t read_unit_enum(In in, std::span<const std::string_view> names);

// Writes a variant with data: {"Name": <body>}.
template <class Body>
void write_variant(Writer& w, std::string_view name, Body&& body) {
  w.begin_object();
  w.key(name);
  body();
  w.end_object();
}

// ---- Entry points ---------------------------------------------------------------------------

// Runs a reader, turning its fault into an Error value without a position.
template <class Fn>
auto catch_faults(Fn&& fn) -> Res<decltype(fn())> {
  try {
    return fn();
  } catch (const Fault& f) {
    return unexpected(Error{f.what()});
  }
}

// The one error of reading `text`: a reader's fault before the syntax error (if any), else the
// syntax error; a fault read from text carries its line and column.
Error text_error(std::string_view text, const Parsed& parsed, const Fault* fault);

// Parses JSON text and runs `fn(In)` over it. What the reader meets first in the text is
// reported: a wrong value early in a text that is cut off later names the value; every error
// carries its line and column.
template <class Fn>
auto read_json_text(std::string_view text, Fn&& fn) -> Res<decltype(fn(std::declval<In>()))> {
  const Parsed parsed = parse_json_partial(text);
  if (!parsed.has_root) return unexpected(*parsed.syntax);
  try {
    auto out = fn(In{parsed.root, Source::Text});
    if (parsed.syntax) return unexpected(*parsed.syntax);
    return out;
  } catch (const Fault& f) {
    return unexpected(text_error(text, parsed, &f));
  }
}

// Parses JSON text and reads a T from it.
template <class T>
Res<T> from_json_text(std::string_view text) {
  return read_json_text(text, [](In in) { return Serial<T>::read(in); });
}

// Compact JSON text of v, members in declared order. Writers of the system's own records cannot
// fail; one that does is a programming fault.
template <class T>
std::string to_json_text(const T& v) {
  TextWriter w;
  try {
    Serial<T>::write(w, v);
  } catch (const Fault& f) {
    fail_write(f.what());
  }
  return w.take();
}
// The same for the few writers that can refuse a value (a path that is not UTF-8).
template <class T>
Res<std::string> try_to_json_text(const T& v) {
  return catch_faults([&] {
    TextWriter w;
    Serial<T>::write(w, v);
    return w.take();
  });
}

}  // namespace dorvek::serial
