#pragma once
// What the editor's benchmarks share: a storage that names no platform folder, and a painter that
// takes every shape through the painter's shared side and draws nothing (counting mesh vertices,
// measuring text at half its size a character).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "no_folders.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::bench {

class NullPainter final : public editor::paint::Painter {
 public:
  size_t vertices = 0;

 protected:
  using Pt = editor::paint::Pt;
  using Rect = editor::paint::Rect;
  using Stroke = editor::paint::Stroke;
  using Color32 = editor::paint::Color32;
  void draw_rect_filled(Rect, float, Color32) override {}
  void draw_rect_stroked(Rect, float, Stroke) override {}
  void draw_circle_filled(Pt, float, Color32) override {}
  void draw_circle_stroked(Pt, float, Stroke) override {}
  void draw_line(Pt, Pt, Stroke) override {}
  void draw_polyline(std::span<const Pt> p, bool, Stroke) override { benchmark::DoNotOptimize(p.data()); }
  void draw_convex_fill(std::span<const Pt> p, Color32) override { benchmark::DoNotOptimize(p.data()); }
  void draw_mesh(std::span<const editor::paint::MeshVertex> v, std::span<const uint32_t>,
                 editor::paint::TextureId) override {
    vertices += v.size();
    benchmark::DoNotOptimize(v.data());
  }
  void draw_text(Pt, editor::paint::FontChoice, std::string_view t, Color32) override {
    benchmark::DoNotOptimize(t.data());
  }
  Pt text_size(editor::paint::FontChoice f, std::string_view t) override {
    return {0.5f * f.size * static_cast<float>(t.size()), f.size};
  }
  void do_push_clip(Rect) override {}
  void do_pop_clip() override {}
};

// A canvas surface at rest: no button down, no layer under the pointer, block areas that run
// nothing, shapes taken by a `NullPainter`.
struct QuietSurface final : editor::canvas::Surface {
  NullPainter painter_;
  std::optional<bool> device;
  double time() override { return 1.0; }
  bool buttons_down() override { return false; }
  editor::canvas::Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  editor::paint::Painter& painter() override { return painter_; }
  editor::canvas::AreaRun block_area(
      NodeId, std::optional<editor::paint::Pt>, editor::paint::Pt, bool,
      const std::function<void(editor::paint::Painter&, const editor::canvas::Response&)>&) override {
    return {};
  }
};

}  // namespace vesk::bench
