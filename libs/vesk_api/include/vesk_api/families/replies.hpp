#pragma once
// The replies of the tools whose answer's shape depends on the action or argument: `take`,
// `gesture`, `midi` and `list_library`. A family has no tag of its own: it is written as its payload alone (a record's object,
// a list's array, a confirmation's bare JSON string), and the caller tells the variants apart by
// shape and by the action it asked for. Its schema is an `anyOf` of the payloads' schemas in
// variant order, each with the variant's documentation line; the variant names appear nowhere in
// the JSON. A family is only written, never read back.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_api/replies/capture.hpp"
#include "vesk_api/replies/library.hpp"
#include "vesk_api/replies/midi.hpp"
#include "vesk_api/replies/perform.hpp"
#include "vesk_contract/gesture.hpp"

namespace vesk::api::families {

// What `take` answers, per action.
struct TakeReply {
  enum class Variant : uint8_t { Landed, Arm, Done };
  std::variant<RecordResult, RecordArmView, std::string> payload;

  static TakeReply landed(RecordResult r) { return {std::move(r)}; }  // stop, capture
  static TakeReply arm(RecordArmView a) { return {std::move(a)}; }    // get, set
  static TakeReply done(std::string line) { return {std::move(line)}; }  // arm, curve
  Variant variant() const { return Variant(payload.index()); }
};

// What `gesture` answers, per action.
struct GestureReply {
  enum class Variant : uint8_t { Queued, List, Gesture, Description, Done };
  std::variant<GestureQueued, std::vector<GestureStatus>, vesk::Gesture, GestureDescription, std::string>
      payload;

  static GestureReply queued(GestureQueued q) { return {std::move(q)}; }               // queue
  static GestureReply list(std::vector<GestureStatus> rows) { return {std::move(rows)}; }  // list
  static GestureReply gesture(vesk::Gesture g) { return {std::move(g)}; }              // get
  static GestureReply description(GestureDescription d) { return {std::move(d)}; }     // describe
  static GestureReply done(std::string line) { return {std::move(line)}; }             // cancel, clear
  Variant variant() const { return Variant(payload.index()); }
};

// What `midi` answers, per action.
struct MidiReply {
  enum class Variant : uint8_t { Devices, Mappings, Identified };
  std::variant<std::vector<midi::MidiDeviceInfo>, midi::MidiMappingsView, midi::IdentifiedCc> payload;

  static MidiReply devices(std::vector<midi::MidiDeviceInfo> d) { return {std::move(d)}; }  // devices
  static MidiReply mappings(midi::MidiMappingsView m) { return {std::move(m)}; }  // mappings, map, unmap
  static MidiReply identified(midi::IdentifiedCc c) { return {std::move(c)}; }    // identify
  Variant variant() const { return Variant(payload.index()); }
};

// What `list_library` answers: every shelf without `kind`, the preset catalogue with it.
struct LibraryListing {
  enum class Variant : uint8_t { Shelves, Presets };
  std::variant<LibraryView, std::vector<PresetView>> payload;

  static LibraryListing shelves(LibraryView v) { return {std::move(v)}; }                    // no kind
  static LibraryListing presets(std::vector<PresetView> rows) { return {std::move(rows)}; }  // presets
  Variant variant() const { return Variant(payload.index()); }
};

}  // namespace vesk::api::families

namespace vesk::api {
using families::GestureReply;
using families::LibraryListing;
using families::MidiReply;
using families::TakeReply;
}  // namespace vesk::api

namespace dorvek::serial {

// A family writes its payload alone.
template <class... P>
void write_payload(Writer& w, const std::variant<P...>& payload) {
  std::visit([&](const auto& p) { Serial<std::decay_t<decltype(p)>>::write(w, p); }, payload);
}

#define VESK_API_FAMILY_SERIAL(F)                                               \
  template <>                                                                   \
  struct Serial<F> {                                                            \
    static void write(Writer& w, const F& f) { write_payload(w, f.payload); }   \
  };
VESK_API_FAMILY_SERIAL(vesk::api::families::TakeReply)
VESK_API_FAMILY_SERIAL(vesk::api::families::GestureReply)
VESK_API_FAMILY_SERIAL(vesk::api::families::MidiReply)
VESK_API_FAMILY_SERIAL(vesk::api::families::LibraryListing)
#undef VESK_API_FAMILY_SERIAL

DORVEK_DECLARE_SCHEMA(vesk::api::families::TakeReply)
DORVEK_DECLARE_SCHEMA(vesk::api::families::GestureReply)
DORVEK_DECLARE_SCHEMA(vesk::api::families::MidiReply)
DORVEK_DECLARE_SCHEMA(vesk::api::families::LibraryListing)

}  // namespace dorvek::serial
