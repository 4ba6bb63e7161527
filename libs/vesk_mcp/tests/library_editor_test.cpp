// The library operations on the application's road: with a live editor they run on the editor's own
// library, under the editor's lock, and the editor's document listing follows; the service's own
// storage is never touched.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "editor_double.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_library/presets.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_format/patch.hpp"

namespace library_editor_test {

using namespace vesk;
using editor_double::EditorDouble;
using editor_double::Scratch;
namespace fs = std::filesystem;

TEST(LibraryOnTheEditor, TheTreeVerbsRunOnTheEditorsLibraryAndItsListingFollows) {
  auto editor = std::make_shared<EditorDouble>("library_tree");
  auto host = mcp::EditorHost::live(editor, std::make_shared<GestureDeck>(), std::make_shared<Transport>(), nullptr,
                                    nullptr);
  // The service's own storage is somewhere else entirely.
  Scratch elsewhere("library_tree_service");
  auto service = agent::GridService::on(host, storage::Storage(std::make_shared<storage::Fs>(elsewhere.path)),
                                        nodes::shared_registry());
  const userlib::UserLibrary library = *userlib::UserLibrary::open(editor->storage());
  ASSERT_TRUE(library.ensure_shelves());
  ASSERT_TRUE(library.documents(LibraryKind::presets).save("warm", Document{}, PatchMeta{}));

  const int wakes = editor->wakes();
  EXPECT_EQ(*service->create_folder("presets", "pads"), "made presets/pads");
  EXPECT_TRUE(fs::is_directory(library.dir(LibraryKind::presets) / "pads"));
  EXPECT_EQ(*service->move_document("presets", "warm", "pads"), "moved presets/warm to presets/pads/warm");
  EXPECT_TRUE(fs::is_regular_file(library.dir(LibraryKind::presets) / "pads" / "warm.veskpatch"));
  EXPECT_GT(editor->wakes(), wakes) << "the window was asked to repaint";
  editor->with([](EditorDouble& d) {
    ASSERT_NE(d.editor_, nullptr);
    EXPECT_EQ(d.editor_->library_documents.count(editor::LibraryDocKey{LibraryKind::presets, "pads/warm"}), 1u);
    EXPECT_EQ(d.editor_->library_documents.count(editor::LibraryDocKey{LibraryKind::presets, "warm"}), 0u);
  });
  // A refusal of the editor's library comes back unchanged.
  EXPECT_EQ(service->move_document("presets", "gone", "pads").error().message,
            "nothing on the presets shelf is called \"gone\"");
  // The service's own storage holds no library.
  EXPECT_FALSE(fs::exists(elsewhere.path / "data"));
}


// Moving the open document through the agent changes the file, the browser's cache and the open
// identity at once; an import runs the editor's own, which selects the imported row.
TEST(LibraryOnTheEditor, AMoveCarriesTheOpenIdentityAndAnImportSelectsItsRow) {
  auto editor = std::make_shared<EditorDouble>("library_follow");
  auto host = mcp::EditorHost::live(editor, std::make_shared<GestureDeck>(), std::make_shared<Transport>(), nullptr,
                                    nullptr);
  Scratch elsewhere("library_follow_service");
  auto service = agent::GridService::on(host, storage::Storage(std::make_shared<storage::Fs>(elsewhere.path)),
                                        nodes::shared_registry());
  const userlib::UserLibrary library = *userlib::UserLibrary::open(editor->storage());
  ASSERT_TRUE(library.ensure_shelves());
  ASSERT_TRUE(library.documents(LibraryKind::patches).save("bass/Pluck", Document{}, PatchMeta{}));
  ASSERT_TRUE(host->with_editor([](editor::Editor& e) {
    e.document_ident = editor::shelf::DocIdent{"bass/Pluck", LibraryKind::patches};
    editor::shelf::open_library_browser(e);
  }));

  EXPECT_EQ(*service->move_document("patches", "bass/Pluck", "keys"), "moved patches/bass/Pluck to patches/keys/Pluck");
  EXPECT_TRUE(fs::is_regular_file(library.dir(LibraryKind::patches) / "keys" / "Pluck.veskpatch"));
  editor->with([](EditorDouble& d) {
    EXPECT_EQ(d.editor_->document_ident, (editor::shelf::DocIdent{"keys/Pluck", LibraryKind::patches}));
    bool listed = false;
    for (const editor::shelf::DocRow& row : d.editor_->shelf_browser.rows) listed = listed || row.name == "keys/Pluck";
    EXPECT_TRUE(listed) << "the browser's cache lists the moved document";
  });

  // An import from outside the library lands through the editor and its row is selected.
  GraphBuilder builder(nodes::shared_registry());
  (void)builder.add("sine_osc");
  const fs::path outside = elsewhere.path / "kick.veskpatch";
  ASSERT_TRUE(storage::Storage(std::make_shared<storage::Fs>(elsewhere.path))
                  .write_document(outside, encode_patch_file(builder.doc(), builder.history(), PatchMeta{})));
  auto imported = service->import_patch(outside.string(), std::nullopt, std::optional<std::string_view>("drums"));
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(*imported, "imported drums/kick into your library (patches/drums/kick)");
  editor->with([](EditorDouble& d) {
    const editor::shelf::ShelfBrowser& b = d.editor_->shelf_browser;
    EXPECT_TRUE(b.scroll_to_selected);
    bool found = false;
    for (const editor::shelf::DocRow& row : b.rows) found = found || row.name == "drums/kick";
    EXPECT_TRUE(found);
  });
}

}  // namespace library_editor_test
