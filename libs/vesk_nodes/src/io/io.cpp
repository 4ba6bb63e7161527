// The I/O row: where the patch meets the host's or the device's audio. The compiler binds the
// input of `audio_in` and the output of `audio_out`, neither of which is a declared port.
#include <algorithm>

#include "dorvek_serial/fatal.hpp"
#include "io/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::io {

namespace {

// The input: `audio_out`'s `in` port, or the one the compiler binds for `audio_in`; the output:
// `audio_in`'s `out` port, or the one the compiler binds for `audio_out`.
enum Input : size_t { kInIn = 0 };
enum Output : size_t { kOutOut = 0 };

}  // namespace

void thru(NodeIo& io, const BlockContext& ctx) noexcept {
  DORVEK_ASSERT(ctx.frames == io.frames, "the block's frames differ from the node's frames");
  const SlotIn in = io.input(kInIn);
  SlotOut out = io.output(kOutOut);
  std::copy_n(in.left.begin(), io.frames, out.left.begin());
  std::copy_n(in.right.begin(), io.frames, out.right.begin());
}

void declare(KindRow& row) {
  row.add(audio_in::AUDIO_IN);
  row.add(audio_out::AUDIO_OUT);
}

}  // namespace vesk::nodes::io
