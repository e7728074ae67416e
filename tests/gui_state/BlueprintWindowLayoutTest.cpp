// The blueprint windows' list colours, scroll bar fitting and word wrap.

#include "gui/state/BlueprintWindowLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace blueprintlayout;

// Flag 8 wins over 32 and 1, and 32 wins over 1, so 8 | 32 | 1 gives the colour of 8 alone. Flags
// without a colour of their own, such as 16, get the colour of 0.
TEST(BlueprintWindowLayout, PartColoursGoByTheFirstMatchingFlag) {
    const struct {
        uint32_t flags;
        const char* colour;
    } cases[] = {
        {8, "#69A6D7"}, {8 | 32 | 1, "#69A6D7"}, {32 | 1, "#CA5D1F"}, {1048576, "#CA5D1F"}, {1, "#6BA23B"},
        {2, "#6BA23B"}, {4, "#6BA23B"},          {0, "#FFD504"},      {2097152, "#FFD504"}, {16, "#FFD504"},
    };
    for (const auto& entry : cases) {
        EXPECT_STREQ(partCategoryColourText(entry.flags), entry.colour) << entry.flags;
    }
}

TEST(BlueprintWindowLayout, ScrollBarsFitTheirContent) {
    // Seven items of 102 x 130 in a client 320 wide: three a line, three lines.
    const int64_t content = itemBoxContentHeight(7, 102, 130, 320);
    EXPECT_EQ(content, 390);
    EXPECT_EQ(itemBoxContentHeight(6, 102, 130, 320), 260);
    // An item wider than the client, or of width 0, still counts as one a line: 3 * 130 = 390.
    EXPECT_EQ(itemBoxContentHeight(3, 400, 130, 320), 390);
    EXPECT_EQ(itemBoxContentHeight(3, 0, 130, 320), 390);

    // The range is the overflow plus one, 390 - 300 + 1 = 91. The page is the larger of 130 and
    // 320, and the track is 200 * 300 / 390 = 153.8, cut to 153.
    const ScrollFit scrolling = fitScroll(390, 300, 130, 320, 200);
    EXPECT_EQ(scrolling.range, 91);
    EXPECT_TRUE(scrolling.takesMouse);
    EXPECT_EQ(scrolling.viewPage, 320);
    EXPECT_EQ(scrolling.trackSize, 153);

    const ScrollFit fitting = fitScroll(100, 300, 16, 8, 200);
    EXPECT_EQ(fitting.range, 1);
    EXPECT_FALSE(fitting.takesMouse);
    EXPECT_EQ(fitting.viewPage, 16);

    EXPECT_FALSE(fitScroll(0, 300, 16, 8, 200).hasTrack);
}

namespace {

// Ten pixels a character, UTF-8 sequences counting once.
int32_t measure(const std::string& text) {
    int32_t width = 0;
    for (unsigned char c : text) {
        // Continuation bytes have the top bits 10, so C3 A9 adds 10 for C3 and nothing for A9.
        width += (c & 0xC0) != 0x80 ? 10 : 0;
    }
    return width;
}

std::vector<std::string> lines(const std::string& text) {
    // Starting with one empty line makes a trailing break show up as an extra empty line.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

} // namespace

// A line must measure less than the width: at 50, four characters (40) fit and five do not. The
// blank at a break is dropped.
TEST(BlueprintWindowLayout, WrapKeepsEveryCharacterAndFitsEachLine) {
    const struct {
        std::string text;
        int32_t width;
        std::vector<std::string> expected;
    } cases[] = {
        {"short", 100, {"short"}},
        {"the quick brown fox", 100, {"the quick", "brown fox"}},
        {"abcdefghijkl", 50, {"abcd", "efgh", "ijkl"}},
        {"ab cdefghijkl", 50, {"ab", "cdef", "ghij", "kl"}},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         30,
         {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
        // A box narrower than a letter: one character a line, nothing lost, no endless cutting.
        {"abc", 5, {"a", "b", "c"}},
    };
    for (const auto& entry : cases) {
        const std::string wrapped = wrapText(entry.text, entry.width, measure);
        EXPECT_EQ(lines(wrapped), entry.expected) << entry.text;
        for (const std::string& line : lines(wrapped)) {
            // A single character may be as wide as the box or wider, because a line cannot hold
            // less.
            EXPECT_TRUE(measure(line) < entry.width || measure(line) == 10) << line;
        }
    }
}
