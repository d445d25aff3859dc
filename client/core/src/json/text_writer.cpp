#include "json/text_writer.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json_error.hpp"

namespace quorvane::json {

namespace {

// For each byte: 0 when written as is, else the letter of its short escape, or 'u' for \u00xx.
constexpr std::array<char, 256> make_escape_table() {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}

constexpr auto kEscape = make_escape_table();

// For each of the eight bytes that is a quote, a backslash or a control character, its high bit. The
// lowest flag always marks such a byte (a borrow can only raise false flags above a true one), so it tells
// where the first of them stands.
inline std::uint64_t escape_flags(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t quote = word ^ (ones * '"');
    std::uint64_t backslash = word ^ (ones * '\\');
    return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word)) & highs;
}

// The first of the eight bytes at `p` that needs an escape, or null.
inline const char* first_in_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t flags = escape_flags(word);
    if (flags == 0) return nullptr;
    if constexpr (std::endian::native == std::endian::little) {
        return p + __builtin_ctzll(flags) / 8;
    } else {
        while (kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
        return p;
    }
}

#if defined(__SSE2__)
constexpr std::ptrdiff_t kBlock = 16;
// The first of the sixteen bytes at `p` that needs an escape, or null.
inline const char* first_in_block(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const int mask = _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash)));
    return mask == 0 ? nullptr : p + __builtin_ctz(static_cast<unsigned>(mask));
}
#else
constexpr std::ptrdiff_t kBlock = 8;
inline const char* first_in_block(const char* p) { return first_in_word(p); }
#endif

// The first byte from `p` on that needs an escape, or `end`. A text of eight bytes or more is read in
// whole blocks, the last one overlapping the block before (whose bytes are known to need none).
const char* first_to_escape(const char* p, const char* end) {
    if (end - p >= kBlock) {
        for (; end - p >= kBlock; p += kBlock) {
            if (const char* found = first_in_block(p)) return found;
        }
        if (p == end) return end;
        const char* found = first_in_block(end - kBlock);
        return found ? found : end;
    }
    if (end - p >= 8) {
        if (const char* found = first_in_word(p)) return found;
        const char* found = first_in_word(end - 8);
        return found ? found : end;
    }
    while (p != end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
    return p;
}

// Two digits at a time, from the table of "00" to "99".
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the decimal digits of `value` so that the last one stands right before `end`.
void write_digits_before(char* end, std::uint64_t value) {
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        end -= 2;
        std::memcpy(end, kDigitPairs.data() + pair, 2);
    }
    if (value >= 10) {
        std::memcpy(end - 2, kDigitPairs.data() + value * 2, 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// The free value's walk, for the writer and for the measure alike.
template <class Writer>
void write_json_value(Writer& writer, const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::null: writer.null(); return;
        case JsonValue::value_t::boolean: writer.boolean(value.get<bool>()); return;
        case JsonValue::value_t::number_integer: writer.integer(value.get<std::int64_t>()); return;
        case JsonValue::value_t::number_unsigned: writer.unsigned_integer(value.get<std::uint64_t>()); return;
        case JsonValue::value_t::number_float: writer.raw(float_text(value.get<double>())); return;
        case JsonValue::value_t::string: writer.string(value.get_ref<const JsonValue::string_t&>()); return;
        case JsonValue::value_t::array: {
            writer.raw('[');
            bool first = true;
            for (const auto& element : value.get_ref<const JsonValue::array_t&>()) {
                if (!first) writer.raw(',');
                first = false;
                write_json_value(writer, element);
            }
            writer.raw(']');
            return;
        }
        case JsonValue::value_t::object: {
            writer.raw('{');
            bool first = true;
            for (const auto& [name, member] : value.get_ref<const JsonValue::object_t&>()) {
                writer.member_name(name, first);
                write_json_value(writer, member);
            }
            writer.raw('}');
            return;
        }
        default: writer.null(); return;
    }
}

}  // namespace

void TextWriter::string(std::string_view text) {
    const char* end = text.data() + text.size();
    const char* first_escape = first_to_escape(text.data(), end);
    if (first_escape != end) {
        escaped_string(text, first_escape);
        return;
    }
    // Most texts need no escape: quotes and bytes in one piece.
    append_with(text.size() + 2, [&](char* to) {
        *to = '"';
        std::memcpy(to + 1, text.data(), text.size());
        to[text.size() + 1] = '"';
    });
}

void TextWriter::escaped_string(std::string_view text, const char* first_escape) {
    const char* end = text.data() + text.size();
    reserve_wiping(*out_, text.size() + 2);  // enough unless there are more escapes
    raw('"');
    const char* run = text.data();
    for (const char* p = first_escape; p != end; ++p) {
        char escape = kEscape[static_cast<unsigned char>(*p)];
        if (escape == 0) continue;
        raw(std::string_view(run, p));
        if (escape == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            unsigned char c = static_cast<unsigned char>(*p);
            char sequence[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            raw(std::string_view(sequence, 6));
        } else {
            char sequence[2] = {'\\', escape};
            raw(std::string_view(sequence, 2));
        }
        run = p + 1;
    }
    raw(std::string_view(run, end));
    raw('"');
}

void TextWriter::integer(std::int64_t value) {
    if (value >= 0) {
        unsigned_integer(static_cast<std::uint64_t>(value));
        return;
    }
    const std::uint64_t magnitude = std::uint64_t{0} - static_cast<std::uint64_t>(value);
    const std::size_t length = decimal_length(magnitude) + 1;
    append_with(length, [&](char* to) {
        *to = '-';
        write_digits_before(to + length, magnitude);
    });
}

void TextWriter::unsigned_integer(std::uint64_t value) {
    const std::size_t length = decimal_length(value);
    append_with(length, [&](char* to) { write_digits_before(to + length, value); });
}

void TextWriter::value(const JsonValue& value) { write_json_value(*this, value); }

void TextMeasure::value(const JsonValue& value) { write_json_value(*this, value); }

std::string write_value_text(const JsonValue& value) {
    std::string out;
    TextWriter writer(out);
    writer.value(value);
    return out;
}

}  // namespace quorvane::json
