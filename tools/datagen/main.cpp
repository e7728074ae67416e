// Data generator: writes the generated part of the game's Data tree (textures, meshes, sounds and
// terrain tiles) below the folder given on the command line. What it makes
// from the game's hand-written data (the parts' meshes from the part database) is read from the
// source data folder. Every output is a pure function of this program and that data, so two
// runs give identical files.
#include "CharacterMeshes.h"
#include "ConnectToolTextures.h"
#include "GroundTextures.h"
#include "GuiIcons.h"
#include "GuiTextures.h"
#include "HandbookTextures.h"
#include "PanelImages.h"
#include "PartMeshes.h"
#include "PartTextures.h"
#include "ParticleSprites.h"
#include "SkyDome.h"
#include "Sounds.h"
#include "TerrainAssets.h"
#include "TerrainTiles.h"
#include "ToolMeshes.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <data folder> <source data folder>\n",
                     argc > 0 ? argv[0] : "brasswick_datagen");
        return 2;
    }
    const std::filesystem::path dataDir = argv[1];
    const std::filesystem::path sourceDir = argv[2];
    bool ok = generateGuiTextures(dataDir);
    ok = generateSkyDomeMesh(dataDir) && ok;
    ok = generatePartTextures(dataDir) && ok;
    ok = PartMeshes::generate(dataDir, sourceDir / "Objects" / "Database") && ok;
    ok = ToolMeshes::generate(dataDir) && ok;
    ok = Sounds::generate(dataDir) && ok;
    ok = TerrainTiles::generate(dataDir) && ok;
    ok = GroundTextures::generate(dataDir) && ok;
    ok = CharacterMeshes::generate(dataDir) && ok;
    ok = HandbookTextures::generate(dataDir) && ok;
    ok = GuiIcons::generate(dataDir, sourceDir / "Objects" / "Database") && ok;
    ok = PanelImages::generate(dataDir) && ok;
    ok = ParticleSprites::generate(dataDir) && ok;
    ok = TerrainAssets::generate(dataDir) && ok;
    ok = ConnectToolTextures::generate(dataDir) && ok;
    return ok ? 0 : 1;
}
