// The request's own 90-way code: its copies and moves, the mutating table and the labels. The
// encoding (encoding.cpp) and the response with the call of each operation by dispatch
// (dispatch.cpp) visit the variants in files of their own, so each piece is compiled once, and the
// three side by side.

#include "vesk_api/request.hpp"

#include <array>
#include <memory>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_api/meta.hpp"

namespace vesk::api {

static_assert(std::variant_size_v<VeskRequest::Variant> == kToolCount);
static_assert(dorvek::history::OpMeta<VeskRequest>);

// ---- VeskRequest ------------------------------------------------------------------------------

template <ToolId I>
VeskRequest::VeskRequest(Params<I> args) : v_(std::in_place_index<size_t(I)>, std::move(args)) {}

#define VESK_TOOL(id_, ...) template VeskRequest::VeskRequest(Params<ToolId::id_>);
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

VeskRequest::VeskRequest(const VeskRequest&) = default;
VeskRequest::VeskRequest(VeskRequest&&) noexcept = default;
VeskRequest::~VeskRequest() = default;

// The assignments are made of the constructions: the variant's own assignments would add two more
// 90-way visits, each inlining every record's member-wise assignment, for the same values.
VeskRequest& VeskRequest::operator=(VeskRequest&& o) noexcept {
  if (this != &o) {
    std::destroy_at(&v_);
    std::construct_at(&v_, std::move(o.v_));
  }
  return *this;
}

VeskRequest& VeskRequest::operator=(const VeskRequest& o) {
  if (this != &o) *this = VeskRequest(o);
  return *this;
}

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

}  // namespace vesk::api
