// The JPEG writer: pictures read back by the JPEG library with their size and colours, the
// Workshop's picture size, refused sizes and a write that cannot happen.
#include "render/JpegWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>

namespace {

// Pixels lie row by row without padding. at() steps three bytes per pixel, so it is valid only
// when components is 3, and the caller has to check that first.
struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Follows the library's fixed order: error handler, create, source, header, start, rows, finish,
// destroy. The standard error handler ends the program on a fatal error, so the bytes must be a
// complete JPEG.
Decoded decode(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    Decoded out;
    // The output sizes are set by jpeg_start_decompress, so the buffer can only be sized after
    // that call.
    out.width = info.output_width;
    out.height = info.output_height;
    out.components = info.output_components;
    out.rgb.resize(size_t(out.width) * out.height * size_t(out.components));
    // Each read advances output_scanline, which ends the loop and also gives the offset of the
    // next row. All rows must be read before jpeg_finish_decompress.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out.rgb[size_t(info.output_scanline) * out.width * size_t(out.components)];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

// Left half (220, 30, 10), right half (10, 30, 200). At width 1 the half is 0, so the single pixel
// gets the right colour.
std::vector<uint8_t> halves(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = x < width / 2 ? 220 : 10;
            p[1] = 30;
            p[2] = x < width / 2 ? 10 : 200;
        }
    }
    return rgb;
}

TEST(JpegWriter, APictureReadsBackWithItsSizeAndColours) {
    struct Case {
        uint32_t width, height;
    };
    for (const Case& c : {Case{64, 32}, Case{1920, 1080}, Case{1, 1}}) {
        const std::vector<uint8_t> rgb = halves(c.width, c.height);
        const std::vector<uint8_t> bytes = JpegWriter::encode(rgb.data(), c.width, c.height, 90);
        ASSERT_GT(bytes.size(), 4u) << c.width;
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8) << "start of image";
        const Decoded picture = decode(bytes);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        ASSERT_EQ(picture.components, 3);
        // The samples sit in the middle of each half, away from the colour edge where lossy coding
        // mixes the two. For width 64 they are columns 16 and 47, with the edge at 32.
        const uint32_t left = c.width / 4;
        const uint32_t right = c.width - 1 - c.width / 4;
        const uint8_t* expected = &rgb[(size_t(c.height / 2) * c.width + left) * 3];
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(picture.at(left, c.height / 2)[k], expected[k], 12) << c.width << " left " << k;
        }
        // At width 1 both samples are column 0, which was just compared.
        if (c.width > 1) {
            const uint8_t* other = &rgb[(size_t(c.height / 2) * c.width + right) * 3];
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(picture.at(right, c.height / 2)[k], other[k], 12) << c.width << " right " << k;
            }
        }
    }
}

TEST(JpegWriter, SizesItCannotTakeAreRefused) {
    const std::vector<uint8_t> rgb(16 * 3, 0);
    struct Case {
        const uint8_t* data;
        uint32_t width, height;
    };
    // The buffer holds 16 pixels, enough for 4 by 4 only. Each case breaks one condition, and the
    // side above MaxSide has to be refused before pixels are read.
    for (const Case& c : {Case{nullptr, 4, 4}, Case{rgb.data(), 0, 4}, Case{rgb.data(), 4, 0},
                          Case{rgb.data(), JpegWriter::MaxSide + 1, 1}}) {
        std::string error;
        EXPECT_TRUE(JpegWriter::encode(c.data, c.width, c.height, 90, &error).empty()) << c.width;
        EXPECT_FALSE(error.empty());
    }
}

TEST(JpegWriter, AFileIsWrittenWholeOrNotAtAll) {
    TempFolder folder;
    const std::vector<uint8_t> rgb = halves(32, 16);
    const std::filesystem::path picture = folder.path / "preview.jpg";
    ASSERT_TRUE(JpegWriter::write(picture, rgb.data(), 32, 16, 90));
    std::ifstream file(picture, std::ios::binary);
    // The empty second iterator means end of stream, so the whole file is read.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(decode(bytes).width, 32u);
    // A finished write must leave no partial file beside the picture.
    EXPECT_FALSE(std::filesystem::exists(folder.path / "preview.jpg.part"));

    std::string error;
    // The folder "missing" is never made, so the file cannot be created, and the writer must
    // report that instead of making the folder.
    const std::filesystem::path nowhere = folder.path / "missing" / "preview.jpg";
    EXPECT_FALSE(JpegWriter::write(nowhere, rgb.data(), 32, 16, 90, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

} // namespace
