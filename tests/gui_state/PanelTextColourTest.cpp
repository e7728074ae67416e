#include "gui/state/PanelTextColour.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uint32_t channel(uint32_t argb, int shift) {
    return (argb >> shift) & 0xFFu;
}

// A colour that reads on the panel is kept; a darker one is lifted towards white just until it
// reads, keeping its alpha and the order of its channels (a dark blue stays blue).
TEST(PanelTextColour, ADarkColourIsLiftedUntilItReadsOnThePanelAndAReadableOneIsKept) {
    struct Case {
        uint32_t colour;
        bool kept;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, true},  {0xFFF1C40Fu, true},  {0xFF8E44ADu, true}, // white, yellow, purple
        {0xFF34495Eu, false}, {0xFF3A3A3Au, false},                      // dark blue, dark grey
        {0xFF000000u, false}, {0x80141820u, false},                      // black, the panel's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        const uint32_t shown = paneltext::readableOnPanel(c.colour);
        EXPECT_EQ(paneltext::contrastOnPanel(c.colour) >= paneltext::LeastContrast, c.kept);
        EXPECT_GE(paneltext::contrastOnPanel(shown), paneltext::LeastContrast);
        EXPECT_EQ(shown == c.colour, c.kept);
        EXPECT_EQ(shown >> 24, c.colour >> 24);
        if (!c.kept) {
            // Lifted only just: a twentieth of the way to white at a time, each channel up.
            EXPECT_LT(paneltext::contrastOnPanel(shown), paneltext::LeastContrast + 1.0);
            for (const int shift : {16, 8, 0}) {
                EXPECT_GE(channel(shown, shift), channel(c.colour, shift));
            }
        }
    }
    const uint32_t blue = paneltext::readableOnPanel(0xFF34495Eu);
    EXPECT_GT(channel(blue, 0), channel(blue, 8));
    EXPECT_GT(channel(blue, 8), channel(blue, 16));
}

} // namespace
