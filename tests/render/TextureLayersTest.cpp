/*
 * Checks how an image header becomes a width and a width a size class, and how texture layers are
 * numbered and packed. Two builders make well-formed headers, and the first test feeds them to the
 * reader whole, cut short or with one byte spoilt. The layer tests register names in a table by
 * size class and read back the numbers it hands out, which have to fit the 8 bits each layer gets
 * in a packed index.
 */
#include "render/textures/TextureImageHeader.h"
#include "render/textures/TextureLayerTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The width is written highest byte first after the 16 fixed bytes, so it fills bytes 16 to 19:
// 256 becomes 0, 0, 1, 0.
std::vector<uint8_t> pngHeader(uint32_t width) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(uint8_t(width >> shift));
    }
    bytes.insert(bytes.end(), {0, 0, 1, 0, 8, 6, 0, 0, 0});
    return bytes;
}

// Here the width is lowest byte first: 300 is 0x012C, so byte 12 holds 0x2C and byte 13 holds
// 0x01.
std::vector<uint8_t> tgaHeader(uint16_t width) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width);
    bytes[13] = uint8_t(width >> 8);
    return bytes;
}

} // namespace

TEST(TextureImageHeader, WidthFromPngAndTgaHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        int32_t width;
    };
    std::vector<uint8_t> badSignature = pngHeader(256);
    badSignature[1] = 'J';
    std::vector<uint8_t> notIhdr = pngHeader(256);
    const std::vector<uint8_t> full = pngHeader(256);
    // 20 bytes end exactly with the width and are enough; 19 lose its last byte and must give -1,
    // not a partial number.
    const std::vector<uint8_t> widthOnly(full.begin(), full.begin() + 20);
    const std::vector<uint8_t> cutWidth(full.begin(), full.begin() + 19);
    notIhdr[12] = 'X';
    // The name's extension picks the format, in either letter case, and the content has to match
    // it. 0x80000000 is one more than int32_t can hold, so it gives -1.
    const Case cases[] = {
        {"a_dif.png", pngHeader(256), 256},
        {"A_DIF.PNG", pngHeader(512), 512},
        {"big.png", pngHeader(0x80000000u), -1},
        {"a.png", widthOnly, 256},
        {"a.png", cutWidth, -1},
        {"a.png", badSignature, -1},
        {"a.png", notIhdr, -1},
        {"a.tga", tgaHeader(300), 300},
        {"a.TgA", tgaHeader(0x1234), 0x1234},
        {"a.tga", std::vector<uint8_t>(17, 0), -1},
        {"a.jpg", pngHeader(256), -1},
        {"png", pngHeader(256), -1},
        {"a.png", tgaHeader(256), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readImageWidth(c.name, c.header), c.width) << c.name;
    }
    // The -1 of a failed read is accepted as a width and lands in class 32, as 0 does.
    EXPECT_EQ(sizeClassOfWidth(-1), 32);
    EXPECT_EQ(sizeClassOfWidth(0), 32);
    EXPECT_EQ(sizeClassOfWidth(1), 1);
    EXPECT_EQ(sizeClassOfWidth(512), 512);
}

TEST(TextureLayers, PackedIndexPlacesDiffuseNormalAndAsg) {
    EXPECT_EQ(packTextureLayers(0, 0, 0), 0);
    EXPECT_EQ(packTextureLayers(3, 1, 2), 3 + 256 + 2 * 65536);
    EXPECT_EQ(packTextureLayers(255, 255, 255), 0xFFFFFF);
    const int32_t packed = packTextureLayers(7, 0, 9);
    EXPECT_EQ(packed & 0xFF00, 0) << "an item's normal layer lives in bits 8 to 15";
    EXPECT_EQ(packedDiffuseLayer(packed), 7);
    EXPECT_EQ(packedNormalLayer(packed), 0);
    EXPECT_EQ(packedAsgLayer(packed), 9);
}

TEST(TextureLayers, ImagesTakeLayersPerSizeClassInRegistrationOrder) {
    TextureLayerTable table;
    EXPECT_EQ(table.addTexture(512, "A"), 0);
    EXPECT_EQ(table.addTexture(512, "B"), 1);
    EXPECT_EQ(table.addTexture(512, "A"), 0);
    EXPECT_EQ(table.addTexture(256, "B"), 0) << "each size class has its own layers";
    EXPECT_EQ(table.findLayer(512, "B"), 1);
    EXPECT_EQ(table.findLayer(256, "A"), -1);
    ASSERT_EQ(table.getClasses().size(), 2u);
    EXPECT_EQ(table.getClasses().at(512).names, (std::vector<std::string>{"A", "B"}));
}

// A layer travels in 8 bits: a class takes 256 images (layers 0 to 255) and refuses the rest
// instead of wrapping into another image's layer.
TEST(TextureLayers, AFullSizeClassRefusesFurtherImages) {
    LogCapture log;
    TextureLayerTable table;
    for (int i = 0; i < TextureLayerTable::MaxLayers; ++i) {
        ASSERT_EQ(table.addTexture(256, "img" + std::to_string(i)), i);
    }
    // Neither refusal may add a name: the list stays at 256 while the refused count reaches 2.
    EXPECT_EQ(table.addTexture(256, "one too many"), -1);
    EXPECT_EQ(table.addTexture(256, "two too many"), -1);
    EXPECT_EQ(table.addTexture(256, "img255"), 255) << "images already in keep their layers";
    EXPECT_EQ(table.addTexture(128, "other class"), 0);
    EXPECT_EQ(table.getClasses().at(256).names.size(), 256u);
    EXPECT_EQ(table.getClasses().at(256).refused, 2);
    ASSERT_EQ(log.lines.size(), 1u) << "logged once per class";
    EXPECT_NE(log.lines[0].find("one too many"), std::string::npos);
}
