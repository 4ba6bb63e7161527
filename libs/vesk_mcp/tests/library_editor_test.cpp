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

}  // namespace library_editor_test
