#pragma once
// The kept drawings of block windows: what a block area's contents wrote into its window's draw
// list (commands with their clips, textures and callbacks, vertices and indices), kept by block
// under its rest key (vesk_view/canvas/rest.hpp) and written into the list again in place of
// running the contents. It is written again only into a list in the state the contents found it
// in when it was kept (a window's fresh list: the same one command, the same clip and texture
// stacks, the same shared data, flags, fringe and font atlas), so the list ends byte for byte as
// the contents would have left it. A block not drawn for a frame is forgotten once the kept ones
// outnumber twice the blocks drawn.
//
// A list that ended the last frame holding the block's kept drawing (drawn and kept, or written
// again) still holds its vertices and indices after Dear ImGui empties it for the new frame, which
// keeps the buffers' memory: then only the sizes, the commands and the stacks are written back.
// That is taken only while the list's buffers are the same ones, the frame is the next one and
// nothing has been written into them since they were emptied; otherwise the kept copy is written.
//
// Threads: the GUI thread, inside a frame of the draw list's context, under `gui_mutex`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "vesk_contract/id.hpp"

struct ImDrawList;

namespace vesk::ui::paint {

class KeptAreas {
 public:
  KeptAreas();
  ~KeptAreas();
  KeptAreas(KeptAreas&&) noexcept;
  KeptAreas& operator=(KeptAreas&&) noexcept;

  enum class Drawn : uint8_t { Afresh, Kept, Again, Held };
  // The block's drawing into `list`: with `again`, what was kept for the block under `key` is
  // written again when the list is as it was then (Again), or only its commands and stacks when
  // the list's buffers still hold its vertices and indices from the last frame (Held); else `draw`
  // runs, and what it wrote is kept under the key (Kept) unless the list was not fresh or `draw`
  // left it split (Afresh).
  Drawn draw(NodeId node, std::span<const std::byte> key, bool again, ImDrawList& list,
             const std::function<void()>& draw);
  // How many blocks' drawings are kept now.
  size_t size() const;

 private:
  struct Store;
  std::unique_ptr<Store> store_;
};

}  // namespace vesk::ui::paint
