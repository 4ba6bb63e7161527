/*
 * Uploads RGBA texels as OpenGL textures and keeps a process-wide set of their numbers, so that
 * code holding just a number can ask `premultiplied` about it. Each `GlTextures` owns what it made
 * through `made_` and deletes it at its end. One mutex guards the set; the GL calls run outside it
 * and need a current context.
 */
#include "vesk_ui/paint/textures.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "dorvek_serial/fatal.hpp"
#include "gl_core.h"

namespace vesk::ui::paint {

namespace {

std::mutex& marks_mutex() {
  static std::mutex m;
  return m;
}
std::set<editor::paint::TextureId>& marks() {
  static std::set<editor::paint::TextureId> s;
  return s;
}

}  // namespace

GlTextures::~GlTextures() {
  {
    const std::lock_guard lock(marks_mutex());
    // Numbers leave the set before GL frees them: a freed number can be handed out again, and
    // erasing late could unmark its new holder.
    for (const uint32_t t : made_) marks().erase(t);
  }
  if (!made_.empty()) glDeleteTextures(static_cast<GLsizei>(made_.size()), made_.data());
}

editor::paint::TextureId GlTextures::create_texture(std::string_view name, std::span<const uint8_t> rgba,
                                                    uint32_t width, uint32_t height, bool linear, bool repeat) {
  DORVEK_ASSERT(rgba.size() == size_t{width} * height * 4, "a texture's texels fill its size");
  (void)name;  // the backend knows textures by number only
  GLuint texture = 0;
  // The caller's 2D binding is remembered here and put back after the upload.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // A row length left set by other code would make GL read the rows at the wrong stride.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  made_.push_back(texture);
  const std::lock_guard lock(marks_mutex());
  marks().insert(texture);
  return texture;
}

// Texels are uploaded unchanged, so the answer is right only if they were passed in premultiplied.
bool premultiplied(editor::paint::TextureId texture) {
  const std::lock_guard lock(marks_mutex());
  return marks().contains(texture);
}

}  // namespace vesk::ui::paint
