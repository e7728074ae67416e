/*
 * Builds a 2D array texture from a list of images, one layer per image, either compressed to DXT5
 * with a disk cache or uncompressed with mipmaps generated by the engine. The compressed path
 * hashes the image files into a key, tries the cache file with it, and on a miss locks all levels,
 * scales and compresses the images in batches, then writes the levels back to the cache. Images
 * that cannot be used become grey layers, so layer numbers always match positions in the name
 * list. Loading and texture calls stay on the calling thread; only the compression runs in
 * parallel. Counters shared by both paths record hits, misses, missing images and compressed
 * layers.
 */
#include "render/textures/TextureArrayBuilder.h"

#include "app/console/GlobalHooks.h"
#include "platform/Concurrency.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <squish.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>
#include <thread>

namespace {

// Plain values without locking: they are changed only outside the parallel compression step, so
// the builds themselves have to stay on one thread.
TextureArrayBuildCounters counters;

// DXT5 stores each 4x4 pixel block in 16 bytes, so a 256x256 layer has 64 * 64 blocks and takes
// 65536 bytes.
constexpr uint32_t Dxt5BlockBytes = 16;

void logLine(const std::string& text) {
    const std::string line = text + "\n";
    consolePrint(line.c_str());
}

// Unlocks a locked pixel buffer when it goes out of scope, whatever way that happens.
class LevelLock {
public:
    LevelLock() = default;
    // The discard lock gives up the old contents, so the holder has to write the whole level.
    explicit LevelLock(const Ogre::HardwarePixelBufferSharedPtr& buffer_) : buffer(buffer_) {
        data = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    }
    // Moving empties the source, so exactly one object unlocks the buffer. The vector of locks in
    // buildCompressed needs this.
    LevelLock(LevelLock&& other) noexcept : buffer(std::move(other.buffer)), data(other.data) {
        other.buffer.reset();
        other.data = nullptr;
    }
    LevelLock& operator=(LevelLock&&) = delete;
    ~LevelLock() { unlock(); }
    // May be called early and again by the destructor: the first call drops the buffer, so the
    // second finds nothing to do. After it bytes() is null and size() is 0.
    void unlock() {
        if (buffer && data != nullptr && buffer->isLocked()) {
            buffer->unlock();
        }
        data = nullptr;
        buffer.reset();
    }
    uint8_t* bytes() const { return data; }
    std::size_t size() const { return buffer ? buffer->getSizeInBytes() : 0; }

private:
    Ogre::HardwarePixelBufferSharedPtr buffer;
    uint8_t* data = nullptr;
};

Ogre::TexturePtr createArrayTexture(const std::string& arrayName, const std::string& group, uint32_t width,
                                    uint32_t height, uint32_t layers, int32_t mips, Ogre::PixelFormat format,
                                    int usage) {
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    // The engine refuses a second resource of the same name in a group, so a rebuild has to remove
    // the earlier texture first.
    if (textures.resourceExists(arrayName, group)) {
        textures.remove(arrayName, group);
    }
    return textures.createManual(arrayName, group, Ogre::TEX_TYPE_2D_ARRAY, width, height, layers, mips,
                                 format, usage);
}

// Takes the texture out of the manager and drops the caller's reference; an empty pointer is
// accepted, which lets failure paths call it before a texture was made.
void removeTexture(Ogre::TexturePtr& texture) {
    if (texture) {
        Ogre::TextureManager::getSingleton().remove(texture);
        texture.reset();
    }
}

// The image, or none (logged) when it cannot be found or decoded.
bool loadImage(const std::string& name, const std::string& group, Ogre::Image& image) {
    try {
        image.load(name, group);
        // An image that loads with a zero edge also counts as unusable, but without the log line
        // and the counter.
        return image.getWidth() > 0 && image.getHeight() > 0;
    } catch (const Ogre::Exception& e) {
        ++counters.imagesMissing;
        logLine("Texture image '" + name + "' could not be loaded: " + e.getDescription());
        return false;
    }
}

// Writes the image into `target` (w x h, RGBA bytes): converted when it has that size, scaled
// with the bilinear filter otherwise; mid grey for no image.
void fillLayer(const Ogre::Image* image, uint32_t w, uint32_t h, uint8_t* target) {
    if (image == nullptr) {
        // Grey covers all four channels, alpha included: w * h * 4 bytes of 128.
        std::fill(target, target + std::size_t(w) * h * 4, uint8_t(128));
        return;
    }
    // Wraps the target memory without copying, so both branches below write straight into it.
    Ogre::PixelBox view(w, h, 1, Ogre::PF_BYTE_RGBA, target);
    const Ogre::PixelBox source = image->getPixelBox();
    if (image->getWidth() == w && image->getHeight() == h && image->getDepth() == 1) {
        Ogre::PixelUtil::bulkPixelConversion(source, view);
    } else {
        Ogre::Image::scale(source, view, Ogre::Image::FILTER_BILINEAR);
    }
}

uint32_t levelEdge(uint32_t edge, int32_t level) {
    // Halves once per level but stops at 1: an edge of 256 at level 3 is 32, while an edge of 4 at
    // level 3 would shift to 0 and becomes 1.
    return std::max<uint32_t>(1, edge >> level);
}

void compressDxt5(const uint8_t* rgba, uint32_t w, uint32_t h, uint8_t* blocks) {
    // Weights of red, green and blue in the colour error: green counts most, as the eye sees it.
    // Cluster fit is the library's slower and finer search, which makes this the costly step that
    // a cache hit saves.
    float perceptual[3] = {0.2126f, 0.7152f, 0.0722f};
    squish::CompressImage(rgba, static_cast<int>(w), static_cast<int>(h), blocks,
                          squish::kDxt5 | squish::kColourClusterFit, perceptual);
}

TextureArrayCacheLayout cacheLayout(uint64_t key, uint32_t width, uint32_t height, uint32_t layers,
                                    int32_t mips) {
    TextureArrayCacheLayout layout;
    layout.key = key;
    layout.mips = static_cast<uint8_t>(mips);
    // mips counts the levels below the full-size one, so the loop runs to mips inclusive: 3 gives
    // four sizes.
    for (int32_t k = 0; k <= mips; ++k) {
        layout.levelBytes.push_back(compressedLevelBytes(width, height, layers, uint32_t(k), Dxt5BlockBytes));
    }
    return layout;
}

// The array from its cache file when the file is exactly what `key` and the sizes describe.
Ogre::TexturePtr readCacheWithKey(const std::string& arrayName, uint32_t width, uint32_t height, int32_t mips,
                                  const std::string& textureGroup, Ogre::PixelFormat format,
                                  const std::filesystem::path& cachePath, uint32_t layers, uint64_t key) {
    // The error code form keeps a missing file from throwing. That case is a plain miss without a
    // log line; a file that is present but does not match is logged further down.
    std::error_code error;
    const uint64_t fileBytes = std::filesystem::file_size(cachePath, error);
    std::ifstream in;
    if (!error) {
        in.open(cachePath, std::ios::binary);
    }
    if (error || !in) {
        ++counters.cacheMisses;
        return {};
    }
    const TextureArrayCacheLayout layout = cacheLayout(key, width, height, layers, mips);
    Ogre::TexturePtr texture;
    const TextureArrayCacheStatus status = readTextureArrayCacheStream(
        in, fileBytes, layout, [&](uint32_t level, uint64_t bytes, std::istream& stream) {
            // Created only when the first level arrives, so a file rejected before that costs no
            // texture and leaves an existing one of this name alone.
            if (!texture) {
                texture = createArrayTexture(arrayName, textureGroup, width, height, layers, mips, format,
                                             Ogre::TU_STATIC_WRITE_ONLY);
            }
            // Locks one level for the length of this call. The size must match exactly, because
            // the stream is read directly into the locked memory.
            LevelLock lock(texture->getBuffer(0, level));
            if (lock.bytes() == nullptr || lock.size() != bytes) {
                return false;
            }
            return bool(
                stream.read(reinterpret_cast<char*>(lock.bytes()), static_cast<std::streamsize>(bytes)));
        });
    // A failure at a later level leaves a partly filled texture, which is removed here so that the
    // caller can build it anew under the same name.
    if (status != TextureArrayCacheStatus::Ok) {
        removeTexture(texture);
        ++counters.cacheMisses;
        logLine("Texture array " + arrayName + ": " + describeCacheStatus(status) + ", building it again");
        return {};
    }
    ++counters.cacheHits;
    logLine("Texture array " + arrayName + ": read from the disk cache, nothing compressed");
    return texture;
}

Ogre::TexturePtr buildCompressed(const std::string& arrayName, uint32_t width, uint32_t height,
                                 const std::vector<std::string>& imageNames, const std::string& textureGroup,
                                 const std::string& imageGroup, Ogre::PixelFormat format,
                                 const std::filesystem::path& cachePath, int32_t mips) {
    // The block size and the compressor flags used below hold for DXT5 alone.
    if (format != Ogre::PF_DXT5) {
        logLine("Texture array " + arrayName + ": only DXT5 compression is supported");
        return {};
    }
    // Making the key reads every image file, so it is skipped without a cache path; the 0 is then
    // never used, as reading and writing the cache are skipped too.
    const uint64_t key =
        cachePath.empty() ? 0 : textureArrayCacheKeyFor(imageNames, imageGroup, width, height, format, mips);
    if (!cachePath.empty()) {
        if (Ogre::TexturePtr cached =
                readCacheWithKey(arrayName, width, height, mips, textureGroup, format, cachePath,
                                 static_cast<uint32_t>(imageNames.size()), key)) {
            return cached;
        }
    }
    const uint32_t layers = static_cast<uint32_t>(imageNames.size());
    Ogre::TexturePtr texture = createArrayTexture(arrayName, textureGroup, width, height, layers, mips,
                                                  format, Ogre::TU_STATIC_WRITE_ONLY);

    // Every level of the texture stays locked while the layers are filled, so each image is
    // loaded once; the locks are given back on every way out of this function.
    std::vector<LevelLock> locks;
    std::vector<uint64_t> levelBytes;
    // Room for all levels up front, so the locks are not moved while the vector grows.
    locks.reserve(std::size_t(mips) + 1);
    for (int32_t k = 0; k <= mips; ++k) {
        locks.emplace_back(texture->getBuffer(0, static_cast<size_t>(k)));
        levelBytes.push_back(compressedLevelBytes(width, height, layers, uint32_t(k), Dxt5BlockBytes));
        // The layer offsets computed later rely on these sizes, so any difference ends the build
        // before a byte is written. The locks go first, because the texture must not be removed
        // while its buffers are locked.
        if (locks.back().bytes() == nullptr || locks.back().size() != levelBytes.back()) {
            locks.clear();
            logLine("Texture array " + arrayName + ": the texture levels are not of the expected size");
            removeTexture(texture);
            return {};
        }
    }

    // Scratch pixels of all levels of a few layers at once; those layers are compressed in
    // parallel while the next images are loaded afterwards.
    std::vector<std::size_t> scratchOffsets;
    // Adds up the RGBA bytes of all levels of one layer. For 256x256 with 2 mips the offsets are
    // 0, 262144 and 327680, and the total is 344064.
    std::size_t scratchPerLayer = 0;
    for (int32_t k = 0; k <= mips; ++k) {
        scratchOffsets.push_back(scratchPerLayer);
        scratchPerLayer += std::size_t(levelEdge(width, k)) * levelEdge(height, k) * 4;
    }
    // hardware_concurrency() may return 0, which the clamp turns into 1. The upper bound of 8 also
    // limits the scratch memory, which grows with this number.
    const uint32_t workers = std::clamp<uint32_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<uint8_t> scratch(scratchPerLayer * workers + 16);
    // Moves the start up to a multiple of 16, using the 16 spare bytes: a remainder of 5 adds 11,
    // and a remainder of 0 adds 0 thanks to the outer modulo.
    uint8_t* scratchBase = scratch.data() + (16 - reinterpret_cast<uintptr_t>(scratch.data()) % 16) % 16;

    // Works in batches of one layer per worker: 20 layers with 8 workers make batches of 8, 8 and
    // 4.
    for (uint32_t first = 0; first < layers; first += workers) {
        const uint32_t count = std::min(workers, layers - first);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string& name = imageNames[first + i];
            Ogre::Image image;
            bool loaded = loadImage(name, imageGroup, image);
            // Each level is scaled from the loaded image itself, not from the level above, so
            // scaling errors do not add up.
            for (int32_t k = 0; k <= mips; ++k) {
                const uint32_t w = levelEdge(width, k), h = levelEdge(height, k);
                uint8_t* pixels = scratchBase + scratchPerLayer * i + scratchOffsets[std::size_t(k)];
                try {
                    fillLayer(loaded ? &image : nullptr, w, h, pixels);
                } catch (const Ogre::Exception& e) {
                    // An image of a kind the scaler cannot read: grey, like a missing one.
                    logLine("Texture image '" + name + "' could not be scaled: " + e.getDescription());
                    // Stays false for the remaining levels of this layer, so they turn grey
                    // without trying and logging again.
                    loaded = false;
                    fillLayer(nullptr, w, h, pixels);
                }
                if (isNormalMapName(name)) {
                    swizzleNormalMap(pixels, std::size_t(w) * h);
                }
            }
        }
        auto compressLayer = [&](uint32_t i) {
            for (int32_t k = 0; k <= mips; ++k) {
                const uint32_t w = levelEdge(width, k), h = levelEdge(height, k);
                // A level holds its layers one after another in equal parts. With 65536 bytes per
                // layer, first = 8 and i = 2 write at 655360, the start of layer 10.
                const uint64_t layerBytes = levelBytes[std::size_t(k)] / layers;
                compressDxt5(scratchBase + scratchPerLayer * i + scratchOffsets[std::size_t(k)], w, h,
                             locks[std::size_t(k)].bytes() + layerBytes * (first + i));
            }
        };
        // Each layer writes only its own part of every level: the layers compress side by side.
        Concurrency::parallel_for(uint32_t(0), count, compressLayer);
        counters.layersCompressed += count;
    }

    // Runs while the levels are still locked, as their bytes are the source. Levels go out in
    // rising order, which the writer needs, and the first failure stops the loop.
    bool cached = !cachePath.empty();
    for (int32_t k = 0; k <= mips && cached; ++k) {
        cached = writeTextureArrayCache(cachePath, key, locks[std::size_t(k)].bytes(), mips,
                                        levelBytes[std::size_t(k)], k);
    }
    // Removes a file that is missing some of its levels; an error while removing it is ignored,
    // since the texture itself is complete.
    if (!cachePath.empty() && !cached) {
        std::error_code ignored;
        std::filesystem::remove(cachePath, ignored);
    }
    // Unlocking hands the written data to the texture, so it comes before the texture is returned.
    locks.clear();
    logLine("Texture array " + arrayName + ": compressed " + std::to_string(layers) + " layers of " +
            std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(mips + 1) +
            " levels");
    return texture;
}

Ogre::TexturePtr buildUncompressed(const std::string& arrayName, uint32_t width, uint32_t height,
                                   const std::vector<std::string>& imageNames,
                                   const std::string& textureGroup, const std::string& imageGroup,
                                   Ogre::PixelFormat format) {
    const uint32_t layers = static_cast<uint32_t>(imageNames.size());
    // Only level 0 is written here; the automatic mipmap flag leaves the smaller levels to the
    // engine.
    Ogre::TexturePtr texture =
        createArrayTexture(arrayName, textureGroup, width, height, layers, Ogre::MIP_DEFAULT, format,
                           Ogre::TU_STATIC_WRITE_ONLY | Ogre::TU_AUTOMIPMAP);
    const std::size_t layerBytes = Ogre::PixelUtil::getMemorySize(width, height, 1, format);
    LevelLock lock(texture->getBuffer(0, 0));
    if (lock.bytes() == nullptr || lock.size() != layerBytes * layers) {
        lock.unlock();
        removeTexture(texture);
        return {};
    }
    // One layer of scratch is enough, because fillLayer overwrites all of it for each image.
    std::vector<uint8_t> rgba(std::size_t(width) * height * 4);
    for (uint32_t layer = 0; layer < layers; ++layer) {
        Ogre::Image image;
        const bool loaded = loadImage(imageNames[layer], imageGroup, image);
        fillLayer(loaded ? &image : nullptr, width, height, rgba.data());
        // Converts from RGBA bytes to the target format at the layer's own offset. Channels keep
        // their meaning here: the normal map swizzle is done only on the compressed path.
        Ogre::PixelUtil::bulkPixelConversion(
            Ogre::PixelBox(width, height, 1, Ogre::PF_BYTE_RGBA, rgba.data()),
            Ogre::PixelBox(width, height, 1, format, lock.bytes() + layerBytes * layer));
    }
    return texture;
}

} // namespace

// Refers to the live counters, so a caller that wants a difference has to copy them before the
// build.
const TextureArrayBuildCounters& textureArrayBuildCounters() {
    return counters;
}

// The format picks the path. The cache path and mip count matter only for compressed formats; the
// count is limited by the shorter edge.
Ogre::TexturePtr buildTextureArray(const std::string& arrayName, uint32_t width, uint32_t height,
                                   const std::vector<std::string>& imageNames,
                                   const std::string& textureGroup, const std::string& imageGroup,
                                   Ogre::PixelFormat format, const std::filesystem::path& cachePath,
                                   int32_t mips) {
    // Later steps divide by the layer count, so an empty list has to stop here.
    if (width == 0 || height == 0 || imageNames.empty()) {
        logLine("Texture array " + arrayName + ": nothing to build");
        return {};
    }
    if (Ogre::PixelUtil::isCompressed(format)) {
        return buildCompressed(arrayName, width, height, imageNames, textureGroup, imageGroup, format,
                               cachePath, clampMipCount(mips, std::min(width, height)));
    }
    return buildUncompressed(arrayName, width, height, imageNames, textureGroup, imageGroup, format);
}

// Tries the cache without ever building. The key is made from the image files as they are now, so
// these must be reachable through the image group even though no image is decoded.
Ogre::TexturePtr readTextureArrayCache(const std::string& arrayName, uint32_t width, uint32_t height,
                                       int32_t mips, const std::string& textureGroup,
                                       Ogre::PixelFormat format, const std::filesystem::path& cachePath,
                                       const std::vector<std::string>& imageNames,
                                       const std::string& imageGroup) {
    if (cachePath.empty() || format != Ogre::PF_DXT5 || imageNames.empty() || width == 0 || height == 0) {
        return {};
    }
    // The same clamping as in buildTextureArray; a different count would change the key and miss
    // files written there.
    mips = clampMipCount(mips, std::min(width, height));
    return readCacheWithKey(arrayName, width, height, mips, textureGroup, format, cachePath,
                            static_cast<uint32_t>(imageNames.size()),
                            textureArrayCacheKeyFor(imageNames, imageGroup, width, height, format, mips));
}

// Writes one level per call. Level 0 truncates the file and puts the header first, while later
// levels are appended, so the calls must run from 0 to mips in order with the same key. The limit
// of 255 exists because the header holds the mip count in one byte.
bool writeTextureArrayCache(const std::filesystem::path& cachePath, uint64_t key, const uint8_t* levelData,
                            int32_t mips, uint64_t levelBytes, int32_t level) {
    if (cachePath.empty() || levelData == nullptr || mips < 0 || mips > 255 || level < 0 || level > mips) {
        return false;
    }
    std::ofstream out(cachePath,
                      level == 0 ? std::ios::binary | std::ios::trunc : std::ios::binary | std::ios::app);
    if (!out) {
        return false;
    }
    if (level == 0) {
        const std::vector<uint8_t> header = encodeTextureArrayCacheHeader(key, static_cast<uint8_t>(mips));
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    out.write(reinterpret_cast<const char*>(levelData), static_cast<std::streamsize>(levelBytes));
    // Flushing first brings write errors such as a full disk into the stream state that is
    // returned.
    out.flush();
    return bool(out);
}

// Gathers all that decides the contents of an array: the names in layer order, a stamp of each
// file, edges, format and mip count.
uint64_t textureArrayCacheKeyFor(const std::vector<std::string>& imageNames, const std::string& imageGroup,
                                 uint32_t width, uint32_t height, Ogre::PixelFormat format, int32_t mips) {
    TextureArraySource source;
    source.names = imageNames;
    source.width = width;
    source.height = height;
    source.pixelFormat = static_cast<uint32_t>(format);
    source.mips = static_cast<uint32_t>(std::max(mips, 0));
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    std::vector<uint8_t> chunk(1 << 16);
    for (const std::string& name : imageNames) {
        // The file's bytes decide: a changed image changes the key whatever its time says; a
        // missing image stamps 0 so that its later arrival changes the key too.
        uint64_t stamp = 0;
        Ogre::DataStreamPtr stream = groups.openResource(name, imageGroup, nullptr, false);
        if (stream) {
            stamp = hashBytes64({});
            while (!stream->eof()) {
                const size_t got = stream->read(chunk.data(), chunk.size());
                // Ends the loop when a stream yields nothing yet does not report its end.
                if (got == 0) {
                    break;
                }
                // The stamp so far seeds the hash of the next chunk, so all bytes and their order
                // count while memory stays at one 64 KiB buffer.
                stamp = hashBytes64({chunk.data(), got}, stamp);
            }
        }
        source.imageStamps.push_back(stamp);
    }
    return textureArrayCacheKey(source);
}

std::string qualitySuffix(const std::string& base, int32_t divisor) {
    switch (divisor) {
    case 1:
        return base + "_high";
    case 2:
        return base + "_medium";
    case 4:
        return base + "_low";
    default:
        // The cast makes negative values wrap: 8 gives "_div8", while -1 gives "_div4294967295".
        return base + "_div" + std::to_string(static_cast<uint32_t>(divisor));
    }
}

// Moves red into alpha and clears red and blue, so 200, 100, 255, 255 becomes 0, 100, 0, 200. DXT5
// codes alpha apart from colour, so the two remaining components do not disturb each other; a
// shader has to derive the third from them. Alpha must be written before red is cleared, and a
// second pass over the same pixels would lose the first component.
void swizzleNormalMap(uint8_t* rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        uint8_t* p = rgba + 4 * i;
        p[3] = p[0];
        p[0] = 0;
        p[2] = 0;
    }
}

// Goes by the name alone and is case-sensitive: "wall_nor.png" matches, "wall_nor_2.png" and
// "wall_NOR.png" do not.
bool isNormalMapName(const std::string& name) {
    return name.find("_nor.") != std::string::npos;
}
