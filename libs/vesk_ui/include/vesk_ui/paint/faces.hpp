#pragma once
// The font faces compiled into the program: the editor's five faces and the face that stands in
// for the toolkit's own (DejaVu Sans: Dear ImGui's built-in face lacks the editor's symbols). The
// files come from Debian's font packages at build time (fonts-inter, fonts-jetbrains-mono,
// fonts-dejavu-core); nothing is read at run time. IBM Plex Mono and Space Grotesk are not
// packaged for Debian 12, so JetBrains Mono stands in for the one and Inter Display Medium for the
// other, under the editor's face names.
//
// Static data; any thread.

#include <span>
#include <string_view>

namespace vesk::ui::paint {

struct Face {
  std::string_view name;                // "inter", "inter-medium", "space-grotesk-medium", …
  std::string_view file;                // the file it was made from, for messages
  std::span<const unsigned char> data;  // the whole TrueType or OpenType file
};

// "inter", "inter-medium", "space-grotesk-medium", "plex-mono", "plex-mono-medium", in this order.
std::span<const Face> editor_faces();
// DejaVu Sans, merged behind every family.
const Face& toolkit_face();
// DejaVu Sans Mono, merged last and for `last_resort_symbols` alone: the editor's symbols that no
// face before it draws (the helm sign of binding sets).
const Face& last_resort_face();
std::span<const char16_t> last_resort_symbols();

}  // namespace vesk::ui::paint
