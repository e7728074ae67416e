/*
 * Registers the images and materials of database items with two texture array managers, one for
 * blocks and one for the items after them, and writes the resulting material names and packed
 * layers back to the database. A fill clears its manager, walks its slice of the item order and
 * then creates the arrays; a build runs a fill first and then builds at the wanted divisor.
 * Entities are made by a static function that reads the material names back from the database, so
 * those names come from a fill made earlier. The constructor hooks both the entity factory and the
 * resource releaser into the database.
 */
#include "render/textures/PartTextureArrays.h"

#include "app/console/GlobalHooks.h"
#include "objects/database/ShapeManager.h"
#include "render/textures/TextureImageHeader.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <atomic>

namespace {

void logLine(const std::string& text) {
    const std::string line = text + "\n";
    consolePrint(line.c_str());
}

// Shared by all callers, because createEntity is static; it keeps names apart when the same item
// is created repeatedly.
std::atomic<uint32_t> entityCounter{0};

} // namespace

// Both managers are given the resourceGroup member, not the moved-from parameter, so that member
// must stay declared ahead of them in the class.
PartTextureArrays::PartTextureArrays(ShapeManager& database_, std::string resourceGroup_)
    : database(database_), resourceGroup(std::move(resourceGroup_)),
      blockArrays(BlockPrefix, resourceGroup, UnitName), partArrays(PartPrefix, resourceGroup, UnitName) {
    // The entity factory needs only the database, which keeps the factory: it may outlive this.
    ShapeManager* db = &database;
    database.setEntityFactory([db](Ogre::SceneManager* sceneManager, const ItemDefinition& item) {
        return createEntity(sceneManager, item, *db);
    });
    // This callback captures the object itself, unlike the factory, so it must not outlive it.
    database.setResourceReleaser([this] { clear(); });
}

// Replaces the releaser with an empty one, since the installed one would call clear() on a
// destroyed object. The factory stays in place.
PartTextureArrays::~PartTextureArrays() {
    database.setResourceReleaser({});
}

namespace {

// Index of the first item that is not a block, held within the order list so that both slices stay
// in range: a count of -1 gives 0, and a count of 12 with 10 items gives 10.
std::size_t blockEnd(const ShapeManager& database) {
    return std::min<std::size_t>(std::size_t(std::max(database.getBlockCount(), 0)),
                                 database.getItemOrder().size());
}

} // namespace

void PartTextureArrays::fillBlockTextureArray() {
    const std::vector<ItemUuid>& order = database.getItemOrder();
    fill(blockArrays, std::span<const ItemUuid>(order.data(), blockEnd(database)));
}

void PartTextureArrays::fillPartTextureArray() {
    const std::vector<ItemUuid>& order = database.getItemOrder();
    const std::size_t blocks = blockEnd(database);
    // With 10 items and 4 blocks this covers the 6 items from index 4 on; with blocks only, it is
    // an empty span.
    fill(partArrays, std::span<const ItemUuid>(order.data() + blocks, order.size() - blocks));
}

void PartTextureArrays::buildBlockTextureArray(int32_t divisor) {
    divisor = std::max(divisor, 1);
    fillBlockTextureArray();
    blockArrays.build(divisor, false, blockMipCount(divisor));
}

void PartTextureArrays::buildPartTextureArray(int32_t divisor) {
    divisor = std::max(divisor, 1);
    fillPartTextureArray();
    partArrays.build(divisor, false, Ogre::TextureManager::getSingleton().getDefaultNumMipmaps());
}

void PartTextureArrays::rebuild(int32_t divisor, bool force) {
    divisor = std::max(divisor, 1);
    const int32_t mips = Ogre::TextureManager::getSingleton().getDefaultNumMipmaps();
    blockArrays.build(divisor, force, mips);
    partArrays.build(divisor, force, mips);
}

void PartTextureArrays::clear() {
    blockArrays.clear();
    partArrays.clear();
}

// Each doubling of the divisor drops one level, so when the edge shrinks by the divisor the
// smallest level keeps its size: 1024 with 3 levels, 512 with 2 and 256 with 1 all end at 128.
int32_t PartTextureArrays::blockMipCount(int32_t divisor) {
    switch (divisor) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 4:
        return 1;
    default:
        return 0;
    }
}

int32_t PartTextureArrays::divisorForQuality(const int32_t* quality) {
    static constexpr int32_t divisors[3] = {4, 2, 1};
    if (quality == nullptr) {
        return 1;
    }
    // Quality 0 gives 4 and quality 2 gives 1; a stored 7 is clamped to 2 and so gives 1 as well.
    return divisors[std::clamp(*quality, 0, 2)];
}

Ogre::Entity* PartTextureArrays::createEntity(Ogre::SceneManager* sceneManager, const ItemDefinition& item,
                                              const ShapeManager& database) {
    if (sceneManager == nullptr || item.mesh.empty()) {
        return nullptr;
    }
    const uint32_t n = ++entityCounter;
    const std::string name =
        "Object:" + itemUuidToString(item.uuid) + "," + item.mesh + ":" + std::to_string(n);
    Ogre::Entity* entity = nullptr;
    // Creating the entity loads the mesh, which throws when the file is missing or broken.
    // Catching it here turns one bad item into a null result for the caller.
    try {
        entity = sceneManager->createEntity(name, item.mesh);
    } catch (const Ogre::Exception& e) {
        logLine("Mesh '" + item.mesh + "' could not be loaded: " + e.getDescription());
        return nullptr;
    }
    for (unsigned i = 0; i < entity->getNumSubEntities(); ++i) {
        const std::string material = database.getMaterialName(item.uuid, static_cast<int32_t>(i));
        // With no name from the database the sub-entity keeps the material the mesh came with.
        if (!material.empty()) {
            entity->getSubEntity(i)->setMaterialName(material);
        }
    }
    entity->setCastShadows(false);
    return entity;
}

int32_t PartTextureArrays::imageWidth(const std::string& name, std::map<std::string, int32_t>& cache) const {
    auto found = cache.find(name);
    if (found != cache.end()) {
        return found->second;
    }
    int32_t width = -1;
    try {
        width = readImageWidth(name, resourceGroup);
    } catch (const Ogre::Exception&) {
        width = -1;
    }
    // Failures are cached as -1 too, so an unreadable file is tried once per fill, not once per
    // item.
    cache.emplace(name, width);
    return width;
}

bool PartTextureArrays::imageExists(const std::string& name) const {
    return !name.empty() && Ogre::ResourceGroupManager::getSingleton().resourceExists(resourceGroup, name);
}

// Order matters: the manager is emptied first, then all images and materials are registered, and
// the arrays are created at the end, when the full set is known. The two maps last for one fill,
// so files that appear later are noticed by the next one.
void PartTextureArrays::fill(TextureArrayManager& manager, std::span<const ItemUuid> items) {
    manager.clear();
    std::map<std::string, int32_t> widths;
    std::map<std::string, bool> present;
    // Remembers the answer per name, which also limits the log line to one per missing image
    // however many items use it.
    auto usable = [&](const std::string& name) {
        if (name.empty()) {
            return false;
        }
        auto found = present.find(name);
        if (found == present.end()) {
            found = present.emplace(name, imageExists(name)).first;
            if (!found->second) {
                logLine("Texture image '" + name + "' not found in group " + resourceGroup +
                        ": a neutral image stands in for it");
            }
        }
        return found->second;
    };
    // The layer of the image, or of the neutral image of its kind when it is empty or missing;
    // 0 (logged) only when neither can be had.
    auto layerOf = [&](int32_t size, const std::string& name, const char* standIn) {
        int32_t layer = -1;
        if (usable(name)) {
            layer = manager.addTexture(size, name);
        }
        if (layer < 0 && usable(standIn)) {
            layer = manager.addTexture(size, standIn);
        }
        return layer < 0 ? 0 : layer;
    };

    for (const ItemUuid& uuid : items) {
        const ItemDefinition* item = database.getItem(uuid);
        // Skipped items get no render data here, so whatever the database held for them stays.
        if (item == nullptr || item->materials.empty()) {
            continue;
        }
        // The diffuse width alone picks the size class, and the normal and asg images follow it,
        // whatever their own widths are. A missing diffuse passes -1 on.
        const int32_t size = sizeClassOfWidth(usable(item->dif) ? imageWidth(item->dif, widths) : -1);
        std::vector<std::string> materialNames;
        for (const std::string& materialName : item->materials) {
            Ogre::MaterialPtr material = manager.getMaterial(materialName, size);
            // A failed material still adds a name, which keeps positions in step with the item's
            // material list; sub-entities look their material up by index.
            materialNames.push_back(material ? material->getName() : std::string("BaseWhite"));
        }
        const int32_t diffuse = layerOf(size, item->dif, DefaultDif);
        const int32_t normal = layerOf(size, item->nor, DefaultNor);
        const int32_t asg = layerOf(size, item->asg, DefaultAsg);
        database.setItemRenderData(uuid, std::move(materialNames), packTextureLayers(diffuse, normal, asg));
    }
    manager.createArrays();
}
