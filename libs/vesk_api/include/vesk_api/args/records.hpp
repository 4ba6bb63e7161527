#pragma once
// The field lists of the argument records (params.hpp), generated from the tool declaration:
// `RecordOf<ToolId::x>::desc` is the declarative record of `x` (its name, its fields in order,
// each with the argument's name and documentation), from which the records are read and written.
// A size field reads through `read_size` ("usize").

#include <cstdint>
#include <string_view>

#include "dorvek_serial/json.hpp"
#include "vesk_api/params.hpp"

namespace vesk::api {

// An unsigned machine word: a non-negative integer, refused as "usize".
uint64_t read_size(dorvek::serial::In in);

// The field of an argument of kind K.
template <ArgKind K, class R, class M>
constexpr auto arg_field(std::string_view name, M R::*member, std::string_view doc) {
  const auto f = dorvek::serial::field(name, member, doc);
  if constexpr (K == ArgKind::Size) {
    return f.reading(&read_size);
  } else {
    return f;
  }
}

template <ToolId I>
struct RecordOf;

#define VESK_TOOL(id_, name_, Camel_, ...)                                                 \
  template <>                                                                              \
  struct RecordOf<ToolId::id_> {                                                           \
    using P = Params<ToolId::id_>;                                                         \
    static constexpr auto desc = dorvek::serial::record<P>("VeskApi" #Camel_ "Params",    \
                                                           "Arguments of [`VeskApi::" name_ "`]."
#define VESK_ARG(id_, name_, kind_, presence_, doc_) \
  , arg_field<ArgKind::kind_>(name_, &P::id_, doc_)
#define VESK_END(id_) \
  );                  \
  }                   \
  ;
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

}  // namespace vesk::api
