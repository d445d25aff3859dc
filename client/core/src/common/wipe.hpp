#pragma once
// Overwriting secrets with zeros by writes the compiler may not drop (OPENSSL_cleanse).

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

void wipe_memory(void* data, std::size_t size);

template <class T>
void wipe(std::span<T> bytes) {
    wipe_memory(bytes.data(), bytes.size_bytes());
}
template <class T, std::size_t N>
void wipe(std::array<T, N>& bytes) {
    wipe_memory(bytes.data(), sizeof bytes);
}
inline void wipe(std::string& text) { wipe_memory(text.data(), text.size()); }
template <class T>
void wipe(std::vector<T>& bytes) {
    wipe_memory(bytes.data(), bytes.size() * sizeof(T));
}

// Wipes the referenced buffer when the scope ends, on every path.
template <class Buffer>
class WipeOnExit {
public:
    explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { wipe(buffer_); }

private:
    Buffer& buffer_;
};

}  // namespace quorvane
