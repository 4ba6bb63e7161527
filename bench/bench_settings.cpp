// One frame of the settings window with every section it can show, CPU side: the panel built
// into a Dear ImGui context of the window's size (460 × 760) with the theme's fonts and the dialog style, up
// to its draw data; no drawing on a GPU. The state is as the window shows it while audio runs
// with three MIDI inputs, two output rig rows, tempo sync hosted and a filled library. Aim: under
// 1 ms a frame.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "scratch_home.hpp"
#include "vesk_gui/settings.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace {

using namespace vesk;
using namespace vesk::gui;

void BM_SettingsFrame(benchmark::State& state) {
  bench::ScratchHome home;
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ui::paint::apply(context);
  const dialog::Fonts fonts = dialog::theme_fonts(*io.Fonts);
  io.FontDefault = fonts.body;
  io.DisplaySize = ImVec2(460, 760);
  io.DeltaTime = 1.0f / 30.0f;

  Settings settings = Settings::load(storage::Storage::machine());
  settings.output_devices = {"Built-in Output", "Scarlett 18i20", "BlackHole 2ch"};
  settings.input_devices = {"Built-in Microphone", "Scarlett 18i20"};
  settings.midi_outputs = {"USB MIDI", "IAC Bus 1"};
  settings.output_device = "Scarlett 18i20";
  settings.audio_out = {{"main", "Scarlett 18i20", 0}, {"cue", "Scarlett 18i20", 4}};
  settings.midi_channel = {{"launch", 3}};
  settings.link = link::LinkStatus{};
  settings.link->running = true;
  settings.link->state = "joined";
  settings.link->peers = 2;
  settings.link->tempo_bpm = 124;
  settings.link->output_latency_ms = 11.6;
  settings.bindings_label = "bindings: live-rig";
  settings.binding_rows = 42;
  settings.set_named = true;
  settings.library_root = "/home/someone/.local/share/dorvek-vesk";
  for (LibraryKind kind : kLibraryKinds)
    settings.shelves.push_back(userlib::Shelf{kind, {}, {"one", "two", "three"}});
  AudioSnapshot audio;
  audio.device = "Scarlett 18i20";
  audio.sample_rate = 48000;
  audio.input_line = "listening to Scarlett 18i20";
  audio.midi_inputs = {"Launchkey MK3", "LAUNCHPAD X", "Keystep 37"};
  audio.clock_line = "clock to USB MIDI";
  PanelInput in;
  in.fonts = &fonts;
  in.audio = audio;

  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("vesk-settings", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    in.now = dialog::Clock::now();
    DeviceChange change = settings.panel(in);
    benchmark::DoNotOptimize(change);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
