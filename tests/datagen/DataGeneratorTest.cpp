/*
 * Checks the PNG encoder byte by byte and two texture generators by the files they write. The
 * checksum functions are first held to known values, then used to verify the CRCs and the Adler-32
 * inside an encoded image. The generators write into a temporary folder named after the process
 * id, and their files are read back and compared as raw bytes, without decoding. Each generator
 * test clears its folder first, since an earlier failed assertion leaves it behind, and removes it
 * at the end.
 */
#include "GuiTextures.h"
#include "HandbookTextures.h"
#include "PngWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The span only points into the string, so the string must outlive its use; a temporary made in
// the call lasts until that full expression ends.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int. The bytes 00 00 00 C8 give 200. The caller must make sure that at + 3 is in
// range.
std::uint32_t bigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(PngWriter, ChecksumsMatchTheirReferenceValues) {
    EXPECT_EQ(crc32Of(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32Of(bytesOf("")), 0u);
    EXPECT_EQ(crc32Of(bytesOf("IEND")), 0xAE426082u); // the well-known CRC of every PNG's end
    EXPECT_EQ(adler32Of(bytesOf("Wikipedia")), 0x11E60398u);
    EXPECT_EQ(adler32Of(bytesOf("")), 1u);
}

// Walks the chunks: every length and CRC must be right, and the stored blocks must hold
// exactly the filtered rows.
TEST(PngWriter, ChunksAndStoredBlocksAreWellFormed) {
    // 200 x 100 RGBA: 80,100 bytes of rows, so the zlib stream needs two stored blocks.
    const std::uint32_t width = 200, height = 100;
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        // A row is 800 bytes, so row 1 starts at 800 * 7 mod 256 = 224 while row 0 starts at 0:
        // swapped neighbouring rows would show.
        rgba[i] = std::uint8_t(i * 7);
    }
    const std::vector<std::uint8_t> png = encodePng(width, height, rgba);
    const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));

    std::vector<std::string> types;
    std::vector<std::uint8_t> zlib;
    // The chunks follow the 8-byte signature. Each is a length, a type, the data and a CRC, so it
    // takes 12 bytes more than its data.
    std::size_t at = 8;
    while (at < png.size()) {
        const std::uint32_t length = bigEndian32(png, at);
        const std::string type(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        ASSERT_LE(at + 12 + length, png.size());
        // The CRC covers the type and the data but not the length field.
        const std::span<const std::uint8_t> covered(png.data() + at + 4, 4 + length);
        EXPECT_EQ(crc32Of(covered), bigEndian32(png, at + 8 + length)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(bigEndian32(png, at + 8), width);
            EXPECT_EQ(bigEndian32(png, at + 12), height);
            // Eight bits per channel, then colour type 6, which is RGBA.
            EXPECT_EQ(png[at + 16], 8);
            EXPECT_EQ(png[at + 17], 6);
        }
        if (type == "IDAT") {
            zlib.insert(zlib.end(), png.begin() + std::ptrdiff_t(at + 8),
                        png.begin() + std::ptrdiff_t(at + 8 + length));
        }
        types.push_back(type);
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // Two header bytes and the four bytes of the Adler-32 are the least a stream can have.
    ASSERT_GE(zlib.size(), 6u);
    EXPECT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0) << "zlib header check bits";
    std::vector<std::uint8_t> raw;
    std::size_t pos = 2;
    bool last = false;
    while (!last) {
        ASSERT_LE(pos + 5, zlib.size());
        last = (zlib[pos] & 1) != 0;
        EXPECT_EQ(zlib[pos] >> 1, 0) << "stored block";
        // A stored block has one flag byte, then its length and the complement of that length,
        // both low byte first. A length of 5 comes with 0xFFFA.
        const unsigned len = zlib[pos + 1] | zlib[pos + 2] << 8;
        const unsigned nlen = zlib[pos + 3] | zlib[pos + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFFu, nlen);
        raw.insert(raw.end(), zlib.begin() + std::ptrdiff_t(pos + 5),
                   zlib.begin() + std::ptrdiff_t(pos + 5 + len));
        pos += 5 + len;
    }
    ASSERT_EQ(raw.size(), std::size_t(height) * (width * 4 + 1));
    // After the last block pos stands on the checksum, which covers the unpacked rows, filter
    // bytes included.
    EXPECT_EQ(adler32Of(raw), bigEndian32(zlib, pos));
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * (width * 4 + 1);
        ASSERT_EQ(raw[row], 0) << "filter byte of row " << y;
        ASSERT_TRUE(std::equal(raw.begin() + std::ptrdiff_t(row + 1),
                               raw.begin() + std::ptrdiff_t(row + 1 + width * 4),
                               rgba.begin() + std::ptrdiff_t(std::size_t(y) * width * 4)));
    }
}

// Twelve bytes are three pixels: too few for 2 x 2, and no match for a width of zero either.
TEST(PngWriter, RejectsAPixelCountThatDoesNotMatch) {
    std::vector<std::uint8_t> rgba(4 * 3);
    EXPECT_THROW(encodePng(2, 2, rgba), std::invalid_argument);
    EXPECT_THROW(encodePng(0, 3, rgba), std::invalid_argument);
}

TEST(GuiTextures, GenerationIsReproducible) {
    const fs::path base = fs::temp_directory_path() / ("brasswick-datagen-" + std::to_string(::getpid()));
    fs::remove_all(base);
    ASSERT_TRUE(generateGuiTextures(base / "a"));
    ASSERT_TRUE(generateGuiTextures(base / "b"));
    for (const char* name : {"StartScreen.png", "LoadingBackground.png", "GuiPointers.png", "GuiSkin.png"}) {
        const std::vector<std::uint8_t> a = readFile(base / "a" / "Gui" / "Textures" / name);
        // Two files that could not be read would both be empty and compare equal, so the size is
        // checked first.
        ASSERT_GT(a.size(), 100u) << name;
        EXPECT_EQ(a, readFile(base / "b" / "Gui" / "Textures" / name)) << name;
    }
    fs::remove_all(base);
}

// Every tab has its own picture and a highlighted twin that differs from it.
TEST(HandbookTextures, EveryTabHasItsOwnPictureAndAHighlightedTwin) {
    const fs::path base =
        fs::temp_directory_path() / ("brasswick-handbook-textures-" + std::to_string(::getpid()));
    fs::remove_all(base);
    ASSERT_TRUE(HandbookTextures::generate(base));
    const fs::path folder = base / "Gui" / "Textures";
    std::vector<std::vector<std::uint8_t>> plain;
    for (const char* chapter : HandbookTextures::chapters) {
        SCOPED_TRACE(chapter);
        const std::vector<std::uint8_t> image = readFile(folder / (std::string(chapter) + ".png"));
        const std::vector<std::uint8_t> highlighted = readFile(folder / (std::string(chapter) + " on.png"));
        ASSERT_GT(image.size(), 100u);
        ASSERT_GT(highlighted.size(), 100u);
        EXPECT_NE(image, highlighted);
        // Comparing with the earlier chapters only still meets each pair once.
        for (const auto& other : plain) {
            EXPECT_NE(image, other) << "each chapter's sign is its own";
        }
        plain.push_back(image);
    }
    EXPECT_NE(readFile(folder / "VideoButton.png"), readFile(folder / "VideoButtonPressed.png"));
    fs::remove_all(base);
}
