#pragma once

#include <filesystem>

// Paths of the shared data files and folders, relative to the working folder (the data
// folder "../Data" lies beside it). The per-user folders and files are not here: they are
// set at start-up.
//
// Inline variables: any global of a file that includes this header is initialised after
// them, so the paths can be used during static initialisation as well.

inline const std::filesystem::path basicMaterialsPath{"../Data/Objects/Database/basicmaterials.json"};
inline const std::filesystem::path rotationSetsPath{"../Data/Objects/Database/rotationsets.json"};
inline const std::filesystem::path shapeSetsPath{"../Data/Objects/Database/shapesets.json"};
inline const std::filesystem::path physicsMaterialsPath{"../Data/Objects/Database/physicsmaterials.json"};
inline const std::filesystem::path shapeSetsFolder{"../Data/Objects/Database/ShapeSets/"};
inline const std::filesystem::path terrainAssetListPath{"../Data/Terrain/Database/assetlist.json"};
inline const std::filesystem::path terrainPatchPath{"../Data/Terrain/Database/patch.json"};
inline const std::filesystem::path terrainPath{"../Data/Terrain/Database/terrain.json"};
inline const std::filesystem::path terrainSpecialPath{"../Data/Terrain/Database/special.json"};
inline const std::filesystem::path characterFolder{"../Data/Character/"};
inline const std::filesystem::path characterFeaturesPath{"../Data/Character/character_features.json"};
inline const std::filesystem::path menuScenesPath{"../Data/Menu/menuscenes.json"};
inline const std::filesystem::path terrainCollisionFolder{"../Data/Terrain/Collision/"};
inline const std::filesystem::path inventoryItemDescriptionsPath{
    "../Data/Gui/InventoryItemDescriptions.json"};
inline const std::filesystem::path handbookPath{"../Data/Gui/Handbook/Handbook.json"};
inline const std::filesystem::path keyIconsPath{"../Data/Gui/KeyIcons.json"};
inline const std::filesystem::path audioFolder{"../Data/Audio/"};
inline const std::filesystem::path audioBanksFolder{"../Data/Audio/Banks/"};
inline const std::filesystem::path audioDatabasePath{"../Data/Audio/Database/audio_database.json"};
inline const std::filesystem::path audioObjectsPath{"../Data/Audio/Database/audio_objects.json"};
inline const std::filesystem::path audioMaterialsPath{"../Data/Audio/Database/materials.json"};
inline const std::filesystem::path scriptsFolder{"../Data/Scripts/"};
