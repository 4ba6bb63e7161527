// The live views with audio running over a fake output device: the cable under the pointer feeds
// the probe window (drawn offscreen), and the agent's screenshot shows what the window shows (a
// loaded sample's waveform, a lit meter), not a fresh editor's empty bodies.
#include <stb/stb_image.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "gui_fixture.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/view.hpp"
#include "vesk_view/cables/readout.hpp"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;

// The harness, the ImGui window and the canvas area all take this size, with the window at 0,0, so
// a position on the canvas's screen serves as the mouse position unchanged.
constexpr float kW = 1000, kH = 640;

// sine → vu → audio_out, and a sampler beside them with a tone loaded; audio on a fake device.
struct LivePatch : ::testing::Test {
  // The order matters: the graph is built first, then moved into the shared editor, then the
  // application is made over that editor, and audio starts before the sample is loaded.
  void SetUp() override {
    std::string why;
    h = ui::paint::PixelHarness::make(kW, kH, 1.0f, why);
    // A skip here returns from SetUp and GoogleTest then leaves the test body out, so the tests
    // can use the members below without checking them.
    if (!h) GTEST_SKIP() << why;
    GraphBuilder b(nodes::shared_registry());
    osc = *b.add_node_at(kRootId, "sine_osc", Pos{1, 1});
    vu = *b.add_node_at(kRootId, "vu", Pos{9, 1});
    out = *b.add_node_at(kRootId, "audio_out", Pos{14, 1});
    sampler = *b.add_node_at(kRootId, "sampler", Pos{1, 8});
    const Document& d = b.doc();
    // Output port first, then input: the hover test compares this edge with hovered_cable and its
    // `from` with the probe's port.
    cable = Edge{*d.port_by_name_and_dir(osc, "out", PortDir::Output), *d.port_by_name_and_dir(vu, "in", PortDir::Input)};
    ASSERT_TRUE(b.apply(cmd::Connect{cable.from, cable.to}));
    ASSERT_TRUE(b.connect_in(kRootId, {vu, "out"}, {out, "in"}).has_value());
    // The builder is moved away here, so `b` and the reference `d` are done with; from now on the
    // document is reached through shared->lock().
    shared.emplace(std::make_unique<editor::Editor>(std::move(b), nodes::shared_registry(), home.storage));
    testing::one_output(layer);
    app = App::on_shared(*shared, deck, transport, nodes::shared_registry(), OpenPatch{});
    // The fake layer has to be in place before restart_audio, which opens the stream.
    app->use_devices(layer);
    app->restart_audio();
    ASSERT_NE(app->audio(), nullptr) << app->status().text;
    // A loaded tone: 0.5 s of a 220 Hz sine at half scale.
    std::vector<float> wave(24000);
    // 24000 samples at 48000 Hz hold 220 * 0.5 = 110 whole cycles, so the tone ends close to zero,
    // where it began.
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = 0.5f * std::sin(6.2831853f * 220.0f * float(i) / 48000.0f);
    const std::vector<uint8_t> bytes = wav::stereo_bytes(wave, wave, 48000);
    const fs::path tone = home.path / "tone.wav";
    // The stream is a temporary, closed at the end of this statement, so the whole file is written
    // before load_sample opens it.
    std::ofstream(tone, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(shared->lock()->load_sample(sampler, tone.string())) << app->status().text;
    app->handle_editor_events();
  }

  // One window frame: audio rendered as the device would, the frame's readouts, the canvas drawn.
  void frame() {
    // The test renders the audio itself, on its own thread, and does so before app->frame() so
    // that the frame has new audio behind it.
    for (int i = 0; i < 3; ++i) layer.last_output()->render(512);
    app->frame();
    // GetIO answers for the current context, so the harness's context is made current before the
    // mouse position is written.
    ImGui::SetCurrentContext(h->context());
    // -FLT_MAX is ImGui's way of saying there is no mouse. The same pointer also goes into
    // FrameInput below, and the two must agree.
    ImGui::GetIO().MousePos = pointer ? ImVec2(pointer->first, pointer->second) : ImVec2(-FLT_MAX, -FLT_MAX);
    editor::FrameInput input;
    input.pointer = pointer;
    // Held until the method returns. The tests let go of their own locks before they call frame().
    auto editor = shared->lock();
    view.parts().seams.ground = nullptr;
    (void)h->frame_ui([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kW, kH));
      // Without padding the content starts at 0,0, as the CanvasArea says. Begin has read the
      // value by the time it is popped, so the canvas is drawn with the usual padding style.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("editor", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      view.frame(*editor, input, editor::CanvasArea{editor::Rect{0, 0, kW, kH}, Pos{0, 0}});
      ImGui::End();
    });
  }

  // Members are destroyed in reverse order: the application goes before the transport, deck,
  // shared editor and fake layer it was given, and the scratch home goes last.
  testing::ScratchHome home;
  std::unique_ptr<ui::paint::PixelHarness> h;
  dorvek::audio::FakeLayer layer;
  std::optional<editor::shell::SharedEditor> shared;
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::unique_ptr<App> app;
  ui::canvas::Canvas view{ui::canvas::block_parts(nodes::shared_registry())};
  // Kept from frame to frame until a test changes it; empty means the pointer is outside the
  // window.
  std::optional<std::pair<float, float>> pointer;
  NodeId osc, vu, out, sampler;
  Edge cable;
};

// Writes to the directory named by VESK_GUI_SHOTS, or the temporary one. The directory must
// already exist; no expectation rests on the file.
void keep_png(const std::string& name, const std::vector<uint8_t>& png) {
  const fs::path dir = std::getenv("VESK_GUI_SHOTS") ? fs::path(std::getenv("VESK_GUI_SHOTS")) : fs::temp_directory_path();
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

TEST_F(LivePatch, HoveringACableFeedsTheProbeWindowFromItsOutput) {
  frame();  // the first viewport frames the patch
  // The pointer on the cable, found across the gap between the two blocks.
  const auto rect_of = [&](NodeId node) {
    auto editor = shared->lock();
    const editor::BlockGeometry geometry(*editor->registry, *editor->seats);
    return editor::canvas::to_screen(editor::canvas::camera_of(*editor),
                                     geometry.block_rect_as(*editor->builder.doc().node(node), 0, Pos{0, 0}));
  };
  // Measured with the camera the first frame left, so the rectangles hold only while the view does
  // not move.
  const editor::Rect a = rect_of(osc), b = rect_of(vu);
  // Steps down the middle of the gap, 2 points at a time, over the height of the first block. Each
  // frame() updates the hover that the loop condition then reads, and the pointer stays where the
  // cable was found. With edges at 300 and 500, x would be 400.
  for (float y = a.y0; y < a.y1 && !shared->lock()->hovered_cable; y += 2.0f) {
    pointer = std::make_pair((a.x1 + b.x0) * 0.5f, y);
    frame();
  }
  ASSERT_EQ(shared->lock()->hovered_cable, cable) << "no point between the blocks is on the cable";
  EXPECT_EQ(shared->lock()->probe.hovered, cable.from) << "the probe follows the hovered cable's output";
  editor::cables::Readout readout;
  // Level and locked view need not arrive in the same frame, so the loop waits for all three
  // conditions, for at most 120 * 3 * 512 = 184320 samples. If it runs out, the expectations below
  // tell which one is missing.
  for (int i = 0; i < 120; ++i) {
    frame();
    auto editor = shared->lock();
    readout = editor::cables::probe_readout(*editor, cable, editor->active);
    if (readout.status == editor::cables::ProbeStatus::Live && readout.has_level && readout.view) break;
  }
  h->write_png((std::getenv("VESK_GUI_SHOTS") ? fs::path(std::getenv("VESK_GUI_SHOTS")) : fs::temp_directory_path()) /
               "probe_live.png");
  EXPECT_EQ(readout.status, editor::cables::ProbeStatus::Live) << "not \"listening…\"";
  EXPECT_NE(readout.number(), "\u2212\u221e dB");
  EXPECT_GT(readout.level, 0.1f);
  EXPECT_TRUE(readout.view.has_value()) << "the 440 Hz sine locks to its period";
  // The period is about 0.002273 s; the tolerance admits roughly 436.2 to 443.9 Hz, a little less
  // than one sample at 48 kHz.
  EXPECT_NEAR(readout.period, 1.0f / 440.0f, 2e-5f) << "seconds";

  // The pointer gone: the probe lets go, and the audio thread's wire goes quiet.
  pointer.reset();
  // Hover is worked out while a frame is drawn, so clearing the pointer shows only after another
  // one.
  frame();
  EXPECT_EQ(shared->lock()->probe.hovered, std::nullopt);
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Packs red, green and blue and drops alpha: 255, 128, 0 gives 0xFF8000. There is no range
  // check, so x and y must lie inside the picture.
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
};

Image decode(const std::vector<uint8_t>& png) {
  Image out;
  int channels = 0;
  // The final 4 asks for RGBA whatever the file holds, which is the layout at() relies on;
  // `channels` only receives the file's own count. On failure the image comes back without pixels.
  unsigned char* data = stbi_load_from_memory(png.data(), int(png.size()), &out.width, &out.height, &channels, 4);
  if (data == nullptr) return out;
  out.rgba.assign(data, data + static_cast<size_t>(out.width) * out.height * 4);
  stbi_image_free(data);
  return out;
}

TEST_F(LivePatch, TheAgentsScreenshotShowsTheSampleAndTheMeterTheWindowShows) {
  if (!ui::offscreen_available()) GTEST_SKIP() << "no EGL surfaceless context here";
  // Gives the meter audio to show. The block after it confirms that the sample and the readings
  // exist, since without them the two screenshots would have no reason to differ, and drops its
  // lock before the hosts are used.
  for (int i = 0; i < 20; ++i) frame();
  {
    auto editor = shared->lock();
    ASSERT_NE(editor->sample_view(sampler), nullptr);
    ASSERT_FALSE(editor->displays.empty()) << "the window's meter has readings";
  }
  // Uses EXPECT because ASSERT would need a lambda returning void; a failed shot gives empty
  // bytes, which the caller asserts on. The picture is removed once read.
  const auto shoot = [&](std::shared_ptr<agent::DocumentHost> host) {
    const std::unique_ptr<agent::GridService> grid = agent::GridService::on(host, home.storage, nodes::shared_registry());
    auto shot = grid->screenshot();
    EXPECT_TRUE(shot.has_value()) << (shot ? std::string() : shot.error().text());
    std::vector<uint8_t> bytes;
    if (shot) {
      const std::string file = testing::slurp(shot->png_path);
      bytes.assign(file.begin(), file.end());
      fs::remove(shot->png_path);
    }
    return bytes;
  };
  // The program's host, over the window's editor; and, as a fresh editor draws it, a host holding
  // only the document.
  auto live = ::vesk::mcp::EditorHost::live(::vesk::mcp::editor_port(*shared), deck, transport, nullptr, nullptr);
  live->set_view_renderer(ui::offscreen_view_renderer());
  // The temporary lock lasts to the end of the statement, so the document is copied under it. The
  // copy carries the graph but not the window's sample view or readings.
  auto bare = std::make_shared<agent::HeadlessHost>(GraphBuilder::from_document(
      nodes::shared_registry(), Document(shared->lock()->builder.doc())).value());
  bare->set_view_renderer(ui::offscreen_view_renderer());
  const std::vector<uint8_t> seen = shoot(live), fresh = shoot(bare);
  ASSERT_FALSE(seen.empty());
  ASSERT_FALSE(fresh.empty());
  keep_png("agent_screenshot_live.png", seen);
  keep_png("agent_screenshot_fresh.png", fresh);
  const Image a = decode(seen), b = decode(fresh);
  // Equal sizes are needed because changed() reads both pictures at the same coordinates, bounded
  // by the first one's size.
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);

  // Where each block is in the picture: the view the screenshot draws, at its pixels per point.
  std::map<NodeId, editor::Rect> rects;
  {
    const std::unique_ptr<agent::GridService> grid = agent::GridService::on(live, home.storage, nodes::shared_registry());
    auto shown = grid->view_editor();
    ASSERT_TRUE(shown.has_value());
    editor::Editor& v = **shown;
    // The rectangles fit the picture only if the screenshot is drawn with this same zoom and pan,
    // so change them together.
    v.zoom = 1.0f;
    v.pan = {agent::kViewWidth / 2, agent::kViewHeight / 2};
    const editor::BlockGeometry geometry(*v.registry, *v.seats);
    for (const NodeId id : {sampler, vu, osc}) {
      const editor::Rect r = editor::canvas::to_screen(editor::canvas::camera_of(v),
                                                       geometry.block_rect_as(*v.builder.doc().node(id), 0, Pos{0, 0}));
      rects[id] = editor::Rect{r.x0 * agent::kPixelsPerPoint, r.y0 * agent::kPixelsPerPoint,
                               r.x1 * agent::kPixelsPerPoint, r.y1 * agent::kPixelsPerPoint};
    }
  }
  // Counts the pixels that differ inside the block's rectangle, clipped to the picture to keep
  // at() in range: a left edge of -12.5 starts at 0.
  const auto changed = [&](NodeId id) {
    const editor::Rect r = rects[id];
    size_t n = 0;
    for (int y = std::max(0, int(r.y0)); y < std::min(a.height, int(r.y1)); ++y)
      for (int x = std::max(0, int(r.x0)); x < std::min(a.width, int(r.x1)); ++x) n += a.at(x, y) != b.at(x, y);
    return n;
  };
  EXPECT_GT(changed(sampler), 200u) << "the sampler's waveform, not \"no sample\"";
  EXPECT_GT(changed(vu), 50u) << "the meter lit";
  // The control for the two counts above: exact equality here shows that both pictures place the
  // blocks alike, so the other differences come from live content and not from a shifted view.
  EXPECT_EQ(changed(osc), 0u) << "a block with nothing live draws the same";
}

}  // namespace
}  // namespace vesk::gui
