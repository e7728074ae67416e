// Data generator: writes the generated part of the game's Data tree (textures and meshes now;
// sounds and terrain tiles later) below the folder given on the command line. Every output
// is a pure function of this program, so two runs give identical files.
#include "GuiTextures.h"
#include "PartTextures.h"
#include "SkyDome.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argc > 0 ? argv[0] : "brasswick_datagen");
        return 2;
    }
    const std::filesystem::path dataDir = argv[1];
    bool ok = generateGuiTextures(dataDir);
    ok = generateSkyDomeMesh(dataDir) && ok;
    ok = generatePartTextures(dataDir) && ok;
    return ok ? 0 : 1;
}
