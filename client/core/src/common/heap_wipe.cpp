#include "common/heap_wipe.hpp"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvane::heap_wipe {
namespace {

std::atomic<bool> wiping{true};
std::atomic<AllocationWatch> allocation_watch{nullptr};
// Set once, before any other initialiser of the program or its libraries runs.
bool openssl_installed = false;

// Zeros the block; the empty asm that may read it keeps the compiler from dropping the stores as dead
// before the free that follows (GCC removes a plain memset before free).
inline void wipe_block(void* block, std::size_t size) noexcept {
    if (!wiping.load(std::memory_order_relaxed)) return;
    std::memset(block, 0, size);
    asm volatile("" : : "r"(block) : "memory");
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Whether glibc gave the block a mapping of its own (a large block, which its free unmaps): the IS_MMAPPED
// bit of the size word before the block, the one glibc's own free reads. That word is glibc's own layout,
// not its interface, so it is read only where it is known to stand: when malloc and free are glibc's own (no
// other allocator put in front of them) and glibc is of a version whose layout this was checked against.
// Elsewhere every block is zeroed by stores, as in the sanitizer builds, whose allocators have no such word.
constexpr std::size_t is_mmapped = 0x2;
bool glibc_layout_known() noexcept {
    int major = 0, minor = 0;
    if (std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) != 2) return false;
    if (major != 2 || minor < 17 || minor > 41) return false;
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (libc == nullptr) return false;
    const bool own =
        dlsym(libc, "malloc") == dlsym(RTLD_DEFAULT, "malloc") && dlsym(libc, "free") == dlsym(RTLD_DEFAULT, "free");
    dlclose(libc);
    return own;
}
std::atomic<bool> header_readable{false};
[[gnu::constructor]] void check_glibc_layout() {
    header_readable.store(glibc_layout_known(), std::memory_order_relaxed);
}
inline bool has_own_mapping(const void* block) noexcept {
    if (!header_readable.load(std::memory_order_relaxed)) return false;
    return (static_cast<const std::size_t*>(block)[-1] & is_mmapped) != 0;
}
#else
inline bool has_own_mapping(const void*) noexcept { return false; }
#endif

// A block of its own mapping is wiped by the kernel: its whole pages dropped (MADV_DONTNEED: private
// anonymous pages read as zeros after it), the parts of pages at its ends zeroed by stores. Zeroing the
// whole block by stores would first fault in every page of room never written (a vector's spare capacity).
void wipe_mapped_block(void* block, std::size_t size) noexcept {
    if (!wiping.load(std::memory_order_relaxed)) return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first_page = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end_page = (start + size) & ~(page - 1);
    if (end_page <= first_page ||
        madvise(reinterpret_cast<void*>(first_page), end_page - first_page, MADV_DONTNEED) != 0) {
        wipe_block(block, size);
        return;
    }
    wipe_block(block, first_page - start);
    wipe_block(reinterpret_cast<void*>(end_page), start + size - end_page);
}

inline void wipe_before_free(void* block, std::size_t size) noexcept {
    if (has_own_mapping(block)) {
        wipe_mapped_block(block, size);
    } else {
        wipe_block(block, size);
    }
}

inline void free_wiped(void* block) noexcept {
    if (block == nullptr) return;
    wipe_before_free(block, malloc_usable_size(block));
    std::free(block);
}

inline void free_wiped(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    wipe_before_free(block, size);
    std::free(block);
}

inline bool allowed(std::size_t size) noexcept {
    const AllocationWatch watch = allocation_watch.load(std::memory_order_relaxed);
    return watch == nullptr || watch(size);
}

// One attempt; null when there is no memory or the watch refused.
inline void* try_allocate(std::size_t size, std::size_t alignment) noexcept {
    if (!allowed(size)) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (rounded < size) return nullptr;
    return std::aligned_alloc(alignment, rounded);
}

// As the standard's operator new: the new-handler called until it gives memory or there is none.
void* allocate(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* block = try_allocate(size, alignment)) return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void* openssl_malloc(std::size_t size, const char*, int) { return std::malloc(size); }

// A realloc of glibc may move the block and free the old one unwiped: the bytes go to a new block here and
// the old one is wiped before it is freed.
void* openssl_realloc(void* block, std::size_t size, const char*, int) {
    if (block == nullptr) return std::malloc(size);
    if (size == 0) {
        free_wiped(block);
        return nullptr;
    }
    void* moved = std::malloc(size);
    if (moved == nullptr) return nullptr;
    const std::size_t old_size = malloc_usable_size(block);
    std::memcpy(moved, block, old_size < size ? old_size : size);
    free_wiped(block, old_size);
    return moved;
}

void openssl_free(void* block, const char*, int) { free_wiped(block); }

// Runs from the program's pre-initialisers, before any library's initialiser (Boost.Asio's TLS headers
// initialise OpenSSL in one, and OpenSSL refuses new memory functions once it has allocated). Not
// instrumented: the sanitizers' runtimes may not be set up yet.
[[gnu::no_sanitize_address, gnu::no_sanitize_thread, gnu::no_sanitize_undefined]] void install_openssl_functions() {
    openssl_installed = CRYPTO_set_mem_functions(openssl_malloc, openssl_realloc, openssl_free) == 1;
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const install_early)() = install_openssl_functions;

}  // namespace

bool active() noexcept { return openssl_installed; }

void set_enabled(bool enabled) noexcept { wiping.store(enabled, std::memory_order_relaxed); }
bool enabled() noexcept { return wiping.load(std::memory_order_relaxed); }

void watch_allocations(AllocationWatch watch) noexcept { allocation_watch.store(watch, std::memory_order_relaxed); }

}  // namespace quorvane::heap_wipe

namespace {
using quorvane::heap_wipe::allocate;
using quorvane::heap_wipe::allocate_nothrow;
using quorvane::heap_wipe::free_wiped;
constexpr std::size_t plain = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t size) { return allocate(size, plain); }
void* operator new[](std::size_t size) { return allocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, std::size_t(alignment));
}

void operator delete(void* block) noexcept { free_wiped(block); }
void operator delete[](void* block) noexcept { free_wiped(block); }
void operator delete(void* block, std::size_t size) noexcept { free_wiped(block, size); }
void operator delete[](void* block, std::size_t size) noexcept { free_wiped(block, size); }
void operator delete(void* block, std::align_val_t) noexcept { free_wiped(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free_wiped(block); }
void operator delete(void* block, std::size_t size, std::align_val_t) noexcept { free_wiped(block, size); }
void operator delete[](void* block, std::size_t size, std::align_val_t) noexcept { free_wiped(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free_wiped(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free_wiped(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { free_wiped(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { free_wiped(block); }
