#pragma once
// RGBA8 pixels as a PNG file in memory, for the offscreen renderer's images.
//
// Every row is filtered by its difference from the row above (an editor's flat panels and grid
// lines come out as long runs of zeros) and deflated at zlib's fastest level. A large image is cut
// into bands of rows deflated side by side: each band's raw deflate stream is primed with the 32 KB
// of filtered bytes before it, so it finds its matches as one stream would, and ends on a byte
// boundary; the bands joined behind one zlib header, with the Adler-32 combined from theirs, are
// one zlib stream as the format asks.
//
// Threads: any; the bands' workers live for the one call.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"

namespace vesk::ui {

// `rgba` holds `width` × `height` pixels, top row first. Failure: "png encoding failed: {reason}".
dorvek::Result<std::vector<uint8_t>, std::string> encode_png(std::span<const uint8_t> rgba, int width, int height);

}  // namespace vesk::ui
