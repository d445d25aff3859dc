#pragma once
// Base32 of RFC 4648 (section 6 alphabet) as one-time-code secrets are written: no padding, letters in
// either case.

#include <optional>
#include <string_view>

#include "common/bytes.hpp"

namespace quorvane {

// Each character gives 5 bits, most significant first; bits left over after the last whole byte are
// dropped whatever their value. Any byte outside "A"-"Z", "a"-"z", "2"-"7" (the padding "=", a blank,
// the digits 0, 1, 8, 9, any non-ASCII byte) gives nothing.
std::optional<Bytes> decode_base32(std::string_view text);

}  // namespace quorvane
