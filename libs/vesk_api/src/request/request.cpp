// Everything that visits the 90 variants of a request or a response: their copies and moves, the
// mutating table, the labels, the encoding, and the call of each operation by dispatch. Kept in this one file so the
// 90-way code is compiled once.

#include "vesk_api/request.hpp"

#include <array>
#include <thread>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_api/dispatch.hpp"
#include "vesk_api/meta.hpp"

namespace vesk::api {

static_assert(std::variant_size_v<VeskRequest::Variant> == kToolCount);
static_assert(std::variant_size_v<VeskResponse::Variant> == kToolCount);
static_assert(dorvek::history::OpMeta<VeskRequest>);

// ---- VeskRequest ------------------------------------------------------------------------------

VeskRequest::VeskRequest(const VeskRequest&) = default;
VeskRequest::VeskRequest(VeskRequest&&) noexcept = default;
VeskRequest& VeskRequest::operator=(const VeskRequest&) = default;
VeskRequest& VeskRequest::operator=(VeskRequest&&) noexcept = default;
VeskRequest::~VeskRequest() = default;

std::string_view VeskRequest::name() const { return row(tool()).name; }

namespace {

// The tools whose requests count as changes: every edit of the patch, its history or its
// performance state, the file writes that repoint the patch (`export_patch`, `collect_samples`,
// `install_samples`), and the loads that land in the patch. Saves, views, library housekeeping
// and the controller tools do not.
constexpr ToolId kMutating[] = {
    ToolId::set_document,  ToolId::load_patch,      ToolId::insert_patch,    ToolId::add_node,
    ToolId::remove_node,   ToolId::rename_node,     ToolId::containerize,    ToolId::inline_,
    ToolId::paste,         ToolId::swap_kind,       ToolId::set_arity,       ToolId::connect,
    ToolId::set_modulation_amount,                  ToolId::disconnect,      ToolId::set_param,
    ToolId::set_array,     ToolId::randomize_array, ToolId::set_notes,       ToolId::load_sample,
    ToolId::warp_sample,   ToolId::collect_samples, ToolId::install_samples, ToolId::import_patch,
    ToolId::export_patch,  ToolId::set_sequence,    ToolId::set_enum,        ToolId::set_transport,
    ToolId::set_link,      ToolId::set_macro,       ToolId::launch,          ToolId::scene,
    ToolId::fire_scene,    ToolId::pattern,         ToolId::morph,           ToolId::apply,
    ToolId::undo,          ToolId::redo,            ToolId::goto_,           ToolId::replay,
    ToolId::load_preset,   ToolId::load_subgrid,    ToolId::load_sequence,
};
static_assert(std::size(kMutating) == 42);

constexpr std::array<bool, kToolCount> kMutates = [] {
  std::array<bool, kToolCount> m{};
  for (ToolId id : kMutating) m[size_t(id)] = true;
  return m;
}();

}  // namespace

bool mutates(ToolId id) {
  DORVEK_ASSERT(size_t(id) < kToolCount, "a tool id within the table");
  return kMutates[size_t(id)];
}

bool VeskRequest::mutates() const { return api::mutates(tool()); }

// ---- Labels -----------------------------------------------------------------------------------
//
// One line per request for the journal's view: the tool's name, and for 27 tools the arguments
// that say what it did. Text as given; floats in their shortest plain form ("= 1", "= 0.25");
// lists and optional values in the debug form (["3:0", "4:0"], None, Some("steps"), Some(12)).

namespace {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

std::string port(const std::string& node, const std::string& name) { return node + "." + name; }

std::string cable(const std::string& from_node, const std::string& from_port, const std::string& to_node,
                  const std::string& to_port) {
  return port(from_node, from_port) + " -> " + port(to_node, to_port);
}

std::string list_form(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_str(items[i]);
  }
  return out + "]";
}

std::string option_form(const std::optional<std::string>& v) {
  return v ? "Some(" + debug_str(*v) + ")" : "None";
}
std::string option_form(const std::optional<uint64_t>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : "None";
}

// The tools without arguments in their label: the name alone.
template <class P>
std::string label_of(const P&, std::string_view name) {
  return std::string(name);
}

// clang-format off
std::string label_of(const VeskApiLoadPatchParams& a, std::string_view) { return "load_patch " + a.path; }
std::string label_of(const VeskApiInsertPatchParams& a, std::string_view) { return "insert_patch " + a.name; }
std::string label_of(const VeskApiAddNodeParams& a, std::string_view) { return "add_node " + a.kind; }
std::string label_of(const VeskApiRemoveNodeParams& a, std::string_view) { return "remove_node " + a.node; }
std::string label_of(const VeskApiRenameNodeParams& a, std::string_view) { return "rename_node " + a.node + " -> " + a.name; }
std::string label_of(const VeskApiContainerizeParams& a, std::string_view) { return "containerize " + list_form(a.nodes); }
std::string label_of(const VeskApiInlineParams& a, std::string_view) { return "inline " + a.subgrid; }
std::string label_of(const VeskApiSwapKindParams& a, std::string_view) { return "swap_kind " + a.node + " -> " + a.kind; }
std::string label_of(const VeskApiSetArityParams& a, std::string_view) { return "set_arity " + a.node + " " + std::to_string(a.n); }
std::string label_of(const VeskApiConnectParams& a, std::string_view) { return "connect " + cable(a.from_node, a.from_port, a.to_node, a.to_port); }
std::string label_of(const VeskApiSetModulationAmountParams& a, std::string_view) { return "set_modulation_amount " + cable(a.from_node, a.from_port, a.to_node, a.to_port) + " = " + display_f32(a.amount); }
std::string label_of(const VeskApiDisconnectParams& a, std::string_view) { return "disconnect " + cable(a.from_node, a.from_port, a.to_node, a.to_port); }
std::string label_of(const VeskApiSetParamParams& a, std::string_view) { return "set_param " + port(a.node, a.control) + " = " + display_f32(a.value); }
std::string label_of(const VeskApiSetArrayParams& a, std::string_view) { return "set_array " + port(a.node, a.array); }
std::string label_of(const VeskApiRandomizeArrayParams& a, std::string_view) { return "randomize_array " + a.node + "." + option_form(a.array); }
std::string label_of(const VeskApiSetNotesParams& a, std::string_view) { return "set_notes " + port(a.node, a.array); }
std::string label_of(const VeskApiLoadSampleParams& a, std::string_view) { return "load_sample " + a.node; }
std::string label_of(const VeskApiWarpSampleParams& a, std::string_view) { return "warp_sample " + a.node; }
std::string label_of(const VeskApiImportPatchParams& a, std::string_view) { return "import_patch " + a.path; }
std::string label_of(const VeskApiExportPatchParams& a, std::string_view) { return "export_patch " + a.path; }
std::string label_of(const VeskApiSetSequenceParams& a, std::string_view) { return "set_sequence " + port(a.node, a.array); }
// An enumeration label reads as the knob setting it is.
std::string label_of(const VeskApiSetEnumParams& a, std::string_view) { return "set_param " + port(a.node, a.control) + " = " + a.label; }
std::string label_of(const VeskApiGotoParams& a, std::string_view) { return "goto " + std::to_string(a.id); }
std::string label_of(const VeskApiReplayParams& a, std::string_view) { return "replay " + option_form(a.from_seq); }
std::string label_of(const VeskApiLoadPresetParams& a, std::string_view) { return "load preset " + a.name; }
std::string label_of(const VeskApiLoadSubgridParams& a, std::string_view) { return "load_subgrid " + a.name; }
std::string label_of(const VeskApiLoadSequenceParams& a, std::string_view) { return "load_sequence " + a.name; }
// clang-format on

}  // namespace

std::string VeskRequest::label() const {
  switch (tool()) {
#define VESK_TOOL(id_, name_, ...) \
  case ToolId::id_:                \
    return label_of(*std::get_if<size_t(ToolId::id_)>(&v_), name_);
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  }
  DORVEK_ASSERT(false, "a request holds one of the table's tools");
  return {};
}

// ---- Encoding ---------------------------------------------------------------------------------

dorvek::serial::Res<nlohmann::json> VeskRequest::serialize() const {
  return dorvek::serial::catch_faults([&] {
    dorvek::serial::ValueWriter w;
    w.begin_object();
    w.key(name());
    switch (tool()) {
#define VESK_TOOL(id_, ...)                                                                        \
  case ToolId::id_:                                                                                \
    dorvek::serial::Serial<Params<ToolId::id_>>::write(w, *std::get_if<size_t(ToolId::id_)>(&v_)); \
    break;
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

// ---- VeskResponse -----------------------------------------------------------------------------

VeskResponse::VeskResponse(Variant v) : v_(std::move(v)) {}
VeskResponse::VeskResponse(VeskResponse&&) noexcept = default;
VeskResponse& VeskResponse::operator=(VeskResponse&&) noexcept = default;
VeskResponse::~VeskResponse() = default;

// ---- Dispatch ---------------------------------------------------------------------------------
//
// A started dispatch and the operation's completion share one cell: the caller's `done` and where
// the delivery stands. The cell goes when both sides are through with it (the dispatch dropped or
// finished, the operation completed). A thread keeps one spare cell, so a dispatch started on the
// thread that the last one completed on allocates nothing of its own.

struct Dispatch::Waiting {
  enum : int { kWaiting, kDelivering, kDelivered, kAbandoned };
  std::atomic<int> state{kWaiting};
  std::atomic<int> refs{2};
  std::thread::id deliverer;
  Done<VeskResponse> done;
};

namespace {

using Waiting = Dispatch::Waiting;
using Outcome = dorvek::Result<VeskResponse, ApiError>;

struct SpareCell {
  Waiting* cell = nullptr;
  ~SpareCell() { delete cell; }
};
thread_local SpareCell t_spare;

Waiting* take_cell() {
  if (Waiting* w = std::exchange(t_spare.cell, nullptr)) return w;
  return new Waiting;
}

void release(Waiting* w) {
  if (w->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  w->done = nullptr;
  w->state.store(Waiting::kWaiting, std::memory_order_relaxed);
  w->refs.store(2, std::memory_order_relaxed);
  if (!t_spare.cell) {
    t_spare.cell = w;
  } else {
    delete w;
  }
}

void deliver(Waiting* w, Outcome outcome) {
  w->deliverer = std::this_thread::get_id();
  int expected = Waiting::kWaiting;
  if (w->state.compare_exchange_strong(expected, Waiting::kDelivering, std::memory_order_acq_rel)) {
    // `done` may drop the dispatch, so it runs from here, not from the cell.
    Done<VeskResponse> done = std::move(w->done);
    done(std::move(outcome));
    w->state.store(Waiting::kDelivered, std::memory_order_release);
    w->state.notify_all();
  }
  release(w);
}

// What operation I completes with. Holds only the cell, so it sits inside the std::function.
template <ToolId I>
Done<Reply<I>> completion(Waiting* w) {
  return [w](dorvek::Result<Reply<I>, ApiError> r) {
    if (r) {
      deliver(w, VeskResponse::of<I>(std::move(r).value()));
    } else {
      deliver(w, dorvek::unexpected(r.error()));
    }
  };
}

}  // namespace

Dispatch::Dispatch(VeskRequest request, VeskApi& service)
    : request_(std::move(request)), service_(&service) {}

Dispatch::~Dispatch() {
  Waiting* w = waiting_;
  if (!w) return;
  int expected = Waiting::kWaiting;
  if (!w->state.compare_exchange_strong(expected, Waiting::kAbandoned, std::memory_order_acq_rel) &&
      expected == Waiting::kDelivering && w->deliverer != std::this_thread::get_id()) {
    while (w->state.load(std::memory_order_acquire) == Waiting::kDelivering)
      w->state.wait(Waiting::kDelivering, std::memory_order_acquire);
  }
  release(w);
}

void Dispatch::start(Done<VeskResponse> done) {
  DORVEK_ASSERT(request_.has_value() && !waiting_, "a dispatch is started once");
  Waiting* w = take_cell();
  w->done = std::move(done);
  waiting_ = w;
  VeskApi& service = *service_;
  VeskRequest::Variant& v = request_->variant();
  // The arguments leave the request before the call: an operation that completes at once may
  // drop this dispatch from its `done`, so nothing of it is touched after the call.
  switch (ToolId(v.index())) {
#define VESK_TOOL(id_, ...)                                                      \
  case ToolId::id_: {                                                            \
    auto args = std::move(*std::get_if<size_t(ToolId::id_)>(&v));                \
    request_.reset();                                                            \
    service.id_(std::move(args), completion<ToolId::id_>(w));                    \
    return;                                                                      \
  }
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  }
  DORVEK_ASSERT(false, "a request holds one of the table's tools");
}

}  // namespace vesk::api
