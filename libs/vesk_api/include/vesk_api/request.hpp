#pragma once
// `VeskRequest`: one call of a `VeskApi` operation held as a typed value. It holds the argument
// record of exactly one tool (variant k is operation k of the tool table, `analyze` and `help`
// included, 90 in all), owns every value in it, and is what the machinery passes around: the
// agent edit service journals requests as values, replay dispatches them back onto the service
// (dispatch.hpp). JSON exists only at the edges: `serialize` writes the one encoding, used as the
// provenance of the agent's transactions and in the journal's view; nothing reads it back.
//
// A request names itself (`label`, the journal entry's label) and says whether it counts as a
// change (`mutates`: 42 tools): the history library's operation interface (dorvek_history/op_meta.hpp).
//
//   VeskRequest r = VeskApiConnectParams{.from_node = "3:0", …};
//   r.tool();    // ToolId::connect
//   r.label();   // "connect 3:0.out -> 4:0.in"
//
// Everything that visits the 90 variants lives in one source file (src/request/request.cpp); this
// header only names the type.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "dorvek_history/op_meta.hpp"
#include "dorvek_serial/error.hpp"
#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_api/params.hpp"

namespace vesk::api {

namespace detail {
template <size_t... I>
std::variant<Params<ToolId(I)>...> variant_of(std::index_sequence<I...>);
}  // namespace detail

class VeskRequest {
 public:
  // One alternative per row of the tool table, in table order.
  using Variant = decltype(detail::variant_of(std::make_index_sequence<kToolCount>{}));

  // The request of one tool, taking its arguments over. Made in request.cpp for every tool of the
  // table: building one alternative of the 90 in place costs a chain of instantiations as deep as
  // its index, paid there once rather than in every file that makes requests.
  template <ToolId I>
  VeskRequest(Params<I> args);

  VeskRequest(const VeskRequest&);
  VeskRequest(VeskRequest&&) noexcept;
  VeskRequest& operator=(const VeskRequest&);
  VeskRequest& operator=(VeskRequest&&) noexcept;
  ~VeskRequest();

  ToolId tool() const { return ToolId(v_.index()); }
  // The tool's name, as the table writes it ("add_node").
  std::string_view name() const;

  // The arguments, when this is a request of tool I.
  template <ToolId I>
  const Params<I>* get_if() const {
    return std::get_if<size_t(I)>(&v_);
  }
  template <ToolId I>
  Params<I>* get_if() {
    return std::get_if<size_t(I)>(&v_);
  }

  // The journal's one-line name of the request: the tool's name, followed for 27 tools by the
  // arguments that say what it touched ("set_param 7:0.cutoff = 0.25", "replay Some(12)").
  std::string label() const;
  // True for the 42 tools whose requests count as changes.
  bool mutates() const;

  // The encoding, {"tool": {…}}: every argument under its name, an unset optional as null, keys
  // sorted at every depth, floats widened exactly to 64 bits, a value that is not finite as null.
  // Fails only where a nested value's own writer refuses; the first failure is returned and no
  // partial value survives.
  dorvek::serial::Res<nlohmann::json> serialize() const;

  // The alternatives themselves.
  Variant& variant() & { return v_; }
  const Variant& variant() const& { return v_; }
  Variant&& variant() && { return std::move(v_); }

 private:
  Variant v_;
};

// True for the 42 tools whose requests count as changes.
bool mutates(ToolId id);

}  // namespace vesk::api

namespace dorvek::serial {
// The encoding's schema, "VeskRequest": one alternative per tool in table order, each an object
// whose one required key is the tool's name, described by the tool's short description, holding
// the argument object (each field with the first paragraph of its documentation; the fields that
// the tools' input schemas leave as opaque objects typed in full).
DORVEK_DECLARE_SCHEMA(vesk::api::VeskRequest)
}  // namespace dorvek::serial
