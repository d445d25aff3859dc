// Every freed heap block wiped: a secret written into a block on each road of the allocator is gone from
// the whole process's memory once the block is freed.

#include "common/heap_wipe.hpp"

#include "support/secret_scan.hpp"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <new>
#include <string>

namespace quorvane::test {
namespace {

// Larger than the allocator's small-block caches reuse for the scan's own work, so that a block left
// unwiped keeps its bytes until the scan reads them.
constexpr std::size_t secret_size = 700;

// The block and its bytes escape to code the compiler cannot see, so that it keeps the allocation, the
// writes and the free (an unused allocation may be elided whole).
void escape(void* block) { asm volatile("" : : "r"(block) : "memory"); }

struct Road {
    const char* name;
    void (*hold_and_free)(const SplitSecret& secret);
};

const Road roads[] = {
    {"a text's buffer (sized delete)",
     [](const SplitSecret& secret) {
         std::string text(secret.size(), '\0');
         secret.write_to(text.data());
         escape(text.data());
     }},
    {"an array (unsized delete[])",
     [](const SplitSecret& secret) {
         char* block = new char[secret.size()];
         secret.write_to(block);
         escape(block);
         delete[] block;
     }},
    {"a block of operator new (unsized delete)",
     [](const SplitSecret& secret) {
         auto* block = static_cast<char*>(::operator new(secret.size()));
         secret.write_to(block);
         escape(block);
         ::operator delete(block);
     }},
    {"an over-aligned block",
     [](const SplitSecret& secret) {
         auto* block = static_cast<char*>(::operator new (secret.size(), std::align_val_t{64}));
         secret.write_to(block);
         escape(block);
         ::operator delete (block, std::align_val_t{64});
     }},
    {"a nothrow block",
     [](const SplitSecret& secret) {
         char* block = new (std::nothrow) char[secret.size()];
         secret.write_to(block);
         escape(block);
         delete[] block;
     }},
    {"a large block, at its start and its end",
     [](const SplitSecret& secret) {
         constexpr std::size_t large = (4 << 20) + 100;  // glibc maps a block this large on its own
         char* block = new char[large];
         secret.write_to(block);
         secret.write_to(block + large - secret.size());
         escape(block);
         delete[] block;
     }},
    {"an OpenSSL block",
     [](const SplitSecret& secret) {
         auto* block = static_cast<char*>(OPENSSL_malloc(secret.size()));
         secret.write_to(block);
         OPENSSL_free(block);
     }},
    {"the block an OpenSSL realloc leaves",
     [](const SplitSecret& secret) {
         auto* block = static_cast<char*>(OPENSSL_malloc(secret.size()));
         secret.write_to(block);
         auto* moved = static_cast<char*>(OPENSSL_realloc(block, 64 * 1024));
         OPENSSL_cleanse(moved, secret.size());  // the copy that moved; the one it left is the case
         OPENSSL_free(moved);
     }},
};

TEST(HeapWipe, AFreedBlockKeepsNoSecretOnAnyRoad) {
    EXPECT_TRUE(heap_wipe::active()) << "OpenSSL's memory functions were not installed before its first allocation";
    for (const Road& road : roads) {
        SplitSecret secret(secret_size);
        road.hold_and_free(secret);
        const auto copies = secret.locate_copies();
        EXPECT_EQ(copies.count(), 0u) << road.name << '\n' << copies;
    }
}

}  // namespace
}  // namespace quorvane::test
