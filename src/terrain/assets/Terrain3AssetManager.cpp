/*
 * Bakes placed terrain assets into static mesh batches, grouped by cell of the x-y plane. setup
 * fills the vertex layouts and creates the root node that loading and placing depend on.
 * loadDatabase turns JSON entries into types whose sub-meshes refer by key to geometry held in a
 * CPU-side cache. Placing an instance picks the sub-meshes for its level of detail, writes their
 * transformed vertices into the cell's batches and marks those batches dirty, to be built at once
 * or later by buildDirtyBatches. A change of level that selects other meshes is a removal followed
 * by a fresh placement.
 */
#include "terrain/assets/Terrain3AssetManager.h"

#include "app/settings/ColourParser.h"
#include "app/settings/GameSettings.h"
#include "app/settings/JsonFile.h"
#include "audio/AudioManager.h"
#include "plugin/StaticMeshBatch.h"
#include "render/textures/TextureImageHeader.h"
#include "terrain/assets/TerrainAssetFiles.h"
#include "terrain/physics/TerrainAssetShapes.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const TerrainGroup = "Terrain";

// Does nothing when no Ogre log manager exists, so loading can also run without one.
void logLine(const std::string& text) {
    if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
        logs->logMessage(text);
    }
}

// Builds a layout from (type, semantic) pairs, each element after the one before.
std::vector<Ogre::VertexElement>
layoutOf(std::initializer_list<std::pair<Ogre::VertexElementType, Ogre::VertexElementSemantic>> elements,
         size_t& size) {
    std::vector<Ogre::VertexElement> out;
    size = 0;
    for (const auto& [type, semantic] : elements) {
        // The running size doubles as the next element's offset: position, normal and a two-float
        // coordinate land at 0, 12 and 24, leaving a vertex size of 32.
        out.emplace_back(0, size, type, semantic, 0);
        size += Ogre::VertexElement::getTypeSize(type);
    }
    return out;
}

// Returns the first element with the semantic, or null when the layout lacks it. The pointer
// refers into the vector passed in and is valid only as long as that vector is unchanged.
const Ogre::VertexElement* findElement(const std::vector<Ogre::VertexElement>& elements,
                                       Ogre::VertexElementSemantic semantic) {
    for (const Ogre::VertexElement& element : elements) {
        if (element.getSemantic() == semantic) {
            return &element;
        }
    }
    return nullptr;
}

// Both ends are included. A range whose highest lies below its lowest holds no level.
bool lodHolds(const TerrainAssetLod& lod, int32_t level) {
    return lod.lowest <= level && level <= lod.highest;
}

} // namespace

// Uses floor rather than a plain cast, which would round towards zero and merge the cells on both
// sides of an axis. With 64-unit cells, x = -10 and y = 130 give cell (-1, 2). Adding and removing
// both go through this function, so an instance is looked up in the cell it was put in.
std::pair<int32_t, int32_t> assetCellOf(const Ogre::Vector3& position) {
    return {int32_t(std::floor(position.x / Terrain3AssetManager::CellSize)),
            int32_t(std::floor(position.y / Terrain3AssetManager::CellSize))};
}

Terrain3AssetManager::Terrain3AssetManager()
    : textureArrays("TerrainAssetTextureArray_", TerrainGroup, "TextureArray") {}

// Frees only the collision shapes, which the types hold as raw pointers. Batches and scene nodes
// are left alone here, so clear has to run while the scene manager still exists. After clear the
// type map is empty and this loop has nothing to free.
Terrain3AssetManager::~Terrain3AssetManager() {
    for (auto& [name, type] : assetTypes) {
        deleteCollisionShape(type.collisionShape);
        type.collisionShape = nullptr;
    }
}

// Has to run before loadDatabase, which looks up the source layouts, and before addAsset, which
// hangs its cell nodes under the root node.
void Terrain3AssetManager::setup(Ogre::SceneManager* manager) {
    sceneManager = manager;
    rootNode = sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3::ZERO,
                                                                      Ogre::Quaternion::IDENTITY);
    using namespace Ogre;
    const auto P = std::make_pair(VET_FLOAT3, VES_POSITION);
    const auto N = std::make_pair(VET_FLOAT3, VES_NORMAL);
    const auto T2 = std::make_pair(VET_FLOAT2, VES_TEXTURE_COORDINATES);
    // Batch vertices carry four texture coordinate floats instead of two: writeInstanceMesh puts
    // zero in the third and the packed texture layers in the fourth.
    const auto T4 = std::make_pair(VET_FLOAT4, VES_TEXTURE_COORDINATES);
    const auto G = std::make_pair(VET_FLOAT4, VES_TANGENT);
    const auto C = std::make_pair(VET_COLOUR_ARGB, VES_DIFFUSE);
    const auto Native = std::make_pair(VET_UBYTE4_NORM, VES_DIFFUSE);
    // In the layout key, 1 stands for a tangent and 2 for a colour, so 3 has both. Source vertices
    // take 32, 48, 36 and 52 bytes for keys 0 to 3, batch vertices 40, 56, 44 and 60.
    // writeInstanceMesh writes at fixed byte offsets that match the batch layouts, so a change
    // here needs one there too.
    sourceLayouts[0] = layoutOf({P, N, T2}, sourceVertexSizes[0]);
    sourceLayouts[1] = layoutOf({P, N, T2, G}, sourceVertexSizes[1]);
    sourceLayouts[3] = layoutOf({P, N, T2, G, C}, sourceVertexSizes[3]);
    sourceLayouts[2] = layoutOf({P, N, T2, C}, sourceVertexSizes[2]);
    batchLayouts[0] = layoutOf({P, N, T4}, batchVertexSizes[0]);
    batchLayouts[1] = layoutOf({P, N, T4, G}, batchVertexSizes[1]);
    batchLayouts[3] = layoutOf({P, N, T4, G, Native}, batchVertexSizes[3]);
    batchLayouts[2] = layoutOf({P, N, T4, Native}, batchVertexSizes[2]);
}

bool Terrain3AssetManager::loadDatabase() {
    // Both paths are relative, so they depend on the working directory of the process.
    return loadDatabase("../Data/Terrain/Database/assetlist.json", "../Data/Terrain/Collision/");
}

// Returns false only when the file cannot be read or parsed or its root is not an object. Problems
// with single assets, collision files or sub-meshes are logged and skipped, and the result is
// still true.
bool Terrain3AssetManager::loadDatabase(const std::filesystem::path& file,
                                        const std::filesystem::path& collisionFolder) {
    const JsonFileResult read = readJsonFile(file);
    if (read.status == JsonFileStatus::Missing || read.status == JsonFileStatus::Unreadable) {
        logLine("Failed to open asset database");
        return false;
    }
    if (!read.ok()) {
        logLine("Failed to open asset database" + read.problem);
        return false;
    }
    const Json::Value& root = read.root;
    if (!root.isObject()) {
        logLine("Failed to open asset database");
        return false;
    }
    logLine("Loading terranassets.json");

    // Collected before the assets, which refer to templates by name. When a name occurs twice the
    // later definition replaces the earlier one.
    std::map<std::string, Json::Value> templates;
    const Json::Value& templateList = root["templateList"];
    if (templateList.isArray()) {
        for (const Json::Value& entry : templateList) {
            if (entry.isObject() && entry["name"].isString()) {
                templates[entry["name"].asString()] = entry["def"];
            }
        }
    }

    std::map<std::string, int32_t> widths;
    const Json::Value& assetList = root["assetList"];
    for (Json::ArrayIndex a = 0; assetList.isArray() && a < assetList.size(); ++a) {
        const Json::Value& entry = assetList[a];
        if (!entry.isObject()) {
            continue;
        }
        const std::string name = entry["name"].isString() ? entry["name"].asString() : std::string();
        const Json::Value& vars = entry["vars"];
        Json::Value definition;
        // A "template" member takes precedence over the entry's own "def". If the named template
        // is unknown, "def" is not tried: the type gets an empty definition and ends up with no
        // levels of detail.
        if (entry.isMember("template")) {
            const Json::Value& templateName = entry["template"];
            if (templateName.isString()) {
                const auto found = templates.find(templateName.asString());
                if (found != templates.end()) {
                    definition = found->second;
                }
            }
        } else {
            definition = entry["def"];
        }
        // The lookups by key below need an object, since JsonCpp raises an error when an array or
        // a string is indexed by a member name.
        if (!definition.isObject()) {
            definition = Json::Value(Json::objectValue);
        }
        const Json::Value& physics = entry["physics"];

        // A repeated name replaces the earlier type as a whole instead of adding to it. The raw
        // shape pointer is released before its entry is erased, because afterwards nothing would
        // refer to it.
        auto old = assetTypes.find(name);
        if (old != assetTypes.end()) {
            deleteCollisionShape(old->second.collisionShape);
            assetTypes.erase(old);
        }
        TerrainAssetType& type = assetTypes[name];

        const Json::Value& colours = definition["defaultColors"];
        if (colours.isObject()) {
            for (const std::string& colourName : colours.getMemberNames()) {
                const Json::Value value = resolveAssetVar(vars, colours[colourName]);
                type.defaultColours[colourName] =
                    hexToColour(value.isString() ? value.asString() : std::string());
            }
        }

        const Json::Value collision = resolveAssetVar(vars, definition["col"]);
        if (collision.isString()) {
            // Collision files are plain names in their folder.
            const std::filesystem::path fileName = std::filesystem::u8path(collision.asString());
            // A name with a folder part differs from its own filename(), so "sub/rock" is refused
            // and logged, and the type keeps no shape from it.
            if (fileName.has_filename() && fileName == fileName.filename()) {
                std::string error;
                type.collisionShape = loadCollisionShape(collisionFolder / fileName, error);
                // Line breaks are taken out so that the message stays one log entry.
                error.erase(std::remove(error.begin(), error.end(), '\n'), error.end());
                if (!error.empty()) {
                    logLine(error);
                }
            } else {
                logLine("Collision file '" + collision.asString() + "' is not a plain file name");
            }
        }

        if (physics.isObject()) {
            type.physicsMaterial =
                physics["material"].isString() ? physics["material"].asString() : std::string();
            type.mass = physics["mass"].isNumeric() ? physics["mass"].asFloat() : 0.0f;
        }

        const Json::Value& lodList = definition["lodList"];
        // Levels are handed out in list order, each range starting just after the previous one.
        // Without an integer "maxLod" an entry covers a single level. With maxLod 1, then none,
        // then 5, the ranges are 0-1, 2-2 and 3-5. Starting at -1 makes the first range begin at
        // 0, and an entry that is not an object uses up no level.
        int32_t previousMax = -1;
        for (Json::ArrayIndex l = 0; lodList.isArray() && l < lodList.size(); ++l) {
            const Json::Value& lodEntry = lodList[l];
            if (!lodEntry.isObject()) {
                continue;
            }
            const Json::Value meshValue = resolveAssetVar(vars, lodEntry["mesh"]);
            const std::string meshName = meshValue.isString() ? meshValue.asString() : std::string();
            TerrainAssetLod lod;
            lod.lowest = previousMax + 1;
            lod.highest = lodEntry["maxLod"].isInt() ? lodEntry["maxLod"].asInt() : previousMax + 1;
            previousMax = lod.highest;
            // Pushed before its sub-meshes are read, because loadSubMesh fills it in place through
            // lods.back(). The entry stays even if none of its sub-meshes can be used, so the
            // level ranges after it do not shift.
            type.lods.push_back(lod);
            bool meshLoaded = false;
            const Json::Value& subMeshList = lodEntry["subMeshList"];
            for (Json::ArrayIndex s = 0; subMeshList.isArray() && s < subMeshList.size(); ++s) {
                // Caught per sub-mesh, so a broken one costs only itself and the loop goes on with
                // the rest of the level and the database.
                try {
                    loadSubMesh(name, type, type.lods.back(), vars, subMeshList[s], int32_t(s), meshName,
                                lodEntry, widths, meshLoaded);
                } catch (const Ogre::Exception& error) {
                    logLine("Exception while creating " + name + " (submesh: " + std::to_string(s) +
                            ", LOD: " + std::to_string(l) + ")");
                    logLine(error.getFullDescription());
                } catch (const std::exception& error) {
                    logLine("Exception while creating " + name + " (submesh: " + std::to_string(s) +
                            ", LOD: " + std::to_string(l) + ")");
                    logLine(error.what());
                }
            }
            // The cache now holds copies of the vertices and indices, so the engine mesh can be
            // released. Waiting until the level's whole sub-mesh list is done saves loading the
            // same mesh again for each entry.
            if (meshLoaded) {
                Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(meshName, TerrainGroup);
                // A mesh made in memory cannot be read again: it stays.
                if (mesh && !mesh->isManuallyLoaded()) {
                    mesh->unload();
                    Ogre::MeshManager::getSingleton().remove(mesh);
                }
            }
        }
    }
    // Texture layers are handed out by addTexture while sub-meshes are read, so the arrays are
    // created only once the whole list has been gone through.
    textureArrays.createArrays();
    buildTextureArrays(false);
    return true;
}

// Resolves material, flags and texture layers first and touches the mesh only if the geometry is
// not cached yet. A sub-mesh is added to the level at the very end, so each early return leaves
// the level and the type's bounds as they were.
void Terrain3AssetManager::loadSubMesh(const std::string& assetName, TerrainAssetType& type,
                                       TerrainAssetLod& lod, const Json::Value& vars,
                                       const Json::Value& entry, int32_t position,
                                       const std::string& meshName, const Json::Value& lodEntry,
                                       std::map<std::string, int32_t>& widths, bool& meshLoaded) {
    if (!entry.isObject()) {
        return;
    }
    auto text = [&](const char* key) {
        const Json::Value value = resolveAssetVar(vars, entry[key]);
        return value.isString() ? value.asString() : std::string();
    };
    // The sub-mesh's own value wins over the level's, and the level's over the fallback. Anything
    // but a JSON boolean counts as absent. With "shadow" false on the level and true on the
    // sub-mesh, the sub-mesh casts shadows.
    auto flag = [&](const char* key, bool fallback) {
        const bool lodValue = lodEntry[key].isBool() ? lodEntry[key].asBool() : fallback;
        return entry[key].isBool() ? entry[key].asBool() : lodValue;
    };
    const std::string materialName = text("mat");
    const std::string dif = text("dif");
    const std::string nor = text("nor");
    const std::string asg = text("asg");
    const std::string colourName = text("color");
    // Without an "index" the place in the list is used: the third entry reads sub-mesh 2 of the
    // mesh.
    const int32_t index = entry["index"].isInt() ? entry["index"].asInt() : position;

    uint32_t flags = nor.empty() ? 0 : TerrainAssetFlags::NormalMap;
    // A "color" string makes the colour come from the instance and takes precedence over
    // "vertexColors". Both cases set Colour, which gives the batch vertex room for a colour;
    // InstanceColour later decides where its value comes from.
    if (entry["color"].isString()) {
        flags |= TerrainAssetFlags::InstanceColour | TerrainAssetFlags::Colour;
    } else if (flag("vertexColors", false)) {
        flags |= TerrainAssetFlags::Colour;
    }
    if (flag("shadow", true)) {
        flags |= TerrainAssetFlags::Shadow;
    }
    if (flag("shadowOnly", false)) {
        flags |= TerrainAssetFlags::ShadowOnly;
    }

    int32_t sizeClass = 0;
    for (const std::string* texture : {&dif, &nor, &asg}) {
        if (texture->empty()) {
            continue;
        }
        auto cached = widths.find(*texture);
        // Each texture's width is read once per database load and shared by all assets through the
        // map. A width below 1 is stored as 32, so a texture that cannot be measured is not tried
        // again.
        if (cached == widths.end()) {
            const int32_t width = readImageWidth(*texture, TerrainGroup);
            cached = widths.emplace(*texture, width < 1 ? 32 : width).first;
        }
        if (sizeClass != 0 && cached->second != sizeClass) {
            logLine("WARNING: Texture sizes not matching (" + *texture + ": " +
                    std::to_string(cached->second) + "). Expected size: " + std::to_string(sizeClass));
        }
        sizeClass = cached->second;
    }

    Ogre::MaterialPtr material = textureArrays.getMaterial(materialName, sizeClass);
    if (!material) {
        return;
    }
    // A missing normal map is marked by layer -1, while a missing diffuse or third texture uses
    // layer 0. That is why the check for a full array below accepts a negative normal layer only
    // when no normal texture is named.
    SubMeshKey key{meshName, colourName, index, flags, 0, -1, 0};
    key.diffuseLayer = dif.empty() ? 0 : textureArrays.addTexture(sizeClass, dif);
    key.normalLayer = nor.empty() ? -1 : textureArrays.addTexture(sizeClass, nor);
    key.thirdLayer = asg.empty() ? 0 : textureArrays.addTexture(sizeClass, asg);
    if (key.diffuseLayer < 0 || (!nor.empty() && key.normalLayer < 0) || key.thirdLayer < 0) {
        logLine("Texture array full: " + assetName + " (submesh: " + std::to_string(position) +
                ") is not drawn");
        return;
    }

    auto cached = geometryCache.find(key);
    if (cached == geometryCache.end()) {
        // Shadow buffers are requested for vertices and indices so that Ogre keeps system memory
        // copies, from which the geometry can be read back on the CPU.
        Ogre::MeshPtr mesh =
            Ogre::MeshManager::getSingleton().load(meshName, TerrainGroup, Ogre::HardwareBuffer::HBU_DYNAMIC,
                                                   Ogre::HardwareBuffer::HBU_DYNAMIC, true, true);
        // Set right after loading, so the caller also releases the mesh when one of the checks
        // below fails or a later step throws.
        meshLoaded = true;
        if (index < 0 || index >= int32_t(mesh->getNumSubMeshes())) {
            logLine("Error loading " + meshName + ", submesh " + std::to_string(position) +
                    ": the mesh has " + std::to_string(mesh->getNumSubMeshes()) + " submeshes");
            return;
        }
        const Ogre::SubMesh& subMesh = *mesh->getSubMesh(unsigned(index));
        // An Ogre sub-mesh either has vertices of its own or uses the mesh's shared block. If
        // neither is there, the vertex count is 0.
        const Ogre::VertexData* vertexData =
            subMesh.useSharedVertices ? mesh->sharedVertexData : subMesh.vertexData;
        const uint32_t layoutKey = TerrainAssetFlags::sourceLayoutKey(flags);
        SubMeshGeometry geometry;
        // These are the bounds of the whole mesh, not of this sub-mesh alone, so they can be
        // larger than the part drawn.
        geometry.bounds = mesh->getBounds();
        geometry.elements = sourceLayouts.at(layoutKey);
        geometry.vertexSize = int32_t(sourceVertexSizes.at(layoutKey));
        geometry.vertexCount = vertexData != nullptr ? int32_t(vertexData->vertexCount) : 0;
        std::string error;
        // Unreadable indices drop the sub-mesh without caching it, so a later entry with the same
        // key tries again.
        if (!readSubMeshIndices(subMesh, size_t(geometry.vertexCount), geometry.indices, error)) {
            logLine("Error loading " + meshName + ", submesh " + std::to_string(position) + ": " + error);
            return;
        }
        geometry.indexCount = int32_t(geometry.indices.size());
        geometry.vertices.assign(size_t(geometry.vertexCount) * size_t(geometry.vertexSize), 0);
        if (!mergeSubmeshVertexData(subMesh, geometry.elements, geometry.vertices.data(),
                                    size_t(geometry.vertexSize), error)) {
            // Wipes whatever was partly merged. The geometry is still cached and placed, but with
            // all positions equal its triangles collapse to a point and show nothing.
            std::fill(geometry.vertices.begin(), geometry.vertices.end(), 0);
            logLine("Error loading " + meshName + ", submesh " + std::to_string(position) + ": " + error);
        }
        cached = geometryCache.emplace(key, std::move(geometry)).first;
    }
    lod.subMeshes.push_back({material, key});
    type.bounds.merge(cached->second.bounds);
}

// "TextureQuality" is clamped to 0 to 2 and selects a size divisor: 0 gives 4, 1 gives 2, and 2 or
// more gives 1. Full quality is assumed when there are no settings.
void Terrain3AssetManager::buildTextureArrays(bool force) {
    int quality = 2;
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->getInt("TextureQuality", quality);
    }
    // Without a render system there is nothing to build the arrays with.
    if (Ogre::TextureManager::getSingletonPtr() == nullptr) {
        return;
    }
    static constexpr int32_t divisors[3] = {4, 2, 1};
    // Mipmapped like the surface and the clutter: far trees and rocks would shimmer otherwise.
    textureArrays.build(divisors[std::clamp(quality, 0, 2)], force,
                        int32_t(Ogre::TextureManager::getSingleton().getDefaultNumMipmaps()));
}

// Works from the leaves up: batches are detached and destroyed before their cell's node, cell
// nodes before the root, and the texture arrays' materials after the batches that use them. The
// root node is null afterwards, so setup must run again before anything is placed. The geometry
// cache is not emptied here.
void Terrain3AssetManager::clear() {
    // Whatever the placement left placed goes with the terrain: the scene outlives it.
    if (sceneManager != nullptr) {
        for (auto& [position, cell] : cells) {
            for (const auto& [key, batch] : cell.batches) {
                cell.node->detachObject(batch);
                sceneManager->destroyMovableObject(batch);
            }
            sceneManager->destroySceneNode(cell.node);
        }
    }
    cells.clear();
    instances.clear();
    // The set holds bare pointers to batches that were just destroyed, so it must not outlive
    // them.
    dirtyBatches.clear();
    if (rootNode != nullptr && sceneManager != nullptr) {
        sceneManager->destroySceneNode(rootNode);
        rootNode = nullptr;
    }
    textureArrays.clear();
    for (auto& [name, type] : assetTypes) {
        deleteCollisionShape(type.collisionShape);
        type.collisionShape = nullptr;
    }
    assetTypes.clear();
}

// The id must not be in use already, since the record is stored under it and its cell lists it;
// setAssetLod removes the old placement first for that reason. A negative lod stores the instance
// without any mesh, and setAssetLod can show it later.
bool Terrain3AssetManager::addAsset(int32_t id, const std::string& typeName, const Ogre::Vector3& position,
                                    const Ogre::Quaternion& orientation, float scale, int32_t lod,
                                    const std::map<std::string, uint32_t>& variables) {
    const auto cellKey = assetCellOf(position);
    // Checked before the cell lookup, because cells[...] would otherwise create an empty cell for
    // an unknown type.
    if (assetTypes.count(typeName) == 0) {
        logLine("WARNING: Asset named '" + typeName + "' not found!");
        return false;
    }
    AssetCell& cell = cells[cellKey];
    if (cell.instanceIds.empty() && cell.node == nullptr) {
        // The node stays at the origin without rotation because the batch vertices are already in
        // world space; moving it would shift everything in the cell.
        cell.node = rootNode->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    }
    PlacedAsset& instance = instances[id];
    instance =
        PlacedAsset{cellKey.first, cellKey.second, typeName, position, orientation, scale, lod, variables};
    if (lod >= 0) {
        addInstanceMeshes(cell, id, instance);
    }
    cell.instanceIds.push_back(id);
    if (!deferBatchBuild) {
        buildDirtyBatches();
    }
    return true;
}

// Uses the first level entry whose range holds the instance's lod. If there is none, the instance
// stays registered but draws nothing. The batches are only marked dirty here; building them is up
// to the caller.
void Terrain3AssetManager::addInstanceMeshes(AssetCell& cell, int32_t id, const PlacedAsset& instance) {
    const TerrainAssetType& type = assetTypes.at(instance.typeName);
    const auto lod = std::find_if(type.lods.begin(), type.lods.end(), [&](const TerrainAssetLod& entry) {
        return lodHolds(entry, instance.lod);
    });
    if (lod == type.lods.end()) {
        return;
    }
    Ogre::Matrix4 transform;
    transform.makeTransform(instance.position, Ogre::Vector3(instance.scale), instance.orientation);
    for (const TerrainAssetSubMesh& subMesh : lod->subMeshes) {
        const auto geometry = geometryCache.find(subMesh.key);
        if (geometry == geometryCache.end()) {
            continue;
        }
        StaticMeshBatch* batch = getOrCreateBatch(cell, {subMesh.material.get(), subMesh.key.flags});
        // This fallback stands when the sub-mesh names no colour or the instance does not supply
        // that variable. The type's default colours are not consulted here.
        uint32_t colour = 0xFFFF00FF;
        if (!subMesh.key.colourName.empty()) {
            const auto value = instance.variables.find(subMesh.key.colourName);
            if (value != instance.variables.end()) {
                colour = value->second;
            }
        }
        writeInstanceMesh(batch, id, geometry->second, subMesh.key, colour, transform, instance.orientation);
        dirtyBatches.insert(batch);
    }
}

// Sub-meshes in a cell share a batch when both material and flag word are equal, because layout,
// shadow casting and visibility are set once for the whole batch. The batch is owned by the scene
// manager, so whoever drops it from the cell must also destroy it there.
StaticMeshBatch* Terrain3AssetManager::getOrCreateBatch(AssetCell& cell, const BatchKey& key) {
    const auto found = cell.batches.find(key);
    if (found != cell.batches.end()) {
        return found->second;
    }
    auto* batch =
        static_cast<StaticMeshBatch*>(sceneManager->createMovableObject(StaticMeshBatch::ms_movableType));
    Ogre::uint8 queue = 60;
    auto* material = const_cast<Ogre::Material*>(key.material);
    if (Ogre::Technique* technique = material->getTechnique("D")) {
        // An equal depth test passes only where the same depth has already been written. Ogre
        // draws queue groups in ascending order, so such a material goes one group later than the
        // rest.
        if (technique->getNumPasses() > 0 && technique->getPass(0)->getDepthFunction() == Ogre::CMPF_EQUAL) {
            queue = 61;
        }
    }
    batch->setRenderQueueGroup(queue);
    batch->setMaterial(material->getName());
    batch->setVertexElements(batchLayouts.at(key.flags & TerrainAssetFlags::LayoutMask));
    batch->setCastShadows((key.flags & TerrainAssetFlags::Shadow) != 0);
    if ((key.flags & TerrainAssetFlags::ShadowOnly) != 0) {
        // Limits the batch to viewports whose visibility mask contains this bit.
        batch->setVisibilityFlags(2);
    }
    cell.batches.emplace(key, batch);
    cell.node->attachObject(batch);
    return batch;
}

// Reserves room in the batch through addMesh, then fills the returned vertex and index memory
// directly. Each vertex is ten floats (40 bytes), four more with a tangent (56 bytes), then four
// bytes of colour if the flags ask for it. If the batch refuses the mesh, nothing is written.
void Terrain3AssetManager::writeInstanceMesh(StaticMeshBatch* batch, int32_t id,
                                             const SubMeshGeometry& geometry, const SubMeshKey& key,
                                             uint32_t colour, const Ogre::Matrix4& transform,
                                             const Ogre::Quaternion& orientation) {
    const uint32_t flags = key.flags;
    const size_t targetSize = batchVertexSizes.at(flags & TerrainAssetFlags::LayoutMask);
    StaticMesh::MeshData description;
    description.bounds = geometry.bounds;
    description.bounds.transform(transform);
    description.vertexSize = uint32_t(targetSize);
    description.vertexCount = uint32_t(geometry.vertexCount);
    description.indexCount = uint32_t(geometry.indexCount);
    unsigned char* vertexOut = nullptr;
    uint32_t* indexOut = nullptr;
    if (!batch->addMesh(id, description, &vertexOut, &indexOut) || vertexOut == nullptr ||
        indexOut == nullptr) {
        logLine("Asset mesh " + key.meshName + " (submesh " + std::to_string(key.index) +
                ") does not fit its batch's layout: not drawn");
        return;
    }

    const Ogre::VertexElement* position = findElement(geometry.elements, Ogre::VES_POSITION);
    const Ogre::VertexElement* normal = findElement(geometry.elements, Ogre::VES_NORMAL);
    const Ogre::VertexElement* uv = findElement(geometry.elements, Ogre::VES_TEXTURE_COORDINATES);
    const Ogre::VertexElement* tangent = findElement(geometry.elements, Ogre::VES_TANGENT);
    const Ogre::VertexElement* diffuse = findElement(geometry.elements, Ogre::VES_DIFFUSE);
    const bool hasTangent = (flags & TerrainAssetFlags::NormalMap) != 0;
    const bool hasColour = (flags & TerrainAssetFlags::Colour) != 0;
    const bool instanceColour = (flags & TerrainAssetFlags::InstanceColour) != 0;
    // Packs three layer numbers into one float: layers 5, 3 and 2 give 5 + 768 + 131072 = 131845.
    // A float holds whole numbers exactly up to 16777216, so layers from 0 to 255 survive without
    // rounding.
    const float layerWord = float(key.diffuseLayer + 256 * key.normalLayer + 65536 * key.thirdLayer);

    // A missing element leaves the output untouched, so the zeros it was initialised with are
    // used.
    auto readFloats = [](const unsigned char* vertex, const Ogre::VertexElement* element, float* out,
                         int count) {
        if (element != nullptr) {
            std::memcpy(out, vertex + element->getOffset(), size_t(count) * sizeof(float));
        }
    };
    const size_t sourceSize = size_t(geometry.vertexSize);
    // The number of whole vertices the buffer really holds. Vertices counted beyond it are written
    // as zeros instead of being read past the end, and a vertex size of 0 avoids the division.
    const size_t available = sourceSize == 0 ? 0 : geometry.vertices.size() / sourceSize;
    for (size_t v = 0; v < size_t(geometry.vertexCount); ++v) {
        unsigned char* out = vertexOut + v * targetSize;
        float values[15] = {};
        if (v < available) {
            const unsigned char* source = geometry.vertices.data() + v * sourceSize;
            float p[3] = {};
            float n[3] = {};
            float t[2] = {};
            readFloats(source, position, p, 3);
            readFloats(source, normal, n, 3);
            readFloats(source, uv, t, 2);
            const Ogre::Vector3 world = transform * Ogre::Vector3(p[0], p[1], p[2]);
            // Normals and tangents are only rotated. The scale is the same on all axes, so it does
            // not change their direction, and leaving it out preserves their length.
            const Ogre::Vector3 turned = orientation * Ogre::Vector3(n[0], n[1], n[2]);
            const float head[10] = {world.x,  world.y, world.z, turned.x, turned.y,
                                    turned.z, t[0],    t[1],    0.0f,     layerWord};
            std::memcpy(values, head, sizeof head);
            if (hasTangent) {
                float g[4] = {};
                readFloats(source, tangent, g, 4);
                const Ogre::Vector3 turnedTangent = orientation * Ogre::Vector3(g[0], g[1], g[2]);
                values[10] = turnedTangent.x;
                values[11] = turnedTangent.y;
                values[12] = turnedTangent.z;
                // The fourth tangent component is copied as it is, since rotation applies only to
                // the direction in the first three.
                values[13] = g[3];
            }
            std::memcpy(out, values, hasTangent ? 56 : 40);
            if (hasColour) {
                uint32_t packed = colour;
                // The mesh's own vertex colour is used unless the instance supplies one. If the
                // source has no colour element, the passed colour is the fallback.
                if (!instanceColour && diffuse != nullptr) {
                    std::memcpy(&packed, source + diffuse->getOffset(), sizeof packed);
                }
                std::memcpy(out + (hasTangent ? 56 : 40), &packed, sizeof packed);
            }
        } else {
            std::memset(out, 0, targetSize);
        }
    }
    // Indices are copied as cached, with no base vertex added here.
    for (size_t i = 0; i < size_t(geometry.indexCount) && i < geometry.indices.size(); ++i) {
        indexOut[i] = geometry.indices[i];
    }
}

// Takes the instance's meshes out of the batches in its cell, then drops batches and the cell
// itself once they are empty. An unknown id is ignored.
void Terrain3AssetManager::removeAsset(int32_t id) {
    const auto found = instances.find(id);
    if (found == instances.end()) {
        return;
    }
    const PlacedAsset& instance = found->second;
    const auto cellFound = cells.find(assetCellOf(instance.position));
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->queueAssetEvent(RemoveAssetPosition, instance.typeName,
                               Vec3f(instance.position.x, instance.position.y, instance.position.z));
    }
    if (cellFound != cells.end()) {
        AssetCell& cell = cellFound->second;
        // Keys are collected first because the second loop erases entries from cell.batches, which
        // would invalidate the iterator of a loop running over it.
        std::vector<BatchKey> touched;
        for (const auto& [key, batch] : cell.batches) {
            if (batch->removeMesh(id) > 0) {
                touched.push_back(key);
            }
        }
        for (const BatchKey& key : touched) {
            StaticMeshBatch* batch = cell.batches.at(key);
            if (batch->getMeshCount() > 0) {
                if (deferBatchBuild) {
                    dirtyBatches.insert(batch);
                } else {
                    batch->build();
                }
            } else {
                // Must leave the dirty set before it is destroyed, or a later buildDirtyBatches
                // would call build on a dead pointer.
                dirtyBatches.erase(batch);
                cell.node->detachObject(batch);
                sceneManager->destroyMovableObject(batch);
                cell.batches.erase(key);
            }
        }
        cell.instanceIds.erase(std::remove(cell.instanceIds.begin(), cell.instanceIds.end(), id),
                               cell.instanceIds.end());
        // With the last instance gone the node and the map entry go too, so the next addAsset in
        // this cell starts with a new node. The map entry is erased last because cell refers into
        // it.
        if (cell.instanceIds.empty()) {
            // Batches that never took a mesh of this cell (a sub-mesh without geometry) go with it.
            for (const auto& [key, batch] : cell.batches) {
                dirtyBatches.erase(batch);
                cell.node->detachObject(batch);
                sceneManager->destroyMovableObject(batch);
            }
            cell.batches.clear();
            rootNode->removeChild(cell.node);
            sceneManager->destroySceneNode(cell.node);
            cells.erase(cellFound);
        }
    }
    // Erased at the end because instance is a reference to this record.
    instances.erase(found);
}

// Rebuilds only if the new level falls into another entry. With ranges 0-1 and 2-5, going from 3
// to 4 just stores the number, while going from 3 to 1 removes the instance and adds it again. An
// unknown id is ignored, but the type of a known one must still be loaded, since at() throws
// otherwise.
void Terrain3AssetManager::setAssetLod(int32_t id, int32_t lod) {
    const auto found = instances.find(id);
    if (found == instances.end()) {
        return;
    }
    // A copy, because removeAsset erases the record whose values addAsset needs afterwards.
    const PlacedAsset copy = found->second;
    const std::vector<TerrainAssetLod>& entries = assetTypes.at(copy.typeName).lods;
    if (entries.empty()) {
        found->second.lod = lod;
        return;
    }
    int32_t newEntry = -1;
    int32_t oldEntry = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (lodHolds(entries[i], lod)) {
            newEntry = int32_t(i);
        }
        // Stopping here may leave newEntry at -1 when the new level lies in a later entry. The
        // comparison below needs only to know whether both are the same, so this still counts as a
        // change: from 1 to 3 with ranges 0-1 and 2-5 compares -1 with 0. Two levels outside all
        // ranges compare equal at -1.
        if (lodHolds(entries[i], copy.lod)) {
            oldEntry = int32_t(i);
            break;
        }
    }
    if (newEntry == oldEntry) {
        found->second.lod = lod;
        return;
    }
    // The removal must come first so that the id is free again. Without deferBatchBuild, a batch
    // used by both the old and the new meshes can be built twice, once in each call.
    removeAsset(id);
    addAsset(id, copy.typeName, copy.position, copy.orientation, copy.scale, lod, copy.variables);
}

// The set holds each batch once, so a batch changed by many instances in a deferred run is built a
// single time. Clearing deferBatchBuild does not build anything by itself; call this at the end of
// the run.
void Terrain3AssetManager::buildDirtyBatches() {
    for (StaticMeshBatch* batch : dirtyBatches) {
        batch->build();
    }
    dirtyBatches.clear();
}
