#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The on-disk form of a built texture array, without the engine: a binary little-endian file
//   offset 0  8 bytes  key (unsigned 64-bit)
//   offset 8  1 byte   highest stored mip level `mips` (levels 0..mips)
//   offset 9           level 0 of every layer in layer order, then level 1, ... up to `mips`
// and nothing else. The key covers everything the pixels depend on (see textureArrayCacheKey),
// so a file is only ever used for the array it was written for.

// Name hash: h = h * 101 + c over the bytes of the text read as signed 8-bit values, mod 2^64.
uint64_t hashString101(std::string_view text);
// Key of an ordered list of image names: k = k * 31 + hashString101(name), mod 2^64.
uint64_t textureArrayNamesKey(const std::vector<std::string>& names);

// What a texture array's pixels depend on besides the image names.
struct TextureArraySource {
    std::vector<std::string> names;
    // One stamp per name: a hash of the image file's bytes (or of its size and time).
    std::vector<uint64_t> imageStamps;
    uint32_t width = 0;
    uint32_t height = 0;
    // The engine's pixel format number.
    uint32_t pixelFormat = 0;
    uint32_t mips = 0;
};

// Mixes the names key with sizes, format, mip count, layer count and image stamps.
uint64_t textureArrayCacheKey(const TextureArraySource& source);

// FNV-1a 64 over bytes; continues from `seed` when given.
uint64_t hashBytes64(std::span<const uint8_t> bytes, uint64_t seed = 14695981039346656037ull);

// Bytes of one level of a block-compressed array (4x4 blocks of blockBytes bytes):
// ceil(w / 4) * ceil(h / 4) * blockBytes * layers, w and h being the edge >> level, at least 1.
// 0 when the result does not fit in 63 bits.
uint64_t compressedLevelBytes(uint32_t width, uint32_t height, uint32_t layers, uint32_t level,
                              uint32_t blockBytes);

// The highest mip level an array of this width can have when `requested` levels are asked for:
// lowered while 2^mips exceeds the width; never below 0.
int32_t clampMipCount(int32_t requested, uint32_t width);

// What a reader expects of a cache file.
struct TextureArrayCacheLayout {
    uint64_t key = 0;
    uint8_t mips = 0;
    // Bytes of levels 0..mips; levelBytes.size() == mips + 1.
    std::vector<uint64_t> levelBytes;

    // 9 + sum of levelBytes, or 0 on overflow.
    uint64_t fileBytes() const;
};

// Why a cache file was not used.
enum class TextureArrayCacheStatus : uint8_t {
    Ok,
    Missing,     // no such file, or it cannot be opened
    WrongLength, // shorter or longer than the layout
    OtherKey,
    OtherMips,
    ReadFailed, // the stream ended or failed inside a level
    BadLayout,  // the expected layout itself is unusable (no levels, overflow)
};

const char* describeCacheStatus(TextureArrayCacheStatus status);

// Reads a cache file from `in`, whose total length is `streamBytes`, checking it against the
// layout before anything is handed on. `level` is called once per level, in order, with the
// level index and its byte count; it must read exactly that many bytes from the stream (the
// engine path reads straight into the locked texture level) and return false if it could not.
// Every read is bounded by the layout; nothing in the file decides how much is read.
TextureArrayCacheStatus readTextureArrayCacheStream(
    std::istream& in, uint64_t streamBytes, const TextureArrayCacheLayout& layout,
    const std::function<bool(uint32_t level, uint64_t bytes, std::istream& in)>& level);

// Writes the 9-byte header.
std::vector<uint8_t> encodeTextureArrayCacheHeader(uint64_t key, uint8_t mips);
