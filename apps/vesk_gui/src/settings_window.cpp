// The settings window as a second GLFW window with OpenGL and Dear ImGui contexts of its own
// (Dear ImGui 1.86 has no viewports), drawn from inside the main window's frame.

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>

#include "vesk_gui/settings.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::gui {

namespace {

constexpr ImGuiWindowFlags kContent = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Whoever's contexts were current, current again when the scope ends.
class KeepCurrent {
 public:
  KeepCurrent() : gl_(glfwGetCurrentContext()), gui_(ImGui::GetCurrentContext()) {}
  ~KeepCurrent() {
    glfwMakeContextCurrent(gl_);
    ImGui::SetCurrentContext(gui_);
  }
  KeepCurrent(const KeepCurrent&) = delete;
  KeepCurrent& operator=(const KeepCurrent&) = delete;

 private:
  GLFWwindow* gl_;
  ImGuiContext* gui_;
};

}  // namespace

struct SettingsWindow::Impl {
  std::unique_ptr<Platform> platform;
  ImGuiContext* context = nullptr;
  std::unique_ptr<Renderer> renderer;
  dialog::Fonts fonts;

  ~Impl() {
    // Whatever was current stays so, unless it is what goes here.
    GLFWwindow* gl = glfwGetCurrentContext();
    ImGuiContext* gui = ImGui::GetCurrentContext();
    GLFWwindow* mine = platform ? platform->window() : nullptr;
    if (context != nullptr) {
      glfwMakeContextCurrent(mine);
      ImGui::SetCurrentContext(context);
      renderer.reset();
      ImGui::DestroyContext(context);
    }
    glfwMakeContextCurrent(gl == mine ? nullptr : gl);
    ImGui::SetCurrentContext(gui == context ? nullptr : gui);
    platform.reset();
  }
};

SettingsWindow::SettingsWindow() = default;

SettingsWindow::~SettingsWindow() {
  if (!impl_) return;
  std::lock_guard gui(ui::gui_mutex());
  impl_.reset();
}

bool SettingsWindow::is_open() const { return impl_ != nullptr; }

// The GUI context and renderer go with the window's OpenGL context current, then the window.
void SettingsWindow::close() { impl_.reset(); }

DeviceChange SettingsWindow::dialog(Settings& settings, std::optional<AudioSnapshot> audio,
                                    std::shared_ptr<Dialogs> dialogs) {
  KeepCurrent keep;
  if (!impl_) {
    WindowOptions options;
    options.app_name = "Dorvek Vesk \u2014 Settings";
    options.width = 460;
    options.height = 760;
    auto opened = Platform::open(options);
    if (!opened) {
      std::fprintf(stderr, "can't open the settings window: %s\n", opened.error().c_str());
      settings.open = false;
      return {};
    }
    auto impl = std::make_unique<Impl>();
    impl->platform = std::move(*opened);
    glfwSetWindowSizeLimits(impl->platform->window(), 380, 320, GLFW_DONT_CARE, GLFW_DONT_CARE);
    impl->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl->context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ui::paint::apply(impl->context);
    impl->fonts = dialog::theme_fonts(*io.Fonts);
    io.FontDefault = impl->fonts.body;
    dialog::style(ImGui::GetStyle());
    impl->renderer = std::make_unique<Renderer>(*impl->platform);
    impl_ = std::move(impl);
  }
  glfwMakeContextCurrent(impl_->platform->window());
  ImGui::SetCurrentContext(impl_->context);
  impl_->platform->new_frame();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(size);
  ImGui::Begin("vesk-settings", nullptr, kContent);
  PanelInput in;
  in.fonts = &impl_->fonts;
  in.audio = std::move(audio);
  in.dialogs = std::move(dialogs);
  DeviceChange change = settings.panel(in);
  ImGui::End();
  ImGui::Render();
  impl_->renderer->draw(ImGui::GetDrawData());
  // Closed once this frame's content is drawn; its change still counts.
  if (impl_->platform->closing()) {
    close();
    settings.open = false;
  }
  return change;
}

}  // namespace vesk::gui
