// Fuzzes the texture-array cache reader and the image header reader on file bytes. The control
// bytes choose the layout the reader expects (edge, layers, mips, key); the rest is the cache
// file. A file is used only when it matches that layout exactly; every level handed on has the
// layout's size and the bytes read back are the file's bytes at the level's offset.

#include "FuzzInput.h"

#include "render/textures/TextureArrayCacheFile.h"
#include "render/textures/TextureImageHeader.h"

#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint32_t edge = 1u << (input.byte() % 6); // 1 .. 32
    const uint32_t layers = 1 + input.byte() % 3;
    const int32_t mips = clampMipCount(input.byte() % 8, edge);
    const uint64_t key = input.byte() % 2 == 0 ? 0x1122334455667788ull : hashString101("fuzz");

    TextureArrayCacheLayout layout;
    layout.key = key;
    layout.mips = uint8_t(mips);
    for (int32_t k = 0; k <= mips; ++k) {
        layout.levelBytes.push_back(compressedLevelBytes(edge, edge, layers, uint32_t(k), 16));
    }
    size_t rest = size;
    const uint8_t* file = input.take(rest);
    const std::string bytes(reinterpret_cast<const char*>(file), rest);

    std::istringstream in(bytes);
    uint64_t offset = 9;
    uint32_t nextLevel = 0;
    const TextureArrayCacheStatus status = readTextureArrayCacheStream(
        in, bytes.size(), layout, [&](uint32_t level, uint64_t count, std::istream& stream) {
            FUZZ_CHECK(level == nextLevel && level <= uint32_t(mips));
            FUZZ_CHECK(count == layout.levelBytes[level]);
            FUZZ_CHECK(offset + count <= bytes.size());
            std::string got(count, '\0');
            if (!stream.read(got.data(), std::streamsize(count))) {
                return false;
            }
            FUZZ_CHECK(got == bytes.substr(offset, count));
            offset += count;
            ++nextLevel;
            return true;
        });
    if (status == TextureArrayCacheStatus::Ok) {
        FUZZ_CHECK(bytes.size() == layout.fileBytes());
        FUZZ_CHECK(offset == bytes.size());
        const std::vector<uint8_t> header = encodeTextureArrayCacheHeader(key, uint8_t(mips));
        FUZZ_CHECK(bytes.compare(0, 9, std::string(header.begin(), header.end())) == 0);
    } else {
        FUZZ_CHECK(nextLevel == 0 || status == TextureArrayCacheStatus::ReadFailed);
    }

    // Image headers: a width is either refused (-1) or within its field's range.
    const std::span<const uint8_t> header(file, rest);
    for (const char* name : {"a.png", "a.TGA", "a.jpg"}) {
        const int32_t width = readImageWidth(name, header);
        FUZZ_CHECK(width >= -1);
        FUZZ_CHECK(sizeClassOfWidth(width) >= 1);
    }
    return 0;
}
