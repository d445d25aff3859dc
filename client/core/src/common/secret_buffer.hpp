#pragma once
// A byte buffer for secrets, wiped when freed. It is not zeroed when made (it is about to be overwritten),
// and a large one lies on huge pages: faulting in tens of megabytes page by page costs more than reading
// the vault file itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quorvane {

class SecretBuffer {
public:
    SecretBuffer() = default;
    // Room for `size` bytes, contents undefined.
    static SecretBuffer uninitialized(std::size_t size);

    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    ~SecretBuffer();

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() { return {data_.get(), size_}; }
    std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

    // Keeps the first `size` bytes (no more than held), wiping the rest.
    void shrink(std::size_t size);

private:
    struct Free {
        void operator()(std::uint8_t* data) const;
    };
    std::unique_ptr<std::uint8_t[], Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quorvane
