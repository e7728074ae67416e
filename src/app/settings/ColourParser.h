#pragma once

#include <cstdint>
#include <string>

// Colour text as the data files write it ("#7eddde": red, green, blue as hexadecimal digits)
// to the packed colour used throughout the program: red in bits 0-7, green 8-15, blue 16-23,
// alpha 24-31 (always opaque). Text shorter than six characters gives opaque white; text with
// no readable hexadecimal digit gives opaque black.
uint32_t hexToColour(const std::string& text);

// The packed colour as six lower-case hexadecimal digits, red, green, blue (alpha dropped).
std::string colourToHex(uint32_t colour);
