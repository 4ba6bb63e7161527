// The painter's pixels drawn offscreen.

#include "vesk_ui/paint/pixels.hpp"

#include <imgui.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <mutex>

#include "vesk_ui/draw.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/offscreen.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::paint {

namespace fs = std::filesystem;

// A failed offscreen target ends in null, with the reason left to `Offscreen::make` in `why`. The
// pixel size drops fractions: 101 points at a scale of 1.5 are 151.5, so 151 pixels.
std::unique_ptr<PixelHarness> PixelHarness::make(float width, float height, float pixel_scale, std::string& why) {
  std::lock_guard gui(gui_mutex());
  std::unique_ptr<PixelHarness> h(new PixelHarness());
  h->points_w_ = width;
  h->points_h_ = height;
  h->scale_ = pixel_scale;
  h->width_ = static_cast<int>(width * pixel_scale);
  h->height_ = static_cast<int>(height * pixel_scale);
  h->offscreen_ = Offscreen::make(h->width_, h->height_, why);
  if (!h->offscreen_) return nullptr;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  h->context_ = ImGui::CreateContext();
  // `CreateContext` leaves an already current context current, so the new one is selected by hand
  // before its IO is touched; the caller's comes back at the end.
  ImGui::SetCurrentContext(h->context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without an ini file no saved window layout is read or written, so frames don't depend on
  // earlier runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  apply(h->context_, pixel_scale);
  h->renderer_ = std::make_unique<DrawDataRenderer>();
  ImGui::SetCurrentContext(previous);
  return h;
}

PixelHarness::~PixelHarness() {
  std::lock_guard gui(gui_mutex());
  if (context_ == nullptr) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  // The renderer goes first, while the context it was made under is still alive and current.
  renderer_.reset();
  ImGui::DestroyContext(context_);
  // If this context was the current one, putting it back would leave Dear ImGui with a dangling
  // pointer.
  ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

// The painter is built inside the callback because the background list and atlas belong to the
// current context, which `frame_ui` selects under the lock.
const std::vector<uint8_t>& PixelHarness::frame(const std::function<void(editor::paint::Painter&)>& draw,
                                                editor::paint::Color32 clear) {
  return frame_ui(
      [&] {
        DrawListPainter painter(*ImGui::GetBackgroundDrawList(), *ImGui::GetIO().Fonts);
        draw(painter);
      },
      clear);
}

// The returned reference is to `pixels_`, which the next frame overwrites; copy it to compare two
// frames.
const std::vector<uint8_t>& PixelHarness::frame_ui(const std::function<void()>& ui, editor::paint::Color32 clear) {
  std::lock_guard gui(gui_mutex());
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(points_w_, points_h_);
  io.DisplayFramebufferScale = ImVec2(scale_, scale_);
  // A fixed step makes Dear ImGui's time advance equally each frame, whatever the real clock does.
  io.DeltaTime = 1.0f / 60.0f;
  renderer_->new_frame();
  ImGui::NewFrame();
  ui();
  ImGui::Render();
  const editor::paint::Straight c = clear.straight();
  // The clear colour's own alpha is ignored: the background is opaque.
  pixels_ = offscreen_->draw(*renderer_, ImGui::GetDrawData(), {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f});
  ImGui::SetCurrentContext(previous);
  return pixels_;
}

// The result is 0xRRGGBB without alpha: bytes 255, 128, 0 give 0xFF8000. Nothing checks the range,
// so a frame must have been drawn and `x`, `y` lie inside it, in pixels rather than points.
uint32_t PixelHarness::pixel(int x, int y) const {
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  return (uint32_t(pixels_[at]) << 16) | (uint32_t(pixels_[at + 1]) << 8) | pixels_[at + 2];
}

bool PixelHarness::write_png(const fs::path& path) const {
  return stbi_write_png(path.c_str(), width_, height_, 4, pixels_.data(), width_ * 4) != 0;
}

std::string PixelHarness::differs_from(const fs::path& golden, int tolerance) const {
  int gw = 0, gh = 0, channels = 0;
  // Asking for 4 channels expands any golden to RGBA, so its bytes line up with `pixels_`.
  unsigned char* want = stbi_load(golden.c_str(), &gw, &gh, &channels, 4);
  std::string problem;
  if (want == nullptr) {
    problem = "no golden image " + golden.string();
  } else if (gw != width_ || gh != height_) {
    problem = golden.string() + " is " + std::to_string(gw) + " × " + std::to_string(gh) + ", the frame " +
              std::to_string(width_) + " × " + std::to_string(height_);
  } else {
    size_t differing = 0;
    // This counts channel values, not pixels: with a tolerance of 2, a pixel off by 3, 2, 5 and 0
    // adds two.
    for (size_t i = 0; i < pixels_.size(); ++i)
      if (std::abs(int(pixels_[i]) - int(want[i])) > tolerance) ++differing;
    if (differing != 0) problem = golden.string() + " differs in " + std::to_string(differing) + " values";
  }
  if (want != nullptr) stbi_image_free(want);
  if (problem.empty()) return {};
  const fs::path dir = fs::temp_directory_path() / "vesk_ui_golden";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path drawn = dir / golden.filename();
  write_png(drawn);
  return problem + "; the frame drawn is " + drawn.string();
}

}  // namespace vesk::ui::paint
