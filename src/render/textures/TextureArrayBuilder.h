#pragma once

#include "render/textures/TextureArrayCacheFile.h"

#include <OgrePixelFormat.h>
#include <OgreTexture.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Makes one engine 2D-array texture out of a list of images: every image is one layer, scaled
// to width x height. For block-compressed formats every mip level of every layer is scaled from
// the full source image and compressed to DXT5; the compressed levels are kept in a cache file
// (when `cachePath` is not empty) and read back by later builds of the same array instead of
// compressing again. Other formats are uploaded uncompressed with generated mipmaps and no cache.
//
// An image that cannot be loaded becomes a plain mid-grey layer (logged) so that the layers
// of the other images keep their places. Main thread only.
Ogre::TexturePtr buildTextureArray(const std::string& arrayName, uint32_t width, uint32_t height,
                                   const std::vector<std::string>& imageNames,
                                   const std::string& textureGroup, const std::string& imageGroup,
                                   Ogre::PixelFormat format, const std::filesystem::path& cachePath,
                                   int32_t mips);

// The array from its cache file; empty when there is no usable file (any mismatch in length,
// key or mip count, or a failed read: the caller then builds from the images).
Ogre::TexturePtr readTextureArrayCache(const std::string& arrayName, uint32_t width, uint32_t height,
                                       int32_t mips, const std::string& textureGroup,
                                       Ogre::PixelFormat format, const std::filesystem::path& cachePath,
                                       const std::vector<std::string>& imageNames,
                                       const std::string& imageGroup);

// Writes level `level` of an array: level 0 creates the file with its header (key, mips),
// later levels append. False when the path is empty or the file cannot be written.
bool writeTextureArrayCache(const std::filesystem::path& cachePath, uint64_t key, const uint8_t* levelData,
                            int32_t mips, uint64_t levelBytes, int32_t level);

// The cache key of an array built from these images of `imageGroup` (their bytes are hashed).
uint64_t textureArrayCacheKeyFor(const std::vector<std::string>& imageNames, const std::string& imageGroup,
                                 uint32_t width, uint32_t height, Ogre::PixelFormat format, int32_t mips);

// Appends the quality suffix of the divisor to `base`: 1 "_high", 2 "_medium", 4 "_low",
// any other "_div<divisor>".
std::string qualitySuffix(const std::string& base, int32_t divisor);

// Moves a normal map's red into alpha and clears red and blue (R, G, B, A -> 0, G, 0, R) so
// that DXT5 keeps the two normal components in its best channels. `rgba` holds R, G, B, A bytes.
void swizzleNormalMap(uint8_t* rgba, std::size_t pixels);
// Whether the image is a normal map: its name contains "_nor.".
bool isNormalMapName(const std::string& name);

// Counts of what the builder did since the program started (read by tests and the log line).
struct TextureArrayBuildCounters {
    uint64_t layersCompressed = 0;
    uint64_t cacheHits = 0;
    uint64_t cacheMisses = 0;
    uint64_t imagesMissing = 0;
};
const TextureArrayBuildCounters& textureArrayBuildCounters();
