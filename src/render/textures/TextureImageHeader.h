#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Width of an image from the first bytes of its file, chosen by the name's extension (case
// ignored): ".png" the big-endian 32-bit width at offset 16 after a PNG signature and IHDR,
// ".tga" the little-endian 16-bit width at offset 12. -1 for another extension, for a header
// that is too short or not of its kind, or a PNG width beyond 2^31 - 1.
int32_t readImageWidth(std::string_view name, std::span<const uint8_t> header);

// Width of an image resource from its file header, found in the group or any other; -1 as
// above. A resource that exists nowhere raises the engine's exception.
int32_t readImageWidth(const std::string& name, const std::string& group);

// The size class an image of this header width falls in: widths below 1 (unknown, unreadable)
// count as 32.
int32_t sizeClassOfWidth(int32_t width);

// Packed layer index of a part type: diffuse + 256 * normal + 65536 * asg, each layer 0..255.
inline constexpr int32_t packTextureLayers(int32_t diffuse, int32_t normal, int32_t asg) {
    return (diffuse & 0xFF) | ((normal & 0xFF) << 8) | ((asg & 0xFF) << 16);
}
inline constexpr int32_t packedDiffuseLayer(int32_t packed) {
    return packed & 0xFF;
}
inline constexpr int32_t packedNormalLayer(int32_t packed) {
    return (packed >> 8) & 0xFF;
}
inline constexpr int32_t packedAsgLayer(int32_t packed) {
    return (packed >> 16) & 0xFF;
}
