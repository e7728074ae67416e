/*
 * Checks reading, writing and setting aside whole text files, and the conversion of wide strings
 * and paths to UTF-8. The file tests work in a folder of their own and prepare or inspect the disk
 * with raw byte helpers, so the code under test is never checked by itself. Tests of writing also
 * list the folder, because a leftover temporary file would show only there. The conversion tests
 * need no folder and use plain TEST.
 */
#include "app/settings/TextFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests of one process apart, the process id keeps parallel runs
        // apart.
        dir = fs::temp_directory_path() /
              ("brasswick-textfile-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        // An aborted run with the same process id may have left files here, and listDir() would
        // count them.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode and an explicit length keep CR, LF and NUL bytes as given. The stream closes on
    // return, so the bytes are on file before the next call opens it.
    static void writeRaw(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Stream buffer iterators skip no whitespace. A missing file gives an empty string too, so a
    // comparison with "" does not prove that the file exists.
    static std::string readRaw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The order of directory_iterator is unspecified, so the names are sorted to compare with a
    // fixed list. Folders and links are listed as well.
    std::vector<std::string> listDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

} // namespace

TEST_F(TextFileTest, ReadNormalisesLinesAndDropsByteOrderMark) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string expected;
    };
    // A leading byte order mark goes, a CR goes only directly before an LF, and every line gets an
    // LF, including the empty one after a final LF. So "a\r\nb\r\n" is the lines "a", "b" and "",
    // which read as "a\nb\n\n", and an empty file is one empty line, "\n".
    const Case cases[] = {
        {"bom then braces", "\xEF\xBB\xBF{}", "{}\n"},
        {"last line ends with LF", "{}\n", "{}\n\n"},
        {"no trailing newline", "a\nb", "a\nb\n"},
        {"CRLF reads like LF", "a\r\nb\r\n", "a\nb\n\n"},
        {"CRLF without final newline", "a\r\nb", "a\nb\n"},
        {"CR inside a line stays", "a\rb\n", "a\rb\n\n"},
        {"bom and CRLF", "\xEF\xBB\xBF{\r\n}\r\n", "{\n}\n\n"},
        {"empty file", "", "\n"},
        {"only a bom", "\xEF\xBB\xBF", "\n"},
        {"bom not at the start stays", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF\n"},
        {"embedded NUL kept", std::string("a\0b", 3), std::string("a\0b\n", 4)},
        {"non-ASCII UTF-8 kept",
         "Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e\n\n"},
    };
    for (const Case& c : cases) {
        fs::path path = dir / "file.json";
        writeRaw(path, c.bytes);
        EXPECT_EQ(readTextFile(path), c.expected) << c.label;
    }
}

// This overload reports failure as "" alone. That stays distinct from an empty file, which reads
// as "\n".
TEST_F(TextFileTest, ReadOfMissingFileOrFolderIsEmpty) {
    EXPECT_EQ(readTextFile(dir / "missing.json"), "");
    EXPECT_EQ(readTextFile(dir / "no" / "such" / "folder.json"), "");
    EXPECT_EQ(readTextFile(dir), "");
}

TEST_F(TextFileTest, WriteReplacesContentsByteForByteAndLeavesNoTemporaryFile) {
    fs::path path = dir / "settings.json";
    // The old text is longer than the new one, so overwriting without truncation would leave a
    // visible tail.
    writeRaw(path, "a much longer old text that must not survive in any part\n");

    // CRLF, a tab and the missing final newline must all reach the disk: only reading normalises.
    const std::string text = "{\r\n\t\"FOV\" : 90\r\n}";
    ASSERT_TRUE(writeTextFile(path, text));
    EXPECT_EQ(readRaw(path), text);
    EXPECT_EQ(listDir(), std::vector<std::string>{"settings.json"});

    // A new file, then an empty text.
    fs::path fresh = dir / "fresh.txt";
    ASSERT_TRUE(writeTextFile(fresh, "x"));
    EXPECT_EQ(readRaw(fresh), "x");
    // Writing an empty text leaves an existing file of size 0; it neither removes the file nor
    // keeps the old "x".
    ASSERT_TRUE(writeTextFile(fresh, ""));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
    EXPECT_EQ(listDir(), (std::vector<std::string>{"fresh.txt", "settings.json"}));
}

TEST_F(TextFileTest, WriteThenReadRoundTrips) {
    fs::path path = dir / "keybinds.json";
    // The round trip is not an identity. The mark and the CR are written as they are, then reading
    // drops both and adds an LF for the empty last line.
    ASSERT_TRUE(writeTextFile(path, "\xEF\xBB\xBF{\r\n}\n"));
    EXPECT_EQ(readTextFile(path), "{\n}\n\n");
}

TEST_F(TextFileTest, WriteFailsWhenTheFolderCannotHoldTheFile) {
    // The parent folder does not exist.
    EXPECT_FALSE(writeTextFile(dir / "missing" / "file.json", "text"));
    // The writer does not create missing parent folders.
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // The "parent folder" is a regular file: it stays as it was.
    fs::path notAFolder = dir / "plain";
    writeRaw(notAFolder, "keep me");
    EXPECT_FALSE(writeTextFile(notAFolder / "file.json", "text"));
    EXPECT_EQ(readRaw(notAFolder), "keep me");
    EXPECT_EQ(listDir(), std::vector<std::string>{"plain"});
}

TEST_F(TextFileTest, FailedReplaceKeepsTheOldContentsAndCleansUp) {
    // The target is a folder holding a file: the temporary file can be written, but the
    // rename over the folder fails. Nothing of the old contents may change and the
    // temporary file must be gone.
    fs::path target = dir / "save.json";
    fs::create_directories(target);
    // The inner file would be lost if the writer cleared the target before renaming.
    writeRaw(target / "inner.txt", "old contents");

    EXPECT_FALSE(writeTextFile(target, "new"));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(readRaw(target / "inner.txt"), "old contents");
    EXPECT_EQ(listDir(), std::vector<std::string>{"save.json"});
}

TEST_F(TextFileTest, WriteKeepsPermissionsAndFollowsSymbolicLinks) {
    fs::path real = dir / "real.json";
    writeRaw(real, "old");
    // An explicit mode makes the expected value independent of the umask.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    fs::path link = dir / "link.json";
    fs::create_symlink(real, link);

    ASSERT_TRUE(writeTextFile(link, "new"));
    // A rename onto the link's own path would turn it into a regular file and leave real.json with
    // "old".
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readRaw(real), "new");
    // The mask keeps just the nine read, write and execute bits.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(listDir(), (std::vector<std::string>{"link.json", "real.json"}));
}

TEST_F(TextFileTest, AReadOnlyFileIsNeverReplaced) {
    // The player made the file read-only: the rename would still replace it (and does for a
    // process that may write anything), so the writer refuses by the mode bits.
    fs::path path = dir / "settings.json";
    writeRaw(path, "the player's own");
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(path, readOnly, fs::perm_options::replace);

    std::error_code error;
    EXPECT_FALSE(writeTextFile(path, "defaults", error));
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_EQ(readRaw(path), "the player's own");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, readOnly);
    EXPECT_EQ(listDir(), std::vector<std::string>{"settings.json"});

    // The same through a symbolic link: the link and its read-only target stay.
    fs::path link = dir / "link.json";
    fs::create_symlink(path, link);
    EXPECT_FALSE(writeTextFile(link, "defaults"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readRaw(path), "the player's own");

    // Made writable again, it is replaced, keeping its permissions.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    // The error still holds permission_denied from the refused write, so the next check proves
    // that success clears it.
    EXPECT_TRUE(writeTextFile(path, "defaults", error));
    EXPECT_FALSE(error);
    EXPECT_EQ(readRaw(path), "defaults");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, readOnly | fs::perms::owner_write);
}

TEST_F(TextFileTest, ReadTellsAMissingFileFromOneThatCannotBeRead) {
    // The stale text shows that a failed read empties the output instead of leaving it alone.
    std::string text = "stale";
    std::error_code error;
    EXPECT_FALSE(readTextFile(dir / "missing.json", text, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(readTextFile(dir, text, error));
    EXPECT_EQ(error, std::errc::is_a_directory);

    writeRaw(dir / "empty.json", "");
    // An empty file is a success, and the is_a_directory left by the previous call must be
    // cleared.
    EXPECT_TRUE(readTextFile(dir / "empty.json", text, error));
    EXPECT_FALSE(error);
    EXPECT_EQ(text, "\n");
    writeRaw(dir / "bom.json", "\xEF\xBB\xBF{}");
    EXPECT_TRUE(readTextFile(dir / "bom.json", text, error));
    EXPECT_EQ(text, "{}\n");
}

TEST_F(TextFileTest, KeepFileAsideCopiesTheBytesBesideTheFile) {
    fs::path path = dir / "keybinds.json";
    // The length is needed because of the NUL: 7 bytes of brackets, digits and commas, then CR,
    // LF, NUL and 0xFF make 11.
    const std::string bytes = std::string("[1,2,3]\r\n\0\xff", 11);
    writeRaw(path, bytes);

    std::error_code error;
    const fs::path first = keepFileAside(path, error);
    ASSERT_FALSE(first.empty()) << error.message();
    EXPECT_EQ(first.parent_path(), dir);
    const std::string name = first.filename().string();
    // With start position 0, rfind can match only at the beginning, so this is a prefix test.
    ASSERT_EQ(name.rfind("keybinds.json.bad-", 0), 0u) << name;
    // "%Y%m%d-%H%M%S", like the logs' start time.
    const std::string stamp = name.substr(std::string("keybinds.json.bad-").size());
    // Eight date digits, a dash at index 8 and six time digits make 15 characters.
    ASSERT_EQ(stamp.size(), 15u) << name;
    for (size_t i = 0; i < stamp.size(); ++i) {
        // The cast matters because isdigit is undefined for negative char values.
        EXPECT_TRUE(i == 8 ? stamp[i] == '-' : std::isdigit(static_cast<unsigned char>(stamp[i]))) << name;
    }
    EXPECT_EQ(readRaw(first), bytes);
    EXPECT_EQ(readRaw(path), bytes);

    // A second copy in the same second never overwrites the first.
    const fs::path second = keepFileAside(path, error);
    ASSERT_FALSE(second.empty());
    // Just the difference is checked, not the form of the second name, since both calls may fall
    // into the same second.
    EXPECT_NE(second, first);
    EXPECT_EQ(readRaw(second), bytes);
    EXPECT_EQ(readRaw(first), bytes);

    // Nothing to copy: no copy, an error.
    EXPECT_TRUE(keepFileAside(dir / "missing.json", error).empty());
    EXPECT_TRUE(error);
    EXPECT_TRUE(keepFileAside(dir, error).empty());
    EXPECT_TRUE(error);
}

TEST(WideToUtf8, ConvertsCodePointsOfEveryLength) {
    EXPECT_EQ(wideToUtf8(std::wstring()), "");
    EXPECT_EQ(wideToUtf8(std::wstring(L"Save/World 1.db")), "Save/World 1.db");
    // U+00FC (2 bytes), U+20AC (3 bytes), U+1D11E (4 bytes).
    EXPECT_EQ(wideToUtf8(std::wstring(L"\u00FC\u20AC\U0001D11E")), "\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E");
    // These are the edges of the encoded lengths: 0x7F is the last single byte, and 0x80 is the
    // first pair, 0xC0 | 2 and 0x80 | 0. 0xFFFF is the last value of three bytes and 0x10FFFF the
    // last code point, which needs a 32-bit wchar_t.
    EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0x7F))), "\x7F");
    EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0x80))), "\xC2\x80");
    EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0xFFFF))), "\xEF\xBF\xBF");
    EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0x10FFFF))), "\xF4\x8F\xBF\xBF");
}

TEST(WideToUtf8, InvalidCodePointRaisesBadConversion) {
    // Both ends of the surrogate range and the first value past Unicode. The valid "ok" before
    // each shows that a good start does not hide a bad end.
    for (wchar_t bad : {wchar_t(0xD800), wchar_t(0xDFFF), wchar_t(0x110000)}) {
        std::wstring text = L"ok";
        text += bad;
        try {
            wideToUtf8(text);
            // Reached only without an exception. The cast prints the number, as wchar_t is not
            // meant for a narrow stream.
            ADD_FAILURE() << "no exception for " << static_cast<uint32_t>(bad);
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
    }
}

TEST(WideToUtf8, PathsAreAlreadyUtf8) {
    // The path comes back byte for byte, with "../" unresolved. The literal is split because the
    // "e" would otherwise be read as another hex digit of \x9F.
    EXPECT_EQ(wideToUtf8(fs::path("../Data/Gr\xC3\xBC\xC3\x9F"
                                  "e.json")),
              "../Data/Gr\xC3\xBC\xC3\x9F"
              "e.json");
}
