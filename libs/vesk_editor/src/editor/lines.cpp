#include "vesk_editor/editor/lines.hpp"

#include <fmt/format.h>

#include <array>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/labels.hpp"

namespace vesk::editor {

std::string counted(size_t n, std::string_view noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }

std::optional<std::string> mute_line(std::span<const std::string> names, bool muted, const LaunchQuantize& quantize) {
  if (names.empty()) return std::nullopt;
  const bool one = names.size() == 1;
  const std::string subject = one ? names[0] : fmt::format("{} blocks", names.size());
  if (std::holds_alternative<LaunchQuantize::Immediate>(quantize.value))
    return fmt::format("{} {}", muted ? "muted" : "unmuted", subject);
  const char* verb = muted ? (one ? "mutes" : "mute") : (one ? "comes back" : "come back");
  return fmt::format("{} {} on the next {}", subject, verb, quantize.spell());
}

std::string no_scene_line(const Document& document, std::string_view name) {
  return no_scene(document, name).text();
}

Os this_os() {
#if defined(__APPLE__)
  return Os::MacOs;
#elif defined(__linux__)
  return Os::Linux;
#elif defined(_WIN32)
  return Os::Windows;
#else
  return Os::Other;
#endif
}

namespace {

constexpr std::string_view kCmd = "\xE2\x8C\x98";    // ⌘
constexpr std::string_view kAlt = "\xE2\x8C\xA5";    // ⌥
constexpr std::string_view kShift = "\xE2\x87\xA7";  // ⇧

void spell_piece(std::string_view piece, std::string& out) {
  bool cmd = false, alt = false, shift = false;
  std::string_view rest = piece;
  for (;;) {
    if (rest.starts_with(kCmd)) cmd = true;
    else if (rest.starts_with(kAlt)) alt = true;
    else if (rest.starts_with(kShift)) shift = true;
    else break;
    rest.remove_prefix(3);
  }
  if (rest.size() == piece.size() || rest.empty()) {
    out += piece;
    return;
  }
  if (cmd) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  out += rest;
}

}  // namespace

std::string spell(std::string_view chord, Os os) {
  if (os == Os::MacOs || os == Os::Ios) return std::string(chord);
  std::string out;
  out.reserve(chord.size() + 8);
  for (;;) {
    const size_t blank = chord.find(' ');
    spell_piece(chord.substr(0, blank), out);
    if (blank == std::string_view::npos) break;
    out += ' ';
    chord.remove_prefix(blank + 1);
  }
  return out;
}

}  // namespace vesk::editor
