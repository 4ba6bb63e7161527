/*
 * Reads and writes tool argument records, both directions driven by the same `RecordOf`
 * description.
 */
#include "vesk_api/args/records.hpp"

#include <limits>

namespace vesk::api {

// The upper bound is the 64-bit maximum even where `size_t` is narrower.
uint64_t read_size(dorvek::serial::In in) {
  return dorvek::serial::read_uint(in, std::numeric_limits<uint64_t>::max(), "usize");
}

}  // namespace vesk::api

namespace dorvek::serial {

template <vesk::api::ToolId I>
vesk::api::Params<I> Serial<vesk::api::Params<I>>::read(In in) {
  return read_record(in, vesk::api::RecordOf<I>::desc);
}

template <vesk::api::ToolId I>
void Serial<vesk::api::Params<I>>::write(Writer& w, const vesk::api::Params<I>& p) {
  write_record(w, vesk::api::RecordOf<I>::desc, p);
}

// The template bodies are defined here, so each tool row emits an explicit instantiation for other
// files to link against.
#define VESK_TOOL(id_, ...) template struct Serial<vesk::api::Params<vesk::api::ToolId::id_>>;
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

}  // namespace dorvek::serial
