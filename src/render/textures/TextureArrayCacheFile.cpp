/*
 * Computes the keys that identify a texture array and the byte counts of its compressed levels,
 * and reads or encodes the header that precedes those levels. The hashes build on one another: raw
 * bytes go through hashBytes64, integers through mixValue, and textureArrayCacheKey chains both
 * over a source. A reader describes the file it expects in a layout; readTextureArrayCacheStream
 * compares that with the stream's length and header before it passes the stream to the callback,
 * level by level.
 */
#include "render/textures/TextureArrayCacheFile.h"

#include <algorithm>
#include <limits>

uint64_t hashString101(std::string_view text) {
    uint64_t h = 0;
    for (char c : text) {
        // The byte as a signed value, widened with its sign, then wrapped into 64 bits.
        h = h * 101u + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(c)));
    }
    return h;
}

uint64_t textureArrayNamesKey(const std::vector<std::string>& names) {
    uint64_t key = 0;
    for (const std::string& name : names) {
        // The factor makes the order of the names count: hashes 1 and 2 give 1 * 31 + 2 = 33,
        // swapped they give 2 * 31 + 1 = 63.
        key = key * 31u + hashString101(name);
    }
    return key;
}

uint64_t hashBytes64(std::span<const uint8_t> bytes, uint64_t seed) {
    uint64_t h = seed;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

namespace {

uint64_t mixValue(uint64_t h, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        // Shifting takes the lowest byte first whatever the host's byte order, so a key is the
        // same on every machine.
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return hashBytes64(bytes, h);
}

} // namespace

uint64_t textureArrayCacheKey(const TextureArraySource& source) {
    // The names key first, so that two sources differing only in their names differ here too;
    // then everything else the pixels depend on.
    uint64_t h = mixValue(14695981039346656037ull, textureArrayNamesKey(source.names));
    h = mixValue(h, source.names.size());
    for (const std::string& name : source.names) {
        // The length goes in ahead of the characters, so that "ab", "c" and "a", "bc" do not feed
        // the same bytes to the hash.
        h = mixValue(h, name.size());
        h = hashBytes64({reinterpret_cast<const uint8_t*>(name.data()), name.size()}, h);
    }
    h = mixValue(h, source.imageStamps.size());
    for (uint64_t stamp : source.imageStamps) {
        h = mixValue(h, stamp);
    }
    h = mixValue(h, source.width);
    h = mixValue(h, source.height);
    h = mixValue(h, source.pixelFormat);
    h = mixValue(h, source.mips);
    return h;
}

uint64_t compressedLevelBytes(uint32_t width, uint32_t height, uint32_t layers, uint32_t level,
                              uint32_t blockBytes) {
    // A 32-bit edge has no bits left from level 32 on, and a shift by 64 or more would be
    // undefined.
    const uint64_t w = level >= 32 ? 1 : std::max<uint64_t>(1, uint64_t(width) >> level);
    const uint64_t h = level >= 32 ? 1 : std::max<uint64_t>(1, uint64_t(height) >> level);
    // Partial blocks count as whole ones: 10 x 6 at level 1 is 5 x 3, so 2 * 1 blocks.
    const uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4); // at most 2^60
    const uint64_t limit = std::numeric_limits<uint64_t>::max() >> 1;
    const uint64_t perLayer = uint64_t(blockBytes);
    // Dividing the limit tests the product without forming it, as the multiplication itself could
    // wrap.
    if (perLayer != 0 && blocks > limit / perLayer) {
        return 0;
    }
    const uint64_t layerBytes = blocks * perLayer;
    if (layers != 0 && layerBytes > limit / layers) {
        return 0;
    }
    return layerBytes * layers;
}

int32_t clampMipCount(int32_t requested, uint32_t width) {
    // Start below 32 at once: the engine's "unlimited" request is the largest 32-bit value.
    int32_t mips = std::clamp(requested, 0, 31);
    // For width 100 a request of 10 drops to 6, since 2^7 = 128 exceeds 100 and 2^6 = 64 does not.
    // Width 0 ends at 0.
    while (mips > 0 && (uint64_t(1) << mips) > width) {
        --mips;
    }
    return mips;
}

uint64_t TextureArrayCacheLayout::fileBytes() const {
    uint64_t total = 9;
    for (uint64_t bytes : levelBytes) {
        // Tested before adding, so the sum cannot wrap. 0 is free to mean overflow because the
        // header alone makes a total of 9.
        if (bytes > std::numeric_limits<uint64_t>::max() - total) {
            return 0;
        }
        total += bytes;
    }
    return total;
}

const char* describeCacheStatus(TextureArrayCacheStatus status) {
    switch (status) {
    case TextureArrayCacheStatus::Ok:
        return "ok";
    case TextureArrayCacheStatus::Missing:
        return "no cache file";
    case TextureArrayCacheStatus::WrongLength:
        return "the cache file has another length";
    case TextureArrayCacheStatus::OtherKey:
        return "the cache file is of other images or settings";
    case TextureArrayCacheStatus::OtherMips:
        return "the cache file has another mip count";
    case TextureArrayCacheStatus::ReadFailed:
        return "the cache file could not be read";
    case TextureArrayCacheStatus::BadLayout:
        return "the array cannot be cached";
    }
    return "unknown";
}

TextureArrayCacheStatus readTextureArrayCacheStream(
    std::istream& in, uint64_t streamBytes, const TextureArrayCacheLayout& layout,
    const std::function<bool(uint32_t level, uint64_t bytes, std::istream& in)>& level) {
    const uint64_t expected = layout.fileBytes();
    // With one size per level guaranteed here, the loop below runs exactly mips + 1 times.
    if (layout.levelBytes.size() != std::size_t(layout.mips) + 1 || expected == 0) {
        return TextureArrayCacheStatus::BadLayout;
    }
    if (streamBytes != expected) {
        return TextureArrayCacheStatus::WrongLength;
    }
    uint8_t header[9];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        return TextureArrayCacheStatus::ReadFailed;
    }
    uint64_t key = 0;
    for (int i = 7; i >= 0; --i) {
        // Starts at the last key byte so that header[0] ends up lowest, the reverse of
        // encodeTextureArrayCacheHeader: 34 12 followed by zeros gives 0x1234.
        key = (key << 8) | header[i];
    }
    if (key != layout.key) {
        return TextureArrayCacheStatus::OtherKey;
    }
    if (header[8] != layout.mips) {
        return TextureArrayCacheStatus::OtherMips;
    }
    for (uint32_t k = 0; k < layout.levelBytes.size(); ++k) {
        const auto before = in.tellg();
        // Levels before a failing one have already gone to the callback, so the caller has to
        // discard them on any status but Ok.
        if (!level(k, layout.levelBytes[k], in) || !in) {
            return TextureArrayCacheStatus::ReadFailed;
        }
        // The callback must have taken exactly the level's bytes.
        const auto after = in.tellg();
        // tellg gives -1 on failure; both positions are tested before their difference is trusted
        // as a byte count.
        if (before < 0 || after < 0 || uint64_t(after - before) != layout.levelBytes[k]) {
            return TextureArrayCacheStatus::ReadFailed;
        }
    }
    return TextureArrayCacheStatus::Ok;
}

std::vector<uint8_t> encodeTextureArrayCacheHeader(uint64_t key, uint8_t mips) {
    std::vector<uint8_t> bytes(9);
    for (int i = 0; i < 8; ++i) {
        bytes[std::size_t(i)] = static_cast<uint8_t>(key >> (8 * i));
    }
    bytes[8] = mips;
    return bytes;
}
