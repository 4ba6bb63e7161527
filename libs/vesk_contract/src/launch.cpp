/*
 * Gives launches and scenes their debug text, their JSON form and, for launches, their JSON
 * schema. Targets and states are tagged unions whose variants are read and written by hand, while
 * Launch and Scene go through the record tables kLaunch and kScene, which lead to the readers and
 * writers of their field types. The launch schemas are also built by hand, so a change to a
 * variant, a field or a default has to be made in the reader, the writer and the schema together.
 */
#include "vesk_contract/launch.hpp"

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"
#include "launch_docs.hpp"
#include "schema_util.hpp"

namespace vesk {

// The kind decides which member counts: node for Node, name for Tag and Scene.
std::string LaunchTarget::debug() const {
  switch (kind) {
    case Kind::Node: return "Node(" + node.debug() + ")";
    case Kind::Tag: return "Tag(" + dorvek::serial::debug_str(name) + ")";
    case Kind::Scene: return "Scene(" + dorvek::serial::debug_str(name) + ")";
  }
  // Reached only when kind holds a value outside its enumerators. Without a default case the
  // compiler can warn about a newly added kind.
  return {};
}

// These are the lower-case spellings that kStateNames also accepts. For Pattern this gives only
// the word, not the name of the chosen pattern.
std::string_view LaunchState::name(Kind kind) {
  switch (kind) {
    case Kind::On: return "on";
    case Kind::Off: return "off";
    case Kind::Toggle: return "toggle";
    case Kind::Pattern: return "pattern";
  }
  return {};
}

std::string LaunchState::debug() const {
  switch (kind) {
    case Kind::On: return "On";
    case Kind::Off: return "Off";
    case Kind::Toggle: return "Toggle";
    case Kind::Pattern: return "Pattern(" + dorvek::serial::debug_str(pattern) + ")";
  }
  return {};
}

// Quantized to one bar, with from_top false.
Launch Launch::off(NodeId node) {
  return Launch{LaunchTarget::of_node(node), LaunchState::off(), LaunchQuantize::bars(1), false};
}

}  // namespace vesk

namespace dorvek::serial {

namespace {

// The positions are the case numbers in the target reader, so the order must not change on its
// own.
constexpr std::string_view kTargetNames[] = {"Node", "Tag", "Scene"};
// Each state by its written name and its lower-case alias; the index halved is the kind.
constexpr std::string_view kStateNames[] = {"On",     "on",     "Off",     "off",
                                            "Toggle", "toggle", "Pattern", "pattern"};

// A launch may be read without quantize and from_top, but not without target and state. The
// description is empty because the schema further down takes its text from kDocLaunch.
constexpr auto kLaunch = record<vesk::Launch>(
    "Launch", "", field("target", &vesk::Launch::target), field("state", &vesk::Launch::state),
    defaulted("quantize", &vesk::Launch::quantize), defaulted("from_top", &vesk::Launch::from_top));

constexpr auto kScene = record<vesk::Scene>("Scene", "", field("name", &vesk::Scene::name),
                                            field("actions", &vesk::Scene::actions));

}  // namespace

vesk::LaunchTarget Serial<vesk::LaunchTarget>::read(In in) {
  const VariantIn v = read_variant(in, kTargetNames);
  // All three targets carry a payload, so it is demanded once before the switch. A bare "Node" has
  // no body to read.
  const In body = expect_body(v, "newtype variant");
  switch (v.index) {
    case 0: return vesk::LaunchTarget::of_node(serial::read<vesk::NodeId>(body));
    case 1: return vesk::LaunchTarget::of_tag(read_string(body));
    // Stands for index 2, the last of the three names. A name added to kTargetNames needs its own
    // case, or it would be read as a scene.
    default: return vesk::LaunchTarget::of_scene(read_string(body));
  }
}

// The result is an object with one key, such as {"Tag": "drums"}.
void Serial<vesk::LaunchTarget>::write(Writer& w, const vesk::LaunchTarget& t) {
  using K = vesk::LaunchTarget::Kind;
  switch (t.kind) {
    case K::Node: write_variant(w, "Node", [&] { serial::write(w, t.node); }); break;
    case K::Tag: write_variant(w, "Tag", [&] { w.string(t.name); }); break;
    case K::Scene: write_variant(w, "Scene", [&] { w.string(t.name); }); break;
  }
}

vesk::LaunchState Serial<vesk::LaunchState>::read(In in) {
  const VariantIn v = read_variant(in, kStateNames);
  // Each kind owns two neighbouring names, so "toggle" at index 5 gives 5 / 2 = 2, the third kind.
  // This holds only while the enumerators run On, Off, Toggle, Pattern from zero.
  const auto kind = static_cast<vesk::LaunchState::Kind>(v.index / 2);
  // Pattern is the one state with a payload, so it has to branch off before the check for a bare
  // name.
  if (kind == vesk::LaunchState::Kind::Pattern)
    return vesk::LaunchState::select(read_string(expect_body(v, "newtype variant")));
  expect_unit(v);
  return vesk::LaunchState{kind, {}};
}

// Only the capitalised spelling is written, so a state read as "on" goes out again as "On".
void Serial<vesk::LaunchState>::write(Writer& w, const vesk::LaunchState& s) {
  using K = vesk::LaunchState::Kind;
  switch (s.kind) {
    case K::On: w.string("On"); break;
    case K::Off: w.string("Off"); break;
    case K::Toggle: w.string("Toggle"); break;
    case K::Pattern: write_variant(w, "Pattern", [&] { w.string(s.pattern); }); break;
  }
}

vesk::Launch Serial<vesk::Launch>::read(In in) { return read_record(in, kLaunch); }
void Serial<vesk::Launch>::write(Writer& w, const vesk::Launch& l) { write_record(w, kLaunch, l); }

vesk::Scene Serial<vesk::Scene>::read(In in) { return read_record(in, kScene); }
void Serial<vesk::Scene>::write(Writer& w, const vesk::Scene& s) { write_record(w, kScene, s); }

}  // namespace dorvek::serial

// ---- Schemas --------------------------------------------------------------------------------

namespace dorvek::serial {

std::string Schema<vesk::LaunchTarget>::name() { return "LaunchTarget"; }
std::string Schema<vesk::LaunchTarget>::id() { return "vesk_contract::launch::LaunchTarget"; }
// The alternatives mirror what the writer above emits: one object shape for each kind, with a node
// id or a string as its value.
nlohmann::json Schema<vesk::LaunchTarget>::build(SchemaGen& g) {
  using namespace vesk::docs;
  using vesk::detail::single_key_object;
  return described(
      {{"oneOf", nlohmann::json::array(
                     {single_key_object("Node", g.sub<vesk::NodeId>(), kDocLaunchTarget_Node),
                      single_key_object("Tag", g.sub<std::string>(), kDocLaunchTarget_Tag),
                      single_key_object("Scene", g.sub<std::string>(), kDocLaunchTarget_Scene)})}},
      kDocLaunchTarget);
}

std::string Schema<vesk::LaunchState>::name() { return "LaunchState"; }
std::string Schema<vesk::LaunchState>::id() { return "vesk_contract::launch::LaunchState"; }
nlohmann::json Schema<vesk::LaunchState>::build(SchemaGen& g) {
  using namespace vesk::docs;
  // A state without payload is a string fixed to one value. Only the capitalised spellings are
  // published, although the reader takes the aliases too.
  auto unit = [](const char* name, std::string_view doc) {
    return described({{"type", "string"}, {"const", name}}, doc);
  };
  return described(
      {{"oneOf",
        nlohmann::json::array({unit("On", kDocLaunchState_On), unit("Off", kDocLaunchState_Off),
                               unit("Toggle", kDocLaunchState_Toggle),
                               vesk::detail::single_key_object("Pattern", g.sub<std::string>(),
                                                               kDocLaunchState_Pattern)})}},
      kDocLaunchState);
}

std::string Schema<vesk::Launch>::name() { return "Launch"; }
std::string Schema<vesk::Launch>::id() { return "vesk_contract::launch::Launch"; }
nlohmann::json Schema<vesk::Launch>::build(SchemaGen& g) {
  using namespace vesk::docs;
  // The sub-schema is held in a local value, so the default added next belongs to this property
  // alone. Taking it from a default-constructed LaunchQuantize keeps it in step with the type.
  nlohmann::json quantize = g.sub<vesk::LaunchQuantize>();
  quantize["default"] = to_json_value(vesk::LaunchQuantize{});
  nlohmann::json from_top = described({{"type", "boolean"}, {"default", false}}, kDocLaunch_from_top);
  // For reading, the two defaulted fields may be missing, so they are required only under the
  // write contract.
  nlohmann::json required = nlohmann::json::array({"target", "state"});
  if (g.contract() == Contract::Write) {  // the written form always has all four
    required.push_back("quantize");
    required.push_back("from_top");
  }
  return described({{"type", "object"},
                    {"properties",
                     {{"target", g.sub<vesk::LaunchTarget>()},
                      {"state", g.sub<vesk::LaunchState>()},
                      {"quantize", std::move(quantize)},
                      {"from_top", std::move(from_top)}}},
                    {"required", std::move(required)}},
                   kDocLaunch);
}

}  // namespace dorvek::serial
