#include "common/wipe.hpp"

#include <openssl/crypto.h>

namespace quorvane {

void wipe_memory(void* data, std::size_t size) {
    if (size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace quorvane
