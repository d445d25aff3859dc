#pragma once
// The fast pass over JSON text: it reads well-formed text that the records accept, and gives up (false) at
// the first doubt — anything malformed, refused, out of range, or only rarely sent (escaped member names,
// the array form of records, a number that is not a plain integer). It keeps no place, message or path:
// when it gives up, the exact reader (PullReader) reads the text again and tells what is wrong. So it may
// refuse more than the exact reader, never less, and what it accepts it reads to the same value.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "common/wipe.hpp"
#include "json/json_value.hpp"
#include "json/pull_reader.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::json {

namespace scan {

// The first byte from `p` that ends a run of plain string text: a quote, a backslash or a control
// character; `end` when none. `non_ascii` is set when a byte of 0x80 or above stands before it.
inline const char* string_run_end(const char* p, const char* end, bool& non_ascii) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i highest_control = _mm_set1_epi8(0x1F);
    unsigned high_bits = 0;
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_control), bytes);
        __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        auto stop_bits = static_cast<unsigned>(_mm_movemask_epi8(stops));
        auto highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (stop_bits != 0) {
            unsigned at = static_cast<unsigned>(__builtin_ctz(stop_bits));
            high_bits |= highs & ((1u << at) - 1);
            if (high_bits != 0) non_ascii = true;
            return p + at;
        }
        high_bits |= highs;
        p += 16;
    }
    if (high_bits != 0) non_ascii = true;
#endif
    for (; p < end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) return p;
        if (c >= 0x80) non_ascii = true;
    }
    return end;
}

// True when the bytes are well-formed UTF-8 as a whole, no sequence cut off at either end: the sequence
// rules of utf8_sequence_length, ASCII passed a word at a time.
inline bool well_formed_utf8_bytewise(const char* first, const char* last) {
    const auto* p = reinterpret_cast<const unsigned char*>(first);
    const auto* end = reinterpret_cast<const unsigned char*>(last);
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & high_bits) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

#if defined(__SSE2__)
// The bits of the bytes from `low` to `high` (unsigned) among the sixteen.
inline unsigned bytes_between(__m128i bytes, unsigned char low, unsigned char high) {
    __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
    __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset)));
}
#endif

// The same answer as well_formed_utf8_bytewise, sixteen bytes at a time where the text holds only ASCII and
// two-byte sequences (Latin, Greek, Cyrillic); `readable` is the end of the bytes that may be loaded.
inline bool well_formed_utf8(const char* first, const char* last, const char* readable) {
#if defined(__SSE2__)
    unsigned carry = 0;  // 1 when the block before ended on the lead byte of a two-byte sequence
    const char* p = first;
    while (p < last) {
        if (readable - p < 16) return well_formed_utf8_bytewise(p - carry, last);
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto count = static_cast<unsigned>(std::min<std::ptrdiff_t>(16, last - p));
        const unsigned in_range = count == 16 ? 0xFFFFu : (1u << count) - 1;
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes)) & in_range;
        const unsigned leads = bytes_between(bytes, 0xC2, 0xDF) & in_range;
        const unsigned continuations = bytes_between(bytes, 0x80, 0xBF) & in_range;
        if ((high & ~(leads | continuations)) != 0 || continuations != (((leads << 1) | carry) & in_range)) {
            return well_formed_utf8_bytewise(p - carry, last);  // longer sequences, or a fault: byte by byte
        }
        carry = (leads >> (count - 1)) & 1;
        p += count;
    }
    return carry == 0;
#else
    (void)readable;
    return well_formed_utf8_bytewise(first, last);
#endif
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `text` (N bytes, readable) equals `expected`, compared a machine word at a time: N is known when
// compiling, so the expected bytes become constants and no call is made.
template <std::size_t N>
inline bool same_bytes(const char* text, const char* expected) {
    if constexpr (N >= 8) {
        std::uint64_t difference = 0;
        for (std::size_t i = 0; i + 8 <= N; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, text + i, 8);
            std::memcpy(&b, expected + i, 8);
            difference |= a ^ b;
        }
        if constexpr (N % 8 != 0) {  // the last word overlaps the one before
            std::uint64_t a, b;
            std::memcpy(&a, text + N - 8, 8);
            std::memcpy(&b, expected + N - 8, 8);
            difference |= a ^ b;
        }
        return difference == 0;
    } else {
        return std::memcmp(text, expected, N) == 0;
    }
}

}  // namespace scan

class FastReader {
public:
    FastReader(std::string_view text, ReadOptions options)
        : p_(text.data()), end_(text.data() + text.size()), max_depth_(options.max_depth) {}
    // What was decoded may be a secret (a password with an escape in it).
    ~FastReader() {
        wipe(decoded_);
        wipe(scratch_);
    }
    FastReader(const FastReader&) = delete;
    FastReader& operator=(const FastReader&) = delete;

    // Skips white space and returns the next byte, or -1 at the end.
    int peek() {
        while (p_ < end_) {
            auto c = static_cast<unsigned char>(*p_);
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
            ++p_;
        }
        return -1;
    }
    void advance() { ++p_; }
    bool at_end() { return peek() < 0; }

    // The nesting budget, spent where the exact reader spends it.
    bool enter() {
        if (depth_ >= max_depth_) return false;
        ++depth_;
        return true;
    }
    void leave() { --depth_; }

    // Takes the N bytes of `text` when the input continues with exactly them (a literal, `,"name":` of the
    // member expected next).
    template <std::size_t N>
    bool take_bytes(const char* text) {
        if (static_cast<std::size_t>(end_ - p_) < N || !scan::same_bytes<N>(p_, text)) return false;
        p_ += N;
        return true;
    }
    template <std::size_t N>
    bool take(const char (&text)[N]) {
        return take_bytes<N - 1>(text);
    }

    // A string standing on its opening quote, escapes decoded.
    bool read_string(std::string& out) {
        const char* first = p_ + 1;
        bool non_ascii = false;
        const char* stop = scan::string_run_end(first, end_, non_ascii);
        if (non_ascii && !scan::well_formed_utf8(first, stop, end_)) return false;
        if (stop == end_ || *stop != '"') return read_escaped_string(out, stop, false);
        out.assign(first, stop);
        p_ = stop + 1;
        return true;
    }
    // A member name standing on its opening quote; the view lasts until the next name is read.
    bool read_key(std::string_view& key) {
        const char* first = p_ + 1;
        bool non_ascii = false;
        const char* stop = scan::string_run_end(first, end_, non_ascii);
        if (stop != end_ && *stop == '"' && (!non_ascii || scan::well_formed_utf8(first, stop, end_))) {
            key = std::string_view(first, static_cast<std::size_t>(stop - first));
            p_ = stop + 1;
            return true;
        }
        if (non_ascii && !scan::well_formed_utf8(first, stop, end_)) return false;
        if (!read_escaped_string(scratch_, stop, false)) return false;
        key = scratch_;
        return true;
    }
    // The colon after a member name.
    bool colon() {
        if (peek() != ':') return false;
        ++p_;
        return true;
    }

    // A plain integer (no fraction, no exponent, within 64 bits), standing on its first byte: its magnitude
    // and sign. -0 is refused: the exact reader takes it for a floating-point number.
    bool read_integer(std::uint64_t& magnitude, bool& negative) {
        const char* q = p_;
        negative = q < end_ && *q == '-';
        if (negative) ++q;
        if (q == end_) return false;
        std::uint64_t value = 0;
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            for (; q < end_ && scan::is_digit(*q); ++q) {
                auto digit = static_cast<unsigned>(*q - '0');
                if (value > (UINT64_MAX - digit) / 10) return false;
                value = value * 10 + digit;
            }
        } else {
            return false;
        }
        if (q < end_ && (scan::is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E')) return false;
        if (negative && (value == 0 || value > (std::uint64_t{1} << 63))) return false;
        magnitude = value;
        p_ = q;
        return true;
    }

    // Any well-formed value, built as the exact reader builds it (spending the budget).
    bool read_value(JsonValue& out);
    // Passes over one well-formed value without building it or spending the budget.
    bool skip_value();

private:
    bool read_escaped_string(std::string& out, const char* stop, bool non_ascii);
    bool read_escape(std::string* out);
    bool read_hex4(std::uint16_t& value);
    bool skip_string();
    bool read_number(JsonValue& out);
    bool skip_number();

    const char* p_;
    const char* end_;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
    std::string scratch_;  // member names holding escapes
    std::string decoded_;  // strings holding escapes, decoded before they are copied out at their length
};

}  // namespace quorvane::json
