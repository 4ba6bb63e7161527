#pragma once
// Recorded shapes as text, one shape a line, and their comparison with a checked-in golden list:
// numbers within a tolerance, every other word exactly. VESK_EDITOR_WRITE_GOLDEN=1 rewrites the
// golden file from what was drawn (on purpose only; review the difference).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint::golden {

inline std::string kind_word(Shape::Kind k) {
  switch (k) {
    case Shape::Kind::RectFilled: return "rect_filled";
    case Shape::Kind::RectStroked: return "rect_stroked";
    case Shape::Kind::CircleFilled: return "circle_filled";
    case Shape::Kind::CircleStroked: return "circle_stroked";
    case Shape::Kind::Line: return "line";
    case Shape::Kind::Polyline: return "polyline";
    case Shape::Kind::ConvexFill: return "convex_fill";
    case Shape::Kind::Mesh: return "mesh";
    case Shape::Kind::Text: return "text";
    case Shape::Kind::PushClip: return "push_clip";
    case Shape::Kind::PopClip: return "pop_clip";
  }
  return "?";
}

// "  polyline open w 1.6000 c 3fcbb4ff r 0.0000 : x y x y …"
inline std::string describe(const Shape& s) {
  const Color32 c = s.colour();
  std::string out = fmt::format("  {} {} w {:.5f} c {:02x}{:02x}{:02x}{:02x} r {:.5f} :", kind_word(s.kind),
                                s.closed ? "closed" : "open", s.stroke.width, c.r, c.g, c.b, c.a, s.radius);
  for (Pt p : s.points) out += fmt::format(" {:.5f} {:.5f}", p.x, p.y);
  return out;
}

// The picture's heading line and its shapes.
inline std::string section(std::string_view heading, const std::vector<Shape>& shapes) {
  std::string out = fmt::format("{}\n", heading);
  for (const Shape& s : shapes) out += describe(s) + "\n";
  return out;
}

inline bool number(const std::string& word, double& value) {
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

// Compares `drawn` with the golden file word by word, lines reported where they part.
inline void expect_matches(const std::string& drawn, const std::filesystem::path& file, double tolerance = 1e-4) {
  if (const char* write = std::getenv("VESK_EDITOR_WRITE_GOLDEN"); write != nullptr && *write != '\0') {
    std::ofstream(file) << drawn;
  }
  std::ifstream in(file);
  ASSERT_TRUE(in) << "the golden list " << file << " is missing";
  std::stringstream want_text;
  want_text << in.rdbuf();
  std::istringstream got_lines(drawn), want_lines(want_text.str());
  std::string got_line, want_line;
  int line = 0, faults = 0;
  while (true) {
    const bool more_got = static_cast<bool>(std::getline(got_lines, got_line));
    const bool more_want = static_cast<bool>(std::getline(want_lines, want_line));
    ++line;
    if (!more_got && !more_want) break;
    ASSERT_EQ(more_got, more_want) << "line " << line << ": drawn '" << got_line << "', golden '" << want_line << "'";
    std::istringstream g(got_line), w(want_line);
    std::string gw, ww;
    bool same = true;
    while (true) {
      const bool a = static_cast<bool>(g >> gw), b = static_cast<bool>(w >> ww);
      if (a != b) { same = false; break; }
      if (!a) break;
      double gv = 0, wv = 0;
      if (number(gw, gv) && number(ww, wv)) {
        if (!(std::fabs(gv - wv) <= tolerance)) { same = false; break; }
      } else if (gw != ww) {
        same = false;
        break;
      }
    }
    if (!same) {
      ADD_FAILURE() << "line " << line << ":\n drawn  " << got_line << "\n golden " << want_line;
      if (++faults >= 10) return;
    }
  }
}

}  // namespace vesk::editor::paint::golden
