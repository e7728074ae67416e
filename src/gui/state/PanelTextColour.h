#pragma once

#include <cstdint>

// The colour in which the inventory's information panel writes an item's name lines. The panel
// is dark blue-grey (20, 24, 32); an item's own colour that stands out from it by a contrast
// ratio of 3 or more (the least at which large text reads) is kept, and a darker one (the logic
// gate's and the timer's dark blue, the rubber block's dark grey) is mixed with white, a
// twentieth at a time, until it does. Colours are packed 0xAARRGGBB; the alpha is kept.
namespace paneltext {

inline constexpr double LeastContrast = 3.0;

// The contrast ratio of the colour over the panel, from the two colours' relative luminance in
// sRGB: 1 for the panel's own colour, about 18 for white, below 1 for a darker colour.
double contrastOnPanel(uint32_t argb);

uint32_t readableOnPanel(uint32_t argb);

} // namespace paneltext
