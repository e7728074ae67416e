#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Image names per size class and the layer each one takes in its class's texture array.
// A layer number travels in an 8-bit field of the packed layer index, so a class holds at
// most MaxLayers images; further images are refused (logged once per class and build).
class TextureLayerTable {
public:
    static constexpr int32_t MaxLayers = 256;

    struct SizeClass {
        std::vector<std::string> names;
        std::map<std::string, int32_t> layers;
        int32_t refused = 0;
    };

    // The layer of the image in its class: the existing one when it was registered before,
    // else the next free layer. -1 when the class is full (the image is not registered).
    int32_t addTexture(int32_t size, const std::string& name);
    // The layer of a registered image, -1 when the class does not hold it.
    int32_t findLayer(int32_t size, const std::string& name) const;

    const std::map<int32_t, SizeClass>& getClasses() const { return classes; }
    bool empty() const { return classes.empty(); }
    void clear() { classes.clear(); }

private:
    std::map<int32_t, SizeClass> classes;
};
