#include "json/text_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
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
[[gnu::always_inline]] inline const char* first_to_escape(const char* p, const char* end) {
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

// Copies `size` bytes; those of a short text (most names and values) in a few moves of fixed sizes, which
// overlap where they must, instead of a call to memcpy.
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t size) {
    if (size > 32) {
        std::memcpy(to, from, size);
    } else if (size >= 16) {
        char head[16], tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + size - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + size - 16, tail, 16);
    } else if (size >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
        const char first = from[0], middle = from[size / 2], last = from[size - 1];
        to[0] = first;
        to[size / 2] = middle;
        to[size - 1] = last;
    }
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
        copy_bytes(to + 1, text.data(), text.size());
        to[text.size() + 1] = '"';
    });
}

namespace {

// How many bytes of a text one reservation covers when its escapes are written: room for the worst case,
// every byte a \u00xx, without reserving six times a large text at once.
constexpr std::size_t kEscapeSpan = 4096;
constexpr std::size_t kWorstEscape = 6;

// Writes the escape of `c` at `to`; returns where it ends.
char* write_escape(char* to, unsigned char c) {
    const char escape = kEscape[c];
    to[0] = '\\';
    if (escape != 'u') {
        to[1] = escape;
        return to + 2;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::memcpy(to + 1, "u00", 3);
    to[4] = kHex[c >> 4];
    to[5] = kHex[c & 0xF];
    return to + 6;
}

}  // namespace

// The runs between escapes are found by the block scan and copied whole. Where the room left holds a span's
// worst case, the span is written straight into it and then cut to what was written; else piece by piece,
// the text growing only as far as it must.
void TextWriter::escaped_string(std::string_view text, const char* first_escape) {
    const char* end = text.data() + text.size();
    const std::size_t head = static_cast<std::size_t>(first_escape - text.data());
    reserve_wiping(*out_, text.size() + 2);  // enough unless there are more escapes
    append_with(head + 1, [&](char* to) {
        *to = '"';
        copy_bytes(to + 1, text.data(), head);
    });
    for (const char* p = first_escape; p != end;) {
        const char* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), kEscapeSpan);
        const std::size_t room = kWorstEscape * static_cast<std::size_t>(stop - p);
        if (out_->capacity() - out_->size() < room) {
            p = escape_piecewise(p, stop);
            continue;
        }
        out_->resize_and_overwrite(out_->size() + room, [&](char* data, std::size_t total) {
            char* to = data + total - room;
            while (p != stop) {
                const char* next = first_to_escape(p, stop);
                copy_bytes(to, p, static_cast<std::size_t>(next - p));
                to += next - p;
                p = next;
                if (p == stop) break;
                to = write_escape(to, static_cast<unsigned char>(*p++));
            }
            return static_cast<std::size_t>(to - data);
        });
    }
    raw('"');
}

const char* TextWriter::escape_piecewise(const char* p, const char* stop) {
    while (p != stop) {
        const char* next = first_to_escape(p, stop);
        raw(std::string_view(p, next));
        if (next == stop) break;
        char sequence[kWorstEscape];
        raw(std::string_view(sequence, write_escape(sequence, static_cast<unsigned char>(*next))));
        p = next + 1;
    }
    return stop;
}

void TextWriter::member_name(std::string_view name, bool& first) {
    const char* end = name.data() + name.size();
    if (first_to_escape(name.data(), end) == end) {
        plain_member_name(name, first);
        return;
    }
    if (!first) raw(',');
    first = false;
    string(name);
    raw(':');
}

void TextWriter::plain_member_string(std::string_view name, std::string_view text, bool& first) {
    const char* end = text.data() + text.size();
    const char* first_escape = first_to_escape(text.data(), end);
    if (first_escape != end) {
        plain_member_name(name, first);
        escaped_string(text, first_escape);
        return;
    }
    const std::size_t comma = first ? 0 : 1;
    first = false;
    append_with(comma + name.size() + 5 + text.size(), [&](char* to) {
        *to = ',';
        to += comma;
        *to++ = '"';
        copy_bytes(to, name.data(), name.size());
        to += name.size();
        std::memcpy(to, "\":\"", 3);
        copy_bytes(to + 3, text.data(), text.size());
        to[3 + text.size()] = '"';
    });
}

void TextWriter::plain_member_integer(std::string_view name, std::int64_t value, bool& first) {
    const std::size_t comma = first ? 0 : 1;
    first = false;
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::size_t sign = value < 0 ? 1 : 0, digits = decimal_length(magnitude);
    append_with(comma + name.size() + 3 + sign + digits, [&](char* to) {
        *to = ',';
        to += comma;
        *to++ = '"';
        copy_bytes(to, name.data(), name.size());
        to += name.size();
        to[0] = '"';
        to[1] = ':';
        to[2] = '-';
        write_digits_before(to + 2 + sign + digits, magnitude);
    });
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

void reserve_fresh_text(std::string& out, std::size_t bytes) {
    reserve_wiping(out, bytes);
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    if (out.capacity() - out.size() < 4 * huge_page) return;
    const auto free_from = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
    const auto free_to = reinterpret_cast<std::uintptr_t>(out.data() + out.capacity());
    const std::uintptr_t first = (free_from + huge_page - 1) & ~(huge_page - 1), last = free_to & ~(huge_page - 1);
    // Only a hint: where the system declines, the text is written into small pages as before.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

std::string write_value_text(const JsonValue& value) {
    std::string out;
    TextWriter writer(out);
    writer.value(value);
    return out;
}

}  // namespace quorvane::json
