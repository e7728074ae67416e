#pragma once

#include <filesystem>
#include <map>
#include <string>

class btCollisionShape;

// The collision side of the terrain asset database: per asset name its collision shape (owned
// here), physics material and mass. Headless; read once by the physics terrain.
class Terrain3AssetPhysicsManager {
public:
    struct TerrainAssetPhysics {
        btCollisionShape* shape = nullptr;
        std::string material;
        float mass = 1.0f;
    };

    Terrain3AssetPhysicsManager() = default;
    ~Terrain3AssetPhysicsManager();
    Terrain3AssetPhysicsManager(const Terrain3AssetPhysicsManager&) = delete;
    Terrain3AssetPhysicsManager& operator=(const Terrain3AssetPhysicsManager&) = delete;

    // Reads the database's names, collision files and physics objects; false (logged) when the
    // file is missing, empty or does not parse.
    bool load(const std::filesystem::path& file, const std::filesystem::path& collisionFolder);

    // The asset's physics material; empty for an unknown name.
    std::string getMaterial(const std::string& name) const;
    const TerrainAssetPhysics* find(const std::string& name) const;
    const std::map<std::string, TerrainAssetPhysics>& getAssets() const { return assets; }

private:
    void clear();

    std::map<std::string, TerrainAssetPhysics> assets;
};

// The game's database into the manager.
bool loadTerrainAssetPhysics(Terrain3AssetPhysicsManager& manager);
