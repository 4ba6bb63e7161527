#pragma once
// The theme atlas's builder: Dear ImGui's stb_truetype build, step for step, with each face's
// glyphs measured and rasterised on worker threads that live for the one build (at most eight,
// the calling thread among them). The atlas comes out byte for byte as Dear ImGui's own builder
// makes it.
//
// Threads: the calling thread builds, as with Dear ImGui's builder (the GUI thread, between
// frames, under `gui_mutex`); the workers touch only the atlas being built and are joined before
// it returns. The remembered bakes sit behind a lock of their own and never change once kept.

struct ImFontBuilderIO;

namespace vesk::ui::paint {

const ImFontBuilderIO& threaded_builder();

// The threaded builder, remembered: the first build of an input (the atlas's fonts, sizes, ranges
// and flags) rasterises and keeps what it made for the process; a later atlas of the same input
// is handed a copy of that and comes out byte for byte the same with no glyph rasterised. A few
// inputs are kept, the least recent dropped.
const ImFontBuilderIO& remembering_builder();

}  // namespace vesk::ui::paint
