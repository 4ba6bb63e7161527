// The editor's key handler once a frame on a 500-block patch: a frame with no input (aim 20 us),
// and a frame with ten chords acted on (aim 0.2 ms), the outbox drained as the shell does.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
using namespace vesk::editor;

std::unique_ptr<Editor> patch_of_500() {
  const Registry& registry = nodes::shared_registry();
  GraphBuilder builder(registry);
  for (int i = 0; i < 500; ++i) (void)builder.add_node_at(kRootId, "gain", Pos{float(i % 25) * 3, float(i / 25) * 3});
  return std::make_unique<Editor>(std::move(builder), registry,
                                  storage::Storage(std::make_shared<storage::Fs>("/nonexistent")));
}

KeyEvent press(Key key, Mods held) { return KeyEvent{key, true, false, held, false}; }

void BM_FrameKeysIdle(benchmark::State& state) {
  auto editor = patch_of_500();
  KeyHooks hooks;
  for (auto _ : state) {
    FrameInput input;
    frame_keys(*editor, input, hooks);
    benchmark::DoNotOptimize(editor->take_outbox());
  }
}
BENCHMARK(BM_FrameKeysIdle)->Unit(benchmark::kMicrosecond);

void BM_FrameKeysTenChords(benchmark::State& state) {
  using namespace mods;
  auto editor = patch_of_500();
  KeyHooks hooks;
  const std::vector<KeyEvent> chords = {
      press(Key::A, kCmd),     press(Key::M, kCmd),   press(Key::Equals, kNone), press(Key::Minus, kNone),
      press(Key::Num0, kNone), press(Key::Y, kCmd),   press(Key::E, kCmd),       press(Key::K, kAlt),
      press(Key::J, kCmd),     press(Key::M, kShift),
  };
  for (auto _ : state) {
    FrameInput input;
    input.keys = chords;
    frame_keys(*editor, input, hooks);
    benchmark::DoNotOptimize(editor->take_outbox());
  }
}
BENCHMARK(BM_FrameKeysTenChords)->Unit(benchmark::kMicrosecond);

}  // namespace
