/*
 * Builds short texts for the user: counts, mute notices, the missing-scene line, and key chords
 * respelled for the platform. Chords are written with the Mac modifier symbols; spell converts a
 * chord piece by piece, and keys_named converts the symbols found inside running text. Both take
 * the symbols off the front into a set of flags and write the flags out as names, and both return
 * the text unchanged for MacOs and Ios. Nothing here keeps state between calls.
 */
#include "vesk_editor/editor/lines.hpp"

#include <fmt/format.h>

#include <array>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/labels.hpp"

namespace vesk::editor {

std::string counted(size_t n, std::string_view noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }

// Gives no line for an empty list. One muted block named kick reads "muted kick" when immediate
// and "kick mutes on the next ..." when quantized; two read "2 blocks mute on the next ...".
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

// Decided when the code is compiled. Any Apple target gives MacOs, which spell and keys_named
// treat the same as Ios.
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

// Flags keep neither order nor repeats, so Shift typed before Cmd still comes out as
// "Ctrl+Shift+".
struct Modifiers {
  bool cmd = false, alt = false, shift = false;
};

// The modifier symbols at the front of `text`, taken off it.
Modifiers take_modifiers(std::string_view& text) {
  Modifiers held;
  for (;;) {
    if (text.starts_with(kCmd)) held.cmd = true;
    else if (text.starts_with(kAlt)) held.alt = true;
    else if (text.starts_with(kShift)) held.shift = true;
    else break;
    // Works for all three symbols because each is three bytes long in UTF-8; a symbol of another
    // length would need its own count.
    text.remove_prefix(3);
  }
  return held;
}

// "Ctrl+Alt+Shift+" for the keys held; without the last "+" when `joined` is false.
void name_modifiers(const Modifiers& held, bool joined, std::string& out) {
  // Marks where this call starts writing, so the last "+" is dropped only if this call added it.
  const size_t from = out.size();
  if (held.cmd) out += "Ctrl+";
  if (held.alt) out += "Alt+";
  if (held.shift) out += "Shift+";
  if (!joined && out.size() > from) out.pop_back();
}

void spell_piece(std::string_view piece, std::string& out) {
  std::string_view rest = piece;
  const Modifiers held = take_modifiers(rest);
  // A piece with no symbols, or with nothing but symbols, is copied as it stands: "⌘S" becomes
  // "Ctrl+S", but a lone "⌘" stays.
  if (rest.size() == piece.size() || rest.empty()) {
    out += piece;
    return;
  }
  name_modifiers(held, true, out);
  out += rest;
}

// Whether a run of modifier symbols followed by `c` is joined to it: a key or a word follows, not
// a blank or a stop.
bool joins(char c) {
  // The search compares single bytes, and the middle dot takes two of them in UTF-8, so it is
  // recognised by its first byte.
  static constexpr std::string_view kStops = " \t\n),;:!?\u00b7";
  return kStops.find(c) == std::string_view::npos;
}

}  // namespace

std::string spell(std::string_view chord, Os os) {
  if (os == Os::MacOs || os == Os::Ios) return std::string(chord);
  std::string out;
  out.reserve(chord.size() + 8);
  for (;;) {
    const size_t blank = chord.find(' ');
    // When no blank is left, substr takes the whole remainder and the loop ends after it. Two
    // blanks in a row give an empty piece, so both blanks survive.
    spell_piece(chord.substr(0, blank), out);
    if (blank == std::string_view::npos) break;
    out += ' ';
    chord.remove_prefix(blank + 1);
  }
  return out;
}

std::string keys_named(std::string_view text, Os os) {
  if (os == Os::MacOs || os == Os::Ios) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  while (!text.empty()) {
    std::string_view rest = text;
    const Modifiers held = take_modifiers(rest);
    if (rest.size() == text.size()) {
      // Copying byte by byte keeps other UTF-8 characters whole, since a continuation byte cannot
      // begin one of the symbols.
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    // "⌥, then" becomes "Alt, then" and "⌘S" becomes "Ctrl+S"; symbols at the very end get no
    // trailing "+".
    name_modifiers(held, !rest.empty() && joins(rest.front()), out);
    text = rest;
  }
  return out;
}

}  // namespace vesk::editor
