// The theme in a Dear ImGui context: the fonts installed once and the same every time, the
// families' glyphs with their fallbacks, the palette in the style, and the draw-list painter's
// colours and refusals.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "vesk_view/paint/ink.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/faces.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "paint/bake.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

// A Dear ImGui context of the test's own, current while it lives.
struct ThemeContext {
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ThemeContext() {
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().IniFilename = nullptr;
  }
  ~ThemeContext() {
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
  }
  std::vector<unsigned char> atlas_pixels() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return {pixels, pixels + static_cast<size_t>(w) * h * 4};
  }
  // A frame whose background draw list the body paints into; the list's vertices.
  template <class Body>
  ImDrawList& frame(Body&& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200, 100);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    body(list);
    ImGui::EndFrame();
    return list;
  }
};

TEST(ThemeFonts, AFreshContextHasNoneAHostFrameInstallsThemAndTheAtlasIsTheSameEachTime) {
  ThemeContext t;
  EXPECT_FALSE(fonts_installed(t.context));
  // The host's first frame installs the theme and draws nothing; the next one draws.
  EXPECT_FALSE(ready_to_draw(t.context));
  EXPECT_TRUE(fonts_installed(t.context));
  EXPECT_TRUE(ready_to_draw(t.context));
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas.Fonts.Size, static_cast<int>(ep::kFamilyCount * ep::kBakedSizes.size()));
  const std::vector<unsigned char> first = t.atlas_pixels();
  const int width = atlas.TexWidth, height = atlas.TexHeight;
  apply(t.context);
  EXPECT_EQ(atlas.TexWidth, width);
  EXPECT_EQ(atlas.TexHeight, height);
  EXPECT_TRUE(t.atlas_pixels() == first) << "a second apply built a different atlas";
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(atlas, ep::proportional(13)));
  EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 13.0f);
}

// The theme builds its atlas with the glyphs rasterised on worker threads; what comes out is what
// Dear ImGui's own builder makes of the same fonts: the same texture byte for byte, the same
// metrics, and every 16-bit character drawn with the same glyph and advance. The one difference
// is where the fallback glyph (U+FFFD) is recorded: under a stand-in code point, so that each
// font's look-up tables end far below U+FFFD.
TEST(ThemeFonts, TheThreadedBuildDrawsEveryCharacterAsDearImGuisOwnBuilder) {
  const auto same_glyph = [](const ImFontGlyph* a, const ImFontGlyph* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->Visible == b->Visible && a->Colored == b->Colored && a->AdvanceX == b->AdvanceX && a->X0 == b->X0 &&
           a->Y0 == b->Y0 && a->X1 == b->X1 && a->Y1 == b->Y1 && a->U0 == b->U0 && a->V0 == b->V0 && a->U1 == b->U1 &&
           a->V1 == b->V1;
  };
  for (const float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(testing::Message() << "pixel scale " << scale);
    ImFontAtlas ours, theirs;
    add_fonts(ours, scale);
    add_fonts(theirs, scale);
    theirs.FontBuilderIO = ImFontAtlasGetBuilderForStbTruetype();
    ASSERT_NE(ours.FontBuilderIO, theirs.FontBuilderIO);
    unsigned char *a = nullptr, *b = nullptr;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    ours.GetTexDataAsAlpha8(&a, &aw, &ah);
    theirs.GetTexDataAsAlpha8(&b, &bw, &bh);
    ASSERT_EQ(aw, bw);
    ASSERT_EQ(ah, bh);
    EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(aw) * ah), 0) << "the texture differs";
    EXPECT_EQ(ours.TexUvWhitePixel.x, theirs.TexUvWhitePixel.x);
    EXPECT_EQ(ours.TexUvWhitePixel.y, theirs.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(ours.TexUvLines, theirs.TexUvLines, sizeof ours.TexUvLines), 0);
    ASSERT_EQ(ours.CustomRects.Size, theirs.CustomRects.Size);
    EXPECT_EQ(std::memcmp(ours.CustomRects.Data, theirs.CustomRects.Data, sizeof(ImFontAtlasCustomRect) * ours.CustomRects.Size), 0);
    ASSERT_EQ(ours.Fonts.Size, theirs.Fonts.Size);
    for (int f = 0; f < ours.Fonts.Size; ++f) {
      const ImFont& x = *ours.Fonts[f];
      const ImFont& y = *theirs.Fonts[f];
      SCOPED_TRACE(testing::Message() << "font " << x.ConfigData->Name);
      EXPECT_EQ(x.FontSize, y.FontSize);
      EXPECT_EQ(x.Ascent, y.Ascent);
      EXPECT_EQ(x.Descent, y.Descent);
      EXPECT_EQ(x.ConfigDataCount, y.ConfigDataCount);
      EXPECT_EQ(x.EllipsisChar, y.EllipsisChar);
      EXPECT_EQ(x.DotChar, y.DotChar);
      ASSERT_EQ(y.FallbackChar, IM_UNICODE_CODEPOINT_INVALID);
      EXPECT_EQ(x.FallbackChar, 0x0001);
      EXPECT_EQ(x.FallbackAdvanceX, y.FallbackAdvanceX);
      EXPECT_TRUE(same_glyph(x.FallbackGlyph, y.FallbackGlyph));
      EXPECT_LT(x.IndexLookup.Size, 0x2800);
      ASSERT_EQ(x.Glyphs.Size, y.Glyphs.Size);
      int differing = 0;
      for (int g = 0; g < x.Glyphs.Size; ++g) {
        const bool stand_in = y.Glyphs[g].Codepoint == IM_UNICODE_CODEPOINT_INVALID;
        differing += !same_glyph(&x.Glyphs[g], &y.Glyphs[g]) || x.Glyphs[g].Codepoint != (stand_in ? 0x0001 : y.Glyphs[g].Codepoint);
      }
      EXPECT_EQ(differing, 0) << "glyph records that differ";
      for (unsigned c = 0; c <= 0xFFFF; ++c) {
        const ImWchar w = static_cast<ImWchar>(c);
        differing += !same_glyph(x.FindGlyph(w), y.FindGlyph(w)) || x.GetCharAdvance(w) != y.GetCharAdvance(w);
      }
      EXPECT_EQ(differing, 0) << "characters drawn differently";
    }
  }
}

// Each atlas after the first of a scale is handed the first one's bake instead of rasterising: it
// must come out as an atlas rasterised afresh, field by field, look-up tables included, whatever
// other scale was baked in between.
TEST(ThemeFonts, ARememberedBakeMakesTheAtlasARasterisedOneWouldBe) {
  std::vector<ImFontAtlas> remembered(4);
  const std::array<float, 4> scales = {1.0f, 1.25f, 1.0f, 1.25f};  // the second of each is recalled
  for (size_t k = 0; k < scales.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "pixel scale " << scales[k] << ", atlas " << k);
    ImFontAtlas& ours = remembered[k];
    add_fonts(ours, scales[k]);
    ASSERT_EQ(ours.FontBuilderIO, &remembering_builder());
    ASSERT_TRUE(ours.Build());
    ImFontAtlas fresh;
    add_fonts(fresh, scales[k]);
    fresh.FontBuilderIO = &threaded_builder();
    ASSERT_TRUE(fresh.Build());
    ASSERT_EQ(ours.TexWidth, fresh.TexWidth);
    ASSERT_EQ(ours.TexHeight, fresh.TexHeight);
    EXPECT_EQ(std::memcmp(ours.TexPixelsAlpha8, fresh.TexPixelsAlpha8, static_cast<size_t>(ours.TexWidth) * ours.TexHeight), 0)
        << "the texture differs";
    EXPECT_EQ(ours.TexUvScale.x, fresh.TexUvScale.x);
    EXPECT_EQ(ours.TexUvScale.y, fresh.TexUvScale.y);
    EXPECT_EQ(ours.TexUvWhitePixel.x, fresh.TexUvWhitePixel.x);
    EXPECT_EQ(ours.TexUvWhitePixel.y, fresh.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(ours.TexUvLines, fresh.TexUvLines, sizeof ours.TexUvLines), 0);
    ASSERT_EQ(ours.CustomRects.Size, fresh.CustomRects.Size);
    for (int r = 0; r < ours.CustomRects.Size; ++r) {
      EXPECT_EQ(ours.CustomRects[r].X, fresh.CustomRects[r].X);
      EXPECT_EQ(ours.CustomRects[r].Y, fresh.CustomRects[r].Y);
    }
    ASSERT_EQ(ours.Fonts.Size, fresh.Fonts.Size);
    int differing = 0;
    for (int f = 0; f < ours.Fonts.Size; ++f) {
      const ImFont& x = *ours.Fonts[f];
      const ImFont& y = *fresh.Fonts[f];
      const auto same_vector = [](const auto& a, const auto& b) {
        return a.Size == b.Size && (a.Size == 0 || std::memcmp(a.Data, b.Data, sizeof(a.Data[0]) * a.Size) == 0);
      };
      const bool same = x.FontSize == y.FontSize && x.Ascent == y.Ascent && x.Descent == y.Descent &&
                        x.ConfigDataCount == y.ConfigDataCount && x.ConfigData - ours.ConfigData.Data == y.ConfigData - fresh.ConfigData.Data &&
                        x.ContainerAtlas == &ours && x.FallbackChar == y.FallbackChar && x.FallbackAdvanceX == y.FallbackAdvanceX &&
                        x.FallbackGlyph - x.Glyphs.Data == y.FallbackGlyph - y.Glyphs.Data && x.EllipsisChar == y.EllipsisChar &&
                        x.DotChar == y.DotChar && x.DirtyLookupTables == y.DirtyLookupTables && x.Scale == y.Scale &&
                        x.MetricsTotalSurface == y.MetricsTotalSurface &&
                        std::memcmp(x.Used4kPagesMap, y.Used4kPagesMap, sizeof x.Used4kPagesMap) == 0 &&
                        same_vector(x.Glyphs, y.Glyphs) && same_vector(x.IndexAdvanceX, y.IndexAdvanceX) &&
                        same_vector(x.IndexLookup, y.IndexLookup);
      if (!same) ADD_FAILURE() << "font " << x.GetDebugName() << " differs";
      differing += !same;
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(ThemeFonts, FamiliesPickTheNearestBakedSizeAtThePixelScale) {
  ThemeContext t;
  apply(t.context, 2.0f);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_EQ(pixel_scale(atlas), 2.0f);
  struct Case {
    ep::FontChoice choice;
    const char* name;
    float pixels;
  };
  const Case cases[] = {
      {ep::font::hint, "IBM Plex Mono 9pt", 18},
      {ep::medium(11.2f), "Inter Medium 11pt", 22},
      {ep::proportional(30), "Inter 34pt", 68},
      {{ep::Family::SpaceGroteskMedium, 8.5f}, "Space Grotesk Medium 8.5pt", 17},
      {{ep::Family::PlexMonoMedium, 0}, "IBM Plex Mono Medium 8pt", 16},
  };
  for (const Case& c : cases) {
    const ImFont* f = font(atlas, c.choice);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->ConfigData->Name, c.name);
    EXPECT_EQ(f->FontSize, c.pixels) << c.name;
  }
}

TEST(ThemeFonts, TheEditorsSymbolsAreRealGlyphsInMonoAndTheDefaultFamily) {
  ThemeContext t;
  apply(t.context);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // Every character of the glyph list past Latin-1, and a few of Latin-1's (the replacement
  // character is the toolkit's fallback, which it keeps apart).
  std::u16string symbols = u"·×";
  const std::span<const ImWchar16> listed = glyph_ranges();
  for (size_t i = 2; i + 1 < listed.size(); i += 2)
    for (ImWchar16 c = listed[i]; c <= listed[i + 1]; ++c)
      if (c != 0xFFFD) symbols.push_back(static_cast<char16_t>(c));
  EXPECT_NE(symbols.find(u'\u2388'), std::u16string::npos);
  for (ep::FontChoice choice : {ep::mono(10), ep::proportional(11), ep::medium(9)}) {
    const ImFont* f = font(atlas, choice);
    for (char16_t c : symbols) {
      const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
      ASSERT_NE(g, nullptr) << f->ConfigData->Name << " lacks U+" << std::hex << int(c);
      EXPECT_TRUE(g->Visible && g->X1 > g->X0) << f->ConfigData->Name << " U+" << std::hex << int(c);
    }
  }
  // The faces alone lack some of them: JetBrains Mono has no ↵ and Inter no ♯, which the merged
  // faces behind supply.
  ImFontAtlas alone;
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  const auto face_font = [&](size_t i) {
    const Face& face = editor_faces()[i];
    return alone.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data.data()), int(face.data.size()), 13, &config,
                                      glyph_ranges().data());
  };
  ImFont* inter = face_font(0);
  ImFont* mono = face_font(3);
  alone.Build();
  EXPECT_EQ(inter->FindGlyphNoFallback(0x266F), nullptr);
  EXPECT_EQ(mono->FindGlyphNoFallback(0x21B5), nullptr);
  EXPECT_NE(mono->FindGlyphNoFallback('a'), nullptr);
  EXPECT_EQ(editor_faces()[0].name, "inter");
  EXPECT_EQ(editor_faces()[4].name, "plex-mono-medium");
}

TEST(ThemePalette, TheStyleHoldsTheEditorsColours) {
  ThemeContext t;
  apply(t.context);
  const ImGuiStyle& s = ImGui::GetStyle();
  const auto hex = [&](ImGuiCol c) {
    return ImGui::ColorConvertFloat4ToU32(s.Colors[c]);
  };
  const auto rgb = [](uint32_t rrggbb, uint8_t a = 255) {
    return IM_COL32((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF, a);
  };
  struct Row {
    ImGuiCol col;
    ImU32 want;
  };
  const Row rows[] = {
      {ImGuiCol_Text, rgb(0xe8ecef)},           {ImGuiCol_WindowBg, rgb(0x24272c)},
      {ImGuiCol_PopupBg, rgb(0x24272c)},        {ImGuiCol_Border, rgb(0x353b42)},
      {ImGuiCol_FrameBg, rgb(0x2e3339)},        {ImGuiCol_FrameBgHovered, rgb(0x3a4047)},
      {ImGuiCol_FrameBgActive, rgb(0x454c55)},  {ImGuiCol_Button, rgb(0x2e3339)},
      {ImGuiCol_ButtonHovered, rgb(0x3a4047)},  {ImGuiCol_ButtonActive, rgb(0x454c55)},
      {ImGuiCol_Header, rgb(0x2e3339)},         {ImGuiCol_HeaderHovered, rgb(0x3a4047)},
      {ImGuiCol_HeaderActive, rgb(0x454c55)},   {ImGuiCol_TextSelectedBg, rgb(0x3fcbb4, 0x66)},
      {ImGuiCol_CheckMark, rgb(0x3fcbb4)},      {ImGuiCol_SliderGrab, rgb(0x3fcbb4)},
      {ImGuiCol_NavHighlight, rgb(0x3fcbb4)},
  };
  for (const Row& r : rows) EXPECT_EQ(hex(r.col), r.want) << ImGui::GetStyleColorName(r.col);
  EXPECT_EQ(s.WindowBorderSize, 1.0f);
  // What the theme leaves alone stays as Dear ImGui's dark colours have it.
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  EXPECT_EQ(hex(ImGuiCol_PlotLines), ImGui::ColorConvertFloat4ToU32(dark.Colors[ImGuiCol_PlotLines]));
  EXPECT_EQ(ep::theme::panel_fill, ep::Color32::rgb(0x15171a));
}

TEST(DrawListPainter, ColoursGoInAsStraightAlphaAndNumbersThatAreNotFiniteNeverDo) {
  ThemeContext t;
  apply(t.context);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  int before = 0;
  t.frame([&](ImDrawList& list) {
    DrawListPainter p(list, *ImGui::GetIO().Fonts);
    before = list.VtxBuffer.Size;
    p.rect_filled({10, 10, 20, 20}, 0, ep::Color32::rgb(0x24272c).times(0.72f));
    ASSERT_GT(list.VtxBuffer.Size, before);
    EXPECT_EQ(list.VtxBuffer[before].col, IM_COL32(36, 39, 44, 184));
    // NaN (and a zoom of NaN) into every primitive adds no vertex.
    before = list.VtxBuffer.Size;
    const ep::Color32 c = ep::Color32::rgb(0xffffff);
    const ep::Pt bad[] = {{0, 0}, {nan, 1}, {3, 3}};
    const ep::MeshVertex mesh[] = {{{0, 0}, {}, c}, {{nan, 0}, {}, c}, {{1, 1}, {}, c}};
    const uint32_t tri[] = {0, 1, 2};
    p.rect_filled({0, 0, nan, 1}, 2, c);
    p.rect_stroked({0, 0, 1, 1}, nan, {1, c});
    p.circle_filled({0, 0}, nan, c);
    p.circle_stroked({nan, 0}, 3, {1, c});
    p.line({0, 0}, {1, 1}, {nan, c});
    p.polyline(bad, false, {1, c});
    p.convex_fill(bad, c);
    p.mesh(mesh, tri);
    p.text({nan, 0}, ep::kLeftTop, ep::proportional(11), "x", c);
    p.push_transform({{0, 0}, nan});
    editor::body::ink::Ink ink{p, {0, 0, 10, 10}, {1, c}, {1, c}};
    ink.dot(0.5f, 0.5f, 0.1f);
    ink.ring(0.5f, 0.5f, 0.1f);
    ink.plot(1);
    ink.dashed(bad, 0.1f, 0.1f);
    p.pop_transform();
    editor::body::ink::Ink empty{p, {0, 0, nan, nan}, {1, c}, {1, c}};
    empty.trains({}, {});
    empty.dashed(bad, 0.1f, 0.1f);
    EXPECT_EQ(list.VtxBuffer.Size, before);
    for (const ImDrawVert& v : list.VtxBuffer) EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
  });
}

// A mesh written into the painter's room comes out of the draw list as the same mesh handed to
// `mesh` does, vertex for vertex and index for index: a feathered band on the painter's kept
// indices, its transparent edge taking its neighbours' colour, with and without a transform.
TEST(DrawListPainter, AMeshWrittenInTheRoomComesOutAsTheSameMesh) {
  ThemeContext t;
  apply(t.context);
  // Five points of four vertices each: transparent, coloured, coloured, transparent across.
  std::vector<ep::MeshVertex> band;
  for (int i = 0; i < 5; ++i) {
    const float x = 20.0f + 30.0f * float(i), y = 40.0f + 6.0f * float(i % 2);
    const ep::Color32 c = ep::Color32::stored(uint8_t(40 * i), 120, 200, 255).times(0.5f + 0.1f * float(i));
    band.insert(band.end(), {{{x, y - 3.5f}, {}, {}}, {{x, y - 2.5f}, {}, c}, {{x, y + 2.5f}, {}, c}, {{x, y + 3.5f}, {}, {}}});
  }
  const std::span<const uint32_t> kept = ep::Painter::band_indices(4, 5);
  const std::vector<uint32_t> indices(kept.begin(), kept.end());
  for (const ep::Transform transform : {ep::Transform{}, ep::Transform{{3, -4}, 1.5f}}) {
    std::vector<ImDrawVert> by_mesh, by_room;
    std::vector<ImDrawIdx> by_mesh_idx, by_room_idx;
    t.frame([&](ImDrawList& list) {
      DrawListPainter p(list, *ImGui::GetIO().Fonts);
      p.push_transform(transform);
      const int v0 = list.VtxBuffer.Size, i0 = list.IdxBuffer.Size;
      p.mesh(band, indices);
      const int v1 = list.VtxBuffer.Size, i1 = list.IdxBuffer.Size;
      const std::span<ep::MeshVertex> room = p.mesh_room(band.size());
      std::copy(band.begin(), band.end(), room.begin());
      p.end_mesh(ep::Painter::band_indices(4, 5), ep::Painter::Written::Finite);
      const int v2 = list.VtxBuffer.Size, i2 = list.IdxBuffer.Size;
      p.pop_transform();
      ASSERT_EQ(v1 - v0, 20);
      ASSERT_EQ(v2 - v1, 20);
      by_mesh.assign(list.VtxBuffer.Data + v0, list.VtxBuffer.Data + v1);
      by_room.assign(list.VtxBuffer.Data + v1, list.VtxBuffer.Data + v2);
      // The indices are the draw list's, each mesh's on its own first vertex.
      for (int i = i0; i < i1; ++i) by_mesh_idx.push_back(ImDrawIdx(list.IdxBuffer[i] - v0));
      for (int i = i1; i < i2; ++i) by_room_idx.push_back(ImDrawIdx(list.IdxBuffer[i] - v1));
    });
    ASSERT_EQ(by_mesh.size(), by_room.size());
    EXPECT_EQ(std::memcmp(by_mesh.data(), by_room.data(), by_mesh.size() * sizeof(ImDrawVert)), 0);
    EXPECT_EQ(by_mesh_idx, by_room_idx);
    EXPECT_EQ(by_room_idx, std::vector<ImDrawIdx>(indices.begin(), indices.end()));
    // The transparent edge carries its neighbour's colour at alpha 0.
    EXPECT_EQ(by_room[0].col, by_room[1].col & ~IM_COL32_A_MASK);
  }
}

// An untextured mesh's transparent vertices take the colour of the nearest coloured vertex they
// share a triangle with, at alpha 0, the first one met among equally near ones; the others their
// own colour. Held against the rule done plainly, on meshes with many ties (a coarse grid of
// positions), triangles that repeat a vertex, and colours of alpha 0 that are not transparent.
TEST(DrawListPainter, TransparentMeshVerticesTakeTheirNearestColouredNeighbour) {
  ThemeContext t;
  apply(t.context);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> cell(0, 6), pick(0, 9);
  for (int round = 0; round < 40; ++round) {
    const size_t n = 3 + size_t(round) * 2;
    std::vector<ep::MeshVertex> vertices(n);
    for (ep::MeshVertex& v : vertices) {
      v.pos = {10.0f + 12.0f * float(cell(random)), 10.0f + 9.0f * float(cell(random))};
      const int kind = pick(random);
      v.colour = kind < 4 ? ep::Color32{} : kind == 4 ? ep::Color32::stored(30, 0, 0, 0)
                                                      : ep::Color32::stored(uint8_t(20 * kind), 90, uint8_t(200 - 15 * kind), uint8_t(100 + 15 * kind));
    }
    std::uniform_int_distribution<uint32_t> corner(0, uint32_t(n - 1));
    std::vector<uint32_t> indices(3 * (n + 4));
    for (uint32_t& i : indices) i = corner(random);
    // The rule, plainly.
    std::vector<ImU32> want(n);
    std::vector<float> nearest(n, std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < n; ++i) want[i] = im_colour(vertices[i].colour);
    for (size_t k = 0; k < indices.size(); k += 3)
      for (size_t a = k; a < k + 3; ++a) {
        const uint32_t i = indices[a];
        if (!vertices[i].colour.transparent()) continue;
        for (size_t b = k; b < k + 3; ++b) {
          const uint32_t j = indices[b];
          if (vertices[j].colour.transparent()) continue;
          const float dx = vertices[j].pos.x - vertices[i].pos.x, dy = vertices[j].pos.y - vertices[i].pos.y;
          if (dx * dx + dy * dy < nearest[i]) {
            nearest[i] = dx * dx + dy * dy;
            want[i] = want[j] & ~IM_COL32_A_MASK;
          }
        }
      }
    t.frame([&](ImDrawList& list) {
      DrawListPainter p(list, *ImGui::GetIO().Fonts);
      const int first = list.VtxBuffer.Size, first_index = list.IdxBuffer.Size;
      p.mesh(vertices, indices);
      ASSERT_EQ(list.VtxBuffer.Size - first, int(n));
      ASSERT_EQ(list.IdxBuffer.Size - first_index, int(indices.size()));
      for (size_t k = 0; k < indices.size(); ++k)
        EXPECT_EQ(list.IdxBuffer[first_index + int(k)], ImDrawIdx(first + int(indices[k]))) << "round " << round;
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(list.VtxBuffer[first + int(i)].col, want[i]) << "round " << round << ", vertex " << i;
    });
  }
}

// A band drawn on the painter's kept indices (whose triangles the painter knows without reading
// them) comes out of the draw list exactly as the same mesh on a copy of those indices, which takes
// the general rule: thin and thick bands, points on a coarse grid (ties everywhere), repeated
// points, coloured vertices that are transparent or of alpha 0, vertices past the band, and a
// transform.
TEST(DrawListPainter, ABandsTransparentEdgesAreFilledInAsTheGeneralRuleFillsThem) {
  ThemeContext t;
  apply(t.context);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> cell(0, 4), pick(0, 19);
  for (int round = 0; round < 120; ++round) {
    const uint32_t per_point = round % 4 < 2 ? 3 : 4;
    const size_t points = 2 + size_t(round) % 29;
    const size_t extra = round % 5 == 0 ? 3 : 0;
    std::vector<ep::MeshVertex> vertices;
    for (size_t i = 0; i < points; ++i) {
      for (uint32_t k = 0; k < per_point; ++k) {
        ep::MeshVertex v;
        // Every other round on a grid of 3 × 3 points a point apart: equal distances all along.
        v.pos = round % 2 ? ep::Pt{20.0f + float(cell(random) % 3), 20.0f + float(cell(random) % 3)}
                          : ep::Pt{10.0f + 2.0f * float(i) + float(cell(random)), 20.0f + (float(k) - 1.5f) * float(cell(random))};
        const bool edge = k == 0 || k + 1 == per_point;
        const int kind = pick(random);
        if (!edge) {
          v.colour = ep::Color32::stored(uint8_t(12 * kind), 150, uint8_t(250 - 9 * kind), uint8_t(40 + 10 * kind));
          if (round % 7 == 3 && kind == 0) v.colour = {};                       // the general rule's work
          if (kind == 1) v.colour = ep::Color32::stored(30, 0, 0, 0);           // alpha 0, not transparent
        }
        vertices.push_back(v);
      }
    }
    for (size_t i = 0; i < extra; ++i) vertices.push_back({{5.0f * float(i), 5.0f}, {}, i % 2 ? ep::Color32{} : ep::theme::kText});
    const std::span<const uint32_t> kept = ep::Painter::band_indices(per_point, points);
    ASSERT_EQ(ep::Painter::band_of(kept, vertices.size()), per_point);
    const std::vector<uint32_t> copy(kept.begin(), kept.end());
    ASSERT_EQ(ep::Painter::band_of(copy, vertices.size()), 0u);
    const ep::Transform transform = round % 3 == 0 ? ep::Transform{{1.5f, -2}, 1.25f} : ep::Transform{};
    std::vector<ImDrawVert> general, banded;
    t.frame([&](ImDrawList& list) {
      DrawListPainter p(list, *ImGui::GetIO().Fonts);
      p.push_transform(transform);
      const int v0 = list.VtxBuffer.Size;
      p.mesh(vertices, copy);
      const int v1 = list.VtxBuffer.Size;
      p.mesh(vertices, ep::Painter::band_indices(per_point, points));
      const int v2 = list.VtxBuffer.Size;
      p.pop_transform();
      general.assign(list.VtxBuffer.Data + v0, list.VtxBuffer.Data + v1);
      banded.assign(list.VtxBuffer.Data + v1, list.VtxBuffer.Data + v2);
    });
    ASSERT_EQ(general.size(), vertices.size()) << "round " << round;
    ASSERT_EQ(banded.size(), general.size()) << "round " << round;
    for (size_t i = 0; i < general.size(); ++i) {
      EXPECT_EQ(banded[i].col, general[i].col) << "round " << round << ", vertex " << i;
      EXPECT_EQ(std::memcmp(&banded[i], &general[i], sizeof(ImDrawVert)), 0) << "round " << round << ", vertex " << i;
    }
  }
}

// The painter strokes paths, segments and circles itself, in one pass; what it writes is what the
// draw list's own AddPolyline, AddLine and AddCircle write, vertex for vertex and index for index:
// every width band (thin, baked texture, thick), open and closed, zero-length segments and
// reversals, a wider fringe, and the draw list without textured or without anti-aliased lines.
TEST(DrawListPainter, StrokesComeOutAsTheDrawListsOwn) {
  ThemeContext t;
  apply(t.context);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-40.0f, 240.0f);
  std::vector<std::vector<ep::Pt>> paths;
  for (size_t n : {2, 3, 5, 17, 40}) {
    std::vector<ep::Pt> path(n);
    for (ep::Pt& q : path) q = {coordinate(random), coordinate(random)};
    paths.push_back(path);
  }
  paths.push_back({{10, 10}, {10, 10}, {30, 12}, {30, 12}});  // zero-length segments
  paths.push_back({{10, 10}, {50, 10}, {20, 10}, {60, 10.001f}});  // turning straight back
  paths.push_back({{5, 5}, {5, 5}});  // one point twice
  const ep::Color32 colours[] = {ep::theme::kText, ep::Color32::stored(0x4f, 0x50, 0x51, 0x57), {}};
  const float widths[] = {0.5f, 1.0f, 1.5f, 2.0f, 2.75f, 4.0f, 70.0f};
  struct Setting {
    ImDrawListFlags off;
    float fringe;
  };
  const Setting settings[] = {{0, 1.0f}, {0, 2.0f}, {ImDrawListFlags_AntiAliasedLinesUseTex, 1.0f},
                              {ImDrawListFlags_AntiAliasedLines, 1.0f}};
  t.frame([&](ImDrawList&) {
    for (const Setting& setting : settings) {
      ImDrawList ours(ImGui::GetDrawListSharedData()), theirs(ImGui::GetDrawListSharedData());
      for (ImDrawList* l : {&ours, &theirs}) {
        l->_ResetForNewFrame();
        l->PushTextureID(ImGui::GetIO().Fonts->TexID);
        l->PushClipRectFullScreen();
        l->Flags &= ~setting.off;
        l->_FringeScale = setting.fringe;
      }
      DrawListPainter p(ours, *ImGui::GetIO().Fonts);
      for (const ep::Color32 c : colours) {
        const ImU32 col = im_colour(c);
        for (const float w : widths) {
          for (const std::vector<ep::Pt>& path : paths) {
            const auto* points = reinterpret_cast<const ImVec2*>(path.data());
            for (const bool closed : {false, true}) {
              p.polyline(path, closed, {w, c});
              theirs.AddPolyline(points, static_cast<int>(path.size()), col, closed ? ImDrawFlags_Closed : 0, w);
            }
            p.line(path.front(), path.back(), {w, c});
            theirs.AddLine(points[0], points[path.size() - 1], col, w);
          }
          for (const float r : {0.75f, 4.8f, 31.0f}) {
            p.circle_stroked({100, 60}, r, {w, c});
            theirs.AddCircle(ImVec2(100, 60), r, col, 0, w);
          }
        }
      }
      SCOPED_TRACE(testing::Message() << "flags off " << setting.off << ", fringe " << setting.fringe);
      ASSERT_EQ(ours.VtxBuffer.Size, theirs.VtxBuffer.Size);
      ASSERT_EQ(ours.IdxBuffer.Size, theirs.IdxBuffer.Size);
      ASSERT_GT(ours.VtxBuffer.Size, 0);
      int first_difference = -1;
      for (int i = 0; i < ours.VtxBuffer.Size && first_difference < 0; ++i)
        if (std::memcmp(&ours.VtxBuffer[i], &theirs.VtxBuffer[i], sizeof(ImDrawVert)) != 0) first_difference = i;
      EXPECT_EQ(first_difference, -1) << "the first vertex that differs";
      EXPECT_EQ(std::memcmp(ours.IdxBuffer.Data, theirs.IdxBuffer.Data, sizeof(ImDrawIdx) * ours.IdxBuffer.Size), 0);
      EXPECT_EQ(ours._VtxCurrentIdx, theirs._VtxCurrentIdx);
    }
  });
}

TEST(DrawListPainter, TextOutsideTheAtlasDrawsTheFallbackGlyph) {
  ThemeContext t;
  apply(t.context);
  t.frame([&](ImDrawList& list) {
    DrawListPainter p(list, *ImGui::GetIO().Fonts);
    const ep::Color32 c = ep::theme::kText;
    // A CJK character (not baked) and one above U+FFFF (past a 16-bit ImWchar) each take a glyph's
    // width, the fallback's; the text around them is set as usual.
    const ep::Pt plain = p.measure(ep::proportional(11), "a?b");
    const ep::Pt cjk = p.measure(ep::proportional(11), "a\u4e00b");
    const ep::Pt astral = p.measure(ep::proportional(11), "a\U0001F600b");
    EXPECT_GT(cjk.x, 0);
    EXPECT_EQ(cjk.y, plain.y);
    EXPECT_TRUE(std::isfinite(astral.x));
    EXPECT_EQ(astral.x, cjk.x);
    const int before = list.VtxBuffer.Size;
    const ep::Rect box = p.text({10, 10}, ep::kLeftTop, ep::proportional(11), "a\U0001F600b", c);
    EXPECT_EQ(list.VtxBuffer.Size - before, 3 * 4);  // three quads
    EXPECT_EQ(box.width(), astral.x);
  });
}

}  // namespace
}  // namespace vesk::ui::paint
