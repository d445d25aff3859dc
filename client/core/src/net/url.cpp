/*
 * Turns URL text, alone or resolved against a base, into separate parts, and writes those parts
 * back as one string. Input is first trimmed and repaired, then a state machine walks it character
 * by character, collecting text in one shared buffer that each state must leave empty or hand on
 * deliberately. Host text goes through its own chain: brackets mean IPv6, an opaque host is only
 * percent-encoded, and the rest is decoded, mapped to ASCII and then tried as IPv4. The first
 * error ends the parse and no partial result is given.
 */
#include "net/url.hpp"

#include "common/utf8.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quorvane {
namespace {

// The value is ambiguous on its own, since the input may hold a real NUL. Code that must tell the
// two apart tests the position as well.
constexpr char eof = '\0';  // stands for the end of input; real NUL bytes are percent-encoded before use

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Call only after is_hex or is_digit has accepted the character; anything else gives a meaningless
// number.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return to_lower(c) - 'a' + 10;
}

// Only `text` is lowered, so `prefix` has to be written in lower case: "XN--a" matches "xn--", but
// nothing can match "XN--".
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (to_lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// `b` must be lower case, for the reason given at starts_with_ci; equal sizes turn the prefix test
// into full equality.
bool equals_ci(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_ci(a, b); }

// Compares exactly, so the scheme must already be lower case; the parser lowers each scheme
// character as it collects it. The answer decides whether a backslash counts as a slash, whether
// an empty host is an error and how the host is parsed.
bool special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// --- percent-encoding -------------------------------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tells whether a byte must be written as %XX in the given part of a URL. The percent sign is in
// none of the sets, so escapes already present pass through unchanged and "%20" does not become
// "%2520".
bool in_set(unsigned char c, EncodeSet set) {
    // Control characters, DEL and all non-ASCII bytes are encoded in every set, so a UTF-8
    // character becomes one escape per byte: "é" gives "%C3%A9".
    if (c < 0x20 || c > 0x7E) return true;
    auto any_of = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (set) {
        // The controls were caught above, so this set adds no printable character.
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return any_of(" \"<>`");
        case EncodeSet::Query: return any_of(" \"#<>");
        case EncodeSet::SpecialQuery: return any_of(" \"#<>'");
        case EncodeSet::Path: return any_of(" \"#<>?`{}");
        case EncodeSet::Userinfo: return any_of(" \"#<>?`{}/:;=@[\\]^|");
    }
    return false;
}

// Appends one byte, escaped with upper-case digits when the set asks for it: a space in a path
// (0x20) gives '%', digits[2], digits[0], that is "%20".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (!in_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out.push_back('%');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
    return out;
}

// Decodes in a single pass and leaves malformed escapes as they are: "%41%zz" gives "A%zz", and
// "%2541" gives "%41" because decoded output is not looked at again. The result can be any bytes,
// not just valid UTF-8.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// --- UTF-8 --------------------------------------------------------------------------------------

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// --- hosts --------------------------------------------------------------------------------------

bool forbidden_host_char(char c) {
    // NUL is tested apart from the printable characters in the list. The percent sign is absent,
    // so an opaque host may keep its escapes; forbidden_domain_char adds it for ordinary domains.
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' ||
           std::string_view(" #/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

bool forbidden_domain_char(char c) {
    auto u = static_cast<unsigned char>(c);
    // Domains are checked after decoding, so a percent sign still present here was either a broken
    // escape or an encoded "%25", and both are refused.
    return forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

std::expected<std::string, UrlError> ipv6_text(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    // Index of the piece just after "::", absent while no "::" has been seen. A second "::" is
    // refused because the number of zeros for each would be ambiguous.
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading beyond the end gives eof, so the lookahead below needs no bounds check of its own.
    auto at = [&](std::size_t k) { return k < input.size() ? input[k] : eof; };
    const auto failure = std::unexpected(UrlError::InvalidIpv6Address);

    if (at(p) == ':') {
        if (at(p + 1) != ':') return failure;
        p += 2;
        // The "::" itself takes up one zero piece, hence the increment. In "::1" compress becomes
        // 1 and the value 1 is first stored in address[1].
        compress = ++piece;
    }
    while (p < input.size()) {
        // Input is left although all eight pieces are filled.
        if (piece == 8) return failure;
        if (at(p) == ':') {
            if (compress) return failure;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        // At most four hex digits fit a 16-bit piece. A fifth digit stays unread and is refused by
        // the separator check below.
        while (length < 4 && p < input.size() && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return failure;
            // The digits were read as hexadecimal but belong to a dotted IPv4 tail, so the
            // position goes back and they are read again as decimal.
            p -= length;
            // The IPv4 tail fills two pieces, so at most six may come before it.
            if (piece > 6) return failure;
            int numbers_seen = 0;
            while (p < input.size()) {
                std::optional<unsigned> ipv4_piece;
                // Each number after the first needs a dot before it, and a fourth number must end
                // the input.
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return failure;
                }
                if (!is_digit(at(p))) return failure;
                while (p < input.size() && is_digit(at(p))) {
                    unsigned number = static_cast<unsigned>(at(p) - '0');
                    // A number that is already 0 cannot take another digit, so "01" is refused
                    // here, whereas ipv4_text would read it as octal.
                    if (!ipv4_piece) ipv4_piece = number;
                    else if (*ipv4_piece == 0) return failure;
                    else ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return failure;
                    ++p;
                }
                // Two decimal numbers share one piece, high byte first: 192 then 168 gives 192 *
                // 256 + 168 = 0xc0a8. The index moves on after the second and the fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return failure;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon must be followed by another piece or by a second colon, so "1:" fails
            // while "1::" continues.
            if (p >= input.size()) return failure;
        } else if (p < input.size()) {
            return failure;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces written after "::" to the end, last one first, so the zeros fall in
        // between. For "1::2", compress is 2 and piece is 3, giving one swap: address[2] and
        // address[7] change places, leaving 1, six zeros and 2.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" exactly eight pieces are required; this also refuses empty brackets.
        return failure;
    }

    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> run_start;
    // Starting at 1 with a strict comparison below keeps a lone zero written as "0" and lets the
    // earlier of two equally long runs win.
    std::size_t run_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > run_length) {
            run_start = i;
            run_length = end - i;
        }
        i = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        // Skips the remaining zeros of the run already written as a double colon.
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (run_start == i) {
            // A piece before the run has already written its own colon, so one more completes
            // "1::". At index 0 nothing has been written yet and both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece_text;
        unsigned v = address[i];
        // The body runs at least once, so a zero piece outside the run is written as "0"; leading
        // zeros are not produced.
        do {
            piece_text.insert(piece_text.begin(), digits[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece_text;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// One part of an IPv4 address in decimal, octal ("0…") or hexadecimal ("0x…"); values beyond 2^32
// saturate, which every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
    // An empty part is not a number, which makes "1..2" fail in ipv4_text.
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    // A bare "0x" passes: no digits remain after the prefix and the value stays 0. A single "0"
    // matches neither prefix rule and is read as decimal.
    if (text.size() >= 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text.front() == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        bool valid = radix == 16 ? is_hex(c) : (is_digit(c) && static_cast<unsigned>(c - '0') < radix);
        if (!valid) return std::nullopt;
        // The cap keeps the next multiplication within 64 bits however long the text is, and 2^40
        // still lies above every limit ipv4_text tests.
        value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(hex_value(c)), 1ULL << 40);
    }
    return value;
}

// Gives one more part than there are dots, empty ones included: "a..b" gives "a", "", "b" and an
// empty text gives one empty part. So back() is valid on the result. The views point into `text`
// and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Decides whether a host is treated as an IPv4 address. Once this is true, a failure in ipv4_text
// is an error and there is no return to a domain name: "a.09" is refused, not kept as a name.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." still counts as an address.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return (last.starts_with("0x") || last.starts_with("0X")) && ipv4_number(last).has_value();
}

std::expected<std::string, UrlError> ipv4_text(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected(UrlError::InvalidIpv4Address);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return std::unexpected(UrlError::InvalidIpv4Address);
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::unexpected(UrlError::InvalidIpv4Address);
    }
    // The limit depends on how many bytes the last number has to cover: below 2^32 when it stands
    // alone, below 2^24 after one other number, below 256 as the fourth.
    if (numbers.back() >= (1ULL << (8 * (5 - numbers.size())))) return std::unexpected(UrlError::InvalidIpv4Address);
    std::uint64_t address = numbers.back();
    // The first number goes to bits 24 to 31, the second to bits 16 to 23 and the third to bits 8
    // to 15.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// UTS #46 ToASCII of one label through libidn2 (non-transitional processing).
std::expected<std::string, UrlError> label_to_ascii(const std::string& label) {
    // Allocated by libidn2 and released with idn2_free on both paths; the text is copied into a
    // std::string first.
    char* output = nullptr;
    int rc = idn2_to_ascii_8z(label.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK || output == nullptr) {
        idn2_free(output);
        return std::unexpected(UrlError::InvalidDomain);
    }
    std::string result(output);
    idn2_free(output);
    std::transform(result.begin(), result.end(), result.begin(), to_lower);
    return result;
}

// Splits on the dot and the three dots that UTS #46 maps to it (U+3002, U+FF0E, U+FF61).
std::vector<std::string> domain_labels(std::string_view domain) {
    static constexpr std::array<std::string_view, 3> wide_dots = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
    // Starts with one empty label, so a leading or trailing dot yields an empty label and the
    // caller can rebuild the dots exactly.
    std::vector<std::string> labels(1);
    for (std::size_t i = 0; i < domain.size();) {
        if (domain[i] == '.') {
            labels.emplace_back();
            ++i;
            continue;
        }
        // Each wide dot is three bytes in UTF-8, so the whole sequence is compared and skipped at
        // once; other bytes are copied unchanged.
        auto wide = std::find_if(wide_dots.begin(), wide_dots.end(),
                                 [&](std::string_view dot) { return domain.substr(i).starts_with(dot); });
        if (wide != wide_dots.end()) {
            labels.emplace_back();
            i += wide->size();
            continue;
        }
        labels.back().push_back(domain[i++]);
    }
    return labels;
}

// Gives the lower-case ASCII form of a decoded domain, or an error. Plain ASCII names skip libidn2
// entirely; one non-ASCII byte or one "xn--" label anywhere sends the name through the label loop.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
    std::string result;
    bool needs_idna = !is_ascii(domain);
    // An "xn--" label is ASCII already but still has to be validated. Splitting on the ASCII dot
    // is enough, because a wide dot makes the text non-ASCII and has already set the flag.
    for (auto label : split_dots(domain)) needs_idna = needs_idna || starts_with_ci(label, "xn--");
    if (!needs_idna) {
        result.assign(domain);
        std::transform(result.begin(), result.end(), result.begin(), to_lower);
    } else {
        // Label by label, so that empty and long labels stay allowed as the Standard asks.
        bool first = true;
        for (const auto& label : domain_labels(domain)) {
            if (!first) result += '.';
            first = false;
            // The separator was added above, so "a..b" keeps both of its dots.
            if (label.empty()) continue;
            if (is_ascii(label) && !starts_with_ci(label, "xn--")) {
                std::string lower = label;
                std::transform(lower.begin(), lower.end(), lower.begin(), to_lower);
                result += lower;
                continue;
            }
            auto ascii = label_to_ascii(label);
            if (!ascii) return ascii;
            result += *ascii;
        }
    }
    if (result.empty()) return std::unexpected(UrlError::InvalidDomain);
    // Checked on the converted text, so characters that came from decoding or mapping count too:
    // "a%2Fb" arrives as "a/b" and is refused.
    if (std::any_of(result.begin(), result.end(), forbidden_domain_char)) {
        return std::unexpected(UrlError::InvalidDomainCharacter);
    }
    return result;
}

struct ParsedHost {
    std::string text;
    HostKind kind;
};

// Picks the host's syntax. `opaque` is set for schemes that are not special; such a host is
// neither decoded nor lowered nor tried as IPv4. Brackets are tested first, so IPv6 literals work
// for both kinds.
std::expected<ParsedHost, UrlError> parse_host(std::string_view input, bool opaque) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return std::unexpected(UrlError::InvalidIpv6Address);
        auto text = ipv6_text(input.substr(1, input.size() - 2));
        if (!text) return std::unexpected(text.error());
        return ParsedHost{*text, HostKind::Ipv6};
    }
    if (opaque) {
        if (std::any_of(input.begin(), input.end(), forbidden_host_char)) {
            return std::unexpected(UrlError::InvalidDomainCharacter);
        }
        return ParsedHost{percent_encode(input, EncodeSet::C0Control), HostKind::Opaque};
    }
    // Order matters: escapes are decoded first, then the bytes are repaired into valid UTF-8,
    // since decoding can produce invalid sequences, and only then is the name mapped to ASCII.
    auto ascii = domain_to_ascii(replace_invalid_utf8(percent_decode(input)));
    if (!ascii) return std::unexpected(ascii.error());
    if (ends_in_number(*ascii)) {
        auto text = ipv4_text(*ascii);
        if (!text) return std::unexpected(text.error());
        return ParsedHost{*text, HostKind::Ipv4};
    }
    return ParsedHost{*ascii, HostKind::Domain};
}

// --- paths --------------------------------------------------------------------------------------

bool windows_drive_letter(std::string_view text) {
    // Exactly a letter followed by ':' or '|'. The bar form is accepted on input, and path_step
    // rewrites it to a colon.
    return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}
bool normalized_windows_drive_letter(std::string_view text) { return windows_drive_letter(text) && text[1] == ':'; }

// The two characters count only when they are the whole text or are followed by a delimiter:
// "C|/x" matches, "C|x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !windows_drive_letter(text.substr(0, 2))) return false;
    if (text.size() == 2) return true;
    char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The path buffer keeps escapes as written, so the encoded dot has to be recognised here as well
// as the plain one.
bool single_dot(std::string_view s) { return s == "." || equals_ci(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// --- the state machine --------------------------------------------------------------------------

enum class State {
    // Parsing starts here. When no scheme can be read, NoScheme takes over from the first
    // character and needs a base.
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

std::string prepare_input(std::string_view raw) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
    }
    return replace_invalid_utf8(text);
}

// Holds the state of one parse and is meant for a single run() call, since the flags, buffer and
// result are not reset. `base` may be null; it is only borrowed and must stay alive until run()
// returns.
class Parser {
public:
    Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

    std::expected<Url, UrlError> run() {
        // The loop advances after each step, so a state that wants its successor to see the same
        // character decrements pointer_ first. The end of input is also passed to step() once per
        // state that asks for it, which lets every state finish its buffer.
        for (pointer_ = 0;; ++pointer_) {
            if (auto failure = step(); failure) return std::unexpected(*failure);
            if (pointer_ >= static_cast<long>(input_.size())) break;
        }
        return url_;
    }

private:
    char c() const { return at_end() ? eof : input_[static_cast<std::size_t>(pointer_)]; }
    // A negative position counts as the end too, so c() stays within the input after a step back
    // from index 0.
    bool at_end() const { return pointer_ < 0 || pointer_ >= static_cast<long>(input_.size()); }
    // The text after the current character, for lookahead; empty at or beyond the end.
    std::string_view remaining() const {
        auto next = static_cast<std::size_t>(pointer_ + 1);
        return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
    }
    std::string_view rest_from_here() const {
        return at_end() ? std::string_view() : std::string_view(input_).substr(static_cast<std::size_t>(pointer_));
    }
    bool special() const { return url_.is_special(); }
    // A backslash ends the authority only for special schemes, where it stands for a slash.
    bool is_end_of_authority() const {
        return at_end() || c() == '/' || c() == '?' || c() == '#' || (special() && c() == '\\');
    }

    std::optional<UrlError> step() {
        switch (state_) {
            case State::SchemeStart:
                if (!at_end() && is_alpha(c())) {
                    buffer_.push_back(to_lower(c()));
                    state_ = State::Scheme;
                } else {
                    state_ = State::NoScheme;
                    // Steps back so that NoScheme sees this character again.
                    --pointer_;
                }
                return std::nullopt;
            case State::Scheme: return scheme_step();
            case State::NoScheme: return no_scheme_step();
            case State::SpecialRelativeOrAuthority:
                if (c() == '/' && remaining().starts_with('/')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                    // Skips the second slash; the loop's own increment has the first one covered.
                    ++pointer_;
                } else {
                    state_ = State::Relative;
                    --pointer_;
                }
                return std::nullopt;
            case State::PathOrAuthority:
                if (c() == '/') {
                    state_ = State::Authority;
                } else {
                    state_ = State::Path;
                    --pointer_;
                }
                return std::nullopt;
            case State::Relative: relative_step(); return std::nullopt;
            case State::RelativeSlash:
                if (special() && (c() == '/' || c() == '\\')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                } else if (c() == '/') {
                    state_ = State::Authority;
                } else {
                    copy_base_authority();
                    state_ = State::Path;
                    --pointer_;
                }
                return std::nullopt;
            case State::SpecialAuthoritySlashes:
                state_ = State::SpecialAuthorityIgnoreSlashes;
                if (c() == '/' && remaining().starts_with('/')) ++pointer_;
                else --pointer_;
                return std::nullopt;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c() != '/' && c() != '\\') {
                    state_ = State::Authority;
                    --pointer_;
                }
                return std::nullopt;
            case State::Authority: return authority_step();
            case State::Host: return host_step();
            case State::Port: return port_step();
            case State::File: file_step(); return std::nullopt;
            case State::FileSlash: file_slash_step(); return std::nullopt;
            case State::FileHost: return file_host_step();
            case State::PathStart: path_start_step(); return std::nullopt;
            case State::Path: path_step(); return std::nullopt;
            case State::OpaquePath:
                // An opaque path is not split into segments, and dots in it have no meaning; only
                // controls and non-ASCII bytes are escaped.
                if (!enter_query_or_fragment() && !at_end()) {
                    append_encoded(url_.opaque_path, static_cast<unsigned char>(c()), EncodeSet::C0Control);
                }
                return std::nullopt;
            case State::Query:
                if (at_end() || c() == '#') {
                    *url_.query += percent_encode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    // The query was collected raw and encoded in one go above; the buffer is
                    // emptied for the next state.
                    buffer_.clear();
                    if (c() == '#') {
                        url_.fragment = "";
                        state_ = State::Fragment;
                    }
                } else {
                    buffer_.push_back(c());
                }
                return std::nullopt;
            case State::Fragment:
                // A '#' inside the fragment is ordinary text, as no state follows this one.
                if (!at_end()) append_encoded(*url_.fragment, static_cast<unsigned char>(c()), EncodeSet::Fragment);
                return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<UrlError> scheme_step() {
        if (!at_end() && (is_alpha(c()) || is_digit(c()) || c() == '+' || c() == '-' || c() == '.')) {
            buffer_.push_back(to_lower(c()));
            return std::nullopt;
        }
        if (c() == ':') {
            // The scheme is stored before special() is asked below, because special() reads it
            // from url_.
            url_.scheme = std::move(buffer_);
            buffer_.clear();
            if (url_.scheme == "file") {
                state_ = State::File;
            } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
                state_ = State::SpecialRelativeOrAuthority;
            } else if (special()) {
                state_ = State::SpecialAuthoritySlashes;
            } else if (remaining().starts_with('/')) {
                state_ = State::PathOrAuthority;
                ++pointer_;
            } else {
                url_.has_opaque_path = true;
                state_ = State::OpaquePath;
            }
            return std::nullopt;
        }
        buffer_.clear();
        state_ = State::NoScheme;
        // No colon followed, so what looked like a scheme was the start of a relative reference.
        // The loop's increment makes this 0 and the input is read again from its first character.
        pointer_ = -1;
        return std::nullopt;
    }

    std::optional<UrlError> no_scheme_step() {
        // A base with an opaque path, such as "mailto:a", has no segments to resolve against, so
        // only a fragment can be added to it.
        if (base_ == nullptr || (base_->has_opaque_path && c() != '#')) return UrlError::RelativeUrlWithoutBase;
        if (base_->has_opaque_path) {
            url_.scheme = base_->scheme;
            url_.has_opaque_path = true;
            url_.opaque_path = base_->opaque_path;
            url_.query = base_->query;
            url_.fragment = "";
            state_ = State::Fragment;
        } else {
            state_ = base_->scheme != "file" ? State::Relative : State::File;
            --pointer_;
        }
        return std::nullopt;
    }

    // At "?" or "#": starts the query or the fragment.
    bool enter_query_or_fragment() {
        // Leaves the state alone and returns false for other characters and at the end. The empty
        // strings set below matter: "?" with nothing after it is a present but empty query, unlike
        // an absent one.
        if (at_end() || (c() != '?' && c() != '#')) return false;
        if (c() == '?') {
            url_.query = "";
            state_ = State::Query;
        } else {
            url_.fragment = "";
            state_ = State::Fragment;
        }
        return true;
    }

    void copy_base_host() {
        url_.host = base_->host;
        url_.host_kind = base_->host_kind;
    }

    void copy_base_authority() {
        url_.username = base_->username;
        url_.password = base_->password;
        copy_base_host();
        url_.port = base_->port;
    }

    void copy_base_authority_and_path() {
        copy_base_authority();
        url_.path = base_->path;
        url_.query = base_->query;
    }

    void relative_step() {
        // Must come first, since special() in the next line then answers for the base's scheme.
        url_.scheme = base_->scheme;
        if (c() == '/' || (special() && c() == '\\')) {
            state_ = State::RelativeSlash;
            return;
        }
        // An empty reference ends with exactly this copy, the base without its fragment. "?q"
        // replaces only the query, and "#f" keeps the base's query too.
        copy_base_authority_and_path();
        if (enter_query_or_fragment()) return;
        if (!at_end()) {
            url_.query.reset();
            // Removes the base's last segment, which the new text replaces: "c" on "/a/b" gives
            // "/a/c".
            shorten_path(url_);
            state_ = State::Path;
            --pointer_;
        }
    }

    std::optional<UrlError> authority_step() {
        if (c() == '@' && !at_end()) {
            if (at_sign_seen_) buffer_ = "%40" + buffer_;
            at_sign_seen_ = true;
            for (char b : buffer_) {
                // Only the first colon separates user and password; later ones are part of the
                // password and become "%3A".
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                append_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(b),
                               EncodeSet::Userinfo);
            }
            buffer_.clear();
        } else if (is_end_of_authority()) {
            if (at_sign_seen_ && buffer_.empty()) return UrlError::EmptyHost;
            // The buffer holds the host and port, which were read only to look for an '@'. Going
            // back by its length plus one lets the loop's increment land on the first host
            // character: with "h" before '/', back two to '@', then on to 'h'.
            pointer_ -= static_cast<long>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_.push_back(c());
        }
        return std::nullopt;
    }

    std::optional<UrlError> set_host_from_buffer() {
        // Schemes that are not special get an opaque host.
        auto host = parse_host(buffer_, !special());
        if (!host) return host.error();
        url_.host = std::move(host->text);
        url_.host_kind = host->kind;
        buffer_.clear();
        return std::nullopt;
    }

    std::optional<UrlError> host_step() {
        // Colons inside brackets belong to an IPv6 literal; only one outside starts the port.
        if (c() == ':' && !at_end() && !inside_brackets_) {
            if (buffer_.empty()) return UrlError::EmptyHost;
            if (auto failure = set_host_from_buffer()) return failure;
            state_ = State::Port;
        } else if (is_end_of_authority()) {
            --pointer_;
            if (special() && buffer_.empty()) return UrlError::EmptyHost;
            if (buffer_.empty()) {
                // An empty host is allowed for schemes that are not special, and is recorded as
                // present, unlike a URL with no authority at all.
                url_.host = "";
                url_.host_kind = HostKind::Empty;
            } else if (auto failure = set_host_from_buffer()) {
                return failure;
            }
            state_ = State::PathStart;
        } else {
            if (c() == '[') inside_brackets_ = true;
            if (c() == ']') inside_brackets_ = false;
            buffer_.push_back(c());
        }
        return std::nullopt;
    }

    std::optional<UrlError> port_step() {
        if (!at_end() && is_digit(c())) {
            buffer_.push_back(c());
            return std::nullopt;
        }
        if (!is_end_of_authority()) return UrlError::InvalidPort;
        if (!buffer_.empty()) {
            unsigned long value = 0;
            for (char d : buffer_) {
                value = value * 10 + static_cast<unsigned long>(d - '0');
                // Testing after every digit refuses 65536 and above and also keeps a long run of
                // digits from overflowing.
                if (value > 65535) return UrlError::InvalidPort;
            }
            auto port = static_cast<std::uint16_t>(value);
            if (default_port(url_.scheme) == port) url_.port.reset();
            else url_.port = port;
            buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
        return std::nullopt;
    }

    void file_step() {
        url_.scheme = "file";
        url_.host = "";
        url_.host_kind = HostKind::Empty;
        if (c() == '/' || c() == '\\') {
            state_ = State::FileSlash;
            return;
        }
        if (base_ != nullptr && base_->scheme == "file") {
            copy_base_host();
            url_.path = base_->path;
            url_.query = base_->query;
            if (enter_query_or_fragment()) return;
            if (!at_end()) {
                url_.query.reset();
                // A drive letter in the reference starts a new absolute path, so the base's path
                // is discarded instead of shortened.
                if (!starts_with_windows_drive_letter(rest_from_here())) shorten_path(url_);
                else url_.path.clear();
                state_ = State::Path;
                --pointer_;
            }
            return;
        }
        state_ = State::Path;
        --pointer_;
    }

    void file_slash_step() {
        if (c() == '/' || c() == '\\') {
            state_ = State::FileHost;
            return;
        }
        if (base_ != nullptr && base_->scheme == "file") {
            copy_base_host();
            if (!starts_with_windows_drive_letter(rest_from_here()) && !base_->path.empty() &&
                normalized_windows_drive_letter(base_->path[0])) {
                url_.path.push_back(base_->path[0]);
            }
        }
        state_ = State::Path;
        --pointer_;
    }

    std::optional<UrlError> file_host_step() {
        if (!(at_end() || c() == '/' || c() == '\\' || c() == '?' || c() == '#')) {
            buffer_.push_back(c());
            return std::nullopt;
        }
        --pointer_;
        if (windows_drive_letter(buffer_)) {
            state_ = State::Path;  // the buffer becomes the first path segment
        } else if (buffer_.empty()) {
            url_.host = "";
            url_.host_kind = HostKind::Empty;
            state_ = State::PathStart;
        } else {
            auto host = parse_host(buffer_, false);
            if (!host) return host.error();
            if (host->text == "localhost") {
                host->text.clear();
                host->kind = HostKind::Empty;
            }
            url_.host = std::move(host->text);
            url_.host_kind = host->kind;
            buffer_.clear();
            state_ = State::PathStart;
        }
        return std::nullopt;
    }

    void path_start_step() {
        if (special()) {
            state_ = State::Path;
            if (c() != '/' && c() != '\\') --pointer_;
        } else if (!enter_query_or_fragment() && !at_end()) {
            state_ = State::Path;
            if (c() != '/') --pointer_;
        }
    }

    // Collects one segment in encoded form, then stores it when a delimiter or the end arrives.
    // Dot segments are resolved at once, so the stored path holds none.
    void path_step() {
        bool slash = !at_end() && (c() == '/' || (special() && c() == '\\'));
        if (!(at_end() || slash || c() == '?' || c() == '#')) {
            append_encoded(buffer_, static_cast<unsigned char>(c()), EncodeSet::Path);
            return;
        }
        if (double_dot(buffer_)) {
            shorten_path(url_);
            // A dot segment at the end stands for a directory, so an empty segment keeps the final
            // slash: "/a/b/.." gives "/a/".
            if (!slash) url_.path.emplace_back();
        } else if (single_dot(buffer_)) {
            if (!slash) url_.path.emplace_back();
        } else {
            // Only the first segment of a file URL can be a drive, and "C|" is stored as "C:" so
            // that later checks need to know just one form.
            if (url_.scheme == "file" && url_.path.empty() && windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path.push_back(buffer_);
        }
        buffer_.clear();
        enter_query_or_fragment();
    }

    std::string input_;
    const Url* base_;
    Url url_;
    State state_ = State::SchemeStart;
    std::string buffer_;
    // Signed, because stepping back from the first character and the restart in scheme_step both
    // set it to -1.
    long pointer_ = 0;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    // Stays set across several '@' signs, so after the first colon all further user information
    // goes to the password.
    bool password_token_seen_ = false;
};

}  // namespace

std::string url_error_text(UrlError error) {
    switch (error) {
        case UrlError::EmptyHost: return "empty host";
        case UrlError::InvalidDomain: return "invalid international domain name";
        case UrlError::InvalidDomainCharacter: return "invalid domain character";
        case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
        case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
        case UrlError::InvalidPort: return "invalid port number";
        case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    }
    return "invalid URL";
}

// Expects a lower-case scheme. No value means there is no default, as for "file" and unknown
// schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const { return special_scheme(scheme); }

// Each segment brings its own leading slash, so an empty path gives "" and a single empty segment
// gives "/".
std::string Url::pathname() const {
    if (has_opaque_path) return opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        // With no host, a path starting with an empty segment would print as "//…" and be read
        // back as an authority. The "/." in front prevents that and disappears when the text is
        // parsed again.
        out += "/.";
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// `base` may be null, in which case a relative reference fails with RelativeUrlWithoutBase.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
    return Parser(prepare_input(input), base).run();
}

}  // namespace quorvane
