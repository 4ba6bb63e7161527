// The request's encoding: each tool's argument record written under the tool's name.

#include "vesk_api/request.hpp"

#include "dorvek_serial/json_value.hpp"
#include "vesk_api/meta.hpp"

namespace vesk::api {

// Gives an object with a single key, the tool's name, whose value is that tool's argument record.
dorvek::serial::Res<nlohmann::json> VeskRequest::serialize() const {
  return dorvek::serial::catch_faults([&] {
    dorvek::serial::ValueWriter w;
    w.begin_object();
    w.key(name());
    switch (tool()) {
// Each entry of tools.inc becomes one case. The `get_if` result is dereferenced unchecked, so
// `tool()` must match the alternative that `v_` holds.
#define VESK_TOOL(id_, ...)                                                                        \
  case ToolId::id_:                                                                                \
    dorvek::serial::Serial<Params<ToolId::id_>>::write(w, *std::get_if<size_t(ToolId::id_)>(&v_)); \
    break;
// Arguments expand to nothing, as each record's own writer handles them.
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
    }
    w.end_object();
    return w.take();
  });
}

}  // namespace vesk::api
