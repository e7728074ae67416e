/*
 * Fills a map from asset name to collision shape, material and mass out of a JSON database, and
 * answers lookups in it. Loading picks each asset's definition, from a named template or inline,
 * takes the collision file name from it and has loadCollisionShape build the shape. The map holds
 * raw owning pointers, so both places that drop entries, clear and the replacement in load, free
 * the shape first.
 */
#include "terrain/physics/Terrain3AssetPhysicsManager.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "terrain/physics/TerrainAssetShapes.h"

Terrain3AssetPhysicsManager::~Terrain3AssetPhysicsManager() {
    clear();
}

void Terrain3AssetPhysicsManager::clear() {
    for (auto& [name, asset] : assets) {
        deleteCollisionShape(asset.shape);
    }
    assets.clear();
}

// Entries of an earlier load stay unless the new file names them again, and a failed read leaves
// the map untouched.
bool Terrain3AssetPhysicsManager::load(const std::filesystem::path& file,
                                       const std::filesystem::path& collisionFolder) {
    const JsonFileResult read = readJsonFile(file);
    if (read.status == JsonFileStatus::Missing || read.status == JsonFileStatus::Unreadable) {
        consolePrint("Failed to open asset database");
        return false;
    }
    if (!read.ok() || !read.root.isObject()) {
        if (consolePrintfHook) {
            consolePrintfHook("Failed to open asset database: %s\n", read.problem.c_str());
        }
        return false;
    }
    consolePrint("Loading terranassets.json");
    const Json::Value& root = read.root;
    std::map<std::string, Json::Value> templates;
    if (root["templateList"].isArray()) {
        for (const Json::Value& entry : root["templateList"]) {
            if (entry.isObject() && entry["name"].isString()) {
                templates[entry["name"].asString()] = entry["def"];
            }
        }
    }
    if (!root["assetList"].isArray()) {
        return true;
    }
    for (const Json::Value& entry : root["assetList"]) {
        if (!entry.isObject()) {
            continue;
        }
        const std::string name = entry["name"].isString() ? entry["name"].asString() : std::string();
        Json::Value definition;
        // The presence of "template" decides: an entry naming an unknown template keeps a null
        // definition, and so gets no shape, even when it also has a "def".
        if (entry.isMember("template")) {
            const auto found =
                entry["template"].isString() ? templates.find(entry["template"].asString()) : templates.end();
            if (found != templates.end()) {
                definition = found->second;
            }
        } else {
            definition = entry["def"];
        }
        // The last entry of a repeated name wins, and nameless entries replace each other under
        // the empty name. Erasing the old entry also brings back the default material and mass.
        auto old = assets.find(name);
        if (old != assets.end()) {
            deleteCollisionShape(old->second.shape);
            assets.erase(old);
        }
        TerrainAssetPhysics& asset = assets[name];
        const Json::Value collision =
            definition.isObject() ? resolveAssetVar(entry["vars"], definition["col"]) : Json::Value();
        if (collision.isString()) {
            // Collision files are plain names in their folder.
            const std::filesystem::path fileName = std::filesystem::u8path(collision.asString());
            // "rock.obj" equals its own filename and is loaded; "sub/rock.obj" does not, so the
            // shape stays null.
            if (fileName.has_filename() && fileName == fileName.filename()) {
                std::string error;
                // On failure the asset stays listed with a null shape; loadCollisionShape has
                // already written the reason to stderr.
                asset.shape = loadCollisionShape(collisionFolder / fileName, error);
            }
        }
        const Json::Value& physics = entry["physics"];
        if (physics.isObject()) {
            asset.material = physics["material"].isString() ? physics["material"].asString() : std::string();
            // A physics object without a numeric mass gives 0, while an entry without a physics
            // object keeps the default of 1.
            asset.mass = physics["mass"].isNumeric() ? physics["mass"].asFloat() : 0.0f;
        }
    }
    return true;
}

std::string Terrain3AssetPhysicsManager::getMaterial(const std::string& name) const {
    const auto found = assets.find(name);
    return found == assets.end() ? std::string() : found->second.material;
}

// The pointer stays valid while other names are added, but not once a later load replaces this
// name or the manager is destroyed.
const Terrain3AssetPhysicsManager::TerrainAssetPhysics*
Terrain3AssetPhysicsManager::find(const std::string& name) const {
    const auto found = assets.find(name);
    return found == assets.end() ? nullptr : &found->second;
}

bool loadTerrainAssetPhysics(Terrain3AssetPhysicsManager& manager) {
    return manager.load("../Data/Terrain/Database/assetlist.json", "../Data/Terrain/Collision/");
}
