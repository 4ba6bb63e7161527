/*
 * Sorts tool ids into shapes by searching fixed tables in order, and answers separately whether an
 * id is journaled. The shape tables share no ids, and an id found in none of them counts as an
 * edit, so a newly added tool is an edit until it is listed. The journal table plays no part in
 * choosing the shape.
 */
#include "vesk_mcp/pipeline/shapes.hpp"

#include <algorithm>
#include <iterator>

#include "vesk_api/meta.hpp"

namespace vesk::mcp {

namespace {

using api::ToolId;

// Ids named for saving, moving and deleting are listed here as well, so an id's name does not tell
// which table it is in.
constexpr ToolId kRead[] = {
    ToolId::list_modules, ToolId::get_graph, ToolId::get_document, ToolId::swap_candidates,
    ToolId::launches, ToolId::scenes, ToolId::history, ToolId::changes_since, ToolId::journal,
    ToolId::list_library, ToolId::list_packs, ToolId::browser_search, ToolId::gesture,
    ToolId::stop_capture, ToolId::load_gesture, ToolId::load_bindings, ToolId::save_bindings,
    ToolId::queue_sequence, ToolId::save_patch, ToolId::copy_nodes, ToolId::save_preset,
    ToolId::move_document, ToolId::create_folder, ToolId::rename_folder, ToolId::delete_folder,
    ToolId::tag_document, ToolId::reset_library_layout, ToolId::install_pack, ToolId::save_subgrid,
    ToolId::start_capture, ToolId::save_gesture, ToolId::save_sequence};

constexpr ToolId kViewWrite[] = {
    ToolId::analyze_sample, ToolId::zero_crossings, ToolId::replay, ToolId::camera, ToolId::take,
    ToolId::bindings, ToolId::select, ToolId::show_modulation_wires, ToolId::enter_scope,
    ToolId::leave_scope, ToolId::screenshot};

constexpr ToolId kRender[] = {ToolId::render_audio, ToolId::listen, ToolId::analyze};

constexpr ToolId kPerAction[] = {ToolId::midi, ToolId::osc};

// None of these ids stands in the tables above, so a journaled tool also has Shape::edit. The
// reverse does not hold: an unlisted id is an edit without being journaled.
constexpr ToolId kJournaled[] = {
    ToolId::insert_patch, ToolId::add_node, ToolId::remove_node, ToolId::rename_node,
    ToolId::swap_kind, ToolId::connect, ToolId::set_modulation_amount, ToolId::disconnect,
    ToolId::set_param, ToolId::set_array, ToolId::randomize_array, ToolId::set_notes,
    ToolId::load_sample, ToolId::warp_sample, ToolId::install_samples, ToolId::set_sequence,
    ToolId::set_transport, ToolId::set_macro, ToolId::launch, ToolId::apply, ToolId::load_sequence};

template <size_t N>
constexpr bool among(const ToolId (&set)[N], ToolId id) {
  return std::find(std::begin(set), std::end(set), id) != std::end(set);
}

}  // namespace

Shape shape_of(ToolId id) {
  if (id == ToolId::help) return Shape::none;
  if (among(kRead, id)) return Shape::read;
  if (among(kViewWrite, id)) return Shape::view_write;
  if (among(kRender, id)) return Shape::render;
  if (among(kPerAction, id)) return Shape::per_action;
  return Shape::edit;
}

bool journaled(ToolId id) { return among(kJournaled, id); }

}  // namespace vesk::mcp
