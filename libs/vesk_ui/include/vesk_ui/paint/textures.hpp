#pragma once
// Textures of the OpenGL context that draws the frame (the application's window, the offscreen
// pixel harness): RGBA8 texels, premultiplied. The draw-list painter draws a mesh over one of
// them under premultiplied blending (source × 1 + destination × (1 − source alpha)), its vertex
// colours handed over as stored, and puts the backend's blending back after it.
//
// Threads: the GUI thread, with the drawing context current, under `gui_mutex`.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_view/paint/ground.hpp"

namespace vesk::ui::paint {

class GlTextures final : public editor::paint::ground::Textures {
 public:
  GlTextures() = default;
  // Deletes the textures it made; the context that made them must be current.
  ~GlTextures() override;
  GlTextures(const GlTextures&) = delete;
  GlTextures& operator=(const GlTextures&) = delete;

  editor::paint::TextureId create_texture(std::string_view name, std::span<const uint8_t> rgba, uint32_t width,
                                          uint32_t height, bool linear, bool repeat) override;

 private:
  std::vector<uint32_t> made_;
};

// Whether the texture's texels are premultiplied (made by a `GlTextures`).
bool premultiplied(editor::paint::TextureId texture);

}  // namespace vesk::ui::paint
