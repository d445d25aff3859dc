/*
 * Tests extract_update_binary, which unpacks the one program in a gzip-compressed tar archive to a
 * destination path. The fixture gives a test its own sandbox with an archive path and a
 * destination path; a test puts an archive there, runs the extraction, then checks the returned
 * text and what stands at the destination. Two tables of cases feed the parameterized suites:
 * archives that must yield the program with mode 0755, and archives that must be refused with one
 * exact text and leave nothing. Single tests cover the expansion limit, large programs, an
 * occupied destination, missing paths and archives packed by the tar program.
 */
#include "updater/update_package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/update_fixtures.hpp"
#include "updater/update_texts.hpp"

namespace quorvane {
namespace {

using test::TarEntry;
using namespace update_texts;

// The literal is split after "\x7f" because a hex escape takes in every hex digit that follows,
// and the E of ELF is one. The whole is 21 + 1500 = 1521 bytes, so in a tar archive it fills two
// 512-byte blocks and part of a third, which needs padding.
const std::string program =
    "\x7f"
    "ELF the new program\n" +
    std::string(1500, 'p');

TarEntry program_entry(std::string name = "quorvane") { return TarEntry{.name = std::move(name), .data = program}; }

// A destination left by one extraction makes the next one fail, so a test that extracts twice must
// remove it in between.
class PackageTest : public testing::Test {
protected:
    std::expected<void, std::string> extract_bytes(std::string_view archive_bytes) {
        test::write_file(archive, as_bytes(archive_bytes));
        return extract_update_binary(archive, destination);
    }
    // Uses symlink_status so that a link counts as present even when its target is missing. An
    // error other than "not found" gives another file type and so counts as present too, which
    // makes the "nothing is left" checks fail rather than pass by mistake.
    bool destination_exists() const {
        std::error_code ignored;
        return std::filesystem::symlink_status(destination, ignored).type() != std::filesystem::file_type::not_found;
    }
    void expect_program_written() {
        EXPECT_EQ(std::string(as_text(test::read_file(destination))), program);
        struct stat info {};
        ASSERT_EQ(::stat(destination.c_str(), &info), 0);
        // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits in the comparison, so
        // they must be clear as well.
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }

    // Must stay the first member: the two paths below are built from its root when the fixture is
    // constructed.
    test::Sandbox sandbox;
    std::filesystem::path archive = sandbox.root() / "quorvane.tar.gz";
    std::filesystem::path destination = sandbox.root() / ".quorvane.new";
};

struct GoodCase {
    const char* name;
    std::string archive;  // gzip already applied
};

// GoogleTest finds this by the argument's namespace and prints the case name in failure messages,
// in place of a dump of the archive bytes.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodPackages : public PackageTest, public testing::WithParamInterface<GoodCase> {};

TEST_P(GoodPackages, GiveTheProgram0755) {
    auto extracted = extract_bytes(GetParam().archive);
    ASSERT_TRUE(extracted.has_value()) << extracted.error();
    expect_program_written();
}

// With end_marker false the tar data stops after the last entry, without the closing zero blocks.
std::string gz(const std::vector<TarEntry>& entries, bool end_marker = true) {
    return test::gzip_compress(test::tar_archive(entries, end_marker));
}

// The entry is taken by value, so the change touches a copy and the result can be used inline in
// the case tables.
TarEntry with(TarEntry entry, auto change) {
    change(entry);
    return entry;
}

// Each case is a form that must be accepted. In PaxPath and GnuLongName the entry's own header
// carries a different name, so they pass only if the name from the preceding extension entry
// replaces it. PaxGlobalComment shows that a global header is fine as long as it renames nothing;
// PaxGlobalPath among the refused cases is its counterpart.
INSTANTIATE_TEST_SUITE_P(
    Archives, GoodPackages,
    testing::Values(GoodCase{"Plain", gz({program_entry()})}, GoodCase{"DotSlash", gz({program_entry("./quorvane")})},
                    GoodCase{"GnuMagic", gz({with(program_entry(), [](TarEntry& e) { e.gnu_magic = true; })})},
                    GoodCase{"Base256Size", gz({with(program_entry(),
                                                     [](TarEntry& e) {
                                                         e.base256_size = true;
                                                         e.gnu_magic = true;
                                                     })})},
                    GoodCase{"NoEndMarker", gz({program_entry()}, false)},
                    GoodCase{"PaxPath", gz({test::pax_entry({{"path", "quorvane"}, {"mtime", "1766102400.5"}}),
                                            program_entry("q-long-name")})},
                    GoodCase{"PaxGlobalComment", gz({test::pax_entry({{"comment", "release"}}, 'g'), program_entry()})},
                    GoodCase{"GnuLongName",
                             gz({test::gnu_long_name("quorvane"), program_entry("././@LongLink-target")})},
                    GoodCase{"TwoGzipMembers",
                             [] {
                                 // The cut at byte 700 falls 188 bytes into the program's data,
                                 // after the 512-byte header, so the reader must carry on into the
                                 // second gzip member in the middle of the file.
                                 std::string tar = test::tar_archive({program_entry()});
                                 return test::gzip_compress(tar.substr(0, 700)) + test::gzip_compress(tar.substr(700));
                             }()}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string archive;
    // A view, so it has to refer to text that outlives the case, as the update_texts constants do.
    std::string_view text;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadPackages : public PackageTest, public testing::WithParamInterface<BadCase> {};

// Comparing the exact text matters: an archive refused for the wrong reason fails the test too.
// The last check also covers refusals that come after the program entry has been read, as in
// TwoEntries.
TEST_P(BadPackages, AreRefusedAndLeaveNothing) {
    auto extracted = extract_bytes(GetParam().archive);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error(), GetParam().text);
    EXPECT_FALSE(destination_exists());
}

// Makes an entry without data, since for links, devices and folders only the type, the name and
// the link target count.
TarEntry typed(char type, std::string name = "quorvane", std::string link = "") {
    return TarEntry{.name = std::move(name), .type = type, .link_name = std::move(link)};
}

// The expected text tells which rule must decide. The prefix cases join both header fields, giving
// "/usr/bin/quorvane" or "bin/quorvane", so a reader that looked at the name alone would wrongly
// accept them. DeclaresOver256MiB holds a header and no data, so the declared size must be refused
// before the missing data is noticed. PaxSizeOver256MiB is 256 * 1024 * 1024 + 1 = 268435457.
// TruncatedProgram keeps the header and 512 of the 1521 data bytes. TruncatedGzip loses the 8-byte
// gzip trailer and one byte of compressed data.
INSTANTIATE_TEST_SUITE_P(
    Archives, BadPackages,
    testing::Values(
        // Names leaving the folder.
        BadCase{"ParentFolder", gz({program_entry("../quorvane")}), unsafe_entry},
        BadCase{"DotSlashParent", gz({program_entry("./../quorvane")}), unsafe_entry},
        BadCase{"Absolute", gz({program_entry("/quorvane")}), unsafe_entry},
        BadCase{"AbsoluteThroughPrefix", gz({with(program_entry(), [](TarEntry& e) { e.prefix = "/usr/bin"; })}), unsafe_entry},
        BadCase{"PaxPathParent", gz({test::pax_entry({{"path", "../quorvane"}}), program_entry()}), unsafe_entry},
        BadCase{"GnuLongNameParent", gz({test::gnu_long_name("../../quorvane"), program_entry()}), unsafe_entry},
        // Links, devices, and what renames every entry.
        BadCase{"Symlink", gz({typed('2', "quorvane", "/bin/sh")}), unsafe_entry},
        BadCase{"HardLink", gz({typed('1', "quorvane", "/etc/passwd")}), unsafe_entry},
        BadCase{"CharacterDevice", gz({typed('3')}), unsafe_entry},
        BadCase{"BlockDevice", gz({typed('4')}), unsafe_entry},
        BadCase{"Fifo", gz({typed('6')}), unsafe_entry},
        BadCase{"GnuLongLinkName", gz({with(test::gnu_long_name("/bin/sh"), [](TarEntry& e) { e.type = 'K'; }), program_entry()}), unsafe_entry},
        BadCase{"PaxLinkPath", gz({test::pax_entry({{"linkpath", "/bin/sh"}}), program_entry()}), unsafe_entry},
        BadCase{"PaxGlobalPath", gz({test::pax_entry({{"path", "quorvane"}}, 'g'), program_entry("x")}), unsafe_entry},
        // Not exactly the one program.
        BadCase{"TwoEntries", gz({program_entry(), TarEntry{.name = "README", .data = "read me"}}), not_one_program},
        BadCase{"ProgramTwice", gz({program_entry(), program_entry()}), not_one_program},
        BadCase{"OtherFirst", gz({TarEntry{.name = "README", .data = "x"}, program_entry()}), not_one_program},
        BadCase{"FolderEntryFirst", gz({typed('5', "./"), program_entry("./quorvane")}), not_one_program},
        BadCase{"InAFolder", gz({program_entry("bin/quorvane")}), not_one_program},
        BadCase{"InAFolderThroughPrefix", gz({with(program_entry(), [](TarEntry& e) { e.prefix = "bin"; })}), not_one_program},
        BadCase{"OtherName", gz({program_entry("quorvane.exe")}), not_one_program},
        BadCase{"NoEntries", gz({}), not_one_program},
        BadCase{"HiddenAfterTheEnd", test::gzip_compress(test::tar_archive({program_entry()}) + test::tar_archive({program_entry("x")})), not_one_program},
        BadCase{"SparseFile", gz({typed('S')}), not_one_program},
        BadCase{"EmptyProgram", gz({TarEntry{.name = "quorvane"}}), empty_program},
        // Sizes.
        BadCase{"DeclaresOver256MiB", test::gzip_compress(test::tar_header(with(program_entry(), [](TarEntry& e) { e.declared_size = max_update_expansion + 1; }))), package_too_large},
        BadCase{"PaxSizeOver256MiB", gz({test::pax_entry({{"size", "268435457"}}), program_entry()}), package_too_large},
        BadCase{"PaxSizeBeyondTheData", gz({test::pax_entry({{"size", "1000000"}}), program_entry()}), not_an_archive},
        BadCase{"TruncatedProgram", test::gzip_compress(test::tar_archive({program_entry()}).substr(0, 1024)), not_an_archive},
        // Not a gzip tar archive.
        BadCase{"PlainTar", test::tar_archive({program_entry()}), not_an_archive},
        BadCase{"GzipOfText", test::gzip_compress("just some text that is no tar header"), not_an_archive},
        BadCase{"TruncatedGzip", [] { std::string z = gz({program_entry()}); return z.substr(0, z.size() - 9); }(), not_an_archive},
        BadCase{"GarbageAfterGzip", gz({program_entry()}) + "trailing", not_an_archive},
        BadCase{"EmptyFile", "", not_an_archive},
        BadCase{"BadChecksum", gz({with(program_entry(), [](TarEntry& e) { e.bad_checksum = true; })}), not_an_archive},
        BadCase{"NoMagic", [] {
            std::string tar = test::tar_archive({program_entry()});
            // Clears the 6-byte magic and the 2-byte version that follow it in the header, bytes
            // 257 to 264.
            tar.replace(257, 8, std::string(8, '\0'));
            return test::gzip_compress(tar);
        }(), not_an_archive},
        BadCase{"PaxRecordLengthWrong", gz({with(test::pax_entry({{"path", "quorvane"}}), [](TarEntry& e) { e.data[0] = '9'; }), program_entry()}), not_an_archive},
        BadCase{"OversizedExtension", gz({test::pax_entry({{"comment", std::string(70000, 'c')}}), program_entry()}), not_an_archive}),
    [](const auto& info) { return std::string(info.param.name); });

// A small archive that inflates past the limit: the program and then a long run of zero bytes, which
// deflate shrinks a thousandfold.
TEST_F(PackageTest, AnArchiveExpandingPast256MiBIsRefused) {
    {
        // The inner block destroys the writer before the archive is measured and read.
        test::GzipFileWriter writer(archive);
        writer.write(test::tar_archive({program_entry()}, false));
        std::string zeros(1 << 20, '\0');
        // 257 pieces of 1 MiB pass the 256 MiB limit with zeros alone. They come after the
        // program's entry, so the limit has to count everything that is inflated, not just the
        // program's own bytes.
        for (int i = 0; i < 257; ++i) writer.write(zeros);
    }
    // Confirms that the archive really is small, under 2 MiB, so its size on disk cannot be what
    // gets it refused.
    EXPECT_LT(std::filesystem::file_size(archive), 2u << 20);
    auto extracted = extract_update_binary(archive, destination);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error(), package_too_large);
    EXPECT_FALSE(destination_exists());
}

TEST_F(PackageTest, AProgramLargerThanOnePieceArrivesWhole) {
    // 197385 bytes, which is 385 tar blocks of 512 and 265 bytes more, so the padding of the last
    // block must not end up in the program.
    std::string large(3 * 65536 + 777, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = char((i * 7919) >> 3);
    ASSERT_TRUE(extract_bytes(gz({TarEntry{.name = "quorvane", .data = large}})).has_value());
    EXPECT_EQ(std::string(as_text(test::read_file(destination))), large);
}

TEST_F(PackageTest, AnExistingDestinationIsLeftAsItWas) {
    test::write_file(destination, as_bytes("the old file"));
    auto extracted = extract_bytes(gz({program_entry()}));
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error(), "cannot write the update: File exists");
    EXPECT_EQ(std::string(as_text(test::read_file(destination))), "the old file");
}

// The link points to an existing file. Opening through it would overwrite that file, so both the
// error and the untouched target are checked.
TEST_F(PackageTest, ALinkAtTheDestinationIsNotFollowed) {
    auto target = sandbox.root() / "target";
    test::write_file(target, as_bytes("target"));
    std::filesystem::create_symlink(target, destination);
    auto extracted = extract_bytes(gz({program_entry()}));
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error(), "cannot write the update: File exists");
    EXPECT_EQ(std::string(as_text(test::read_file(target))), "target");
}

TEST_F(PackageTest, MissingFilesAndFoldersGiveTheSystemText) {
    EXPECT_EQ(extract_update_binary(sandbox.root() / "absent.tar.gz", destination).error(),
              "cannot read the update package: No such file or directory");
    EXPECT_FALSE(destination_exists());
    test::write_file(archive, as_bytes(gz({program_entry()})));
    // The archive is good here and the destination's folder is absent: the extraction does not
    // create folders.
    EXPECT_EQ(extract_update_binary(archive, sandbox.root() / "no-folder" / "quorvane").error(),
              "cannot write the update: No such file or directory");
}

// --- archives made by Debian's tar and gzip programs, as a release would be packed

TEST_F(PackageTest, ArchivesOfTheTarProgramInEachFormat) {
    auto folder = sandbox.root() / "release";
    test::write_file(folder / "quorvane", as_bytes(program));
    // GNU tar treats "pax" and "posix" as two names for one format; both spellings are run, each
    // with and without the leading "./".
    for (std::string format : {"gnu", "ustar", "pax", "posix"}) {
        for (std::string name : {"quorvane", "./quorvane"}) {
            // tar would replace the old archive, but the extraction refuses an existing
            // destination, so the program from the previous round has to go first.
            std::filesystem::remove(archive);
            std::filesystem::remove(destination);
            ASSERT_EQ(test::run_program({"/usr/bin/tar", "--format=" + format, "-czf", archive.string(), "-C",
                                         folder.string(), name}),
                      0);
            auto extracted = extract_update_binary(archive, destination);
            ASSERT_TRUE(extracted.has_value()) << format << " " << name << ": " << extracted.error();
            expect_program_written();
        }
    }
    // The whole folder holds the folder entry "./" as well.
    std::filesystem::remove(archive);
    std::filesystem::remove(destination);
    ASSERT_EQ(test::run_program({"/usr/bin/tar", "-czf", archive.string(), "-C", folder.string(), "."}), 0);
    EXPECT_EQ(extract_update_binary(archive, destination).error(), not_one_program);
    EXPECT_FALSE(destination_exists());
}

}  // namespace
}  // namespace quorvane
