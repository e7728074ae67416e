/*
 * Checks which world names may become save files, which names count as the same world, and how a
 * file name is joined to the save folder. The first two are tables of cases run as parameterised
 * tests, the third is a plain test. Each case's label serves as the test's name suffix and as the
 * failure message, so labels must be unique within a table and made of letters and digits.
 */
#include "app/settings/WorldName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* label;
    // A std::string rather than a C string, so that a case can hold a NUL inside.
    std::string name;
    bool allowed;
};

class WorldNameAllowed : public ::testing::TestWithParam<NameCase> {};

TEST_P(WorldNameAllowed, RefusesWhatWouldNotBeAFileOfTheSaveFolder) {
    const NameCase& c = GetParam();
    EXPECT_EQ(isWorldNameAllowed(c.name), c.allowed) << c.label;
}

// The length limit counts bytes: 252 plus the 3 of ".db" is 255, the usual limit for a file name,
// and 253 is one too many. In "BrokenUtf8" the lead byte C3 lacks its continuation byte. C0 AF is
// a two-byte spelling of 0x2F, the slash, which a check for the plain character alone would miss.
INSTANTIATE_TEST_SUITE_P(
    Names, WorldNameAllowed,
    ::testing::Values(
        NameCase{"ParentPath", "../x", false}, NameCase{"Slash", "/", false},
        NameCase{"SubFolder", "a/b", false}, NameCase{"Backslash", "a\\b", false},
        NameCase{"Empty", "", false}, NameCase{"Dot", ".", false}, NameCase{"DotDot", "..", false},
        NameCase{"ManyDots", "....", false}, NameCase{"Newline", "a\nb", false},
        NameCase{"Tab", "a\tb", false}, NameCase{"Escape", "a\x1b", false},
        NameCase{"Delete", "a\x7f", false}, NameCase{"NulInside", std::string("a\0b", 3), false},
        NameCase{"Colon", "a:b", false}, NameCase{"Star", "a*", false}, NameCase{"Question", "a?", false},
        NameCase{"Quote", "a\"b", false}, NameCase{"Pipe", "a|b", false}, NameCase{"Angle", "<a>", false},
        NameCase{"LeadingSpace", " world", false}, NameCase{"TrailingSpace", "world ", false},
        NameCase{"TooLong", std::string(253, 'w'), false},
        NameCase{"LongestThatFits", std::string(252, 'w'), true}, NameCase{"BrokenUtf8", "W\xC3rld", false},
        NameCase{"OverlongSlash", "a\xC0\xAF", false}, NameCase{"Plain", "world", true},
        NameCase{"Umlaut", "W\xC3\xB6rld 2", true}, NameCase{"InnerSpacesAndDots", "My world v1.2", true},
        NameCase{"LeadingDotName", ".hidden", true}, NameCase{"Digits", "2015", true},
        NameCase{"Cyrillic", "\xD0\x9C\xD0\xB8\xD1\x80", true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

struct SameCase {
    const char* label;
    std::string a;
    std::string b;
    bool same;
};

class WorldNameSame : public ::testing::TestWithParam<SameCase> {};

TEST_P(WorldNameSame, IgnoresLetterCaseOnly) {
    const SameCase& c = GetParam();
    EXPECT_EQ(sameWorldName(c.a, c.b), c.same) << c.label;
    // The comparison must give the same answer in both orders.
    EXPECT_EQ(sameWorldName(c.b, c.a), c.same) << c.label;
}

// The times and division signs, U+00D7 and U+00F7, are 0x20 apart just like the Latin-1 letter
// pairs around them, so folding the whole range by that offset would wrongly join them. The \x64
// and \x44 are "d" and "D", escaped because a plain letter would extend the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Pairs, WorldNameSame,
    ::testing::Values(
        SameCase{"Equal", "World", "World", true}, SameCase{"AsciiCase", "World", "wORLD", true},
        SameCase{"Latin1Case", "W\xC3\x96RLD", "w\xC3\xB6rld", true},
        SameCase{"LatinExtendedCase", "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xC5\x82\xC3\x93\x44\xC5\xB9", true},
        SameCase{"CyrillicCase", "\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true},
        SameCase{"GreekCase", "\xCE\x9A\xCE\x9F\xCE\xA3", "\xCE\xBA\xCE\xBF\xCF\x83", true},
        SameCase{"OtherLetter", "World", "Worle", false},
        SameCase{"UmlautIsNotPlainO", "W\xC3\xB6rld", "World", false},
        SameCase{"Longer", "World", "World2", false}, SameCase{"SpaceMatters", "A B", "AB", false},
        SameCase{"TimesSignIsNotALetter", "\xC3\x97", "\xC3\xB7", false}),
    [](const ::testing::TestParamInfo<SameCase>& info) { return std::string(info.param.label); });

TEST(WorldNameSavePath, JoinsAllowedNamesAndRefusesOthers) {
    const std::filesystem::path folder = "/home/u/Save";
    EXPECT_EQ(savePathFor(folder, "world.db"), folder / "world.db");
    EXPECT_EQ(savePathFor(folder, "W\xC3\xB6rld 2.db"), folder / "W\xC3\xB6rld 2.db");
    // Only the last ".db" is the ending; the name judged is "a.db".
    EXPECT_EQ(savePathFor(folder, "a.db.db"), folder / "a.db.db");
    // An empty path means refusal. Without the ending, ".db" leaves an empty name and "...db"
    // leaves "..", both refused by the name rules; "world", "world.txt" and "db" lack the ending.
    for (const char* refused : {"../x.db", "../../etc/passwd.db", "/abs.db", "a/b.db", ".db", "...db",
                                "world", "world.txt", "db", " world.db", "a\\b.db"}) {
        EXPECT_TRUE(savePathFor(folder, refused).empty()) << refused;
    }
}

} // namespace
