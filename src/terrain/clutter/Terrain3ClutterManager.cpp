/*
 * Turns the clutter list into numbered kinds and grass batches, and moves generated cells in and
 * out of those batches. load makes one batch per material and adds each kind's mesh to it, then
 * sets up the shared texture array and the placement pattern. After that a cell passes through
 * generateCell, which fills its instances, then addCell and later removeCell, which both look the
 * cell up in the cells map. The caller stores the instances there and must leave them unchanged
 * until removeCell has run.
 */
#include "terrain/clutter/Terrain3ClutterManager.h"

#include "app/settings/GameSettings.h"
#include "app/settings/JsonFile.h"
#include "plugin/GrassPatchBatch.h"
#include "render/batches/MaterialTextures.h"
#include "render/batches/SubMeshGeometry.h"
#include "render/textures/TextureArrayBuilder.h"
#include "render/textures/TextureArrayManager.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <map>

namespace {

const char* const TerrainGroup = "Terrain";
// Relative, so it resolves against the working directory of the process.
const std::filesystem::path ClutterListPath{"../Data/Terrain/Database/clutter.json"};

// The fallback also serves when there are no settings at all. It is written again after a failed
// getInt, so the result does not depend on what that call left in value.
int settingOr(const char* name, int fallback) {
    int value = fallback;
    if (const GameSettings* settings = GameSettings::getInstance()) {
        if (!settings->getInt(name, value)) {
            value = fallback;
        }
    }
    return value;
}

void logLine(const std::string& text) {
    if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
        logs->logMessage(text);
    }
}

} // namespace

void Terrain3ClutterManager::load(Ogre::SceneManager* scene, ClutterPlacement function) {
    load(scene, std::move(function), ClutterListPath);
}

// Without a scene no node, batch or kind is made, but the pattern is still built. The quality and
// pattern steps come last because the former needs the texture names and batches gathered by the
// loop.
void Terrain3ClutterManager::load(Ogre::SceneManager* scene, ClutterPlacement function,
                                  const std::filesystem::path& file) {
    sceneManager = scene;
    placement = std::move(function);
    if (sceneManager != nullptr) {
        node = sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3::ZERO,
                                                                      Ogre::Quaternion::IDENTITY);
    }
    const JsonFileResult read = readJsonFile(file);
    // Only a malformed file is logged; any other failed read silently gives an empty list.
    if (read.status == JsonFileStatus::Malformed) {
        logLine("Failed to open asset database" + read.problem);
    }
    const Json::Value& list =
        read.ok() && read.root.isObject() ? read.root["clutterList"] : Json::Value::nullSingleton();
    if ((list.isArray() || list.isObject()) && sceneManager != nullptr) {
        // Kinds with the same material share a batch: materials A, B, A give batches 0, 1, 0.
        std::map<std::string, int> batchOfMaterial;
        for (const Json::Value& entry : list) {
            // Skipped entries take no number, so a kind's number is its place among the entries
            // that are objects.
            if (!entry.isObject()) {
                continue;
            }
            // These three readers test the JSON type first, because a conversion that does not fit
            // throws in JsonCpp. A missing or mistyped field becomes an empty string, 0 or false.
            const auto text = [&](const char* key) {
                return entry[key].isString() ? entry[key].asString() : std::string();
            };
            const auto number = [&](const char* key) {
                return entry[key].isNumeric() ? entry[key].asFloat() : 0.0f;
            };
            const auto flag = [&](const char* key) { return entry[key].isBool() && entry[key].asBool(); };
            const std::string slope = text("slope");
            const int flags = (flag("groundNormal") ? int(GrassPatchBatch::Flag_GroundNormal) : 0) |
                              (flag("wind") ? int(GrassPatchBatch::Flag_Wind) : 0) |
                              (slope == "skew" ? int(GrassPatchBatch::Flag_SlopeSkew) : 0) |
                              (slope == "rotate" ? int(GrassPatchBatch::Flag_SlopeRotate) : 0);
            const std::string material = text("material");
            ClutterType type;
            type.name = text("name");
            type.height = number("height");
            type.batch = -1;
            type.sourceMesh = -1;
            // A kind whose material or mesh cannot be had keeps its number but grows nothing.
            try {
                const auto found = batchOfMaterial.find(material);
                if (found == batchOfMaterial.end()) {
                    GrassPatchBatch* batch = createBatch(material);
                    node->attachObject(batch);
                    // Recorded only once createBatch has succeeded, so after a failure the next
                    // kind with this material tries again. If only the mesh fails, the batch stays
                    // for later kinds.
                    batchOfMaterial[material] = int(batches.size());
                    batches.push_back(batch);
                }
                const int batch = batchOfMaterial[material];
                type.sourceMesh =
                    addClutterMesh(batches[size_t(batch)], text("mesh"), flags, number("scaleVariance"));
                // A negative mesh number also clears the batch, so a test of the batch alone tells
                // whether a kind can be drawn.
                type.batch = type.sourceMesh >= 0 ? batch : -1;
            } catch (const Ogre::Exception& error) {
                logLine("Clutter " + type.name + " grows nothing: " + error.getDescription());
                type.batch = -1;
                type.sourceMesh = -1;
            }
            // Both lists grow together, even for a kind that failed, so one index means the same
            // kind in types and textureNames.
            types.push_back(type);
            textureNames.push_back(text("texture"));
        }
    }
    setTextureQuality(false);
    buildPattern();
}

// Ogre's objects are touched only while Root exists; otherwise the pointers are simply dropped. A
// second call finds no batches and no node, so it does nothing more.
void Terrain3ClutterManager::destroy() {
    if (sceneManager != nullptr && Ogre::Root::getSingletonPtr() != nullptr) {
        for (GrassPatchBatch* batch : batches) {
            // Each batch leaves the node before it is destroyed, and the node itself goes last.
            if (batch->isAttached()) {
                batch->detachFromParent();
            }
            sceneManager->destroyMovableObject(batch);
        }
        if (node != nullptr) {
            sceneManager->destroySceneNode(node);
        }
    }
    batches.clear();
    node = nullptr;
    cells.clear();
    // The kinds outlive their batches. Setting them to -1 keeps forEachDrawnInstance from indexing
    // the emptied batch list.
    for (ClutterType& type : types) {
        type.batch = -1;
        type.sourceMesh = -1;
    }
}

GrassPatchBatch* Terrain3ClutterManager::createBatch(const std::string& material) {
    auto* batch =
        static_cast<GrassPatchBatch*>(sceneManager->createMovableObject(GrassPatchBatch::ms_movableType));
    batch->setRenderQueueGroup(50);
    // The batch is not in any list yet, so if the material fails it must be destroyed here or
    // destroy would not find it. The exception goes on to load, which logs it and keeps the kind
    // without a batch.
    try {
        batch->setMaterial(material);
    } catch (...) {
        sceneManager->destroyMovableObject(batch);
        throw;
    }
    batch->setCastShadows(false);
    return batch;
}

// The mesh serves only as a source: its first sub-mesh is copied out, the resource is dropped, and
// the copy goes to the batch. The result is the batch's number for the mesh, which instances later
// carry as srcMesh.
int Terrain3ClutterManager::addClutterMesh(GrassPatchBatch* batch, const std::string& meshName, int flags,
                                           float scaleVariance) {
    Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
    // The two true arguments ask for shadow copies of the vertex and index buffers, so that
    // write-only buffers can still be read back here.
    Ogre::MeshPtr mesh = meshes.load(meshName, TerrainGroup, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                     Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
    mesh->load();
    GrassPatchBatch::SrcMesh source;
    if (mesh->getNumSubMeshes() > 0) {
        extractSubMeshGeometry(*mesh->getSubMesh(0), source);
    }
    // The local reference goes first, so that it does not keep the mesh alive once the manager has
    // removed it. The geometry is already copied by then.
    mesh.reset();
    meshes.unload(meshName, TerrainGroup);
    meshes.remove(meshName, TerrainGroup);
    // The meshes are made four times the size they are drawn at; the bounds keep their size.
    for (Ogre::Vector3& position : source.positions) {
        position *= 0.25f;
    }
    source.flags = uint32_t(flags);
    source.scaleVariation = scaleVariance;
    return batch->addSrcMesh(source);
}

// Chooses the edge length of the clutter textures from the settings and gives the array to all
// batch materials. With force the array is built anew; without it, one that already fits is kept.
// Nothing happens without a render system or texture names.
void Terrain3ClutterManager::setTextureQuality(bool force) {
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (textures == nullptr || Ogre::Root::getSingletonPtr() == nullptr ||
        Ogre::Root::getSingleton().getRenderSystem() == nullptr || textureNames.empty()) {
        return;
    }
    // The clamp keeps the index within the table: 0, 1 and 2 give edges of 64, 128 and 256, and a
    // setting of 7 counts as 2.
    const int quality = std::clamp(settingOr("TextureQuality", 2), 0, 2);
    static constexpr int Divisors[3] = {4, 2, 1};
    const int divisor = Divisors[quality];
    const uint32_t edge = uint32_t(256 / divisor);
    bool rebuild = true;
    if (!force) {
        Ogre::TexturePtr existing = textures->getByName(TextureArrayName, Ogre::RGN_AUTODETECT);
        // An array registered under this name with the right width is adopted, whoever made it. A
        // different width leads to a rebuild.
        if (existing && existing->getWidth() == edge) {
            textureArray = existing;
            // The name is no longer registered but this object still holds an array, so that one
            // stays in use.
            rebuild = false;
        } else if (!existing && textureArray) {
            rebuild = false;
        }
    }
    if (rebuild) {
        // The new array takes the same name, which Ogre's texture manager does not accept twice,
        // so the old one has to go first.
        if (textureArray) {
            textures->remove(textureArray);
            textureArray.reset();
        }
        textureArray =
            buildTextureArray(TextureArrayName, edge, edge, textureNames, TerrainGroup, TerrainGroup,
                              Ogre::PF_DXT5, TextureArrayManager::cachePathFor(TextureArrayName, divisor),
                              int32_t(textures->getDefaultNumMipmaps()));
    }
    // Runs even when nothing was rebuilt, because the batches may have been made after the array.
    for (GrassPatchBatch* batch : batches) {
        if (batch->getMaterial() && textureArray) {
            setMaterialTexture("TextureArray", Ogre::TEX_TYPE_2D_ARRAY, batch->getMaterial(), textureArray);
        }
    }
}

// Affects only cells generated from now on; those already in the map keep the instances of the old
// pattern.
void Terrain3ClutterManager::buildPattern() {
    pattern.build(settingOr("Foliage", 4));
}

// Writes only to `out`; the batches are untouched until addCell.
void Terrain3ClutterManager::generateCell(ClutterIntPos cell, std::vector<ClutterInstance>& out) const {
    pattern.generateCell(cell, types, placement, out);
}

// Adding and removing share this walk, so both reach the same instances as long as the cell's data
// and the kinds stay the same in between. An unknown cell is ignored.
template <class Visit>
void Terrain3ClutterManager::forEachDrawnInstance(ClutterIntPos cell, Visit&& visit) const {
    const auto found = cells.find(cell);
    if (found == cells.end()) {
        return;
    }
    for (const ClutterInstance& instance : found->second) {
        // Leaves out instances whose type is outside the list or whose kind has no batch, so the
        // indexing below stays in range.
        if (instance.type >= 0 && size_t(instance.type) < types.size() &&
            types[size_t(instance.type)].batch >= 0) {
            visit(*batches[size_t(types[size_t(instance.type)].batch)], instance);
        }
    }
}

void Terrain3ClutterManager::addCell(ClutterIntPos cell) {
    // The instance's own id is the handle in the batch, and removeCell passes the same id to take
    // it out again.
    forEachDrawnInstance(cell, [](GrassPatchBatch& batch, const ClutterInstance& instance) {
        GrassPatchBatch::Instance record;
        record.position = instance.position;
        record.groundNormal = instance.normal;
        record.param = instance.type;
        record.heightScale = instance.height;
        record.colour = instance.colour;
        record.srcMesh = instance.sourceMesh;
        batch.addInstance(instance.id, record);
    });
}

void Terrain3ClutterManager::removeCell(ClutterIntPos cell) {
    forEachDrawnInstance(cell, [](GrassPatchBatch& batch, const ClutterInstance& instance) {
        batch.removeInstance(instance.id);
    });
}

size_t Terrain3ClutterManager::getInstanceCount() const {
    size_t count = 0;
    for (const GrassPatchBatch* batch : batches) {
        // A negative count is taken as 0; cast straight to size_t, -1 would become a huge number.
        count += size_t(std::max(batch->getInstanceCount(), 0));
    }
    return count;
}
