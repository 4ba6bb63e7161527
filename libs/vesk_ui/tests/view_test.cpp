// The editor drawn offscreen into a PNG: the agent's 1600 × 1000 screenshot with no display, the
// same pixels twice, the editor's events kept inside, the failure texts, the hover preview of
// dropped files on the pixels, the GUI lock shared with a window's thread, and what each call
// leaves behind.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor_rig.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/canvas/drop.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/view.hpp"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  uint32_t at(float x_points, float y_points, float ppp = 1.25f) const {
    const int x = static_cast<int>(x_points * ppp), y = static_cast<int>(y_points * ppp);
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  // The pixel within two pixels of the point nearest to `want` (a stroke's anti-aliased edges
  // fall between pixels).
  uint32_t nearest(float x_points, float y_points, uint32_t want, float ppp = 1.25f) const {
    uint32_t best = 0;
    int best_distance = 1 << 30;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const uint32_t got = at(x_points + dx / ppp, y_points + dy / ppp, ppp);
        int d = 0;
        for (const int shift : {16, 8, 0}) d += std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff));
        if (d < best_distance) best_distance = d, best = got;
      }
    return best;
  }
};

Decoded decode(const std::vector<uint8_t>& png) {
  Decoded out;
  int channels = 0;
  unsigned char* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &out.width, &out.height, &channels, 4);
  if (data == nullptr) return out;
  out.rgba.assign(data, data + static_cast<size_t>(out.width) * out.height * 4);
  stbi_image_free(data);
  return out;
}

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xff); }

struct View : ::testing::Test {
  test::QuietEnv env;
  dorvek::testkit::EnvVar display{"DISPLAY", std::nullopt};
  dorvek::testkit::EnvVar wayland{"WAYLAND_DISPLAY", std::nullopt};
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  void SetUp() override {
    if (!offscreen_available()) GTEST_SKIP() << "no EGL surfaceless context here";
  }
  View() {
    e->set_viewport(editor::Rect{0, 0, 1280, 800});
    e->frame_pending = false;
    (void)e->builder.add_node_at(kRootId, "sine_osc", Pos{2, 2});
    (void)e->builder.add_node_at(kRootId, "gain", Pos{9, 2});
  }
  editor::Rect block_rect(NodeId node) const {
    return editor::BlockGeometry(*e->registry, *e->seats).block_rect_as(*e->builder.doc().node(node), 0, Pos{0, 0});
  }
  // Keeps a copy in the temporary folder for a look at it.
  void keep(const std::vector<uint8_t>& png, const std::string& name) const {
    std::ofstream(fs::temp_directory_path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
};

TEST_F(View, TheAgentsScreenshotIs1600By1000WithNoDisplayAndTheSameTwice) {
  e->sheet_open = true;  // the shortcut sheet: ⌘ ⇧ ↵ in the program's fonts
  const std::shared_ptr<agent::ViewRenderer> renderer = offscreen_view_renderer();
  ASSERT_NE(renderer, nullptr);
  auto first = renderer->render_png(*e, 1280, 800, 1.25f);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->width, 1600u);
  EXPECT_EQ(first->height, 1000u);
  const Decoded image = decode(first->bytes);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 1000);
  keep(first->bytes, "vesk_view_sheet.png");
  auto second = renderer->render_png(*e, 1280, 800, 1.25f);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(decode(second->bytes).rgba == image.rgba);
  // The sheet drew: the screenshot differs from one without it.
  e->sheet_open = false;
  auto plain = renderer->render_png(*e, 1280, 800, 1.25f);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(decode(plain->bytes).rgba == image.rgba);

  // The image tools agree where they are installed.
  const fs::path file = fs::temp_directory_path() / ("vesk_view_" + std::to_string(::getpid()) + ".png");
  keep(first->bytes, file.filename().string());
  if (std::system("command -v pngcheck >/dev/null 2>&1") == 0)
    EXPECT_EQ(std::system(("pngcheck -q " + file.string() + " >/dev/null").c_str()), 0);
  else
    std::fprintf(stderr, "pngcheck is not installed: not asked\n");
  if (std::system("command -v file >/dev/null 2>&1") == 0)
    EXPECT_EQ(std::system(("file " + file.string() + " | grep -q '1600 x 1000, 8-bit/color RGBA'").c_str()), 0);
  else
    std::fprintf(stderr, "file is not installed: not asked\n");
  fs::remove(file);
}

TEST_F(View, TheFirstStepOnlyInstallsTheFontsAndTheEditorsEventsStayInside) {
  int frames = 0;
  RenderHooks hooks;
  hooks.after_frame = [&](editor::Editor& editor) {
    ++frames;
    EXPECT_TRUE(editor.outbox().empty());  // emptied after every frame
    editor.ask_recompile();                // and what is queued after drawing goes too
    EXPECT_TRUE(paint::fonts_installed(ImGui::GetCurrentContext()));
  };
  e->emit(editor::EditorEvent::Status{"queued before"});
  auto png = render_editor_png(*e, 320, 200, 1.0f, hooks);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_EQ(frames, kRenderSteps - 1);
  EXPECT_TRUE(e->outbox().empty());
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);  // the caller's (none) is current again
}

TEST_F(View, FailuresAreTexts) {
  RenderHooks gpu;
  gpu.gpu_failure = "the device was lost";
  auto failed = render_editor_png(*e, 320, 200, 1.0f, gpu);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "GPU render failed: the device was lost");
  RenderHooks encoder;
  encoder.encode_failure = "out of memory";
  auto refused = render_editor_png(*e, 320, 200, 1.0f, encoder);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "png encoding failed: out of memory");
  auto empty = render_editor_png(*e, 0, 200, 1.0f);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "GPU render failed: an image of that size cannot be drawn");
  // Without a renderer behind the host, the screenshot's own text stays (the service's).
}

TEST_F(View, HoveringFilesOutlineTheSamplerOrDrawGhostsOnEmptyGrid) {
  const NodeId sampler = *e->builder.add_node_at(kRootId, "sampler", Pos{4, 8});
  const editor::Rect r = block_rect(sampler);
  const float mid = 0.5f * (r.x0 + r.x1);
  auto shot = [&] {
    auto png = render_editor_png(*e, 1280, 800, 1.25f);
    EXPECT_TRUE(png.has_value()) << png.error();
    return png ? decode(png->bytes) : Decoded{};
  };
  const Decoded before = shot();

  e->file_drag.hovered = {"/x/kick.wav"};
  e->file_drag.pointer = std::pair{mid, 0.5f * (r.y0 + r.y1)};
  const Decoded outlined = shot();
  // The outline runs 5 points outside the block, 2 wide in #3fcbb4.
  for (const std::pair<float, float> at : {std::pair{mid, r.y0 - 5}, std::pair{mid, r.y1 + 5}, std::pair{r.x0 - 5, 0.5f * (r.y0 + r.y1)}}) {
    const uint32_t got = outlined.nearest(at.first, at.second, 0x3fcbb4);
    for (const int shift : {16, 8, 0})
      EXPECT_NEAR(channel(got, shift), channel(0x3fcbb4, shift), 12) << std::hex << got << " at " << at.first << "," << at.second;
  }
  EXPECT_NE(before.at(mid, r.y0 - 5), outlined.at(mid, r.y0 - 5));
  // Inside the outline and well outside it nothing changed.
  EXPECT_EQ(before.at(mid, r.y0 - 12), outlined.at(mid, r.y0 - 12));

  // Over empty grid: one grey ghost per file, their left edges a sampler's width and a cell apart.
  e->file_drag.hovered = {"/x/a.wav", "/x/b.wav"};
  e->file_drag.pointer = std::pair{600.0f, 500.0f};  // cell (17, 14)
  e->file_drag.hover_text.reset();
  const Decoded ghosts = shot();
  std::vector<uint8_t> png_bytes;
  const float width = e->ghost_size(editor::browser::RowItem{editor::browser::RowItem::Kind{"sampler"}}).width;
  for (int i = 0; i < 2; ++i) {
    const float x0 = 17 * 36 + i * (width + 36);
    const float at_x = x0 + 0.5f * width, at_y = 14 * 36;
    // (65, 66, 67) at alpha 71 over what was there.
    const uint32_t under = before.at(at_x, at_y), got = ghosts.at(at_x, at_y);
    for (const int shift : {16, 8, 0}) {
      const int want = ((0x414243 >> shift) & 0xff) + channel(under, shift) * (255 - 71) / 255;
      EXPECT_NEAR(channel(got, shift), want, 10) << i << ": " << std::hex << got << " over " << under;
    }
    // Between the two ghosts the grid shows as before.
    EXPECT_EQ(before.at(x0 + width + 18, at_y + 18), ghosts.at(x0 + width + 18, at_y + 18)) << i;
  }
  auto kept = render_editor_png(*e, 1280, 800, 1.25f);
  ASSERT_TRUE(kept.has_value());
  keep(kept->bytes, "vesk_view_ghosts.png");
}

TEST_F(View, AWindowsThreadDrawsWhileTwoWorkersRender) {
  std::string why;
  auto window = paint::PixelHarness::make(200, 120, 1.0f, why);
  ASSERT_NE(window, nullptr) << why;
  const auto paint = [](editor::paint::Painter& p) {
    p.rect_filled(editor::paint::Rect{20, 20, 120, 80}, 4, editor::paint::Color32::rgb(0x3fcbb4));
  };
  const std::vector<uint8_t> first = window->frame(paint);
  std::vector<std::string> failures(2);
  std::vector<std::vector<uint8_t>> images(2);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&, w] {
      auto mine = test::quiet_editor();
      (void)mine->builder.add_node_at(kRootId, "sine_osc", Pos{float(w), 1});
      for (int n = 0; n < 2; ++n) {
        auto png = render_editor_png(*mine, 400, 250, 1.0f);
        if (!png) failures[w] = png.error();
        else images[w] = png->bytes;
      }
    });
  bool same = true;
  for (int frame = 0; frame < 40; ++frame) same = same && window->frame(paint) == first;
  for (std::thread& t : workers) t.join();
  EXPECT_TRUE(same);
  for (int w = 0; w < 2; ++w) {
    EXPECT_EQ(failures[w], "");
    EXPECT_EQ(decode(images[w]).width, 400);
  }
}

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

size_t resident_kb() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

TEST_F(View, EachCallDropsWhatItMadeAlsoOnAFailure) {
  RenderHooks failing;
  failing.gpu_failure = "lost";
  // The first calls load the drivers and their caches.
  for (int n = 0; n < 3; ++n) (void)render_editor_png(*e, 160, 100, 1.0f);
  const size_t descriptors = open_descriptors(), resident = resident_kb();
  for (int n = 0; n < 200; ++n) (void)render_editor_png(*e, 160, 100, 1.0f, n % 2 ? failing : RenderHooks{});
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_LT(resident_kb(), resident + 24 * 1024) << "resident memory grew from " << resident << " kB";
}

}  // namespace
}  // namespace vesk::ui
