#include "common/wipe.hpp"

#include <openssl/crypto.h>

#include <algorithm>

namespace quorvane {

void wipe_memory(void* data, std::size_t size) {
    if (size != 0) OPENSSL_cleanse(data, size);
}

void grow_wiping(std::string& text, std::size_t more) {
    std::string larger;
    larger.reserve(std::max(text.capacity() * 2, text.size() + more));
    larger.append(text);
    wipe_memory(text.data(), text.capacity());
    text.swap(larger);
}

}  // namespace quorvane
