#pragma once
// Scratch memory given back after a call whose work grows with the patch. A whole-graph view
// compiles the patch and copies it, and its reply holds every block: all of it is freed once the
// call is answered, but the allocator keeps the freed pages in the arena of the thread that ran the
// call. Calls land on every worker in turn, so a server left running (or one another session floods
// with edits while this one reads the graph) would hold about one patch-sized scratch per worker,
// and more as the patch grows. `give_back_scratch` hands the free pages of every arena back to the
// system; the views whose scratch grows with the patch call it after the service lock is released,
// when the patch has at least `kLargeView` blocks (below that the scratch is small and kept for the
// next call).
//
// Threads: any; it takes the allocator's own locks, one arena at a time.

#include <cstddef>
#include <cstdint>

namespace vesk::mcp {

inline constexpr size_t kLargeView = 256;

// Gives the allocator's free pages back and counts the call.
void give_back_scratch();
// How many times this process gave scratch back (for tests).
uint64_t scratch_given_back();

}  // namespace vesk::mcp
