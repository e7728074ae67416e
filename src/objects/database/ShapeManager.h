#pragma once

#include "objects/database/ItemDefinition.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/JointData.h"
#include "objects/database/RotationSet.h"
#include "objects/geometry/BlockBox.h"
#include "objects/geometry/Vec3i.h"
#include "objects/shapes/BoxShape.h"
#include "objects/shapes/Shape.h"

#include <LinearMath/btTransform.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ControllerBase;
namespace Json {
class Value;
}
namespace Ogre {
class Entity;
class SceneManager;
} // namespace Ogre

// The part database: one process-wide object that holds an ItemDefinition for every block
// material and every part kind a player can place, keyed by item uuid. Everything that
// places, builds, draws, saves or simulates a part looks the part up here. It is filled once
// at start-up on the main thread and only read afterwards (the build colour aside); it takes
// no locks.
//
// What needs the interactive parts or the render engine (making a part's controller and
// applying its kind data to it, making engine entities, the texture arrays) lives in the
// layers above; they plug in through the factories below. Without them those calls give
// nothing.
class ShapeManager {
public:
    // Where the database files are. The default is the game's data folder.
    struct Paths {
        std::filesystem::path rotationSets;
        std::filesystem::path basicMaterials;
        std::filesystem::path shapeSets;
        // Shape-set file names are appended to this text as they are.
        std::filesystem::path shapeSetsFolder;

        static Paths defaults();
        // The four files under one folder laid out like "Objects/Database".
        static Paths inFolder(const std::filesystem::path& folder);
    };

    using ControllerFactory = std::function<std::shared_ptr<ControllerBase>(const ItemDefinition&)>;
    using ControllerConfigurator = std::function<void(const ItemDefinition&, ControllerBase&)>;
    using EntityFactory = std::function<Ogre::Entity*(Ogre::SceneManager*, const ItemDefinition&)>;

    // Empty tables; registers the object as the process-wide part database.
    explicit ShapeManager(Paths paths = Paths::defaults());
    ~ShapeManager();
    ShapeManager(const ShapeManager&) = delete;
    ShapeManager& operator=(const ShapeManager&) = delete;

    static ShapeManager* getInstance();

    // Loads the whole database: axis names, rotation sets, the block list, then every
    // shape-set file named in "shapeSetList". Failures are logged and skipped; the database
    // stays usable with whatever was loaded.
    void loadShapeSets();
    // Gives back what the render side built for the parts (called at shutdown) and empties the
    // per-item render tables.
    void releaseResources();

    // ---- Items
    const ItemDefinition* getItem(const ItemUuid& uuid) const;
    const std::map<ItemUuid, ItemDefinition>& getItems() const { return items; }
    // Blocks first, in block-list order, then the parts of every shape-set file in file order.
    const std::vector<ItemUuid>& getItemOrder() const { return itemOrder; }
    // Number of entries of the block list; 0 until it has been read.
    int32_t getBlockCount() const { return blockCount; }
    // The item's flags; 0 for an unknown uuid.
    uint32_t getItemFlags(const ItemUuid& uuid) const;
    bool isBlock(const ItemUuid& uuid) const;

    // A new Shape for a placed part: box, cylinder or hull by the item's collision bit, with
    // the given colour (the item's own when 0) and the item's sticky faces. Null for an
    // unknown uuid or an item without a collision bit.
    std::shared_ptr<Shape> createShape(const ItemUuid& uuid, uint32_t colour) const;
    // A new resizable block of the given size (faces all sticky). Null for an unknown uuid or
    // an invalid size (not positive, or more cells than a 32-bit integer holds).
    std::shared_ptr<BoxShape> createBoxShape(const ItemUuid& uuid, uint32_t colour, const Vec3i& size) const;
    // Extents of the shape the item would get, faces always 63; zero extents for an unknown
    // uuid or an item without a collision bit.
    BlockBox getBlockBox(const ItemUuid& uuid) const;
    Vec3i getItemSize(const ItemUuid& uuid) const;
    // Identity basis; origin at the half extents (world units) of the item's shape.
    btTransform getCenterTransform(const ItemUuid& uuid) const;
    // The item's colour; 0 for an unknown uuid.
    uint32_t getDefaultColor(const ItemUuid& uuid) const;
    // The joint a joint item makes: its kind (1 bearing, 2 spring, 0 for an unknown uuid or an
    // item that is no joint). For a known item `out` gets the item and its colour, and for a
    // spring also its length and stiffness from the database (the defaults 2 and 30000 when
    // the data has none); an unknown uuid leaves `out` as it is.
    int32_t getJointData(const ItemUuid& uuid, JointData& out) const;
    // Debug text: uuid, ": ", mesh and the collision or joint kind; empty for an unknown uuid.
    std::string describeItem(const ItemUuid& uuid) const;

    // Colour for newly placed parts, 0 meaning the item's own. From the inventory's colour
    // field: six characters through the colour parser, any other length gives 0. Written on the
    // main thread while the building code reads it from the world task: an atomic.
    uint32_t getBuildColour() const { return buildColour.load(std::memory_order_relaxed); }
    void setBuildColour(uint32_t colour) { buildColour.store(colour, std::memory_order_relaxed); }
    void setBuildColourText(const std::string& text);

    // ---- Rotation sets and blocks
    void registerAxisNames();
    // The axis of the name, (1, 1, 1) for a name that is not an axis.
    Vec3i parseAxisName(const std::string& name) const;
    void loadRotationSets();
    void loadBasicMaterials();
    // Index of the named set; an empty name gives the default quietly, an unknown name logs
    // "Rotation set name not found: %s\n" and gives the default.
    int32_t getRotationSetIndex(const std::string& name, int32_t defaultIndex) const;
    const RotationSet* getRotationSet(int32_t index) const;
    const std::map<std::string, int32_t>& getRotationSetNames() const { return rotationSetNames; }
    // Entry (rotationIndex modulo the entry count) of the set, turned onto the surface normal
    // for a prop set; z (0, 0, 1) and x (1, 0, 0) for a missing or empty set.
    void getRotation(int32_t setIndex, uint32_t rotationIndex, const Vec3i& normal, Vec3i& zAxis,
                     Vec3i& xAxis) const;
    // As getRotation with the item's set ("SquareBlockY" for blocks when it exists).
    void getItemRotation(const ItemUuid& uuid, uint32_t rotationIndex, const Vec3i& normal, Vec3i& zAxis,
                         Vec3i& xAxis) const;

    // ---- Physics materials
    // The item's physics material name; empty for an unknown uuid.
    std::string getPhysicsMaterialName(const ItemUuid& uuid) const;
    std::string getPhysicsMaterialName(const Shape& shape) const;
    // Particle effect of a sledgehammer hit: "hammer_stone" (Rock), "hammer_wood" (Wood),
    // "hammer_metal" (Metal), else "hammer_no_progress".
    std::string getHammerEffect(const ItemUuid& uuid) const;
    std::string getHammerEffect(const Shape& shape) const;

    // ---- Render data of an item (empty for an unknown uuid)
    const std::string& getItemDif(const ItemUuid& uuid) const;
    const std::string& getItemAsg(const ItemUuid& uuid) const;
    const std::string& getItemNor(const ItemUuid& uuid) const;

    // ---- What the render side's texture arrays made of each item (empty until it built them)
    // Name of the engine material of the item's sub-mesh `subMesh`, the first one when the
    // index is out of range; empty for an item without an entry.
    std::string getMaterialName(const ItemUuid& uuid, int32_t subMesh) const;
    const std::vector<std::string>& getMaterialNames(const ItemUuid& uuid) const;
    // The engine material the item's sub-mesh is drawn with: as the texture arrays made it,
    // else as the database names it (the first for an index past its list); empty for an
    // unknown item.
    std::string getDrawnMaterial(const ItemUuid& uuid, size_t subMesh) const;
    // Layers of the item's images in its texture array: diffuse + 256 x normal + 65536 x asg.
    const std::map<ItemUuid, int32_t>& getPackedTextureIndices() const { return packedTextureIndices; }
    // 0 for an item without an entry.
    int32_t getPackedTextureIndex(const ItemUuid& uuid) const;
    // Stores what a texture-array build made of the item (replacing an earlier entry).
    void setItemRenderData(const ItemUuid& uuid, std::vector<std::string> materialNames, int32_t packedIndex);
    // Empties both per-item tables.
    void clearItemRenderData();

    // ---- What the layers above plug in
    void setControllerFactory(ControllerFactory factory) { controllerFactory = std::move(factory); }
    void setControllerConfigurator(ControllerConfigurator configurator) {
        controllerConfigurator = std::move(configurator);
    }
    void setEntityFactory(EntityFactory factory) { entityFactory = std::move(factory); }
    void setResourceReleaser(std::function<void()> releaser) { resourceReleaser = std::move(releaser); }

    // A fresh controller for a functional part; null for an unknown uuid, a part without a
    // controller kind, or while no factory is plugged in.
    std::shared_ptr<ControllerBase> createController(const ItemUuid& uuid) const;
    // Applies the item's kind data to a controller just attached to a part of that item.
    void configureController(const ItemUuid& uuid, ControllerBase& controller) const;
    // An engine entity of the item's mesh; null for an unknown uuid or without a factory.
    Ogre::Entity* createEntity(Ogre::SceneManager* sceneManager, const ItemUuid& uuid) const;

    // Sticky-face text to a face set: "All" anywhere gives 63, else the bits of every "-X",
    // "-Y", "-Z", "+X", "+Y", "+Z" found in the text.
    static uint8_t parseStickyFaces(const std::string& text);

private:
    void loadShapeSetFile(const std::filesystem::path& path);
    bool readPartItem(const Json::Value& element, ItemDefinition& item, std::string& rotationSetName,
                      std::string& error) const;
    bool readBlockItem(const Json::Value& element, int32_t rotationSet, ItemDefinition& item,
                       std::string& error) const;
    void storeItem(const ItemDefinition& item);
    // Size in cells and half extents (world units) of the shape the item would get.
    bool itemExtents(const ItemDefinition& item, Vec3i& size, btVector3& halfExtents) const;

    Paths paths;
    int32_t blockCount = 0;
    std::map<ItemUuid, ItemDefinition> items;
    std::map<int32_t, RotationSet> rotationSets;
    std::map<std::string, int32_t> rotationSetNames;
    std::vector<ItemUuid> itemOrder;
    std::map<std::string, Vec3i> axisNames;
    std::atomic<uint32_t> buildColour{0};

    ControllerFactory controllerFactory;
    ControllerConfigurator controllerConfigurator;
    EntityFactory entityFactory;
    std::function<void()> resourceReleaser;

    std::map<ItemUuid, int32_t> packedTextureIndices;
    std::map<ItemUuid, std::vector<std::string>> itemMaterialNames;
};
