// The theme's atlas built with the glyphs rasterised on several threads.
//
// Dear ImGui's own stb_truetype builder does every step on the calling thread; with fifty fonts
// of three faces each, measuring and rasterising the glyphs is most of a start-up's font work.
// This builder takes the same steps in the same order with the same stb_truetype and rect-packing
// calls, so the texture comes out byte for byte as the stock builder makes it and every character
// is drawn with the same glyph (a test holds the two side by side): which face gives a character,
// the glyph boxes, the packing (one skyline, the faces in order) and the glyph records stay on the
// calling thread; measuring each face's glyph boxes and rasterising them into its own packed
// rectangles, which touch nothing another face touches, are shared among workers that live for
// the one build.
//
// One difference: the replacement character U+FFFD, the fallback glyph, is recorded under a
// stand-in code point (U+0001, a control character no text shows) and made the font's fallback
// there. A font's look-up tables reach its highest code point; without U+FFFD they end before
// U+2800 instead of spanning 65,534 entries, for each of the fifty fonts (6 bytes an entry, built
// and filled at every start). Text holding U+FFFD, like any character outside the atlas, draws
// the fallback, which is that same glyph.
//
// Remembering. Every Dear ImGui context has its own atlas, and the theme gives each the same fonts:
// a window, a pixel test, every screenshot bakes them again. What a build leaves before Dear
// ImGui's finishing step (the texture's glyph pixels, the packed custom rectangles, each source's
// metrics, each font's glyph records) depends on nothing but the atlas's input, so the remembering
// builder keeps it for the process, keyed by that input, and hands a later atlas of the same input
// a copy: the same finishing step then makes the same atlas without a glyph rasterised. The input
// names each face by the address of its data: the theme's faces are static data that never move or
// change.

#include "bake.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace vesk::ui::paint {

namespace {

// One source font (a face at a size merged into a font) while the atlas is built.
struct Source {
  stbtt_fontinfo info{};
  int dst = -1;
  const ImWchar* ranges = nullptr;
  int highest = 0;
  std::vector<int> codepoints;  // ascending; the characters this face gives its font
  stbrp_rect* rects = nullptr;
  stbtt_packedchar* packed = nullptr;
  stbtt_pack_range range{};
  int surface = 0;
};

struct Destination {
  int sources = 0;
  int highest = 0;
  ImBitVector taken;
};

constexpr int kFallback = IM_UNICODE_CODEPOINT_INVALID;  // U+FFFD
constexpr int kStandIn = 0x0001;

// `work(k)` for every k below `count`, on up to `workers` threads (the caller's among them),
// the largest first by `cost`.
template <class Work>
void share(size_t count, const std::vector<double>& cost, unsigned workers, const Work& work) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) work(order[k]);
  };
  std::vector<std::thread> helpers;
  const size_t extra = std::min<size_t>(workers, count) - (count > 0 ? 1 : 0);
  helpers.reserve(extra);
  for (size_t t = 0; t < extra; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer hands do the same work
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
}

unsigned worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 8u);
}

// What a build leaves for Dear ImGui's finishing step, as the remembering builder keeps it.
struct Baked {
  std::string input;  // the atlas's input (`input_of`) it was built from
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // the glyphs' alpha, before the finishing step draws its own
  std::vector<ImFontAtlasCustomRect> custom;  // packed
  struct SourceMetrics {
    bool set_up = false;  // whether the source gave its font any glyph (and so set the font up)
    float ascent = 0, descent = 0;
  };
  std::vector<SourceMetrics> sources;
  struct FontRecords {
    std::vector<ImFontGlyph> glyphs;
    int surface = 0;
    bool stand_in = false;
  };
  std::vector<FontRecords> fonts;
};

// Builds the atlas but for Dear ImGui's finishing step; what it leaves goes into `keep` as well,
// when given.
bool rasterise(ImFontAtlas* atlas, Baked* keep) {
  IM_ASSERT(atlas->ConfigData.Size > 0);
  ImFontAtlasBuildInit(atlas);
  atlas->TexID = ImTextureID{};
  atlas->TexWidth = atlas->TexHeight = 0;
  atlas->TexUvScale = ImVec2(0.0f, 0.0f);
  atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
  atlas->ClearTexData();

  const int source_count = atlas->ConfigData.Size;
  std::vector<Source> sources(static_cast<size_t>(source_count));
  std::vector<Destination> destinations(static_cast<size_t>(atlas->Fonts.Size));

  // 1. Each source's font, its destination and its highest character.
  for (int s = 0; s < source_count; ++s) {
    Source& src = sources[s];
    ImFontConfig& cfg = atlas->ConfigData[s];
    for (int d = 0; d < atlas->Fonts.Size && src.dst == -1; ++d)
      if (cfg.DstFont == atlas->Fonts[d]) src.dst = d;
    if (src.dst == -1) return false;
    const int offset = stbtt_GetFontOffsetForIndex(static_cast<const unsigned char*>(cfg.FontData), cfg.FontNo);
    if (offset < 0 || !stbtt_InitFont(&src.info, static_cast<const unsigned char*>(cfg.FontData), offset)) return false;
    Destination& dst = destinations[src.dst];
    src.ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
    for (const ImWchar* r = src.ranges; r[0] && r[1]; r += 2) src.highest = std::max(src.highest, static_cast<int>(r[1]));
    ++dst.sources;
    dst.highest = std::max(dst.highest, src.highest);
  }

  // 2. Which source gives each character: the first, in order, that has it.
  int total_glyphs = 0;
  for (Source& src : sources) {
    Destination& dst = destinations[src.dst];
    if (dst.taken.Storage.empty()) dst.taken.Create(dst.highest + 1);
    for (const ImWchar* r = src.ranges; r[0] && r[1]; r += 2) {
      for (unsigned c = r[0]; c <= r[1]; ++c) {
        if (dst.taken.TestBit(static_cast<int>(c))) continue;
        if (!stbtt_FindGlyphIndex(&src.info, static_cast<int>(c))) continue;
        dst.taken.SetBit(static_cast<int>(c));
        src.codepoints.push_back(static_cast<int>(c));
        ++total_glyphs;
      }
    }
    // Ranges in any order give their characters in ascending order, as the stock builder's bit set.
    std::sort(src.codepoints.begin(), src.codepoints.end());
  }
  // The fonts whose fallback glyph takes the stand-in's place (those that have U+FFFD and nothing
  // at the stand-in).
  std::vector<bool> stand_in(destinations.size());
  for (size_t d = 0; d < destinations.size(); ++d) {
    const ImBitVector& taken = destinations[d].taken;
    const auto has = [&](int c) { return c < static_cast<int>(taken.Storage.Size) * 32 && taken.TestBit(c); };
    stand_in[d] = has(kFallback) && !has(kStandIn);
  }
  destinations.clear();

  std::vector<stbrp_rect> rects(static_cast<size_t>(total_glyphs));
  std::vector<stbtt_packedchar> packed(static_cast<size_t>(total_glyphs));
  std::memset(rects.data(), 0, rects.size() * sizeof(stbrp_rect));
  std::memset(packed.data(), 0, packed.size() * sizeof(stbtt_packedchar));
  std::vector<double> cost(sources.size());
  {
    size_t at = 0;
    for (int s = 0; s < source_count; ++s) {
      Source& src = sources[s];
      if (src.codepoints.empty()) continue;
      src.rects = &rects[at];
      src.packed = &packed[at];
      at += src.codepoints.size();
      const ImFontConfig& cfg = atlas->ConfigData[s];
      src.range.font_size = cfg.SizePixels;
      src.range.first_unicode_codepoint_in_range = 0;
      src.range.array_of_unicode_codepoints = src.codepoints.data();
      src.range.num_chars = static_cast<int>(src.codepoints.size());
      src.range.chardata_for_range = src.packed;
      src.range.h_oversample = static_cast<unsigned char>(cfg.OversampleH);
      src.range.v_oversample = static_cast<unsigned char>(cfg.OversampleV);
      cost[s] = static_cast<double>(src.codepoints.size()) * cfg.SizePixels * cfg.SizePixels * cfg.OversampleH * cfg.OversampleV;
    }
  }
  const unsigned workers = worker_count();

  // 3. Each glyph's box, face by face on the workers.
  share(sources.size(), cost, workers, [&](size_t s) {
    Source& src = sources[s];
    if (src.codepoints.empty()) return;
    const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(s)];
    const float scale = cfg.SizePixels > 0 ? stbtt_ScaleForPixelHeight(&src.info, cfg.SizePixels)
                                           : stbtt_ScaleForMappingEmToPixels(&src.info, -cfg.SizePixels);
    const int padding = atlas->TexGlyphPadding;
    for (size_t g = 0; g < src.codepoints.size(); ++g) {
      int x0, y0, x1, y1;
      const int glyph = stbtt_FindGlyphIndex(&src.info, src.codepoints[g]);
      IM_ASSERT(glyph != 0);
      stbtt_GetGlyphBitmapBoxSubpixel(&src.info, glyph, scale * cfg.OversampleH, scale * cfg.OversampleV, 0, 0, &x0, &y0, &x1, &y1);
      src.rects[g].w = static_cast<stbrp_coord>(x1 - x0 + padding + cfg.OversampleH - 1);
      src.rects[g].h = static_cast<stbrp_coord>(y1 - y0 + padding + cfg.OversampleV - 1);
      src.surface += src.rects[g].w * src.rects[g].h;
    }
  });
  int total_surface = 0;
  for (const Source& src : sources) total_surface += src.surface;

  // 4. The texture's width, and the packing: the custom rectangles first, then each face in order.
  const int surface_sqrt = static_cast<int>(ImSqrt(static_cast<float>(total_surface))) + 1;
  atlas->TexHeight = 0;
  if (atlas->TexDesiredWidth > 0) {
    atlas->TexWidth = atlas->TexDesiredWidth;
  } else {
    atlas->TexWidth = surface_sqrt >= 4096 * 0.7f ? 4096 : surface_sqrt >= 2048 * 0.7f ? 2048 : surface_sqrt >= 1024 * 0.7f ? 1024 : 512;
  }
  constexpr int kTexHeightMax = 1024 * 32;
  stbtt_pack_context spc{};
  stbtt_PackBegin(&spc, nullptr, atlas->TexWidth, kTexHeightMax, 0, atlas->TexGlyphPadding, nullptr);
  ImFontAtlasBuildPackCustomRects(atlas, spc.pack_info);
  for (Source& src : sources) {
    if (src.codepoints.empty()) continue;
    stbrp_pack_rects(static_cast<stbrp_context*>(spc.pack_info), src.rects, static_cast<int>(src.codepoints.size()));
    for (size_t g = 0; g < src.codepoints.size(); ++g)
      if (src.rects[g].was_packed) atlas->TexHeight = std::max(atlas->TexHeight, static_cast<int>(src.rects[g].y + src.rects[g].h));
  }

  // 5. The texture, and each face's glyphs rasterised into their rectangles on the workers.
  atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? atlas->TexHeight + 1 : ImUpperPowerOfTwo(atlas->TexHeight);
  atlas->TexUvScale = ImVec2(1.0f / atlas->TexWidth, 1.0f / atlas->TexHeight);
  atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(static_cast<size_t>(atlas->TexWidth) * atlas->TexHeight));
  std::memset(atlas->TexPixelsAlpha8, 0, static_cast<size_t>(atlas->TexWidth) * atlas->TexHeight);
  spc.pixels = atlas->TexPixelsAlpha8;
  spc.height = atlas->TexHeight;
  share(sources.size(), cost, workers, [&](size_t s) {
    Source& src = sources[s];
    if (src.codepoints.empty()) return;
    stbtt_pack_context own = spc;  // rendering sets the oversampling in the context
    stbtt_PackFontRangesRenderIntoRects(&own, &src.info, &src.range, 1, src.rects);
    const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(s)];
    if (cfg.RasterizerMultiply != 1.0f) {
      unsigned char table[256];
      ImFontAtlasBuildMultiplyCalcLookupTable(table, cfg.RasterizerMultiply);
      for (size_t g = 0; g < src.codepoints.size(); ++g) {
        const stbrp_rect& r = src.rects[g];
        if (r.was_packed) ImFontAtlasBuildMultiplyRectAlpha8(table, atlas->TexPixelsAlpha8, r.x, r.y, r.w, r.h, atlas->TexWidth);
      }
    }
  });
  stbtt_PackEnd(&spc);

  // 6. The fonts' metrics and glyph records, in order.
  if (keep) keep->sources.resize(static_cast<size_t>(source_count));
  for (int s = 0; s < source_count; ++s) {
    Source& src = sources[s];
    if (src.codepoints.empty()) continue;
    ImFontConfig& cfg = atlas->ConfigData[s];
    ImFont* font = cfg.DstFont;
    const float font_scale = stbtt_ScaleForPixelHeight(&src.info, cfg.SizePixels);
    int unscaled_ascent, unscaled_descent, unscaled_line_gap;
    stbtt_GetFontVMetrics(&src.info, &unscaled_ascent, &unscaled_descent, &unscaled_line_gap);
    const float ascent = ImFloor(unscaled_ascent * font_scale + (unscaled_ascent > 0.0f ? +1 : -1));
    const float descent = ImFloor(unscaled_descent * font_scale + (unscaled_descent > 0.0f ? +1 : -1));
    ImFontAtlasBuildSetupFont(atlas, font, &cfg, ascent, descent);
    if (keep) keep->sources[s] = Baked::SourceMetrics{true, ascent, descent};
    const float off_x = cfg.GlyphOffset.x;
    const float off_y = cfg.GlyphOffset.y + IM_ROUND(font->Ascent);
    for (size_t g = 0; g < src.codepoints.size(); ++g) {
      const stbtt_packedchar& pc = src.packed[g];
      stbtt_aligned_quad q;
      float unused_x = 0.0f, unused_y = 0.0f;
      stbtt_GetPackedQuad(src.packed, atlas->TexWidth, atlas->TexHeight, static_cast<int>(g), &unused_x, &unused_y, &q, 0);
      const int c = src.codepoints[g] == kFallback && stand_in[src.dst] ? kStandIn : src.codepoints[g];
      font->AddGlyph(&cfg, static_cast<ImWchar>(c), q.x0 + off_x, q.y0 + off_y, q.x1 + off_x, q.y1 + off_y, q.s0, q.t0, q.s1,
                     q.t1, pc.xadvance);
    }
  }
  for (size_t d = 0; d < stand_in.size(); ++d)
    if (stand_in[d]) atlas->Fonts[static_cast<int>(d)]->FallbackChar = static_cast<ImWchar>(kStandIn);
  if (keep) {
    keep->width = atlas->TexWidth;
    keep->height = atlas->TexHeight;
    keep->pixels.assign(atlas->TexPixelsAlpha8, atlas->TexPixelsAlpha8 + static_cast<size_t>(atlas->TexWidth) * atlas->TexHeight);
    keep->custom.assign(atlas->CustomRects.begin(), atlas->CustomRects.end());
    keep->fonts.resize(static_cast<size_t>(atlas->Fonts.Size));
    for (int d = 0; d < atlas->Fonts.Size; ++d) {
      const ImFont& font = *atlas->Fonts[d];
      keep->fonts[d] = Baked::FontRecords{{font.Glyphs.begin(), font.Glyphs.end()}, font.MetricsTotalSurface, stand_in[d]};
    }
  }
  return true;
}

bool build(ImFontAtlas* atlas) {
  if (!rasterise(atlas, nullptr)) return false;
  ImFontAtlasBuildFinish(atlas);
  return true;
}

// ---- Remembering ----

template <class T>
void put(std::string& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything of the atlas a build reads, as bytes: its flags and sizes, each source's face (by
// address), size, oversampling, spacing, ranges and font, and the custom rectangles to pack.
std::string input_of(ImFontAtlas& atlas) {
  std::string out;
  out.reserve(static_cast<size_t>(atlas.ConfigData.Size) * 96);
  const auto index_of = [&atlas](const ImFont* font) {
    for (int d = 0; d < atlas.Fonts.Size; ++d)
      if (atlas.Fonts[d] == font) return d;
    return -1;
  };
  put(out, atlas.Flags);
  put(out, atlas.TexDesiredWidth);
  put(out, atlas.TexGlyphPadding);
  put(out, atlas.Fonts.Size);
  for (const ImFont* font : atlas.Fonts) put(out, font->FallbackChar);
  for (const ImFontConfig& cfg : atlas.ConfigData) {
    put(out, index_of(cfg.DstFont));
    put(out, cfg.FontData);
    put(out, cfg.FontDataSize);
    put(out, cfg.FontNo);
    put(out, cfg.SizePixels);
    put(out, cfg.OversampleH);
    put(out, cfg.OversampleV);
    put(out, cfg.PixelSnapH);
    put(out, cfg.GlyphExtraSpacing);
    put(out, cfg.GlyphOffset);
    put(out, cfg.GlyphMinAdvanceX);
    put(out, cfg.GlyphMaxAdvanceX);
    put(out, cfg.MergeMode);
    put(out, cfg.FontBuilderFlags);
    put(out, cfg.RasterizerMultiply);
    const ImWchar* r = cfg.GlyphRanges ? cfg.GlyphRanges : atlas.GetGlyphRangesDefault();
    for (; r[0] && r[1]; r += 2) {
      put(out, r[0]);
      put(out, r[1]);
    }
    put(out, ImWchar{0});
  }
  for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
    put(out, rect.Width);
    put(out, rect.Height);
    put(out, rect.GlyphID);
    put(out, rect.GlyphAdvanceX);
    put(out, rect.GlyphOffset);
    put(out, index_of(rect.Font));
  }
  return out;
}

// The process's bakes, the latest last; a few scales at most are in use at once (a window's, a
// screenshot's, a test's).
constexpr size_t kRemembered = 4;

std::mutex& remembered_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::shared_ptr<const Baked>>& remembered() {
  static std::vector<std::shared_ptr<const Baked>> all;
  return all;
}

std::shared_ptr<const Baked> recall(const std::string& input) {
  const std::lock_guard lock(remembered_mutex());
  for (const std::shared_ptr<const Baked>& baked : remembered())
    if (baked->input == input) return baked;
  return nullptr;
}

void remember(std::shared_ptr<const Baked> baked) {
  const std::lock_guard lock(remembered_mutex());
  auto& all = remembered();
  for (const std::shared_ptr<const Baked>& other : all)
    if (other->input == baked->input) return;
  if (all.size() == kRemembered) all.erase(all.begin());
  all.push_back(std::move(baked));
}

// The atlas as `rasterise` leaves it, from what an earlier build of the same input left.
void restore(ImFontAtlas* atlas, const Baked& baked) {
  atlas->TexID = ImTextureID{};
  atlas->ClearTexData();
  atlas->TexWidth = baked.width;
  atlas->TexHeight = baked.height;
  atlas->TexUvScale = ImVec2(1.0f / baked.width, 1.0f / baked.height);
  atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
  atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(baked.pixels.size()));
  std::memcpy(atlas->TexPixelsAlpha8, baked.pixels.data(), baked.pixels.size());
  IM_ASSERT(atlas->CustomRects.Size == static_cast<int>(baked.custom.size()));
  std::copy(baked.custom.begin(), baked.custom.end(), atlas->CustomRects.begin());
  for (int s = 0; s < atlas->ConfigData.Size; ++s) {
    const Baked::SourceMetrics& metrics = baked.sources[s];
    if (!metrics.set_up) continue;
    ImFontConfig& cfg = atlas->ConfigData[s];
    ImFontAtlasBuildSetupFont(atlas, cfg.DstFont, &cfg, metrics.ascent, metrics.descent);
  }
  for (int d = 0; d < atlas->Fonts.Size; ++d) {
    ImFont& font = *atlas->Fonts[d];
    const Baked::FontRecords& records = baked.fonts[d];
    font.Glyphs.resize(static_cast<int>(records.glyphs.size()));
    if (!records.glyphs.empty()) std::memcpy(font.Glyphs.Data, records.glyphs.data(), records.glyphs.size() * sizeof(ImFontGlyph));
    font.MetricsTotalSurface = records.surface;
    font.DirtyLookupTables = true;
    if (records.stand_in) font.FallbackChar = static_cast<ImWchar>(kStandIn);
  }
}

bool build_remembered(ImFontAtlas* atlas) {
  IM_ASSERT(atlas->ConfigData.Size > 0);
  ImFontAtlasBuildInit(atlas);  // the custom rectangles are part of the input
  const std::string input = input_of(*atlas);
  if (const std::shared_ptr<const Baked> baked = recall(input)) {
    restore(atlas, *baked);
  } else {
    auto fresh = std::make_shared<Baked>();
    if (!rasterise(atlas, fresh.get())) return false;
    fresh->input = input;
    remember(std::move(fresh));
  }
  ImFontAtlasBuildFinish(atlas);
  return true;
}

const ImFontBuilderIO kBuilder{&build};
const ImFontBuilderIO kRememberingBuilder{&build_remembered};

}  // namespace

const ImFontBuilderIO& threaded_builder() { return kBuilder; }
const ImFontBuilderIO& remembering_builder() { return kRememberingBuilder; }

}  // namespace vesk::ui::paint
