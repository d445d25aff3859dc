/*
 * Checks the URL parser in two ways. The first test runs a table of inputs from a JSON file, some
 * with a base URL, through parse_url and compares the serialised URL, host and port with the
 * table, apart from a short list of inputs the parser refuses on purpose. The second feeds it very
 * long or malformed input and expects either an exact result or a definite error text.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace quorvane {
namespace {

// The path is a macro supplied by the build. A missing or empty file makes parse throw, so the
// test fails and does not run over no rows.
nlohmann::json load_cases() {
    std::ifstream file(QUORVANE_URL_CASES);
    return nlohmann::json::parse(file);
}

// The table writes an absent host or port as an empty string, so these two helpers turn a missing
// optional into the same form.
std::string hostname_of(const Url& url) { return url.host.value_or(""); }
std::string port_of(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

// Inputs where the client stays stricter than Node: libidn2 applies the IDNA2008 label rules on top of
// the UTS #46 mapping, so it refuses symbols (U+2603) and, in non-ASCII labels, a hyphen at either end or
// "--" in the third and fourth place.
const std::set<std::string> stricter_than_node = {"http://☃.net/", "http://xn--n3h.net/", "http://üb--x.com/",
                                                  "http://-ü.com/", "http://ü-.com/"};

TEST(UrlTable, MatchesTheReferenceParser) {
    auto cases = load_cases();
    // Guards against a truncated table, with which the loop below would pass while checking
    // little.
    ASSERT_GT(cases.size(), 300u);
    for (const auto& row : cases) {
        std::string input = row["input"];
        SCOPED_TRACE("input: " + input + (row["base"].is_null() ? "" : " base: " + row["base"].get<std::string>()));
        // Lives outside the if because parse_url is handed its address below.
        std::optional<Url> base;
        if (!row["base"].is_null()) {
            auto parsed_base = parse_url(row["base"].get<std::string>());
            ASSERT_TRUE(parsed_base.has_value());
            base = *parsed_base;
        }
        auto url = parse_url(input, base ? &*base : nullptr);
        // Looked up before the table's own verdict, since for these inputs the refusal is expected
        // whatever the table says.
        if (stricter_than_node.contains(input)) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        if (row.contains("failure")) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "refused: " << url_error_text(url.error());
            continue;
        }
        EXPECT_EQ(url->href(), row["href"].get<std::string>());
        EXPECT_EQ(hostname_of(*url), row["hostname"].get<std::string>());
        EXPECT_EQ(port_of(*url), row["port"].get<std::string>());
    }
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(UrlParser, HostileInputs) {
    std::string long_path = "https://h/" + std::string(1 << 20, 'a');
    EXPECT_EQ(parse_url(long_path)->href(), long_path);

    std::string climbing = "https://h/";
    // At the root there is nothing left to climb out of, so each "../" vanishes and 10000 of them
    // leave just "/x".
    for (int i = 0; i < 10000; ++i) climbing += "../";
    EXPECT_EQ(parse_url(climbing + "x")->href(), "https://h/x");

    // Each broken UTF-8 part becomes U+FFFD, written %EF%BF%BD. FF and the cut-off C3 give one
    // each, and the "(" after C3 survives. The surrogate ED A0 80 gives three, and F4 90 80 80,
    // above U+10FFFF, gives four.
    EXPECT_EQ(parse_url("https://h/a\xFF\xC3(b?\xED\xA0\x80#\xF4\x90\x80\x80")->href(),
              "https://h/a%EF%BF%BD%EF%BF%BD(b?%EF%BF%BD%EF%BF%BD%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    // The last "@" ends the user name, so the two before it belong to the name and are escaped.
    EXPECT_EQ(parse_url("https://a@b@c@d/")->href(), "https://a%40b%40c@d/");
    // The length 11 is passed explicitly, or the string would end at the NUL after nine
    // characters.
    EXPECT_EQ(parse_url(std::string("http://h/\0x", 11))->href(), "http://h/%00x");

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"https://b\xFF"
         "c/",
         "invalid international domain name"},
        {"https://%FF/", "invalid international domain name"},
        {"https://[" + std::string(100000, ':') + "]/", "invalid IPv6 address"},
        {"https://h:" + std::string(100000, '9') + "/", "invalid port number"},
        {"https://" + std::string(100000, '1') + "/", "invalid IPv4 address"},
        {"https://0x" + std::string(1000, 'f') + "/", "invalid IPv4 address"},
        {std::string(100000, ' '), "relative URL without a base"},
    };
    // Messages show the first 40 characters, as some inputs are 100000 long.
    for (const auto& [input, text] : refused) {
        auto url = parse_url(input);
        ASSERT_FALSE(url) << input.substr(0, 40);
        EXPECT_EQ(url_error_text(url.error()), text) << input.substr(0, 40);
    }
}

}  // namespace
}  // namespace quorvane
