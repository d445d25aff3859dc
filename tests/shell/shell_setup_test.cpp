/*
 * Checks how the shell is put together: the page's files served from an embedded table, the fixed
 * values of the context, version parsing, the data folder, the page's origin and the operations
 * that need no updater. The asset tests take one table from probe_page_assets() and hold it
 * against the real folder named by QUORVANE_PROBE_PAGE. The version test follows one string from
 * the file VERSION through the build, the context and the updater's settings. Failures are
 * compared as exact text, so rewording an error message breaks a test here.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "app_config.hpp"
#include "app_data_dir.hpp"
#include "embedded_assets.hpp"
#include "page_origin.hpp"
#include "shell_operations.hpp"
#include "support/sandbox.hpp"
#include "updater/updater.hpp"

namespace quorvane {
// Declared outside the unnamed namespace to keep its external linkage; moved inside, it would name
// another function and fail to link.
AssetTable probe_page_assets();

namespace {

using test::Sandbox;

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string, so a
// wrong path shows up as a mismatch in the caller and not as an error of its own.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedAssets, RequestsAreServedByPathWithTheirFallbacksAndTypes) {
    struct Case {
        std::string_view path;
        std::string_view key;
        std::string_view type;
    };
    // Paths are normalized before the lookup: in "/assets/../favicon.png" the ".." takes "assets"
    // away, and "%70" decodes to "p", which gives "/assets/probe.js". Climbing above the root
    // leads to no file outside the table, and a path that matches no file gets the index page.
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/made/up/page", "/index.html", "text/html"},
        {"/x/", "/index.html", "text/html"},
        {"/assets/../favicon.png", "/favicon.png", "image/png"},
        {"/./assets//probe.js", "/assets/probe.js", "text/javascript"},
        {"/assets/probe.css", "/assets/probe.css", "text/css"},
        {"/assets/nested/data.txt/", "/assets/nested/data.txt", "text/plain"},
        {"/assets/%70robe.js", "/assets/probe.js", "text/javascript"},
        {"/../../../etc/passwd", "/index.html", "text/html"},
        {"/index", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto served = serve_asset(probe_page_assets(), c.path);
        ASSERT_TRUE(served.has_value()) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(served->content_type, c.type) << c.path;
    }
}

TEST(EmbeddedAssets, EveryEntryDecompressesToItsFileByteForByte) {
    const std::filesystem::path page = QUORVANE_PROBE_PAGE;
    AssetTable table = probe_page_assets();
    std::size_t files = 0;
    // A regular file adds 1 and a folder 0. Equal counts, strictly rising keys and a matching file
    // for each key together show that the table holds the folder's files, with none left out or
    // listed twice.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(page)) files += entry.is_regular_file();
    ASSERT_EQ(table.size(), files);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(table[i - 1].key, table[i].key);
        }
        auto bytes = decompress_asset(table[i]);
        ASSERT_TRUE(bytes.has_value()) << table[i].key;
        // The key's leading slash has to go: joining a path with "/index.html" would replace the
        // folder instead of extending it.
        std::string expected = file_text(page / std::string(table[i].key.substr(1)));
        EXPECT_EQ(table[i].raw_size, expected.size()) << table[i].key;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files.
        EXPECT_TRUE(*bytes == expected) << table[i].key;
    }
    // A direct lookup wants the whole key. "/favicon" is only the start of "/favicon.png", and the
    // index page fallback belongs to serve_asset().
    EXPECT_EQ(find_asset(table, "/favicon"), nullptr);
}

TEST(EmbeddedAssets, TheSignatureDecidesBeforeTheExtension) {
    // The PNG bytes win over the unhelpful ".bin". With neither a known signature nor an
    // extension, as for "/LICENSE", the type is the generic binary one.
    EXPECT_EQ(asset_content_type("/logo.bin", "\x89PNG\r\n\x1a\n...."), "image/png");
    EXPECT_EQ(asset_content_type("/a.woff2", "wOF2...."), "application/font-woff");
    EXPECT_EQ(asset_content_type("/a.woff", "wOFF...."), "application/font-woff");
    EXPECT_EQ(asset_content_type("/LICENSE", "text"), "application/octet-stream");
}

TEST(EmbeddedAssets, ACorruptStreamIsAnErrorNotACrash) {
    EmbeddedAsset broken{"/index.html", 10, "not brotli"};
    EXPECT_EQ(decompress_asset(broken).error(), "cannot decompress /index.html");
}

TEST(AppConfig, TheContextCarriesTheFixedValues) {
    auto context = generated_context(probe_page_assets());
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->version_text, "1.7.47");
    EXPECT_EQ(context->version, (SemanticVersion{1, 7, 47}));
    EXPECT_EQ(context->product_name, "Quorvane");
    EXPECT_EQ(context->window.label, "main");
    EXPECT_EQ(context->window.title, "Quorvane");
    EXPECT_EQ(context->window.width, 1200);
    EXPECT_EQ(context->window.height, 800);
    EXPECT_EQ(context->window.min_width, 900);
    EXPECT_EQ(context->window.min_height, 600);
    // Three labels, the product's name in the middle.
    EXPECT_EQ(context->identifier, "app.quorvane.desktop");
    // This function hands back the context itself, with no error to test for, and has to carry the
    // same version.
    EXPECT_EQ(create_context_on_large_stack(probe_page_assets()).version_text, "1.7.47");
}

// One version: the file VERSION's is the project's, the program's, the one the page is answered and the one the
// updater compares the feed with; the page's package names none of its own.
TEST(AppConfig, TheBuildTheUpdaterAndThePageShareTheVersionOfTheFileVersion) {
    std::string version = file_text(QUORVANE_SOURCE_DIR "/VERSION");
    // Cuts the line end off. Without a newline find() returns npos, and substr() then keeps the
    // whole text.
    version = version.substr(0, version.find('\n'));
    EXPECT_EQ(version, QUORVANE_PROJECT_VERSION);
    EXPECT_EQ(product_version, version);
    auto context = generated_context(probe_page_assets());
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->version_text, version);
    ResourceTable resources;
    EXPECT_EQ(*run_shell_operation("plugin:app|version", Payload(JsonValue::parse("{}")), resources),
              JsonValue(version));
    EXPECT_EQ(built_in_updater_settings("/opt/quorvane/quorvane", context->version_text).current_version, version);
    auto package = JsonValue::parse(file_text(QUORVANE_SOURCE_DIR "/web/package.json"));
    EXPECT_FALSE(package.contains("version")) << package.value("version", "");
}

TEST(AppConfig, SemanticVersions) {
    EXPECT_EQ(read_semantic_version("0.10.2"), (SemanticVersion{0, 10, 2}));
    // Covers too few and too many parts, a leading zero, a letter, an empty text, an empty part
    // and a sign. A lone 0, as in "0.10.2", is no leading zero.
    for (std::string_view bad : {"1.7", "1.7.47.1", "01.7.4", "1.x.4", "", "1..4", "1.7.-4"})
        EXPECT_EQ(read_semantic_version(bad).error(), "invalid version " + std::string(bad)) << bad;
}

// The environment belongs to the whole process, so each test's change to XDG_DATA_HOME must be
// undone. An empty saved_ means the variable was unset, which differs from set to "", and
// TearDown() runs even after a failed ASSERT.
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because the pointer from getenv() may not survive a later setenv().
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    }
    void TearDown() override {
        if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    std::optional<std::string> saved_;
    Sandbox sandbox;
};

TEST_F(DataDirTest, TheFolderLiesUnderTheDataHomeAndIsCreatedPrivate) {
    setenv("XDG_DATA_HOME", (sandbox.root() / "a" / "b").c_str(), 1);
    auto dir = resolve_app_data_dir(app_identifier);
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, sandbox.root() / "a" / "b" / "app.quorvane.desktop");
    ASSERT_TRUE(create_app_data_dir(*dir).has_value());
    // Neither "a" nor "b" existed, so the folder and both parents are new, and each must be closed
    // to group and others. The mask 0777 drops the file type bits from the mode.
    for (auto path : {*dir, dir->parent_path(), dir->parent_path().parent_path()}) {
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << path;
    }
    EXPECT_TRUE(create_app_data_dir(*dir).has_value());  // an existing folder is used as it is
    EXPECT_FALSE(std::filesystem::exists(*dir / "vault.bin"));

    setenv("XDG_DATA_HOME", "relative/path", 1);  // ignored, as the base-directory rules say
    // The default below the home folder takes over; comparing just the end leaves the value of
    // HOME open.
    EXPECT_EQ(resolve_app_data_dir("id")->filename(), "id");
    EXPECT_TRUE(resolve_app_data_dir("id")->string().ends_with("/.local/share/id"));
}

TEST_F(DataDirTest, AFileInThePathIsTheFileSystemsError) {
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // calls below. It stands first as a parent of the wanted folder, then as the folder itself.
    std::ofstream(sandbox.root() / "file") << "x";
    EXPECT_EQ(create_app_data_dir(sandbox.root() / "file" / "app").error(), "Not a directory");
    EXPECT_EQ(create_app_data_dir(sandbox.root() / "file").error(), "Not a directory");
}

TEST(PageOrigin, OnlyTheApplicationsOwnOriginCounts) {
    // After "localhost" the address must end or go on with "/", "?" or "#". A plain prefix test
    // would let "localhost.evil" and a port through.
    for (std::string_view own : {"quorvane://localhost", "quorvane://localhost/", "quorvane://localhost/index.html",
                                 "quorvane://localhost?x", "quorvane://localhost#y"})
        EXPECT_TRUE(is_app_origin_uri(own)) << own;
    for (std::string_view foreign : {"quorvane://localhost.evil/", "quorvane://localhost:8080/", "http://localhost/",
                                     "https://example.com/", "quorvane://other/", "file:///etc/passwd", ""})
        EXPECT_FALSE(is_app_origin_uri(foreign)) << foreign;
    EXPECT_TRUE(is_allowed_navigation("about:blank"));
    EXPECT_FALSE(is_allowed_navigation("https://example.com/"));
    EXPECT_FALSE(is_allowed_navigation("javascript:alert(1)"));
}

TEST(ShellOperations, OnlyTheAccessListIsOpen) {
    ResourceTable resources;
    auto call = [&](std::string_view name, std::string_view payload) {
        return run_shell_operation(name, Payload(JsonValue::parse(payload)), resources);
    };
    EXPECT_EQ(*call("plugin:app|version", "{}"), JsonValue("1.7.47"));
    for (std::string_view closed : {"plugin:window|minimize", "plugin:event|listen", "plugin:app|Version", "plugin:"})
        EXPECT_EQ(call(closed, "{}").error(), "Command " + std::string(closed) + " not allowed by ACL");
    // Two different refusals: the names above are stopped by the access list, while this one
    // passes it and finds no handler, as no updater takes part in this call.
    EXPECT_EQ(call("plugin:updater|check", "{}").error(), "Command plugin:updater|check not found");

    // Any shared object can be held as a resource. Closing it ends the id, so the second close
    // reports the id as invalid instead of answering null again.
    auto rid = resources.add(std::make_shared<int>(5));
    EXPECT_EQ(*call("plugin:resources|close", R"({"rid":)" + std::to_string(rid) + "}"), JsonValue(nullptr));
    EXPECT_EQ(resources.get(rid), nullptr);
    EXPECT_EQ(call("plugin:resources|close", R"({"rid":)" + std::to_string(rid) + "}").error(),
              "resource id " + std::to_string(rid) + " is invalid");
    EXPECT_EQ(
        call("plugin:resources|close", "{}").error(),
        "invalid args `rid` for command `plugin:resources|close`: command plugin:resources|close missing required "
        "key rid");
    EXPECT_TRUE(is_shell_operation("plugin:app|version"));
    EXPECT_FALSE(is_shell_operation("vault_status"));
}

}  // namespace
}  // namespace quorvane
