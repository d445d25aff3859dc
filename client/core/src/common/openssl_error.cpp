/*
 * Turns the oldest entry of OpenSSL's error queue into text and empties the queue, so leftovers
 * cannot be mistaken for a later failure's cause.
 */
#include "common/openssl_error.hpp"

#include <openssl/err.h>

namespace quorvane {

std::string take_openssl_error_text() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

}  // namespace quorvane
