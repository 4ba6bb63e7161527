#pragma once
// `editor_port`: the application's editor as the editor host reaches it (`EditorPort`,
// server/editor_host.hpp), over the shared editor (vesk_editor/shell/shared.hpp). Each `lock` holds
// the shared editor's mutex for as long as its `Held` lives (fatal, "shared editor poisoned", when
// a holder left the editor by an exception), and each operation is the editor's own: the live
// builder, `external_edit_landed`, `external_document_replaced`, the document folder, the
// record-arm setting (`Editor::set_record_arm`, refused while a take runs), the launch quantize, a
// macro turned as a finished value (`Editor::set_value`: no undo entry, the plan told, a recording
// fed, the view woken), `with_bindings`, the editor itself, its macro bank, the storage its sample
// store reads through and its history epoch. The notifier is the shared editor's own.
//
// Threads: any; the shared editor's mutex serialises the holders, the GUI thread among them.

#include <memory>

#include "vesk_editor/shell/shared.hpp"
#include "vesk_mcp/server/editor_host.hpp"

namespace vesk::mcp {

std::shared_ptr<EditorPort> editor_port(editor::shell::SharedEditor editor);

}  // namespace vesk::mcp
