/*
 * Finds the pixel width of a PNG or TGA image from the first bytes of its file, without decoding
 * it, and maps widths to size classes. The resource overload reads up to 32 bytes and hands them
 * to the span overload, which picks the format by extension.
 */
#include "render/textures/TextureImageHeader.h"

#include <OgreResourceGroupManager.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          // tolower is undefined for negative values other than EOF, which a plain
                          // char can hold.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace

int32_t readImageWidth(std::string_view name, std::span<const uint8_t> header) {
    if (endsWithNoCase(name, ".png")) {
        // Signature, IHDR length, "IHDR", then the width.
        if (header.size() < 20 || !std::equal(pngSignature, pngSignature + 8, header.begin()) ||
            header[12] != 'I' || header[13] != 'H' || header[14] != 'D' || header[15] != 'R') {
            return -1;
        }
        // Highest byte first: 00 00 02 00 is 512.
        const uint32_t width = (uint32_t(header[16]) << 24) | (uint32_t(header[17]) << 16) |
                               (uint32_t(header[18]) << 8) | uint32_t(header[19]);
        return width > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(width);
    }
    if (endsWithNoCase(name, ".tga")) {
        if (header.size() < 18) {
            return -1;
        }
        // Lowest byte first: 00 02 is 512.
        return static_cast<int32_t>(uint32_t(header[12]) | (uint32_t(header[13]) << 8));
    }
    return -1;
}

int32_t sizeClassOfWidth(int32_t width) {
    return width < 1 ? 32 : width;
}

int32_t readImageWidth(const std::string& name, const std::string& group) {
    Ogre::DataStreamPtr stream =
        Ogre::ResourceGroupManager::getSingleton().openResource(name, group, nullptr, true);
    uint8_t header[32] = {};
    const size_t got = stream->read(header, sizeof header);
    stream->close();
    // Passes only the bytes really read, so a short file fails the length checks instead of
    // yielding a width from the zeroed rest.
    return readImageWidth(name, std::span<const uint8_t>(header, got));
}
