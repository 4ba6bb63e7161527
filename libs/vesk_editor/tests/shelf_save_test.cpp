// Saving the open document onto its shelf, and the save prompt: its openings, fields, warnings,
// submit and cancel, the guard's Save through it, and the other forms' savers.

#include <gtest/gtest.h>

#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/shelf/save.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/prefs.hpp"

namespace vesk::editor::test {
namespace {

using shelf::DocIdent;
using shelf::Swap;

struct Save : ::testing::Test {
  QuietEnv env;
  Scratch t;
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  EnvVar midi_file{"VESK_MIDI_CONFIG", (t / "midi.toml").string()};
  std::unique_ptr<Editor> e = editor_on(home_at(t.path));
  const Registry& registry = nodes::shared_registry();

  fs::path file_of(LibraryKind shelf, const std::string& name) const {
    return e->user_library->document_path(shelf, name);
  }
  DecodedPatch read_back(LibraryKind shelf, const std::string& name) const {
    std::ifstream in(file_of(shelf, name));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = decode_patch_meta(text);
    EXPECT_TRUE(decoded.has_value());
    return std::move(*decoded);
  }
  // The outbox, each event by kind, status lines with their text.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const EditorEvent& event : e->take_outbox()) {
      std::string kind(event.kind_name());
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) kind += " " + s->text;
      out.push_back(std::move(kind));
    }
    return out;
  }
  // A row on a shelf (the patches shelf unless told), to open after a save.
  shelf::DocRow shelved(const std::string& name, LibraryKind shelf = LibraryKind::patches) {
    GraphBuilder builder(registry);
    (void)builder.add("sine_osc");
    const fs::path path = file_of(shelf, name);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
    shelf::DocRow row;
    row.source = shelf::DocSource::library(path);
    row.name = name;
    row.title = name;
    row.shelf = shelf;
    return row;
  }
};

TEST_F(Save, ADocumentWithAShelfIdentityIsWrittenInItsPlace) {
  ASSERT_TRUE(prefs::Prefs::update(e->storage, [](prefs::Prefs& p) { p.creator = "ana"; }).has_value());
  e->document_ident = DocIdent{"pads/glass", LibraryKind::presets};
  e->document_meta.name = "Glass Pad";
  e->document_meta.tags = {"Dark", "warm, dark"};
  e->document_meta.macro_values = std::array<float, 8>{0.5f, 0, 0, 0, 0, 0, 0, 1};
  (void)e->builder.add("sine_osc");
  (void)e->builder.add("saw_osc");
  ASSERT_TRUE(e->dirty());

  e->save_document();
  EXPECT_FALSE(e->save_prompt.open);
  // In this order: the recents, the status line (the saved mark and identity already taken).
  EXPECT_EQ(events(), (std::vector<std::string>{"RecentsChanged", "Status saved pads/glass to your presets shelf"}));
  const DecodedPatch written = read_back(LibraryKind::presets, "pads/glass");
  EXPECT_EQ(written.meta.name, "Glass Pad");
  EXPECT_EQ(written.meta.creator, "ana");  // none given, none in the meta: the preferences'
  EXPECT_EQ(written.meta.tags, (std::vector<std::string>{"dark", "warm"}));
  EXPECT_EQ(written.meta.macro_values, e->document_meta.macro_values);  // the opened positions kept
  ASSERT_TRUE(written.meta.macro_values.has_value());
  EXPECT_TRUE(written.history.is_empty());  // a fresh root alone, never the editor's history
  EXPECT_EQ(written.history.tree().nodes().size(), 1u);
  EXPECT_EQ(written.document.nodes.size(), e->builder.doc().nodes.size());
  EXPECT_EQ(e->document_meta, written.meta);
  EXPECT_EQ(e->recents.entries.front(), recents::RecentDoc::shelf(LibraryKind::presets, "pads/glass"));
  EXPECT_FALSE(e->dirty());
  // The new row shows at once.
  ASSERT_EQ(e->shelf_browser.rows.size(), 1u);
  EXPECT_EQ(e->shelf_browser.rows[0].name, "pads/glass");

  // Undo makes it unsaved again; redo clean.
  ASSERT_TRUE(e->builder.undo());
  EXPECT_TRUE(e->has_unsaved_work());
  ASSERT_TRUE(e->builder.redo());
  EXPECT_FALSE(e->has_unsaved_work());
}

TEST_F(Save, TheMetadataTakesTheGivenValuesThenTheDocumentsThenThePreferences) {
  // An empty meta name becomes the shelf name; a given creator wins; given tags are normalised.
  ASSERT_TRUE(e->write_document(LibraryKind::patches, "pads/glass", "soft", "bo",
                                std::vector<std::string>{"Dark, Bass", " ", "dark"}));
  DecodedPatch written = read_back(LibraryKind::patches, "pads/glass");
  EXPECT_EQ(written.meta.name, "pads/glass");
  EXPECT_EQ(written.meta.description, "soft");
  EXPECT_EQ(written.meta.creator, "bo");
  EXPECT_EQ(written.meta.tags, (std::vector<std::string>{"dark", "bass"}));
  EXPECT_EQ(e->document_ident, (DocIdent{"pads/glass", LibraryKind::patches}));

  // Next time the meta's creator and description stay; an empty given creator does not count, an
  // empty given description does.
  e->document_meta.patch_id = "p-1";
  ASSERT_TRUE(e->write_document(LibraryKind::patches, "other", "", "", std::nullopt));
  written = read_back(LibraryKind::patches, "other");
  EXPECT_EQ(written.meta.name, "pads/glass");
  EXPECT_EQ(written.meta.creator, "bo");
  EXPECT_EQ(written.meta.description, "");
  EXPECT_EQ(written.meta.patch_id, std::optional<std::string>("p-1"));
  EXPECT_EQ(written.meta.tags, (std::vector<std::string>{"dark", "bass"}));
}

TEST_F(Save, FailuresSayWhyAndChangeNothing) {
  e->document_meta.name = "Before";
  (void)e->builder.add("sine_osc");
  const PatchMeta meta = e->document_meta;

  // A name from outside the form: the shelf-name refusal, nothing written.
  EXPECT_FALSE(e->write_document(LibraryKind::patches, "../x", std::nullopt, std::nullopt, std::nullopt));
  std::vector<std::string> seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Status " + vesk::name::shelf_name_error("../x", "document", "Glass Pad"));
  EXPECT_FALSE(fs::exists(t / "lib" / "x.veskpatch"));

  // An unwritable folder: a plain status line, the waiting swap dropped.
  fs::create_directories(t / "lib" / "patches");
  std::ofstream(t / "lib" / "patches" / "pads") << "a file where the folder goes";
  e->swap_after_save = Swap{Swap::New{}};
  EXPECT_FALSE(e->write_document(LibraryKind::patches, "pads/glass", std::nullopt, std::nullopt, std::nullopt));
  seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with("Status can't create ")) << seen[0];
  EXPECT_FALSE(e->swap_after_save);
  EXPECT_EQ(e->document_meta, meta);
  EXPECT_FALSE(e->document_ident);
  EXPECT_TRUE(e->dirty());

  // A folder where the file goes: the write itself fails.
  fs::create_directories(t / "lib" / "patches" / "solid.veskpatch");
  EXPECT_FALSE(e->write_document(LibraryKind::patches, "solid", std::nullopt, std::nullopt, std::nullopt));
  seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with("Status can't write ")) << seen[0];
  EXPECT_FALSE(e->document_ident);

  // No library at all.
  QuietEnv quiet;
  auto bare = editor_on(no_folders());
  bare->swap_after_save = Swap{Swap::New{}};
  bare->document_ident = DocIdent{"lead", LibraryKind::presets};
  bare->save_document();
  EXPECT_EQ(take_statuses(*bare),
            std::vector<std::string>{"no presets shelf available \u2014 set a library root in Settings"});
  EXPECT_FALSE(bare->swap_after_save);
}

TEST_F(Save, ANeverSavedDocumentOpensThePromptSeededFromItsMetadata) {
  e->document_meta.name = "bass/rubber";
  e->document_meta.description = "springy";
  e->document_meta.tags = {"dark", "bass"};
  e->save_prompt.folder = "stale";
  e->save_prompt.tag_input = "stale";
  e->save_document();
  const SavePrompt& p = e->save_prompt;
  EXPECT_TRUE(p.open);
  EXPECT_TRUE(p.focus);
  EXPECT_EQ(p.form, SavePrompt::Form::Document);
  EXPECT_EQ(p.shelf, LibraryKind::patches);
  EXPECT_EQ(p.folder, "bass");
  EXPECT_EQ(p.name, "rubber");
  EXPECT_EQ(p.description, "springy");
  EXPECT_EQ(p.tags, (std::vector<std::string>{"dark", "bass"}));
  EXPECT_TRUE(p.tag_input.empty());
  EXPECT_EQ(e->save_prompt_view().title, "Save to\u2026");

  // A plain name stays whole at the shelf's top.
  e->document_meta.name = "Glass Pad";
  e->open_save_prompt();
  EXPECT_EQ(p.folder, "");
  EXPECT_EQ(p.name, "Glass Pad");
}

TEST_F(Save, TheFormSavesTheFolderAndTrimmedNameWithTheTagsLeftInTheField) {
  fs::create_directories(t / "lib" / "patches" / "bass");
  fs::create_directories(t / "lib" / "presets" / "keys");
  e->open_save_prompt();
  SavePrompt& p = e->save_prompt;
  EXPECT_EQ(e->save_prompt_view().folders, std::vector<std::string>{"bass"});
  p.folder = "bass";
  p.name = " rubber ";
  p.description = " springy ";
  p.tags = {"dark"};
  p.tag_input = "Warm";
  EXPECT_EQ(p.document_name(), "bass/rubber");
  ASSERT_TRUE(e->submit_save_prompt());
  EXPECT_FALSE(p.open);
  EXPECT_TRUE(p.tags.empty() && p.tag_input.empty());
  const DecodedPatch written = read_back(LibraryKind::patches, "bass/rubber");
  EXPECT_EQ(written.meta.description, "springy");
  EXPECT_EQ(written.meta.tags, (std::vector<std::string>{"dark", "warm"}));
  EXPECT_EQ(e->document_ident, (DocIdent{"bass/rubber", LibraryKind::patches}));

  // The presets shelf lists its own folders, and a current folder of none of them last.
  p.shelf = LibraryKind::presets;
  p.folder = "new/one";
  EXPECT_EQ(e->save_prompt_view().folders, (std::vector<std::string>{"keys", "new/one"}));
}

TEST_F(Save, ANameThatLeavesTheShelfCannotBeSubmitted) {
  e->open_save_prompt();
  SavePrompt& p = e->save_prompt;
  for (const std::string name : {"../x", "/x", "a//b", "a/"}) {
    p.name = name;
    const shelf::SavePromptView view = e->save_prompt_view();
    EXPECT_FALSE(view.valid) << name;
    EXPECT_EQ(view.leaves_shelf, std::optional<std::string>(shelf::kLeavesShelf)) << name;
    EXPECT_FALSE(e->submit_save_prompt()) << name;
    EXPECT_TRUE(p.open);
  }
  p.name = "  ";
  EXPECT_FALSE(e->save_prompt_view().leaves_shelf);  // nothing typed: no warning, still no Save
  EXPECT_FALSE(e->save_prompt_view().valid);
  EXPECT_TRUE(events().empty());
}

TEST_F(Save, ANameHoldingAnotherDocumentWarnsThatSaveReplacesIt) {
  (void)shelved("bass/rubber");
  e->open_save_prompt();
  SavePrompt& p = e->save_prompt;
  p.folder = "bass";
  p.name = "rubber";
  EXPECT_EQ(e->save_prompt_view().replaces,
            std::optional<std::string>("bass/rubber is already on your patches shelf \u2014 Save replaces it"));
  p.shelf = LibraryKind::presets;
  EXPECT_FALSE(e->save_prompt_view().replaces);
  // The open document's own file is no surprise.
  p.shelf = LibraryKind::patches;
  e->document_ident = DocIdent{"bass/rubber", LibraryKind::patches};
  EXPECT_FALSE(e->save_prompt_view().replaces);
  // Writing stays the user's choice.
  e->document_ident.reset();
  EXPECT_TRUE(e->submit_save_prompt());
  EXPECT_EQ(e->document_ident, (DocIdent{"bass/rubber", LibraryKind::patches}));
}

TEST(SaveTags, ACommaOrEnterTurnsTheFieldIntoChips) {
  SavePrompt p;
  p.tag_input = "Dark";
  EXPECT_FALSE(shelf::take_tag_input(p, false));
  EXPECT_EQ(p.tag_input, "Dark");
  p.tag_input = "Dark, Bass";
  EXPECT_TRUE(shelf::take_tag_input(p, false));
  EXPECT_EQ(p.tags, (std::vector<std::string>{"dark", "bass"}));
  EXPECT_TRUE(p.tag_input.empty());
  p.tag_input = "  ";
  EXPECT_FALSE(shelf::take_tag_input(p, true));
  p.tag_input = "Warm ";
  EXPECT_TRUE(shelf::take_tag_input(p, true));
  EXPECT_EQ(p.tags, (std::vector<std::string>{"dark", "bass", "warm"}));
  p.tag_input = "dark,";
  EXPECT_TRUE(shelf::take_tag_input(p, false));
  EXPECT_EQ(p.tags.size(), 3u);  // a repeat is dropped
  EXPECT_TRUE(shelf::fields_submitted(true, false, true));
  EXPECT_FALSE(shelf::fields_submitted(true, false, false));
  EXPECT_FALSE(shelf::fields_submitted(false, true, true));
}

TEST_F(Save, TheGuardsSaveWaitsForThePromptThenOpensTheRow) {
  const shelf::DocRow row = shelved("lead");
  (void)e->builder.add("saw_osc");
  e->guard_swap(Swap{Swap::Row{row}});
  ASSERT_TRUE(e->pending_swap);
  ASSERT_TRUE(e->guard_prompt()->can_save);

  // Cancel keeps the old document and swaps nothing.
  e->answer_guard(shelf::GuardAnswer::Save);
  EXPECT_TRUE(e->save_prompt.open);
  EXPECT_TRUE(e->swap_after_save);
  e->cancel_save_prompt();
  EXPECT_FALSE(e->swap_after_save);
  EXPECT_TRUE(e->dirty());
  EXPECT_FALSE(e->document_ident);

  // A submit writes it, then the waiting row opens.
  e->guard_swap(Swap{Swap::Row{row}});
  e->answer_guard(shelf::GuardAnswer::Save);
  e->save_prompt.name = "mine";
  (void)events();
  ASSERT_TRUE(e->submit_save_prompt());
  EXPECT_TRUE(fs::exists(file_of(LibraryKind::patches, "mine")));
  EXPECT_EQ(e->document_ident, (DocIdent{"lead", LibraryKind::patches}));
  EXPECT_FALSE(e->swap_after_save);
  const std::vector<std::string> seen = events();
  const auto saved = std::find(seen.begin(), seen.end(), "Status saved mine to your patches shelf");
  const auto opened = std::find(seen.begin(), seen.end(), "Status opened patches / lead");
  ASSERT_NE(saved, seen.end());
  ASSERT_NE(opened, seen.end());
  EXPECT_LT(saved, opened);
}

// The bounce offers the open document's name: after a save, then another document opened, it is
// the opened one's, not the name saved under before.
TEST_F(Save, TheBounceNamesTheDocumentOpenNotTheOneSavedBefore) {
  (void)e->builder.add("saw_osc");
  ASSERT_TRUE(e->write_document(LibraryKind::patches, "sketches/one", std::nullopt, std::nullopt, std::nullopt));
  e->open_bounce_prompt();
  EXPECT_EQ(e->bounce_prompt.name, "sketches/one");
  e->bounce_prompt.open = false;

  e->perform_swap(Swap{Swap::Row{shelved("init", LibraryKind::presets)}});
  ASSERT_EQ(e->document_ident, (DocIdent{"init", LibraryKind::presets}));
  e->open_bounce_prompt();
  EXPECT_EQ(e->bounce_prompt.name, "init");
  e->bounce_prompt.open = false;

  // A new patch has no home in the library: its own name, else UNTITLED.
  e->perform_swap(Swap{Swap::New{}});
  ASSERT_FALSE(e->document_ident);
  e->open_bounce_prompt();
  EXPECT_EQ(e->bounce_prompt.name, "UNTITLED");
}

TEST_F(Save, BlocksOpenTheirOwnFormsAndSubmitToTheirSavers) {
  const NodeId seq = *e->builder.add("sequencer");
  ASSERT_TRUE(e->builder.apply(cmd::Rename{seq, "Riff"}).has_value());
  const NodeId osc = *e->builder.add("sine_osc");
  e->selection.set_nodes(std::vector{osc});
  const NodeId shell = *e->containerize_selection();
  (void)events();

  e->save_prompt.shelf = LibraryKind::presets;
  e->open_block_save_prompt(shell);
  EXPECT_EQ(e->save_prompt.form, SavePrompt::Form::Subgrid);
  EXPECT_EQ(e->save_prompt.node, shell);
  EXPECT_EQ(e->save_prompt.shelf, LibraryKind::presets);  // left as it was
  EXPECT_EQ(e->save_prompt_view().title, "Save subgrid to library\u2026");

  e->open_block_save_prompt(seq);
  EXPECT_EQ(e->save_prompt.form, SavePrompt::Form::Pattern);
  EXPECT_EQ(e->save_prompt.name, "Riff");
  EXPECT_FALSE(e->save_prompt_view().shelf_choice);
  e->save_prompt.name = " riff ";
  ASSERT_TRUE(e->submit_save_prompt());
  EXPECT_EQ(take_statuses(*e), std::vector<std::string>{"saved \"riff\" to the library"});

  // A filter holds no pattern: nothing opens.
  const NodeId filter = *e->builder.add("ladder");
  e->save_prompt.open = false;
  e->open_block_save_prompt(filter);
  EXPECT_FALSE(e->save_prompt.open);
  e->open_block_save_prompt(NodeId{});
  EXPECT_FALSE(e->save_prompt.open);

  // The binding-set form saves the set in force under the trimmed name.
  e->open_bindings_save_prompt();
  EXPECT_EQ(e->save_prompt_view().title, "Save MIDI bindings as\u2026");
  e->save_prompt.name = "  live-rig ";
  ASSERT_TRUE(e->submit_save_prompt());
  EXPECT_EQ(e->bindings.name(), std::optional<std::string>("live-rig"));
}

TEST_F(Save, TheSaveCommandGoesToTheShellWhileItTakesHostKeys) {
  e->routes_shell_keys = true;
  e->request_save();
  const std::vector<EditorEvent> out = e->take_outbox();
  ASSERT_EQ(out.size(), 1u);
  const auto* command = std::get_if<EditorEvent::ShellCommand>(&out[0].value);
  ASSERT_TRUE(command);
  EXPECT_EQ(static_cast<uint8_t>(command->code), 2u);
  EXPECT_FALSE(e->save_prompt.open);
  e->routes_shell_keys = false;
  e->request_save();
  EXPECT_TRUE(e->save_prompt.open);
}

}  // namespace
}  // namespace vesk::editor::test
