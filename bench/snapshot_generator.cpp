/*
 * Builds a snapshot of a wanted text size out of numbered blocks, each a small set of records that
 * refer to one another. All text comes from one seeded random engine, drawn in a fixed sequence,
 * so adding, removing or moving a draw changes everything generated after it. One block is first
 * added to a copy and written out to learn its size, and the number of blocks follows from that.
 * Identifiers are computed from the block's number and not drawn, which keeps them distinct within
 * a kind of record and lets the references match.
 */
#include "snapshot_generator.hpp"

#include <random>

#include "json/record_mapping.hpp"

namespace quorvane::bench {

namespace {

// Draws take the remainder of the engine's raw output. The standard fixes that output for a seed,
// whereas its distributions may give other numbers with another library.
class Words {
public:
    explicit Words(std::uint64_t seed) : random_(seed) {}

    std::string word() {
        // The words in Cyrillic put multi-byte UTF-8 into the text, so readers and writers are not
        // measured on ASCII alone.
        static const char* const kWords[] = {"alpha",    "bravo", "сервер", "база", "prod", "stage",   "eu-west",
                                             "postgres", "nginx", "vault",  "ключ", "mail", "gateway", "k8s"};
        return kWords[random_() % std::size(kWords)];
    }
    std::string phrase(int words) {
        std::string out;
        for (int i = 0; i < words; ++i) {
            if (i > 0) out += ' ';
            out += word();
        }
        return out;
    }
    std::string password() {
        // The quote and the backslash at the end make the writer escape and the readers unescape.
        // The size less one leaves out the terminating zero of the literal.
        static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%^&*\"\\/";
        std::string out;
        for (int i = 0; i < 20; ++i) out += kAlphabet[random_() % (sizeof kAlphabet - 1)];
        return out;
    }
    // Gives 0 up to limit - 1; the limit must be above zero, as the remainder by zero is
    // undefined.
    std::int64_t number(std::int64_t limit) { return static_cast<std::int64_t>(random_() % limit); }
    // Each drawn part has a fixed width and a valid range: months 01 to 09, days 10 to 19, minutes
    // 10 to 59. Draws of 3, 7 and 25 give 2026-04-17T12:35:00.123+00:00.
    std::string time() {
        return "2026-0" + std::to_string(1 + number(9)) + "-1" + std::to_string(number(10)) +
               "T12:" + std::to_string(10 + number(50)) + ":00.123+00:00";
    }

private:
    std::mt19937_64 random_;
};

// Identifiers are spaced so that blocks do not collide. Block 1 has base 100: project 101,
// environments 110 and 111, their folders 130 and 131, resources 1000 to 1003 and 1010 to 1013,
// entries 10000 to 10132. A new record of a kind already present needs a number outside these.
void add_block(Snapshot& s, Words& w, std::int64_t block) {
    const std::int64_t base = block * 100;
    s.projects.push_back({base + 1, "Project " + w.word(), w.phrase(6), w.time(), w.time()});
    s.team_members.push_back(
        {base + 2, base + 1, w.phrase(2), "DevOps", "ops@example.test", "@ops", w.time(), w.time()});
    s.project_folders.push_back({base + 3, base + 1, std::nullopt, w.word(), w.time(), w.time()});
    for (std::int64_t e = 0; e < 2; ++e) {
        const std::int64_t env = base + 10 + e;
        // The first environment has no project folder and the second one has, so both states of
        // the optional member appear in every block.
        s.environments.push_back({env, base + 1, e ? std::optional<std::int64_t>(base + 3) : std::nullopt, w.word(),
                                  "https://" + w.word() + ".example.test", "10.0.0." + std::to_string(e),
                                  "host-a\nhost-b", w.phrase(8), w.time(), w.time()});
        s.folders.push_back({env + 20, env, std::nullopt, w.word(), "", w.time(), w.time()});
        for (std::int64_t r = 0; r < 4; ++r) {
            const std::int64_t resource = base * 10 + e * 10 + r;
            json::JsonValue data = {{"host", w.word() + ".internal"},
                                    {"port", 5432 + r},
                                    {"user", w.word()},
                                    {"tls", r % 2 == 0},
                                    {"tags", json::JsonValue::array({w.word(), w.word()})}};
            s.resources.push_back({resource, env, w.phrase(2), 1 + r % 3,
                                   r % 2 ? std::optional(env + 20) : std::nullopt, r == 0, std::move(data), "",
                                   w.time(), w.time()});
            // Each of the three entries fills a different optional part: the first the one-time
            // secret, the second the expiry date, the third the password period.
            for (std::int64_t n = 0; n < 3; ++n) {
                Entry entry;
                entry.id = resource * 10 + n;
                entry.resource_id = resource;
                entry.name = w.phrase(2);
                entry.username = w.word() + "@example.test";
                entry.password = w.password();
                entry.otp_secret = n == 0 ? "JBFHX9CSUMMI2IFV" : "";
                entry.expires_at = n == 1 ? "2027-01-01" : "";
                entry.password_period_days = n == 2 ? std::optional<std::int64_t>(90) : std::nullopt;
                entry.note = w.phrase(12) + "\nline two\t" + w.phrase(4);
                entry.created_at = w.time();
                entry.updated_at = w.time();
                s.entries.push_back(std::move(entry));
            }
            s.certificates.push_back({resource,
                                      w.word() + ".example.test",
                                      {"a.example.test", "b.example.test"},
                                      w.time(),
                                      w.time(),
                                      w.time()});
            s.permissions.push_back({"environment", env, r % 2 ? "write" : "read"});
        }
    }
    s.users.push_back({base + 4, w.word() + std::to_string(block), static_cast<Role>(block % 3), w.time(), w.time()});
    s.sites.push_back(
        {{base + 5, "https://" + w.word() + ".example.test/login", w.word(), w.time(), w.time()}, w.password()});
    s.authenticators.push_back(
        {{base + 6, "https://" + w.word() + ".example.test", w.word(), w.time(), w.time()}, "JBFHX9CSUMMI2IFV"});
    s.generated_passwords.push_back(
        {base + 7, w.password(), block % 2 ? std::optional(w.phrase(2)) : std::nullopt, w.time()});
    s.autofill_policies.push_back({"resource",
                                   base * 10,
                                   {{"https://" + w.word() + ".example.test", "origin", {}},
                                    {"https://example.test", "subdomains", {"a.example.test"}}},
                                   w.time()});
    // This number belongs to no generated entry: entry numbers end in 00 to 32, this one in 99.
    s.tombstones.push_back({"entry", base + 99});
}

}  // namespace

Snapshot generate_snapshot(std::size_t target_bytes, std::uint64_t seed) {
    Words words(seed);
    Snapshot snapshot;
    snapshot.revision = 42;
    for (int t = 1; t <= 3; ++t) {
        snapshot.templates.push_back({t, "t" + std::to_string(t), "Template " + std::to_string(t),
                                      t == 3 ? TemplateKind::custom : TemplateKind::builtin,
                                      json::JsonValue::array({{{"name", "host"}, {"type", "text"}}}), "# Usage\n", "c",
                                      "u"});
    }
    // Measure one block, then add as many as the target needs.
    Snapshot probe = snapshot;
    add_block(probe, words, 0);
    std::size_t block_bytes = json::write_text(probe).size() - json::write_text(snapshot).size();
    // The division rounds down, and at least one block is added however small the target. With
    // blocks of 20000 bytes, a target of 1048576 gives 52. Later blocks have longer numbers, so
    // the result is near the target and not exact.
    std::size_t blocks = std::max<std::size_t>(1, target_bytes / block_bytes);
    // Counting starts at 1 because block 0 would give its first resource the number 0.
    for (std::size_t b = 0; b < blocks; ++b) add_block(snapshot, words, static_cast<std::int64_t>(b + 1));
    return snapshot;
}

}  // namespace quorvane::bench
