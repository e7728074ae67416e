#include "app/settings/ColourParser.h"

#include <gtest/gtest.h>

TEST(HexToColour, PacksRedGreenBlueWithOpaqueAlpha) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"#7eddde", 0xFFDEDD7Eu},
        {"7eddde", 0xFFDEDD7Eu},
        {"##ff0000", 0xFF0000FFu},
        {"abcdef", 0xFFEFCDABu},
        {"#ABCDEF", 0xFFEFCDABu},
        {"#abcdef", 0xFFEFCDABu},
        {"#AbCdEf", 0xFFEFCDABu},
        {"###abc", 0xFFBC0A00u},  // digits "abc": v = 0xABC
        {"#12zz56", 0xFF120000u}, // reading stops at 'z': v = 0x12
        {"#000000", 0xFF000000u},
        {"#ffffff", 0xFFFFFFFFu},
        {"#7eddde99", 0xFFDEDD7Eu}, // only six digits are taken
        {"# 7edd", 0xFFDD7E00u},    // leading white space is skipped: v = 0x7EDD
        // Too short: opaque white.
        {"", 0xFFFFFFFFu},
        {"#12", 0xFFFFFFFFu},
        {"12345", 0xFFFFFFFFu},
        // No readable digit: opaque black.
        {"######", 0xFF000000u},
        {"########", 0xFF000000u},
        {"#zz1234", 0xFF000000u},
        {"      ", 0xFF000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexToColour(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ColourToHex, WritesRedGreenBlueDigitsAndDropsAlpha) {
    struct Case {
        uint32_t colour;
        const char* expected;
    };
    const Case cases[] = {
        {0xFFDEDD7Eu, "7eddde"}, {0x00DEDD7Eu, "7eddde"}, // alpha never shows
        {0xFF0000FFu, "ff0000"}, {0xFFFF0000u, "0000ff"},
        {0xFF000A00u, "000a00"}, // zero-padded on both sides
        {0x00000000u, "000000"}, {0xFFFFFFFFu, "ffffff"},
        {0xFFFF00FFu, "ff00ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colourToHex(c.colour), c.expected) << std::hex << c.colour;
        EXPECT_EQ(hexToColour(colourToHex(c.colour)), c.colour | 0xFF000000u) << std::hex << c.colour;
    }
}
