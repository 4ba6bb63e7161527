// `macro_in`: one host macro slot as a control signal, ramped across the block a move lands in.

#include <cmath>
#include <memory>

#include "decl.hpp"
#include "decl.hpp"
#include "note_io/specs.hpp"
#include "sig.hpp"
#include "vesk_nodes/note_io.hpp"

namespace vesk::nodes::note_io {

using namespace decl;

// The macro table holds two runs of eight: entries 0 to 7 are the values a ramp starts from and 8
// to 15 the values it ends on. The index is read anew for each frame, so a moving index can switch
// slots in the middle of a block.
void MacroIn::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const size_t n = io.frames;
  const SlotIn index = io.input(kInIndex);
  SlotOut out = io.output(kOutOut);
  for (size_t f = 0; f < n; ++f) {
    // The clamp to 0..7 also bounds the second read, since slot + 8 then reaches 15 at most.
    const size_t slot = static_cast<size_t>(sig::rounded_in(index.left[f], 0, 7));
    const float a = ctx.macros[slot];
    const float b = ctx.macros[slot + 8];
    const size_t i = f + 1;
    float v = b;
    // With n = 4, a = 0 and b = 1 the frames give 0.25, 0.5, 0.75 and 1. The last frame skips the
    // formula and takes b itself, so the ramp lands without rounding error.
    if (i < n && (a != b || std::isnan(a) || std::isnan(b)))
      v = a + (b - a) / static_cast<float>(n) * static_cast<float>(i);
    out.left[f] = v;
    out.right[f] = v;
  }
}

namespace macro_in {
namespace {

std::unique_ptr<Node> make_macro_in() { return std::make_unique<MacroIn>(); }

// The 0 to 7 range matches the clamp in process; a change to the number of slots touches both, and
// the offset of 8 as well.
constexpr KnobSpec kIndex = stepped("index", 0, 0, 0, 7, 18);
constexpr std::string_view kWords[] = {"macro", "host", "automation", "performance", "controller"};
constexpr PortSpec kPorts[] = {
    knob_input("index", Signal::Control, kIndex, "macro-slot knob, 0-based (rounded, clamped)"),
    output("out", Signal::Control,
        "the selected host macro's value, 0..1, ramping across the block a move lands in"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace macro_in

const ModuleSpec macro_in::MACRO_IN{
    .id = "macro_in",
    .description =
        "One host macro's value (0..1) as a control signal — the slot is picked by the index param.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_macro_in,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::NoteIo,
};

}  // namespace vesk::nodes::note_io
