#pragma once
// The text of OpenSSL's most recent error on this thread.

#include <string>

namespace quorvane {

// Takes the oldest queued error's text and clears the queue; "unknown error" when nothing is queued.
std::string take_openssl_error_text();

}  // namespace quorvane
