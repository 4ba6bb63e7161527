/*
 * Links plain structs to the schema generator and then to a service table. For a type with bound
 * fields, a record constant ties schema names to members, a Schema specialisation builds the JSON
 * from that record, and the rows of kRows point at the resulting schema functions. Declaration
 * order matters, since each stage uses the one above it. Variables are inline, so several test
 * files can include this header in one program and share a single build counter.
 */
#pragma once
// A made-up service for the tool framework's tests: two tools and one operation that is no tool,
// their argument records and replies, and types that show the generator's edge cases.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_api/meta/service.hpp"
#include "dorvek_api/meta/tool_spec.hpp"

namespace toy {

struct Target {
  std::string label;
  std::optional<float> gain;
};
// `gain` is bound without a text, the short form of field for members that carry no description.
inline constexpr auto kTarget = dorvek::serial::record<Target>(
    "Target", "Where a reading comes from.", dorvek::serial::field("label", &Target::label, "The label."),
    dorvek::serial::field("gain", &Target::gain));

struct PingParams {};
inline constexpr auto kPingParams = dorvek::serial::record<PingParams>("ToyPingParams", "Arguments of [`Toy::ping`].");

// One member for each shape the generator has to handle: a plain number, an optional one, a nested
// record, a list of records and opaque JSON. Target occurs twice, so its definition under "$defs"
// is reached from two places.
struct MeterParams {
  uint32_t channel = 0;
  std::optional<uint32_t> window_ms;
  Target target;
  std::vector<Target> more;
  std::optional<dorvek::serial::OpaqueObject> gesture;
  dorvek::serial::OpaqueArray commands;
};
// The quoted names are what clients see and the member pointers are what they stand for; renaming
// a member does not change the schema, but changing a string does.
inline constexpr auto kMeterParams = dorvek::serial::record<MeterParams>(
    "ToyMeterParams", "Arguments of [`Toy::meter`].",
    dorvek::serial::field("channel", &MeterParams::channel, "Channel index."),
    dorvek::serial::field("window_ms", &MeterParams::window_ms, "Averaging window."),
    dorvek::serial::field("target", &MeterParams::target, "Where to read."),
    dorvek::serial::field("more", &MeterParams::more),
    dorvek::serial::field("gesture", &MeterParams::gesture, "A gesture."),
    dorvek::serial::field("commands", &MeterParams::commands, "Edit commands."));

struct LevelView {
  float level = 0;
  Target from;
};
inline constexpr auto kLevelView = dorvek::serial::record<LevelView>(
    "LevelView", "A level reading.", dorvek::serial::field("level", &LevelView::level),
    dorvek::serial::field("from", &LevelView::from));

// Counts how often its schema is generated.
struct CountedParams {
  uint8_t x = 0;
};
inline constexpr auto kCountedParams =
    dorvek::serial::record<CountedParams>("CountedParams", "", dorvek::serial::field("x", &CountedParams::x));
// Atomic because each thread generates its own schemas, so builds may run at the same time. It is
// raised inside the build body, so a schema taken from a memo does not count.
inline std::atomic<int> counted_builds{0};

struct Tree {};                // contains itself
struct SameA {};               // two types sharing the schema name "Same"
struct SameB {};
struct Never {};               // admits no value
struct Listy {};               // a root that is a list of Target, by its own builder

}  // namespace toy

// Specialises Schema for one type, and has to be used outside namespace toy, because a
// specialisation may only be declared in a namespace that encloses its template. The build body is
// the variadic tail: braces do not shield commas from the preprocessor, so a body such as Tree's
// arrives as several arguments and is joined again by __VA_ARGS__. Bodies can name record_schema
// unqualified because lookup runs from inside dorvek::serial.
#define TOY_FILED_SCHEMA(T, NAME, ID, ...)                       \
  template <>                                                    \
  struct dorvek::serial::Schema<T> {                             \
    static std::string name() { return NAME; }                   \
    static std::string id() { return ID; }                       \
    [[maybe_unused]] static constexpr bool is_inline = false;    \
    static nlohmann::json build([[maybe_unused]] SchemaGen& g) { __VA_ARGS__ } \
  };

// Types with bound fields go through record_schema; the others write their JSON by hand. Tree asks
// for a list of Tree while it is being built, so the generator must refer back to a type already
// in progress or it would never finish. SameA pulls in SameB under the same name, which leaves
// only the ids, "toy::a::Same" and "toy::b::Same", to tell them apart.
TOY_FILED_SCHEMA(toy::Target, "Target", "toy::Target", return record_schema(g, toy::kTarget);)
TOY_FILED_SCHEMA(toy::PingParams, "ToyPingParams", "toy::ToyPingParams", return record_schema(g, toy::kPingParams);)
TOY_FILED_SCHEMA(toy::MeterParams, "ToyMeterParams", "toy::ToyMeterParams", return record_schema(g, toy::kMeterParams);)
TOY_FILED_SCHEMA(toy::LevelView, "LevelView", "toy::LevelView", return record_schema(g, toy::kLevelView);)
TOY_FILED_SCHEMA(toy::CountedParams, "CountedParams", "toy::CountedParams",
                 ++toy::counted_builds; return record_schema(g, toy::kCountedParams);)
TOY_FILED_SCHEMA(toy::Tree, "Tree", "toy::Tree",
                 return {{"type", "object"},
                         {"properties", {{"children", g.sub<std::vector<toy::Tree>>()},
                                         {"same", g.sub<toy::SameA>()}}}};)
TOY_FILED_SCHEMA(toy::SameA, "Same", "toy::a::Same",
                 return {{"type", "object"}, {"properties", {{"b", g.sub<toy::SameB>()}}}};)
TOY_FILED_SCHEMA(toy::SameB, "Same", "toy::b::Same", return {{"type", "string"}};)
TOY_FILED_SCHEMA(toy::Never, "Never", "toy::Never", return false;)
TOY_FILED_SCHEMA(toy::Listy, "Listy", "toy::Listy", return g.sub<std::vector<toy::Target>>();)

namespace toy {

// The worked example of the help: ping (edit, text reply), hush (no tool), meter (perform).
inline constexpr dorvek::api::ArgMeta kMeterArgs[] = {{"channel", "Channel index."},
                                                      {"window_ms", "Averaging window.", true}};
// Members left out of a row keep their defaults, so hush has an empty tier and is no tool.
// Designated initialisers must follow the order in which MethodMeta declares its members. ping and
// hush reply with a string and set text_reply; meter replies with a LevelView object and leaves it
// off.
inline constexpr dorvek::api::MethodMeta kRows[] = {
    {.name = "ping", .method = "ping", .short_desc = "Check the service.",
     .long_desc = "Check the service. Nothing changes.", .tier = "edit", .reply_type = "string",
     .args_schema = &dorvek::api::schema_of<PingParams>,
     .reply_schema = &dorvek::api::schema_of<std::string>, .is_tool = true, .text_reply = true},
    {.name = "hush", .method = "hush", .short_desc = "Hush.", .long_desc = "Hush.",
     .reply_type = "string", .args_schema = &dorvek::api::schema_of<PingParams>,
     .reply_schema = &dorvek::api::schema_of<std::string>, .text_reply = true},
    {.name = "meter", .method = "meter", .short_desc = "Read the level.",
     .long_desc = "Read the level, averaged.", .tier = "perform", .args = kMeterArgs,
     .reply_type = "LevelView", .args_schema = &dorvek::api::schema_of<MeterParams>,
     .reply_schema = &dorvek::api::schema_of<LevelView>, .is_tool = true},
};
inline constexpr dorvek::api::ServiceMeta kService{"Toy", kRows, "tests/toy.hpp"};

// The order carries meaning: the first name is the tier that stays enabled whatever is requested,
// and enabled sets are reported in this order. The tiers test also compares addresses with this
// array, so the names handed out must point into it.
inline constexpr std::string_view kTierNames[] = {"edit", "organise", "perform", "session"};

}  // namespace toy
