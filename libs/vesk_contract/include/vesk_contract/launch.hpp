#pragma once
// Launches and scenes. A launch is one thing to do on the grid (bring a part in, take it out, flip
// it, or switch its pattern), landing on a quantised grid line; a scene is a named list of launches
// stored in the patch and fired as one. Plain values with deep copies; nothing here checks that a
// target exists.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"

namespace vesk {

// What a launch is aimed at. JSON: {"Node": "4:1"}, {"Tag": "…"} or {"Scene": "…"}.
struct LaunchTarget {
  enum class Kind : uint8_t {
    Node,   // one node (a containerized part is named by its shell node)
    Tag,    // reserved, consumed by nothing; kept so that older data still parses
    Scene,  // a scene of this document, by name
  };
  Kind kind = Kind::Node;
  NodeId node;       // for Node
  std::string name;  // for Tag and Scene

  static LaunchTarget of_node(NodeId id) { return {Kind::Node, id, {}}; }
  static LaunchTarget of_tag(std::string tag) { return {Kind::Tag, {}, std::move(tag)}; }
  static LaunchTarget of_scene(std::string scene) { return {Kind::Scene, {}, std::move(scene)}; }

  // Node(NodeId { index: 4, generation: 1 }), Tag("x"), Scene("x").
  std::string debug() const;
  bool operator==(const LaunchTarget&) const = default;
};

// What a launch does to its target. JSON: "On", "Off", "Toggle" or {"Pattern": "name"}; reading
// also takes the lower-case names.
struct LaunchState {
  enum class Kind : uint8_t {
    On,       // unmute
    Off,      // mute
    Toggle,   // whichever the target is not when the launch fires
    Pattern,  // select the named pattern of the target's bank
  };
  Kind kind = Kind::On;
  std::string pattern;  // for Pattern

  // The kind's lower-case name, as views and overviews show it: "on", "off", "toggle", "pattern".
  static std::string_view name(Kind kind);

  static LaunchState on() { return {Kind::On, {}}; }
  static LaunchState off() { return {Kind::Off, {}}; }
  static LaunchState toggle() { return {Kind::Toggle, {}}; }
  static LaunchState select(std::string pattern) { return {Kind::Pattern, std::move(pattern)}; }

  // On, Off, Toggle, Pattern("verse").
  std::string debug() const;
  bool operator==(const LaunchState&) const = default;
};

// One thing to do, on the grid.
struct Launch {
  LaunchTarget target;
  LaunchState state;
  LaunchQuantize quantize;  // read as every bar when missing
  bool from_top = false;    // whether turning the target on also resets its heads

  // Mutes `node` on the next bar.
  static Launch off(NodeId node);
  bool operator==(const Launch&) const = default;
};

// A named list of launches fired together, in authored order.
struct Scene {
  std::string name;
  std::vector<Launch> actions;
  bool operator==(const Scene&) const = default;
};

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::LaunchTarget> {
  static vesk::LaunchTarget read(In in);
  static void write(Writer& w, const vesk::LaunchTarget& t);
};
// The same reader serves JSON and TOML (a row's `state` is written as a string, or as a table
// holding the single key "Pattern").
template <>
struct Serial<vesk::LaunchState> {
  static vesk::LaunchState read(In in);
  static void write(Writer& w, const vesk::LaunchState& s);
};
template <>
struct Serial<vesk::Launch> {
  static vesk::Launch read(In in);
  static void write(Writer& w, const vesk::Launch& l);
};
template <>
struct Serial<vesk::Scene> {
  static vesk::Scene read(In in);
  static void write(Writer& w, const vesk::Scene& s);
};

DORVEK_DECLARE_SCHEMA(vesk::LaunchTarget)
DORVEK_DECLARE_SCHEMA(vesk::LaunchState)
DORVEK_DECLARE_SCHEMA(vesk::Launch)

}  // namespace dorvek::serial
