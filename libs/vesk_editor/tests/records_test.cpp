// The records the shell shares with the editor, in their TOML forms: modifiers and the input
// table, output rows with their refusals, pairs and port matching.

#include <gtest/gtest.h>

#include "dorvek_serial/toml.hpp"
#include "vesk_editor/shell/input.hpp"
#include "vesk_editor/shell/rig.hpp"

namespace vesk::editor::shell {
namespace {

namespace ds = dorvek::serial;

// The error text of reading `text` as a T; empty when it reads.
template <class T>
std::string refusal(std::string_view text) {
  auto r = ds::from_toml_text<T>(text);
  return r ? std::string() : r.error().message;
}

TEST(InputConfig, ReadsModifierFormsAndWritesTheShortOnes) {
  // The long spellings are accepted on reading, and `select_modifier` is left out to show that a
  // missing key falls back to Alt.
  auto c = ds::from_toml_text<InputConfig>("zoom_modifier = \"command\"\npan_modifier = \"control\"\n");
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->zoom_modifier, Modifier::Cmd);
  EXPECT_EQ(c->pan_modifier, Modifier::Ctrl);
  EXPECT_EQ(c->select_modifier, Modifier::Alt);
  EXPECT_FALSE(c->invert_zoom);
  // Writing puts out all four keys, defaults included, and turns "command" and "control" into
  // their short forms.
  EXPECT_EQ(ds::to_toml_text(*c),
            "zoom_modifier = \"cmd\"\npan_modifier = \"ctrl\"\nselect_modifier = \"alt\"\ninvert_zoom = false\n");

  auto defaults = ds::from_toml_text<InputConfig>(ds::to_toml_text(InputConfig{}));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, InputConfig{});
  auto empty = ds::from_toml_text<InputConfig>("");
  ASSERT_TRUE(empty);
  // The values are spelled out instead of compared with a default-built config, so the fallback of
  // each missing key is pinned on its own.
  EXPECT_EQ(*empty, (InputConfig{Modifier::None, Modifier::None, Modifier::Alt, false}));

  // Only the forms that are written can make the round trip; "command" would come back as "cmd".
  for (const char* form : {"none", "shift", "alt", "cmd", "ctrl"}) {
    const auto m = modifier_named(form);
    ASSERT_TRUE(m) << form;
    EXPECT_EQ(modifier_name(*m), form);
  }
}

TEST(InputConfig, RefusesUnknownModifiersAndNonTables) {
  EXPECT_EQ(refusal<InputConfig>("select_modifier = \"meta\"\n"),
            "unknown variant `meta`, expected one of `none`, `shift`, `alt`, `cmd`, `ctrl`, `command`, `control`");
  // A number is not taken as a truth value, so 1 does not pass for true.
  EXPECT_EQ(refusal<InputConfig>("invert_zoom = 1\n"), "invalid type: integer `1`, expected a boolean");
  // A TOML document is itself a table, so a value that is no table has to be parsed as a member
  // and handed to the reader directly.
  auto value = ds::parse_toml("input = [1, 2]\n");
  ASSERT_TRUE(value);
  try {
    // Reading at this level throws a `Fault`, where `from_toml_text` gives back an error. If
    // nothing is thrown, the next line fails the test.
    ds::Serial<InputConfig>::read(ds::In{value->members[0].second, ds::Source::Value});
    FAIL() << "an array is no table";
  } catch (const ds::Fault& f) {
    EXPECT_EQ(std::string(f.what()), "invalid type: sequence, expected struct InputConfig");
  }
}

TEST(OutputBinding, ReadsTablesAndThreeElementArrays) {
  auto row = ds::from_toml_text<OutputBinding>("port = \"cue\"\ndevice = \"USB\"\nchannel = 4\n");
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(*row, (OutputBinding{"cue", "USB", 4}));
  EXPECT_EQ(ds::to_toml_text(*row), "port = \"cue\"\ndevice = \"USB\"\nchannel = 4\n");

  // The array form goes by position: port, device, channel. Two elements are refused instead of
  // having the channel filled in.
  auto value = ds::parse_toml("a = [\"main\", \"Built-in\", 0]\nb = [\"main\", \"Built-in\"]\nc = 7\n");
  ASSERT_TRUE(value);
  // Gives the fields joined by bars or the fault's text, so good and bad rows are checked alike.
  // The index follows the order of the keys: a is 0, b is 1, c is 2.
  auto read = [&](size_t i) -> std::string {
    try {
      const OutputBinding r = ds::Serial<OutputBinding>::read(ds::In{value->members[i].second, ds::Source::Value});
      return r.port + "|" + r.device + "|" + std::to_string(r.channel);
    } catch (const ds::Fault& f) {
      return f.what();
    }
  };
  EXPECT_EQ(read(0), "main|Built-in|0");
  EXPECT_EQ(read(1), "invalid length 2, expected struct OutputBinding with 3 elements");
  EXPECT_EQ(read(2), "invalid type: integer `7`, expected struct OutputBinding");
}

TEST(OutputBinding, RefusesMissingKeysAndNegativeChannels) {
  // An output row has no defaults: leaving out any one of its three keys is an error that names
  // the key.
  EXPECT_EQ(refusal<OutputBinding>("port = \"cue\"\ndevice = \"USB\"\n"), "missing field `channel`");
  EXPECT_EQ(refusal<OutputBinding>("port = \"cue\"\nchannel = 0\n"), "missing field `device`");
  EXPECT_EQ(refusal<OutputBinding>("device = \"USB\"\nchannel = 0\n"), "missing field `port`");
  // A negative channel is refused, not wrapped round to a huge unsigned number.
  EXPECT_EQ(refusal<OutputBinding>("port = \"cue\"\ndevice = \"USB\"\nchannel = -1\n"),
            "invalid value: integer `-1`, expected u64");
}

TEST(OutputBinding, PairsAndMatchesPortsByNameBeforeIndex) {
  // The pair is the channel and the one after it, counted from zero, so channel 4 reads 4–5.
  EXPECT_EQ((OutputBinding{"main", "USB", 0}.pair()), "0–1");
  EXPECT_EQ((OutputBinding{"main", "USB", 4}.pair()), "4–5");

  const OutputBinding by_index{"2", "USB", 0};
  // The name "cue" does not match, but the port text "2" equals the index.
  EXPECT_TRUE(by_index.binds("cue", 2));
  EXPECT_FALSE(by_index.binds("cue", 1));
  // A matching name is enough, whatever the index.
  EXPECT_TRUE((OutputBinding{"cue", "USB", 0}.binds("cue", 7)));
  // The index has to be written plainly: "02" does not stand for 2.
  EXPECT_FALSE((OutputBinding{"02", "USB", 0}.binds("x", 2)));

  // No port is called "2", so the text is taken as an index and picks "fx".
  EXPECT_EQ(binds_among(by_index, {"main", "cue", "fx"}), 2u);
  EXPECT_EQ(binds_among(by_index, {"main", "2", "fx"}), 1u);  // a port named "2" wins
  // An index past the last of the two ports binds nothing, just like a name that is not in the
  // list.
  EXPECT_EQ(binds_among(OutputBinding{"5", "USB", 0}, {"main", "cue"}), std::nullopt);
  EXPECT_EQ(binds_among(OutputBinding{"nope", "USB", 0}, {"main", "cue"}), std::nullopt);
}

}  // namespace
}  // namespace vesk::editor::shell
