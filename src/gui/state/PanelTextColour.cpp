/*
 * Lightens a packed colour until it stands out from a fixed panel colour. readableOnPanel tests
 * each candidate with contrastOnPanel, which compares the two luminances.
 */
#include "gui/state/PanelTextColour.h"

#include <cmath>
#include <initializer_list>

namespace paneltext {

namespace {

constexpr uint32_t panel = 0xFF141820u; // (20, 24, 32)

double linear(uint32_t channel) {
    const double c = static_cast<double>(channel & 0xFFu) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(uint32_t argb) {
    return 0.2126 * linear(argb >> 16) + 0.7152 * linear(argb >> 8) + 0.0722 * linear(argb);
}

// The colour a share `t` (0 to 1) of the way to white.
uint32_t towardsWhite(uint32_t argb, double t) {
    uint32_t mixed = argb & 0xFF000000u;
    for (const int shift : {16, 8, 0}) {
        const double c = static_cast<double>((argb >> shift) & 0xFFu);
        mixed |= static_cast<uint32_t>(std::lround(c + (255.0 - c) * t)) << shift;
    }
    return mixed;
}

} // namespace

double contrastOnPanel(uint32_t argb) {
    return (luminance(argb) + 0.05) / (luminance(panel) + 0.05);
}

uint32_t readableOnPanel(uint32_t argb) {
    uint32_t colour = argb;
    for (int step = 1; step <= 20 && contrastOnPanel(colour) < LeastContrast; ++step) {
        // Each step mixes from the original argb, not from the last result, so the shares are
        // exact twentieths: step 5 turns a channel of 0 into 64 (63.75 rounded), and step 20 is
        // white.
        colour = towardsWhite(argb, step / 20.0);
    }
    return colour;
}

} // namespace paneltext
