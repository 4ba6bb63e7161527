#pragma once
// The theme atlas's builder: Dear ImGui's stb_truetype build, step for step, with each face's
// glyphs measured and rasterised on worker threads that live for the one build (at most eight,
// the calling thread among them). The atlas comes out byte for byte as Dear ImGui's own builder
// makes it.
//
// Threads: the calling thread builds, as with Dear ImGui's builder (the GUI thread, between
// frames, under `gui_mutex`); the workers touch only the atlas being built and are joined before
// it returns.

struct ImFontBuilderIO;

namespace vesk::ui::paint {

const ImFontBuilderIO& threaded_builder();

}  // namespace vesk::ui::paint
