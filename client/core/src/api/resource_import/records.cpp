/*
 * Reads import requests and receipts from JSON and writes them back in two separate ways. The
 * class below produces the fixed text that is hashed into a request's digest, walking from the
 * request down through resources, accounts and free-form data and appending to one string. The
 * conversions to JSON values go through the shared record mapping instead, and their output plays
 * no part in the digest. A change to a single byte of the fixed text would give the same request
 * another digest.
 */
#include "api/resource_import/records.hpp"

#include "net/cert.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorvane {
namespace {

// The text form's own writer; it must never change, so it shares no code with the JSON writer.
class ImportTextWriter {
public:
    explicit ImportTextWriter(std::string& out) : out_(out) {}

    // Member names and their order are spelled out by hand, so reordering the struct or its
    // mapping leaves the text as it was.
    void request(const ImportRequest& request) {
        out_ += "{\"operation_id\":";
        text(request.operation_id);
        out_ += ",\"target\":{\"kind\":";
        text(request.target.kind);
        out_ += ",\"id\":";
        integer(request.target.id);
        out_ += "},\"template_id\":";
        integer(request.template_id);
        out_ += ",\"resources\":[";
        for (std::size_t i = 0; i < request.resources.size(); ++i) {
            if (i > 0) out_ += ',';
            resource(request.resources[i]);
        }
        out_ += "]}";
    }

private:
    void resource(const ResourceInput& resource) {
        out_ += "{\"name\":";
        text(resource.name);
        out_ += ",\"data\":";
        value(resource.data);
        out_ += ",\"accounts\":[";
        for (std::size_t i = 0; i < resource.accounts.size(); ++i) {
            if (i > 0) out_ += ',';
            account(resource.accounts[i]);
        }
        out_ += "]}";
    }

    void account(const AccountInput& account) {
        out_ += "{\"name\":";
        // The name and the period below are the two members that can be null. The other texts are
        // written even when empty, as "", so a missing password and an empty one give the same
        // text.
        optional_text(account.name);
        out_ += ",\"username\":";
        text(account.username);
        out_ += ",\"password\":";
        text(account.password);
        out_ += ",\"otp_secret\":";
        text(account.otp_secret);
        out_ += ",\"expires_at\":";
        text(account.expires_at);
        out_ += ",\"password_period_days\":";
        if (account.password_period_days) {
            integer(*account.password_period_days);
        } else {
            out_ += "null";
        }
        out_ += ",\"note\":";
        text(account.note);
        out_ += '}';
    }

    void optional_text(const std::optional<std::string>& value) {
        if (value) {
            text(*value);
        } else {
            out_ += "null";
        }
    }

    // Calls itself for nested arrays and objects, so the stack it uses grows with the depth of the
    // data; read_import_request bounds that depth for requests that come through it.
    void value(const json::JsonValue& value) {
        switch (value.type()) {
            case json::JsonValue::value_t::null: out_ += "null"; return;
            case json::JsonValue::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
            // The kind the parser gave a number decides its form: 100 is an integer and stays 100,
            // while 1E2 is a float and becomes 100.0. The two therefore lead to different digests.
            case json::JsonValue::value_t::number_integer: integer(value.get<std::int64_t>()); return;
            case json::JsonValue::value_t::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); return;
            case json::JsonValue::value_t::number_float: out_ += import_float_text(value.get<double>()); return;
            case json::JsonValue::value_t::string: text(value.get_ref<const std::string&>()); return;
            case json::JsonValue::value_t::array: {
                out_ += '[';
                bool first = true;
                for (const auto& element : value) {
                    if (!first) out_ += ',';
                    first = false;
                    this->value(element);
                }
                out_ += ']';
                return;
            }
            case json::JsonValue::value_t::object: {
                // The object keeps its members in byte order of their names.
                out_ += '{';
                bool first = true;
                for (auto it = value.begin(); it != value.end(); ++it) {
                    if (!first) out_ += ',';
                    first = false;
                    text(it.key());
                    out_ += ':';
                    this->value(it.value());
                }
                out_ += '}';
                return;
            }
            // Neither kind has a form in JSON text, so both are written as null.
            case json::JsonValue::value_t::binary:
            case json::JsonValue::value_t::discarded: out_ += "null"; return;
        }
    }

    void integer(std::int64_t value) {
        // The longest 64-bit values take 20 characters, sign included, so the conversion cannot
        // run out of room and its error code needs no look.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
    }
    void unsigned_integer(std::uint64_t value) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
    }

    void text(std::string_view value) {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        // `run` is where the stretch not yet copied begins. For a"b the quote at index 1 first
        // copies a, sets `run` to 2 and writes the escape; b follows after the loop.
        std::size_t run = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Without the cast, bytes from 0x80 up could be negative where char is signed and be
            // taken for control characters. As it is, UTF-8 passes through unescaped.
            auto c = static_cast<unsigned char>(value[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(value.data() + run, i - run);
            run = i + 1;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case 0x08: out_ += "\\b"; break;
                case 0x09: out_ += "\\t"; break;
                case 0x0A: out_ += "\\n"; break;
                case 0x0C: out_ += "\\f"; break;
                case 0x0D: out_ += "\\r"; break;
                default:
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 0xF];
            }
        }
        out_.append(value.data() + run, value.size() - run);
        out_ += '"';
    }

    // Only a reference, so the string must outlive the writer.
    std::string& out_;
};

}  // namespace

std::string import_float_text(double value) {
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(value)) return "null";
    // Negative zero equals 0 as well and loses its sign here.
    if (value == 0) return "0.0";
    // The shortest digits that read back to the same double: "d.ddde±x".
    char scientific[40];
    // The sign is left out here and put back below, which keeps it out of `digits`. At most 17
    // digits with a point and an exponent fit well within 40 characters.
    auto end =
        std::to_chars(scientific, scientific + sizeof scientific, std::abs(value), std::chars_format::scientific).ptr;
    std::string_view form(scientific, static_cast<std::size_t>(end - scientific));
    std::size_t e_at = form.find('e');
    std::string digits;
    // Splits the form into bare digits and a power of ten: 150 arrives as 1.5e+02 and gives "15"
    // and 2. atoi accepts the plus sign and the leading zero.
    for (char c : form.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    int exponent = std::atoi(std::string(form.substr(e_at + 1)).c_str());

    std::string out = value < 0 ? "-" : "";
    // Plain notation runs from 0.00001 (exponent -5) to just under 1e16; 0.000001 and 1e16 fall
    // outside and take the exponent form.
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            // 0.0012 has digits "12" and exponent -3, so two zeros go in after the point.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // The count of digits before the point. For 150 it is 3, so "15" gets one zero and
            // then ".0", which keeps a float distinct from an integer. For 12.5 it is 2, which
            // splits "125" into 12 and 5.
            auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, whole);
                out += '.';
                out.append(digits, whole);
            }
        }
        return out;
    }
    out += digits[0];
    // A single digit gets no point, so the result is 1e16 but 1.5e20; to_string adds no plus sign.
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

std::expected<ImportRequest, json::JsonError> read_import_request(std::string_view text) {
    // The depth limit applies while parsing, so text nested too deeply is refused before a request
    // exists.
    return json::read_text<ImportRequest>(text, json::ReadOptions{.max_depth = import_request_max_depth});
}

void append_import_request_json(std::string& out, const ImportRequest& request) {
    // Adds to whatever `out` already holds and does not clear it.
    ImportTextWriter(out).request(request);
}

std::string import_request_to_json(const ImportRequest& request) {
    std::string out;
    append_import_request_json(out, request);
    return out;
}

// Hashes the fixed text, not the JSON value from the next function, whose member order and number
// forms differ.
std::string import_request_digest(const ImportRequest& request) { return sha256_hex(import_request_to_json(request)); }

json::JsonValue import_request_to_value(const ImportRequest& request) { return json::write_value(request); }
json::JsonValue receipt_to_value(const Receipt& receipt) { return json::write_value(receipt); }
json::JsonValue local_receipt_to_value(const LocalReceipt& receipt) { return json::write_value(receipt); }

std::expected<Receipt, json::JsonError> read_receipt(const json::JsonValue& value) {
    return json::read_value<Receipt>(value);
}

std::expected<LocalReceipt, json::JsonError> read_local_receipt(const json::JsonValue& value) {
    return json::read_value<LocalReceipt>(value);
}

}  // namespace quorvane
