// Replacing the document, reading it, finding one by path or by name, and the MIDI mappings view.

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_rig.hpp"
#include "vesk_agent/lookup.hpp"
#include "vesk_midi/store.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

// Checks the service's document side against a headless host: replacing the document, fetching
// document text by path or name, the lookup helpers behind that, and the view of a MIDI binding
// set. Each service test builds its own rig, edits through the rig as the human would, calls the
// service and then reads the host back. Refusals are checked twice over, by their message and by
// the document staying as it was.
TEST(SetDocument, RefusesWhatIsNotADocumentAndChangesNothing) {
  AgentRig rig;
  rig.add("vca", "amp");
  const std::string before = rig.text();
  // The text alone would miss an edit that was made and then reverted by another entry, so the
  // history position is compared as well.
  const size_t position = rig.position();
  // This is valid JSON of the wrong shape, while the next call is not JSON at all; both must give
  // the same prefix. Searching backwards from index 0 can match only at the start, so a result of
  // 0 means the message begins with it.
  auto r = rig.service->set_document(R"({"nodes": 3})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("not a valid patch document: ", 0), 0u) << r.error().message;
  EXPECT_EQ(rig.service->set_document("not json").error().message.rfind("not a valid patch document: ", 0), 0u);
  EXPECT_EQ(rig.text(), before);
  EXPECT_EQ(rig.position(), position);
  // No status means the host was never asked to replace its document.
  EXPECT_FALSE(rig.host->replaced_status().has_value());
}

TEST(SetDocument, RefusesADocumentTheGateRejects) {
  AgentRig rig;
  rig.add("vca", "amp");
  std::string text = rig.service->document_json().dump();
  // The quotes are part of the search, so a longer word containing these letters cannot match.
  // Three letters and two quotes make the 5 characters replaced below.
  const size_t at = text.find("\"vca\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "\"warp_osc\"");
  const std::string before = rig.text();
  auto r = rig.service->set_document(text);
  ASSERT_FALSE(r);
  // The altered text still parses as a document, so this refusal comes from the builder and not
  // from the parser.
  EXPECT_EQ(r.error().message, "patch rejected: node \"amp\" has unknown module kind \"warp_osc\"");
  EXPECT_EQ(rig.text(), before);
}

TEST(SetDocument, ReplacesTheDocumentWithAFreshHistory) {
  AgentRig other;
  const NodeId kept = other.add("lfo", "wobble");
  const std::string incoming = other.service->document_json().dump();
  AgentRig rig;
  rig.add("vca", "amp");
  ASSERT_TRUE(rig.service->set_document(incoming));
  // The id was handed out in the other rig and still finds the block here, because ids travel with
  // the document.
  EXPECT_EQ(rig.doc().node(kept)->name, "wobble");
  // The root and the incoming block make two; the block added to this rig before the call is gone.
  EXPECT_EQ(rig.doc().nodes.size(), 2u);
  // Adding "amp" was an undoable entry, so a failing undo shows that the old history was dropped.
  EXPECT_FALSE(rig.undo());
  EXPECT_EQ(rig.host->replaced_status(), "document replaced");
  EXPECT_EQ(rig.host->replaced_meta(), PatchMeta{});
  EXPECT_FALSE(rig.host->document_dir().has_value());
  // What get_document answers reads back as the same document.
  EXPECT_EQ(rig.service->document_json(), other.service->document_json());
}

TEST(DocumentText, ARealFileWinsOverAName) {
  AgentRig rig;
  const auto shipped = presets::catalog();
  ASSERT_FALSE(shipped.empty());
  const std::filesystem::path file = rig.home.path / "mine.veskpatch";
  std::ofstream(file) << "{\"file\": true}";
  // The path is given without its extension, and the label shows the completed one. The content is
  // no patch document, yet it comes back unchanged, so this call does not validate what it reads.
  auto r = rig.service->document_text((rig.home.path / "mine").string());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->label, file.string());
  EXPECT_EQ(r->text, "{\"file\": true}");
  EXPECT_EQ(r->name, "mine");
}

TEST(DocumentText, AShippedNameAnswersItsRowsLabel) {
  AgentRig rig;
  const auto rows = presets::catalog();
  ASSERT_FALSE(rows.empty());
  const presets::PresetInfo& row = rows.front();
  auto r = rig.service->document_text(row.name);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->label, row.label());
  // The first separator sits at index 7, the length of "presets", so the label has to start with a
  // shelf name of that length.
  EXPECT_EQ(r->label.find(" / "), std::string("presets").size());
  EXPECT_EQ(r->text, *row.text());
  EXPECT_EQ(r->name, row.name);
}

TEST(DocumentText, AMissingPathGetsTheShortRefusalAndOtherTextTheList) {
  AgentRig rig;
  const std::string missing = (rig.home.path / "gone.veskpatch").string();
  EXPECT_EQ(rig.service->document_text(missing).error().message,
            "can't read " + missing + " (No such file or directory (os error 2))");
  // Plain words get the extension added for the file attempt, and the refusal goes on to list what
  // can be opened by name. The full path above gets only the first half.
  auto named = rig.service->document_text("no such patch");
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message.rfind("can't read no such patch.veskpatch (No such file or directory (os error 2)), "
                                        "and nothing of that name is shipped or saved \u2014 openable by name: ",
                                        0),
            0u)
      << named.error().message;
  EXPECT_NE(named.error().message.find(presets::catalog().front().label()), std::string::npos);
}

TEST(PatchLookups, PathRuleAndPathTest) {
  EXPECT_EQ(patch_path("song.veskpatch"), "song.veskpatch");
  EXPECT_EQ(patch_path("song"), "song.veskpatch");
  // Only the last extension is replaced, so "a.tar.gz" keeps its ".tar".
  EXPECT_EQ(patch_path("song.json"), "song.veskpatch");
  EXPECT_EQ(patch_path("a.tar.gz"), "a.tar.veskpatch");
  EXPECT_EQ(patch_path("dir/x"), "dir/x.veskpatch");
  struct Case {
    const char* text;
    bool path;
  };
  // A slash anywhere is enough. Without one, the exact lower-case extension is needed with
  // something in front of it.
  for (const Case& c : {Case{"a/b", true}, Case{"/", true}, Case{"x.veskpatch", true}, Case{"x.VESKPATCH", false},
                        Case{"x", false}, Case{".veskpatch", false}, Case{"", false}})
    EXPECT_EQ(looks_like_a_patch_file(c.text), c.path) << c.text;
}

TEST(PatchLookups, FindPresetPrefersShippedRowsAndMatchesExactly) {
  std::vector<presets::PresetInfo> rows = presets::catalog();
  ASSERT_FALSE(rows.empty());
  const presets::PresetInfo shipped = rows.front();
  // std::get throws if the row holds another alternative, so this test relies on the first catalog
  // row being a shipped one.
  const std::string stem = std::get<presets::PresetInfo::Shipped>(shipped.source).stem;
  // A saved document named like the shipped one, and one of its own.
  const presets::PresetInfo saved{
      .name = shipped.name,
      .source = presets::PresetInfo::UserFile{"/nowhere/x.veskpatch", storage::Storage::machine()}};
  const presets::PresetInfo own{
      .name = "mine", .source = presets::PresetInfo::UserFile{"/nowhere/y.veskpatch", storage::Storage::machine()}};
  // The saved row goes in front, which moves the shipped one to index 1. A search that simply took
  // the first match would return index 0 and fail the pointer comparisons below.
  rows.insert(rows.begin(), saved);
  rows.push_back(own);
  EXPECT_EQ(find_preset(rows, shipped.name), &rows[1]);
  EXPECT_EQ(find_preset(rows, stem), &rows[1]);
  EXPECT_EQ(find_preset(rows, "mine"), &rows.back());
  // "y" is the file stem of the user's own row. A stem finds shipped rows only; a user file is
  // found by its name.
  EXPECT_EQ(find_preset(rows, "y"), nullptr);
  EXPECT_EQ(find_preset(rows, " " + shipped.name), nullptr);
  std::string upper = shipped.name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A name without lower-case letters is its own upper case and would rightly be found, so the
  // check is skipped for it.
  if (upper != shipped.name) {
    EXPECT_EQ(find_preset(rows, upper), nullptr);
  }
  EXPECT_EQ(find_preset({}, "x"), nullptr);
  EXPECT_EQ(document_names({}), "nothing is on the patches or presets shelves either");
  EXPECT_EQ(preset_names({}), "");
  // Equal names are listed as often as they occur.
  EXPECT_EQ(preset_names({own, own}), "mine, mine");
}

TEST(ViewOf, TheDefaultSetHasNoNameNoUnsavedMarkAndDanglingRows) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp");
  midi::MidiMap map;
  // This row points at a block that exists, the next one at an id the document does not have, so
  // one resolves and the other dangles.
  map.mapping.push_back(midi::CcMapping{.device = "MPK", .cc = 74, .node = vca.text(), .control = "level"});
  map.mapping.push_back(midi::CcMapping{.cc = 128, .node = "40:0", .control = "level"});
  map.take.push_back(midi::TakeMapping{.cc = 129});
  const midi::ActiveBindings set = midi::ActiveBindings::from_map(rig.storage, map);
  const api::MidiMappingsView view = rig.service->view_of(set);
  EXPECT_FALSE(view.bindings.has_value());
  EXPECT_FALSE(view.unsaved);
  // A set without a name reports the default config file, so the expected path is taken from the
  // same storage.
  const auto config = midi::store::config_path(rig.storage);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(view.config_path, config->string());
  ASSERT_EQ(view.mappings.size(), 2u);
  EXPECT_EQ(view.mappings[0].device, std::string("MPK"));
  EXPECT_EQ(view.mappings[0].source, "cc74");
  EXPECT_FALSE(view.mappings[0].dangling.has_value());
  EXPECT_EQ(view.mappings[1].source, "pitch_bend");
  EXPECT_FALSE(view.mappings[1].device.has_value());
  EXPECT_TRUE(view.mappings[1].dangling.has_value());
  ASSERT_EQ(view.takes.size(), 1u);
  EXPECT_EQ(view.takes[0].source, "aftertouch");
}

}  // namespace
}  // namespace vesk::agent
