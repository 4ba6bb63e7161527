#pragma once
// How the reply records are declared and written. Each record lists its fields once, with
// `dorvek::serial::record(...)`; its writer and its schema both come from that list:
//
//   field(…)      on a plain member    required: always written, listed under "required"
//   field(…)      on a std::optional   left out when absent; schema "T or null", not required
//   defaulted(…)  on a std::vector     left out when empty; not required
//   defaulted(…)  on a bool            left out when false; not required
//   defaulted(…)  on a Nullable<T>     always written, null when absent; "T or null", not required
//
// `Uint` is an unsigned machine word (a count, a history node id): written as a plain integer,
// described as "uint". Replies travel as JSON values, so their keys reach the agent in byte order
// whatever the declaration order; 32-bit floats are widened exactly and a value that is not finite
// is written as null.

#include <compare>
#include <tuple>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace vesk::api {

// An unsigned machine word.
struct Uint {
  uint64_t value = 0;
  constexpr Uint() = default;
  constexpr Uint(uint64_t v) : value(v) {}  // NOLINT: a count reads as a number
  constexpr operator uint64_t() const { return value; }
  friend constexpr auto operator<=>(Uint, Uint) = default;
};

// A value written as null when absent, never left out.
template <class T>
struct Nullable : std::optional<T> {
  using std::optional<T>::optional;
  using std::optional<T>::operator=;
};

namespace reply_detail {
template <class M>
bool left_out(const M& m) {
  if constexpr (std::is_same_v<M, bool>) {
    return !m;
  } else if constexpr (dorvek::serial::is_optional<M>::value) {
    return !m.has_value();
  } else if constexpr (requires { m.empty(); }) {
    return m.empty();
  } else {
    return false;
  }
}

template <class F, class R>
dorvek::serial::FieldOut reply_field(const F& f, const R& v) {
  using M = typename F::Member;
  const M& m = v.*(f.member);
  return {f.name, &m, &dorvek::serial::write_member<M>,
          f.presence != dorvek::serial::Presence::Required && left_out(m)};
}
}  // namespace reply_detail

// Writes a reply record by the rules above (through the record walk, dorvek_serial/json.hpp).
template <class R, class... F>
void write_reply(dorvek::serial::Writer& w, const dorvek::serial::RecordDesc<R, F...>& d, const R& v) {
  w.begin_object();
  if constexpr (sizeof...(F) > 0) {
    std::apply([&](const F&... f) {
      const dorvek::serial::FieldOut fields[] = {reply_detail::reply_field(f, v)...};
      dorvek::serial::write_fields(w, fields, true);
    }, d.fields);
  }
  w.end_object();
}

}  // namespace vesk::api

namespace dorvek::serial {

template <>
struct Serial<vesk::api::Uint> {
  static void write(Writer& w, vesk::api::Uint v) { w.uint(v.value); }
};

template <class T>
struct Serial<vesk::api::Nullable<T>> {
  static void write(Writer& w, const vesk::api::Nullable<T>& v) {
    if (v) Serial<T>::write(w, *v);
    else w.null();
  }
};

}  // namespace dorvek::serial

// Declares a reply record's writer and schema; both are defined from its record in a .cpp.
#define VESK_API_DECLARE_REPLY_RECORD(T)                                \
  namespace dorvek::serial {                                            \
  template <>                                                           \
  struct Serial<T> {                                                    \
    static void write(Writer& w, const T& v);                           \
  };                                                                    \
  DORVEK_DECLARE_SCHEMA(T)                                              \
  }
