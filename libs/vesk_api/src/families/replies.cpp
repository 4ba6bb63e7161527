// The families' schemas: an anyOf of the payloads in variant order, each with its line.

#include <nlohmann/json.hpp>

#include "../replies/reply_schema.hpp"
#include "vesk_api/families/replies.hpp"

namespace dorvek::serial {
namespace {

// `T` appears only in the body, so callers must name it. The line is attached to the schema `g`
// returns for the payload, next to the payload's own description.
template <class T>
nlohmann::json alternative(SchemaGen& g, std::string_view doc) {
  return described(g.sub<T>(), doc);
}

// `anyOf` rather than `oneOf` lets a reply match more than one payload without becoming invalid.
// The braces in the callers evaluate left to right, so `g` sees the payloads in the order listed.
nlohmann::json family(std::string_view doc, std::initializer_list<nlohmann::json> alternatives) {
  // The inner pair starts with a string, which makes the JSON library build an object with one
  // key. The explicit `array_t` keeps the alternatives an array, however many there are.
  return described(nlohmann::json{{"anyOf", nlohmann::json::array_t(alternatives)}}, doc);
}

}  // namespace

std::string Schema<vesk::api::families::TakeReply>::name() { return "TakeReply"; }
std::string Schema<vesk::api::families::TakeReply>::id() { return "vesk_api::families::TakeReply"; }
nlohmann::json Schema<vesk::api::families::TakeReply>::build(SchemaGen& g) {
  // `arm` and `curve` have no record to return yet, so they answer with a plain string.
  return family("What `take` answers, per action.",
                {alternative<vesk::api::RecordResult>(g, "`stop`, `capture`."),
                 alternative<vesk::api::RecordArmView>(g, "`get`, `set`."),
                 alternative<std::string>(g, "`arm`, `curve`.")});
}

std::string Schema<vesk::api::families::GestureReply>::name() { return "GestureReply"; }
std::string Schema<vesk::api::families::GestureReply>::id() { return "vesk_api::families::GestureReply"; }
nlohmann::json Schema<vesk::api::families::GestureReply>::build(SchemaGen& g) {
  // The payload carries no tag naming its action; the caller tells the alternatives apart by the
  // action it sent.
  return family("What `gesture` answers, per action: each the reply the former single-purpose verb gave.",
                {alternative<vesk::api::GestureQueued>(g, "`queue`."),
                 alternative<std::vector<vesk::api::GestureStatus>>(g, "`list`."),
                 alternative<vesk::Gesture>(g, "`get`."),
                 alternative<vesk::api::GestureDescription>(g, "`describe`."),
                 alternative<std::string>(g, "`cancel`, `clear`.")});
}

std::string Schema<vesk::api::families::MidiReply>::name() { return "MidiReply"; }
std::string Schema<vesk::api::families::MidiReply>::id() { return "vesk_api::families::MidiReply"; }
nlohmann::json Schema<vesk::api::families::MidiReply>::build(SchemaGen& g) {
  return family("What `midi` answers, per action.",
                {alternative<std::vector<vesk::api::midi::MidiDeviceInfo>>(g, "`devices`."),
                 alternative<vesk::api::midi::MidiMappingsView>(g, "`mappings`, `map`, `unmap`."),
                 alternative<vesk::api::midi::IdentifiedCc>(g, "`identify`.")});
}

std::string Schema<vesk::api::families::LibraryListing>::name() { return "LibraryListing"; }
std::string Schema<vesk::api::families::LibraryListing>::id() { return "vesk_api::families::LibraryListing"; }
nlohmann::json Schema<vesk::api::families::LibraryListing>::build(SchemaGen& g) {
  // The shape depends on the argument: an object without `kind`, an array of rows with `presets`.
  return family("What `list_library` answers.",
                {alternative<vesk::api::LibraryView>(g, "No `kind`: every shelf."),
                 alternative<std::vector<vesk::api::PresetView>>(g, "`kind: presets`.")});
}

}  // namespace dorvek::serial
