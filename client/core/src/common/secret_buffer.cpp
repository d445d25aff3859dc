/*
 * Allocates, moves and wipes blocks of secret bytes. The deleter only frees, so the destructor and
 * the move assignment wipe the whole capacity themselves before a block is let go.
 */
#include "common/secret_buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "common/wipe.hpp"

namespace quorvane {
namespace {

constexpr std::size_t huge_page = std::size_t(2) << 20;

}  // namespace

void SecretBuffer::Free::operator()(std::uint8_t* data) const { std::free(data); }

SecretBuffer SecretBuffer::uninitialized(std::size_t size) {
    SecretBuffer buffer;
    // malloc(0) may return null, which would look like exhausted memory below, so an empty buffer
    // still gets one byte.
    std::size_t capacity = size == 0 ? 1 : size;
    void* memory = nullptr;
    if (capacity >= huge_page) {
        // Rounded up to whole huge pages, as aligned_alloc expects a multiple of the alignment: 3
        // MiB becomes 4 MiB, while size_ keeps the requested 3.
        capacity = (capacity + huge_page - 1) / huge_page * huge_page;
        memory = std::aligned_alloc(huge_page, capacity);
        // Advice only: without huge pages the buffer works the same, just slower to fault in.
        if (memory != nullptr) ::madvise(memory, capacity, MADV_HUGEPAGE);
    } else {
        memory = std::malloc(capacity);
    }
    if (memory == nullptr) throw std::bad_alloc();
    buffer.data_.reset(static_cast<std::uint8_t*>(memory));
    buffer.size_ = size;
    buffer.capacity_ = capacity;
    return buffer;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        // Taking over the other block frees the old one, so it must be wiped first.
        if (data_) wipe_memory(data_.get(), capacity_);
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SecretBuffer::~SecretBuffer() {
    if (data_) wipe_memory(data_.get(), capacity_);
}

void SecretBuffer::shrink(std::size_t size) {
    if (size >= size_) return;
    // The block is not reallocated; capacity_ stays, and the destructor still covers all of it.
    wipe_memory(data_.get() + size, size_ - size);
    size_ = size;
}

}  // namespace quorvane
