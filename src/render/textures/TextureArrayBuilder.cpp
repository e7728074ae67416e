#include "render/textures/TextureArrayBuilder.h"

namespace {
TextureArrayBuildCounters counters;
}

const TextureArrayBuildCounters& textureArrayBuildCounters() {
    return counters;
}

Ogre::TexturePtr buildTextureArray(const std::string&, uint32_t, uint32_t, const std::vector<std::string>&,
                                   const std::string&, const std::string&, Ogre::PixelFormat,
                                   const std::filesystem::path&, int32_t) {
    return {};
}

Ogre::TexturePtr readTextureArrayCache(const std::string&, uint32_t, uint32_t, int32_t, const std::string&,
                                       Ogre::PixelFormat, const std::filesystem::path&,
                                       const std::vector<std::string>&, const std::string&) {
    return {};
}

bool writeTextureArrayCache(const std::filesystem::path&, uint64_t, const uint8_t*, int32_t, uint64_t, int32_t) {
    return false;
}

uint64_t textureArrayCacheKeyFor(const std::vector<std::string>&, const std::string&, uint32_t, uint32_t,
                                 Ogre::PixelFormat, int32_t) {
    return 0;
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
        return base + "_div" + std::to_string(static_cast<uint32_t>(divisor));
    }
}

void swizzleNormalMap(uint8_t* rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        uint8_t* p = rgba + 4 * i;
        p[3] = p[0];
        p[0] = 0;
        p[2] = 0;
    }
}

bool isNormalMapName(const std::string& name) {
    return name.find("_nor.") != std::string::npos;
}
