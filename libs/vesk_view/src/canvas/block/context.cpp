// The block context menu: its inputs, its content, and the picks acted on after the popup.

#include "vesk_view/canvas/block/context.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vesk_view/body/choice.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/record.hpp"

namespace vesk::editor::canvas::block {

namespace {

// The value of the warp mode's knob "mode" that means warped.
constexpr float kWarpedMode = 4.0f;

bool has_pitch_port(const ModuleSpec& spec) {
  // One pitch port in either direction is enough; this decides whether the menu looks for a scale.
  return std::any_of(spec.ports.begin(), spec.ports.end(), [](const PortSpec& p) { return p.signal == Signal::Pitch; });
}

uint64_t cables_at(const Document& doc, PortId port) {
  return static_cast<uint64_t>(
      std::count_if(doc.edges.begin(), doc.edges.end(), [&](const Edge& e) { return e.from == port || e.to == port; }));
}

}  // namespace

MenuInputs menu_inputs(const Editor& editor, const Facts& facts) {
  MenuInputs in;
  in.block = facts.node;
  in.colour = facts.colour;
  // The count covers the selection only when this block belongs to it. With five others selected
  // and this one not, it is 1, and the pack and layout rows do not appear.
  in.count = facts.selected ? std::max<uint64_t>(editor.selection.size(), 1) : 1;
  in.shell = facts.is_shell;
  in.spec = facts.spec;
  in.output_port = facts.exterior;
  // This points into the editor's own rig, so the inputs must be dropped before output_rig is
  // reset or replaced.
  if (editor.output_rig) in.rig = &*editor.output_rig;
  const NodeRecord* record = facts.record;
  const Registry& registry = *editor.registry;
  if (record) {
    in.arrays = registry.arrays(record->kind);
    in.holds_patterns = holds_pattern(in.arrays);
    in.can_warp = !registry.samples(record->kind).empty();
    if (facts.spec) {
      // The comparison is exact: any other value of the knob, however near, counts as not warped.
      if (const KnobSpec* mode = facts.spec->port_knob("mode"))
        in.warped = record->param(ControlId{mode->control}) == kWarpedMode;
      const VariadicSpec* tail = registry.variadic(record->kind);
      if (tail) {
        if (const std::optional<size_t> n = tail_len(*facts.spec, tail, *record)) {
          in.tail = MenuInputs::Tail{tail, static_cast<uint64_t>(*n)};
          // The last port is offered for removal only above the minimum. With a minimum of 2 and a
          // length of 4 it is port_name(3), as names count from 0; at length 2 there is none, and
          // the menu shows no Remove row.
          if (*n > tail->min_count) {
            MenuInputs::LastPort last{tail->port_name(*n - 1), 0};
            // The port is looked up by name and direction together. If the record has no match,
            // the row is still offered and its cable count stays 0.
            if (const std::optional<PortId> port = record->ports.port_by_name_and_dir(last.name, tail->dir))
              last.cables = cables_at(editor.builder.doc(), *port);
            in.last_port = std::move(last);
          }
        }
      }
      if (const body::Body* body = body::body_for(*facts.spec, facts.content))
        in.step_lanes = body->step_lanes(facts.content);
    }
  }
  if (const std::optional<midi::OscBinding> launch = editor.osc_launch_binding(facts.node))
    in.launch_address = launch->address;
  // Index 0 is the plain randomize and index 1 the full range; context_ui reads the array in the
  // same order.
  for (size_t mode = 0; mode < 2; ++mode)
    if (const std::optional<midi::OscBinding> r = editor.osc_randomize_binding(facts.node, mode == 1))
      in.randomize_addresses[mode] = r->address;
  return in;
}

void context_ui(menu::MenuUi& ui, const MenuInputs& in, Collected& collected, MenuPicks& picks) {
  // 1. The colour row.
  menu::recolor_menu(ui, in.colour, collected.recolor);
  // 2. The selection's layout.
  if (in.count >= 2) {
    ui.separator();
    if (ui.button(fmt::format("Pack {} blocks", in.count))) collected.pack = true;
    if (ui.button(fmt::format("Auto-layout {} blocks", in.count))) collected.auto_layout = true;
  }
  // 3. Into a subgrid.
  ui.separator();
  if (ui.button(fmt::format("Containerize {}", menu::plural(in.count, "block")), kContainerizeTip))
    picks.structural = DeferredAction{DeferredAction::Kind::Containerize, in.block, 0};
  // 4. Out of one, or another kind.
  if (in.shell) {
    if (ui.button("Inline subgrid", kInlineTip)) picks.structural = DeferredAction{DeferredAction::Kind::Inline, in.block, 0};
  } else if (ui.button("Swap kind\u2026", kSwapTip)) {
    collected.swap_kind = true;
  }
  // 5. The tail.
  if (in.tail) {
    const uint64_t n = in.tail->length;
    const VariadicSpec& tail = *in.tail->spec;
    ui.separator();
    // The length n is also the index of the next port. With n 3 and a maximum of 4 the row adds
    // port_name(3) and asks for an arity of 4; at 4 it disappears.
    if (n < tail.max_count) {
      const std::string hover =
          fmt::format("or drop a cable on the block \u2014 {}", menu::plural(n + 1, tail.base));
      if (ui.button(fmt::format("Add {}", tail.port_name(static_cast<size_t>(n))), hover))
        picks.structural = DeferredAction{DeferredAction::Kind::SetArity, in.block, n + 1};
    }
    if (in.last_port) {
      const std::string hover = in.last_port->cables > 0
                                    ? fmt::format("{} goes with it", menu::plural(in.last_port->cables, "cable"))
                                    : std::string("nothing is plugged into it");
      if (ui.button(fmt::format("Remove {}", in.last_port->name), hover))
        picks.structural = DeferredAction{DeferredAction::Kind::SetArity, in.block, n - 1};
    }
  }
  // 6. The output routing of a root output.
  if (in.output_port && in.rig) {
    ui.separator();
    if (ui.begin_menu("Output")) {
      menu::output_menu(ui, *in.rig, in.output_port->first, in.output_port->second, collected.output_pick);
      ui.end_menu();
    }
  }
  // 7. Warping.
  if (in.can_warp) {
    ui.separator();
    if (in.warped) {
      if (ui.button("Un-warp \u2014 keep slices", kUnwarpTip)) collected.warp_pick = false;
    } else if (ui.button("Warp", kWarpTip)) {
      collected.warp_pick = true;
    }
  }
  // 8. Scales.
  if (in.spec && has_pitch_port(*in.spec)) {
    if (const ArraySpec* scale = menu::scale_array(in.arrays)) {
      ui.separator();
      if (ui.begin_menu("Scale")) {
        menu::scale_menu(ui, *scale, collected.array_replace);
        ui.end_menu();
      }
    }
  }
  // 9. Randomizing the step lanes.
  const bool lanes = in.spec && !in.step_lanes.empty();
  // The same condition governs the OSC randomize rows further down, so a block without step lanes
  // gets neither.
  if (lanes) {
    ui.separator();
    menu::randomize_section(ui, in.step_lanes, collected.randomize);
  }
  // 10. OSC launch.
  ui.separator();
  if (!in.launch_address) {
    if (ui.button("Bind OSC launch...", kBindLaunchTip)) picks.bind_launch = true;
  } else {
    ui.small_text(fmt::format("OSC launch: {}", *in.launch_address), kAddressSize, kAddressColour);
    if (ui.button("Unbind OSC launch")) picks.unbind_launch = true;
    // Re-binding sets the same pick as a first binding: it starts a learn and does not remove the
    // present binding first.
    if (ui.button("Re-bind OSC launch...")) picks.bind_launch = true;
  }
  // 11. OSC randomize, plain then over the full range.
  if (lanes) {
    for (size_t mode = 0; mode < 2; ++mode) {
      const bool full = mode == 1;
      const std::string_view word = full ? "randomize (full range)" : "randomize";
      if (const std::optional<std::string>& address = in.randomize_addresses[mode]) {
        if (ui.button(fmt::format("Unbind OSC {}", word), fmt::format("bound to {}", *address)))
          picks.unbind_randomize = full;
      } else if (ui.button(fmt::format("Bind OSC {}...", word), kBindRandomizeTip)) {
        // The pick carries the mode, so false is a real choice, the plain randomize. An unset
        // optional is what means no pick.
        picks.bind_randomize = full;
      }
    }
  }
  // 12. The library.
  if (in.shell || in.holds_patterns) {
    ui.separator();
    if (ui.button("Save to library\u2026")) collected.library_pick = Collected::LibraryPick::Save;
    // A shell that holds no patterns can be saved but gets no Load row.
    if (in.holds_patterns && ui.button("Load\u2026", kLoadTip)) collected.library_pick = Collected::LibraryPick::Load;
  }
}

void after_menu(Editor& editor, NodeId block, const MenuPicks& picks) {
  // The structural change is stored for later, not carried out here. Without a pick, an action
  // already waiting in the editor is left alone.
  if (picks.structural) editor.deferred = picks.structural;
  if (picks.bind_launch) editor.start_osc_learn(OscLearnTarget::launch(block));
  if (picks.unbind_launch)
    if (const std::optional<midi::OscBinding> row = editor.osc_launch_binding(block))
      editor.unbind_osc(row->address, row->target());
  if (picks.bind_randomize) editor.start_osc_learn(OscLearnTarget::randomize(block, *picks.bind_randomize));
  if (picks.unbind_randomize)
    if (const std::optional<midi::OscBinding> row = editor.osc_randomize_binding(block, *picks.unbind_randomize))
      editor.unbind_osc(row->address, row->target());
}

void block_menu(BlockCx& cx, menu::MenuUi& ui) {
  const MenuInputs inputs = menu_inputs(cx.editor, cx.facts);
  MenuPicks picks;
  context_ui(ui, inputs, cx.collected, picks);
  // This must follow context_ui, which fills the picks. Choices written to cx.collected are not
  // acted on here; they travel out with the block's results.
  after_menu(cx.editor, cx.facts.node, picks);
}

}  // namespace vesk::editor::canvas::block
