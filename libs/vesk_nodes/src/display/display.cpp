// The Display row. The display kinds pass audio through; the editor draws what flows through them
// from the probes, reading their knobs itself.
#include <algorithm>

#include "display/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::display {

namespace {

// The input, the `in` port every passing display kind declares first; the output, its `out`.
enum Input : size_t { kInIn = 0 };
enum Output : size_t { kOutOut = 0 };

}  // namespace

void pass_through(NodeIo& io, const BlockContext&) noexcept {
  const SlotIn in = io.input(kInIn);
  SlotOut out = io.output(kOutOut);
  std::copy_n(in.left.begin(), io.frames, out.left.begin());
  std::copy_n(in.right.begin(), io.frames, out.right.begin());
}

void declare(KindRow& row) {
  row.add(scope::SCOPE);
  row.add(spectrum::SPECTRUM);
  row.add(vu::VU);
  row.add(xy::XY);
}

}  // namespace vesk::nodes::display
