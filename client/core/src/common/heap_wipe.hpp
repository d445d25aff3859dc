#pragma once
// Every freed heap block wiped, one rule for the whole program: the replaced global operator new and
// delete (every replaceable form) wipe each block as it is freed, and so do OpenSSL's memory functions,
// installed before anything allocates through OpenSSL. Whatever container, reallocation or library copy a
// secret passed through, the blocks it leaves behind hold zeros.
//
// The operators live in the object library quorvane_heap_wipe, which the build adds to every executable
// that links the project's settings: a replaced operator defined in the executable wins over the sanitizers'
// own and is the one the shared libraries bind to. A program that replaces the operators itself opts out
// (the QUORVANE_OWN_ALLOCATOR target property); a test that only wants to watch or fail allocations uses
// the watch below instead. Only executables call these functions: the libraries never depend on them.

#include <cstddef>

namespace quorvane::heap_wipe {

// Whether the rule is in force in this program: the operators linked in and OpenSSL's memory functions
// installed before its first allocation.
bool active() noexcept;

// Turns the wipe on (its default) or off for the whole process; relaxed, cheap. A benchmark turns it off
// around the rounds of a peer it measures in the same process, so that the peer runs as it would alone.
void set_enabled(bool enabled) noexcept;
bool enabled() noexcept;

// Called with the size of every allocation through operator new before it is made; an answer of false
// fails the allocation (std::bad_alloc, or a null pointer from the nothrow forms). A test's seam to count
// or fail allocations; none by default.
using AllocationWatch = bool (*)(std::size_t size) noexcept;
void watch_allocations(AllocationWatch watch) noexcept;

}  // namespace quorvane::heap_wipe
