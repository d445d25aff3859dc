#include "common/wipe.hpp"

#include <alloca.h>
#include <pthread.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>

namespace quorvane {

void wipe_memory(void* data, std::size_t size) {
    if (size != 0) OPENSSL_cleanse(data, size);
}

namespace {

// What stays untouched above the end of a thread's stack: its guard, and room for the wipe's own calls.
constexpr std::size_t stack_margin = 16 * 1024;

// The bytes of the calling thread's stack below `here`, less the margin; 0 when its bounds are unknown.
std::size_t stack_room_below(const void* here) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* lowest = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
    pthread_attr_destroy(&attributes);
    const auto at = reinterpret_cast<std::uintptr_t>(here);
    const auto end = reinterpret_cast<std::uintptr_t>(lowest);
    if (!known || at < end + stack_margin) return 0;
    return at - end - stack_margin;
}

// Never inlined: the area lies below the frame of wipe_stack_below's caller.
[[gnu::noinline]] void wipe_stack_area(std::size_t size) {
    void* area = alloca(size);
    OPENSSL_cleanse(area, size);
    asm volatile("" : : "r"(area) : "memory");
}

}  // namespace

void wipe_stack_below(std::size_t size) {
    char here = 0;
    asm volatile("" : : "r"(&here) : "memory");
    size = std::min(size, stack_room_below(&here));
    if (size != 0) wipe_stack_area(size);
}

void grow_wiping(std::string& text, std::size_t more) {
    std::string larger;
    larger.reserve(std::max(text.capacity() * 2, text.size() + more));
    larger.append(text);
    wipe_memory(text.data(), text.capacity());
    text.swap(larger);
}

}  // namespace quorvane
