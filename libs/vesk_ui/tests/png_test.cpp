// The offscreen renderer's PNG encoder: what it writes decodes to the same pixels, for images of
// one band and of several deflated side by side, flat, patterned and incompressible.

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "png.hpp"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;

// Each case builds its pixels from a fixed recipe, encodes them, decodes the result with stb_image
// and compares it byte for byte with the input. The recipe depends only on size and fill, so a
// failing case can be rebuilt exactly. Where pngcheck is found, the same bytes also go through a
// temporary file to it; otherwise that step is skipped and the case still counts.
enum class Fill { Flat, Pattern, Noise };

std::vector<uint8_t> image(int width, int height, Fill fill) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are packed with no padding: at width 37, pixel (2, 1) starts at byte (37 + 2) * 4 =
      // 156.
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      switch (fill) {
        case Fill::Flat:
          p[0] = 0x15, p[1] = 0x17, p[2] = 0x1a, p[3] = 0xff;
          break;
        case Fill::Pattern:  // panels, grid lines and a gradient, repeating down the image
          p[0] = static_cast<uint8_t>(x % 36 == 0 || y % 36 == 0 ? 0x40 : 0x15);
          p[1] = static_cast<uint8_t>((x * 255) / width);
          p[2] = static_cast<uint8_t>((y % 97) * 2);
          // Rows 100 to 199 of every 200 are translucent, so the 5 and 70 row images stay opaque
          // and only the 1000 row one tests varying alpha.
          p[3] = static_cast<uint8_t>(y % 200 < 100 ? 0xff : 0x80);
          break;
        case Fill::Noise:
          for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(random());
          break;
      }
    }
  return rgba;
}

TEST(Png, WhatIsWrittenDecodesToTheSamePixels) {
  struct Case {
    const char* what;
    int width, height;
    Fill fill;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, Fill::Noise},
      {"a few rows, one band", 37, 5, Fill::Pattern},
      {"the screenshot's size, flat", 1600, 1000, Fill::Flat},
      {"the screenshot's size, patterned across the bands", 1600, 1000, Fill::Pattern},
      {"incompressible, several bands", 1201, 907, Fill::Noise},
      {"wide and short", 4000, 70, Fill::Pattern},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> rgba = image(c.width, c.height, c.fill);
    auto png = encode_png(rgba, c.width, c.height);
    ASSERT_TRUE(png.has_value()) << png.error();
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA output, while channels reports what the file itself stores, so the
    // check on it below still catches a file written without alpha.
    unsigned char* decoded = stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &w, &h, &channels, 4);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(channels, 4);
    EXPECT_TRUE(std::vector<uint8_t>(decoded, decoded + rgba.size()) == rgba) << "the pixels differ";
    stbi_image_free(decoded);
    // The raw pixels take 1600 * 1000 * 4 = 6,400,000 bytes, so the limit is about one percent of
    // them.
    if (c.fill == Fill::Flat) EXPECT_LT(png->size(), 64u * 1024u) << "a flat image stays small";

    // zlib's own checks, the Adler-32 of the joined bands among them, where pngcheck is installed.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) continue;
    const fs::path file = fs::temp_directory_path() / ("vesk_png_" + std::to_string(::getpid()) + ".png");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before pngcheck opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    EXPECT_EQ(std::system(("pngcheck -q " + file.string() + " >/dev/null").c_str()), 0);
    fs::remove(file);
  }
}

}  // namespace
}  // namespace vesk::ui
