// The launch state in the rows of the machine-local mapping file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvek_serial/toml.hpp"
#include "vesk_contract/launch.hpp"

namespace {

// A mapping row that carries a launch state, as the controller mapping file writes one.
struct LaunchRow {
  uint32_t cc = 0;
  vesk::LaunchState state;
  bool operator==(const LaunchRow&) const = default;
};
struct StateList {
  std::vector<vesk::LaunchState> states;
  bool operator==(const StateList&) const = default;
};

// The fields are written in the order listed here. Keep cc ahead of state: a pattern state is
// written as a [state] section, and in TOML a plain key after that header would belong to the
// section instead of the row.
constexpr auto kRow = dorvek::serial::record<LaunchRow>("LaunchRow", "", dorvek::serial::field("cc", &LaunchRow::cc),
                                                        dorvek::serial::field("state", &LaunchRow::state));
constexpr auto kList =
    dorvek::serial::record<StateList>("StateList", "", dorvek::serial::field("states", &StateList::states));

}  // namespace

// A specialization must be declared in a namespace that encloses the primary template, so it
// stands outside the unnamed namespace, and it must come before the first use that would
// instantiate it for this type.
template <>
struct dorvek::serial::Serial<LaunchRow> {
  static LaunchRow read(In in) { return read_record(in, kRow); }
  static void write(Writer& w, const LaunchRow& r) { write_record(w, kRow, r); }
};
template <>
struct dorvek::serial::Serial<StateList> {
  static StateList read(In in) { return read_record(in, kList); }
  static void write(Writer& w, const StateList& r) { write_record(w, kList, r); }
};

namespace vesk {
namespace {

using dorvek::serial::from_toml_text;
using dorvek::serial::to_toml_text;

TEST(LaunchStateToml, PlainStatesAreStringsAndPatternIsATable) {
  EXPECT_EQ(to_toml_text(LaunchRow{7, LaunchState::on()}), "cc = 7\nstate = \"On\"\n");
  EXPECT_EQ(to_toml_text(LaunchRow{7, LaunchState::toggle()}), "cc = 7\nstate = \"Toggle\"\n");
  // A state with data becomes its own section after the plain keys, with the variant name as the
  // key.
  const std::string pattern = "cc = 7\n\n[state]\nPattern = \"verse\"\n";
  EXPECT_EQ(to_toml_text(LaunchRow{7, LaunchState::select("verse")}), pattern);
  // Inside an inline value, an inline table.
  EXPECT_EQ(to_toml_text(StateList{{LaunchState::off(), LaunchState::select("b")}}),
            "states = [\"Off\", { Pattern = \"b\" }]\n");

  // One state without data and one with it go out and back. The space in the name checks that the
  // string is quoted and read whole.
  for (const LaunchRow& row : {LaunchRow{1, LaunchState::off()}, LaunchRow{2, LaunchState::select("a b")}}) {
    const auto back = from_toml_text<LaunchRow>(to_toml_text(row));
    // Stops the test before the empty result would be dereferenced.
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, row);
  }
  const StateList list{{LaunchState::off(), LaunchState::select("b")}};
  EXPECT_EQ(from_toml_text<StateList>(to_toml_text(list)).value(), list);
}

TEST(LaunchStateToml, ReadsTheAliasesAndRefusesTheBarePattern) {
  EXPECT_EQ(from_toml_text<LaunchRow>("cc = 1\nstate = \"off\"\n").value().state, LaunchState::off());
  // The reader also takes an inline table for a single state, although the writer uses a section
  // there, and the lower-case alias works as a key.
  EXPECT_EQ(from_toml_text<LaunchRow>("cc = 1\nstate = { pattern = \"x\" }\n").value().state,
            LaunchState::select("x"));
  struct Case {
    const char* text;
    const char* error;
  };
  // Both spellings of the bare pattern are known names that lack their data, so they get a
  // different message from "ON", which is no known name.
  const Case cases[] = {
      {"cc = 1\nstate = \"Pattern\"\n", "invalid type: unit variant, expected newtype variant"},
      {"cc = 1\nstate = \"pattern\"\n", "invalid type: unit variant, expected newtype variant"},
      {"cc = 1\nstate = \"ON\"\n",
       "unknown variant `ON`, expected one of `On`, `on`, `Off`, `off`, `Toggle`, `toggle`, `Pattern`, "
       "`pattern`"},
      {"cc = 1\n", "missing field `state`"},
  };
  for (const auto& c : cases) {
    const auto r = from_toml_text<LaunchRow>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace vesk
