#pragma once
// Overwriting secrets with zeros by writes the compiler may not drop (OPENSSL_cleanse).

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// Gives the text a new value, its old one wiped first: a longer value moves it to a new buffer, and the
// one it leaves must not keep the old secret.
inline void assign_wiping(std::string& text, std::string_view value) {
    wipe_text_buffer(text);
    text.assign(value);
}

void grow_wiping(std::string& text, std::size_t more);

// Makes room for `more` bytes after the text. When the text has to move to a larger buffer, the buffer it
// leaves is wiped, so that a text holding secrets leaves no partial copy behind as it grows.
inline void reserve_wiping(std::string& text, std::size_t more) {
    if (text.capacity() - text.size() < more) grow_wiping(text, more);
}

// Appends the bytes, room made as reserve_wiping makes it.
inline void append_wiping(std::string& text, const char* bytes, std::size_t size) {
    reserve_wiping(text, size);
    text.append(bytes, size);
}

template <class T>
void wipe(std::vector<T>& bytes) {
    wipe_memory(bytes.data(), bytes.size() * sizeof(T));
}
// The value, when there is one.
template <class T>
void wipe(std::optional<T>& value) {
    if (value) wipe(*value);
}

// The standard allocator, except that memory is wiped before it is given back: a container that grows (a
// network buffer, say) moves to new storage and frees the old, which must not keep the secrets it held.
template <class T>
struct WipingAllocator : std::allocator<T> {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = WipingAllocator<U>;
    };
    void deallocate(T* data, std::size_t count) {
        wipe_memory(data, count * sizeof(T));
        std::allocator<T>::deallocate(data, count);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// How much of its stack a thread wipes below the frame of the function that handled secrets: more than
// the deepest work behind one bridge request or one vault save uses, under the sanitizers too.
inline constexpr std::size_t stack_wipe_size = 256 * 1024;

// Overwrites up to `size` bytes of the calling thread's stack below the caller's frame (less where the
// stack ends sooner). The functions it called may have left a secret there that no wipe of a variable
// reaches: in a buffer of theirs, or in vector registers saved to the stack (the dynamic linker's lazy
// binding saves them whole, and a wide register then holds a whole password).
void wipe_stack_below(std::size_t size = stack_wipe_size);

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

// Wipes the stack below the scope's frame when the scope ends, on every path (wipe_stack_below).
class WipeStackOnExit {
public:
    WipeStackOnExit() = default;
    WipeStackOnExit(const WipeStackOnExit&) = delete;
    WipeStackOnExit& operator=(const WipeStackOnExit&) = delete;
    ~WipeStackOnExit() { wipe_stack_below(); }
};

// Runs an event loop's jobs (an io_context's handlers) one at a time and wipes the stack below after each:
// a worker whose jobs handle secrets (a request's records, its answer's serializer, a save) leaves none of
// them on its stack for the jobs after it or for its idle wait. Returns when the loop stops or runs out of
// work, as the loop's run() does.
template <class Loop>
void run_wiping_stack(Loop& loop) {
    while (loop.run_one() != 0) wipe_stack_below();
}

}  // namespace quorvane
