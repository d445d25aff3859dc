// Fuzz target for the URL parser and the certificate-field reader: hostile bytes must give an error or
// a value, never a crash or a hang. The first byte chooses the reader; a URL that parses must parse
// again from its serialisation to the same serialisation.
// It reads one input from standard input (AFL++'s classic afl-g++ instrumentation, fork server mode):
//   afl-fuzz -i fuzz/url_certificate/seeds -o <out> -- <build>/fuzz/url_certificate_fuzz

#include "net/cert.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check_url(std::string_view text) {
    auto url = quorvane::parse_url(text);
    if (url) {
        auto again = quorvane::parse_url(url->href());
        if (!again || again->href() != url->href()) std::abort();
        auto base = quorvane::parse_url("https://base.example/a/b?q#f");
        (void)quorvane::parse_url(text.substr(text.size() / 2), &*base);
    }
    (void)quorvane::parse_server_url(text);
    (void)quorvane::tls_server_name(text);
}

void check_one(std::string_view input) {
    if (input.empty()) return;
    std::string_view rest = input.substr(1);
    if (input[0] % 2 == 0) {
        check_url(rest);
    } else {
        (void)quorvane::parse_certificate_fields(quorvane::as_bytes(rest));
    }
}

}  // namespace

int main() {
    std::string input;
    char chunk[65536];
    for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(n));
    check_one(input);
    return 0;
}
