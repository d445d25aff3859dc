#pragma once
// Handing the allocator's free memory back to the system. glibc keeps the pages that large, short-lived
// work freed (a vault's decoding, the text of a large answer) in its free lists, counted in the process's
// size until it reuses them; other allocators give them back on their own.

namespace quorvane {

// Gives back the free pages of every arena, inside the heap too, not only at its top.
void release_free_memory();

}  // namespace quorvane
