// The editor's fonts and palette in a Dear ImGui context.

#include "vesk_ui/paint/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/faces.hpp"
#include "bake.hpp"

namespace vesk::ui::paint {

namespace {

namespace ep = editor::paint;
using ep::Family;
using ep::kBakedSizes;

static_assert(sizeof(ImWchar) == sizeof(ImWchar16), "Debian's Dear ImGui has 16-bit characters");

// The characters past Latin-1 the editor's texts use: dashes, quotes and ellipsis, arrows and
// keyboard signs, maths and music signs, shapes.
constexpr std::array<ImWchar, 40> kSymbols = {
    0x2013, 0x2014, 0x2026, 0x2039, 0x203A, 0x207B,                                  // – — … ‹ › ⁻
    0x2190, 0x2191, 0x2192, 0x2193, 0x2194, 0x21B5, 0x21D2, 0x21E7,                  // ← ↑ → ↓ ↔ ↵ ⇒ ⇧
    0x2318, 0x2325, 0x2388, 0x230A, 0x230B,                                          // ⌘ ⌥ ⎈ ⌊ ⌋
    0x03A3, 0x03C4, 0x2208, 0x2212, 0x221A, 0x221E, 0x2248, 0x2264, 0x2265,          // Σ τ ∈ − √ ∞ ≈ ≤ ≥
    0x266D, 0x266F, 0x266B,                                                          // ♭ ♯ ♫
    0x25A3, 0x25B8, 0x25CF, 0x2630, 0x26A0, 0x2715, 0x27F2, 0x27F3, 0xFFFD,          // ▣ ▸ ● ☰ ⚠ ✕ ⟲ ⟳ �
};

const std::vector<ImWchar>& ranges() {
  static const std::vector<ImWchar> r = [] {
    std::vector<ImWchar> out = {0x0020, 0x00FF};
    std::array<ImWchar, kSymbols.size()> sorted = kSymbols;
    std::sort(sorted.begin(), sorted.end());
    for (ImWchar c : sorted) {
      out.push_back(c);
      out.push_back(c);
    }
    out.push_back(0);
    return out;
  }();
  return r;
}

// The installed name of a family's font at a size, which `fonts_installed` looks for.
void name_font(ImFontConfig& config, Family family, float points) {
  const std::string_view name = ep::family_name(family);
  std::snprintf(config.Name, sizeof(config.Name), "%.*s %gpt", static_cast<int>(name.size()), name.data(),
                static_cast<double>(points));
}

// The last resort's characters, as a range list.
const std::vector<ImWchar>& last_resort_ranges() {
  static const std::vector<ImWchar> r = [] {
    std::vector<ImWchar> out;
    for (char16_t c : last_resort_symbols()) {
      out.push_back(static_cast<ImWchar>(c));
      out.push_back(static_cast<ImWchar>(c));
    }
    out.push_back(0);
    return out;
  }();
  return r;
}

void add_face(ImFontAtlas& atlas, const Face& face, float pixels, bool merge, Family family, float points,
              const ImWchar* characters = ranges().data()) {
  ImFontConfig config;
  // The face is static data, read in place. Handed over as the atlas's own, the atlas keeps the
  // pointer instead of taking a copy of the whole file for every font (150 copies, tens of
  // megabytes); its own record is then marked as not owned, so that clearing the atlas never
  // frees it.
  config.FontDataOwnedByAtlas = true;
  config.MergeMode = merge;
  // Horizontal oversampling sharpens small text; large text gains nothing from it but atlas space.
  config.OversampleH = pixels < 14.0f ? 2 : 1;
  config.OversampleV = 1;
  if (!merge) name_font(config, family, points);
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data.data()), static_cast<int>(face.data.size()),
                                            pixels, &config, characters);
  DORVEK_ASSERT(font != nullptr, "an embedded face is a font file Dear ImGui reads");
  ImFontConfig& kept = atlas.ConfigData.back();
  DORVEK_ASSERT(kept.FontData == face.data.data(), "the atlas reads the embedded face in place");
  kept.FontDataOwnedByAtlas = false;
}

ImFontAtlas& atlas_of(ImGuiContext* context) {
  DORVEK_ASSERT(context != nullptr, "a Dear ImGui context");
  return *context->IO.Fonts;
}

ImVec4 vec(ep::Color32 c) {
  const ep::Straight s = c.straight();
  return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

}  // namespace

std::span<const ImWchar16> glyph_ranges() { return ranges(); }

void add_fonts(ImFontAtlas& atlas, float pixel_scale) {
  DORVEK_ASSERT(pixel_scale > 0.0f, "a pixel scale above 0");
  atlas.Clear();
  atlas.FontBuilderIO = &remembering_builder();
  const std::span<const Face> faces = editor_faces();
  // Faces by family: own face first; Inter and the toolkit's stand-in behind it.
  constexpr std::array<size_t, ep::kFamilyCount> kOwn = {0, 1, 3, 2, 4};
  for (size_t f = 0; f < ep::kFamilyCount; ++f) {
    const Family family = static_cast<Family>(f);
    for (float points : kBakedSizes) {
      const float pixels = points * pixel_scale;
      add_face(atlas, faces[kOwn[f]], pixels, false, family, points);
      if (family != Family::Inter) add_face(atlas, faces[0], pixels, true, family, points);
      add_face(atlas, toolkit_face(), pixels, true, family, points);
      add_face(atlas, last_resort_face(), pixels, true, family, points, last_resort_ranges().data());
    }
  }
}

void palette(ImGuiStyle& s) {
  namespace t = ep::theme;
  ImGui::StyleColorsDark(&s);
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = vec(t::kText);
  c[ImGuiCol_WindowBg] = vec(t::kWindow);
  c[ImGuiCol_PopupBg] = vec(t::kWindow);
  c[ImGuiCol_ChildBg] = vec(t::kWindow);
  c[ImGuiCol_Border] = vec(t::kBorder);
  s.WindowBorderSize = 1.0f;
  s.PopupBorderSize = 1.0f;
  c[ImGuiCol_Separator] = vec(t::kBorder);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = c[ImGuiCol_Header] = vec(t::kWidget);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_HeaderHovered] = vec(t::kHovered);
  c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = vec(t::kPressed);
  c[ImGuiCol_TextSelectedBg] = vec(t::kSelection);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_NavHighlight] = vec(t::kAccent);
  c[ImGuiCol_SliderGrabActive] = vec(t::kAccent);
}

void apply(ImGuiContext* context, float pixel_scale) {
  ImFontAtlas& atlas = atlas_of(context);
  DORVEK_ASSERT(!atlas.Locked, "the theme is applied between frames");
  add_fonts(atlas, pixel_scale);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  DORVEK_ASSERT(atlas.IsBuilt(), "the theme's atlas builds");
  context->IO.FontDefault = atlas.Fonts[static_cast<int>(Family::Inter) * kBakedSizes.size() + 5];
  palette(context->Style);
  // There is no system appearance on Linux to switch the editor to light visuals: dark stays.
}

bool fonts_installed(ImGuiContext* context) {
  const ImFontAtlas& atlas = atlas_of(context);
  if (!atlas.IsBuilt() || atlas.Fonts.Size != static_cast<int>(ep::kFamilyCount * kBakedSizes.size())) return false;
  const ImFont* medium = atlas.Fonts[static_cast<int>(Family::InterMedium) * kBakedSizes.size()];
  return medium->ConfigData != nullptr && std::string_view(medium->ConfigData->Name).starts_with("Inter Medium ");
}

bool ready_to_draw(ImGuiContext* context, float pixel_scale) {
  if (fonts_installed(context)) return true;
  apply(context, pixel_scale);
  return false;
}

ImFont* font(const ImFontAtlas& atlas, FontChoice choice) {
  if (atlas.Fonts.Size != static_cast<int>(ep::kFamilyCount * kBakedSizes.size())) {
    return atlas.Fonts.Size > 0 ? atlas.Fonts[0] : nullptr;
  }
  const size_t family = static_cast<size_t>(choice.family) < ep::kFamilyCount ? static_cast<size_t>(choice.family) : 0;
  return atlas.Fonts[static_cast<int>(family * kBakedSizes.size() + ep::nearest_baked(choice.size))];
}

float pixel_scale(const ImFontAtlas& atlas) {
  if (atlas.Fonts.Size != static_cast<int>(ep::kFamilyCount * kBakedSizes.size())) return 1.0f;
  return atlas.Fonts[0]->FontSize / kBakedSizes[0];
}

}  // namespace vesk::ui::paint
