/*
 * Numbers the images of each size class in order of registration; `names` leads from layer to
 * image, `layers` from image to layer, and addTexture extends both together.
 */
#include "render/textures/TextureLayerTable.h"

#include "app/console/GlobalHooks.h"

int32_t TextureLayerTable::addTexture(int32_t size, const std::string& name) {
    SizeClass& entry = classes[size];
    auto found = entry.layers.find(name);
    if (found != entry.layers.end()) {
        return found->second;
    }
    if (static_cast<int32_t>(entry.names.size()) >= MaxLayers) {
        // Counts every refused call, repeats included, but only the first prints.
        if (entry.refused++ == 0) {
            const std::string line = "Texture array of size " + std::to_string(size) + " is full (" +
                                     std::to_string(MaxLayers) + " images); left out: " + name + "\n";
            consolePrint(line.c_str());
        }
        return -1;
    }
    // The count before the push is the new index, so layers run from 0 to 255.
    const int32_t layer = static_cast<int32_t>(entry.names.size());
    entry.names.push_back(name);
    entry.layers.emplace(name, layer);
    return layer;
}

int32_t TextureLayerTable::findLayer(int32_t size, const std::string& name) const {
    // find leaves the table unchanged, where operator[] would add an empty class.
    auto entry = classes.find(size);
    if (entry == classes.end()) {
        return -1;
    }
    auto found = entry->second.layers.find(name);
    return found == entry->second.layers.end() ? -1 : found->second;
}
