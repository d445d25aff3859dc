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
// A text's whole buffer, the room past its end included (a text that shrank keeps old bytes there).
inline void wipe(std::string& text) { wipe_memory(text.data(), text.capacity()); }

// Wipes the text's whole buffer and empties it.
inline void wipe_text_buffer(std::string& text) {
    wipe(text);
    text.clear();
}

void grow_wiping(std::string& text, std::size_t more);

// Makes room for `more` bytes after the text. When the text has to move to a larger buffer, the buffer it
// leaves is wiped, so that a text holding secrets leaves no partial copy behind as it grows.
inline void reserve_wiping(std::string& text, std::size_t more) {
    if (text.capacity() - text.size() < more) grow_wiping(text, more);
}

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
