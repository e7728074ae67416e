#pragma once

#include "objects/database/ItemUuid.h"
#include "objects/geometry/Vec3i.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <string>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

// The paint tool's look marker: a one-cell box where the aim is.
struct MarkerVisual {
    bool enabled = false;
    Ogre::Entity* entity = nullptr;
    Ogre::SceneNode* node = nullptr;
    btQuaternion orientation = btQuaternion::getIdentity();
    btVector3 position{0.0f, 0.0f, 0.0f};
};

// Where the build mode would place the selected item: the part (green, or red when blocked)
// and for blocks the sizing arrows. The desired state is what the build mode asked for; the
// shown state is what the entities were last made or coloured for.
struct PlacementVisual {
    Ogre::Entity* arrows = nullptr;
    Ogre::SceneNode* arrowsNode = nullptr;
    Ogre::Entity* entity = nullptr;
    Ogre::SceneNode* node = nullptr;

    bool visible = false;
    bool bad = false;
    btQuaternion orientation = btQuaternion::getIdentity();
    btVector3 position{0.0f, 0.0f, 0.0f};
    ItemUuid item{};
    Vec3i size;
    // The arrows' turn (the block's drag-plane axes).
    btQuaternion arrowsOrientation = btQuaternion::getIdentity();

    bool shownVisible = false;
    bool shownBad = false;
    ItemUuid shownItem{};
    Vec3i shownSize;
};

// A box of cells on a body (the remove drag box, the paint boxes). Mode 0 hidden, 1 shown with
// the box's material, any other value shown with the plain box's own material.
struct HighlightBox {
    std::string material;
    Ogre::Entity* entity = nullptr;
    Ogre::SceneNode* node = nullptr;
    btQuaternion orientation = btQuaternion::getIdentity();
    btVector3 position{0.0f, 0.0f, 0.0f};
    int32_t mode = 0;
    Vec3i size;
    int32_t shownMode = 0;
    Vec3i shownSize;
};

// The building tools' highlights in the scene: where a part would go, the remove and paint
// boxes, the paint marker. The tools and build modes only store what is to be shown; update
// turns that into scene nodes and entities once a frame. The play state makes one per running
// game; the constructor makes it the program-wide instance (the tools reach it through
// getInstance) and the destructor clears that.
//
// The stored state and its setters are headless; createVisuals, update and destroyVisuals need
// the engine (tools_graphics). Main thread only.
class Visualization {
public:
    static constexpr const char* ArrowsMesh = "sizing.mesh";
    static constexpr const char* ArrowsMaterial = "Materials/Place/Arrows";
    static constexpr const char* GoodMaterial = "Materials/Place/Good";
    static constexpr const char* BadMaterial = "Materials/Place/Bad";
    static constexpr const char* RemoveMaterial = "Materials/Remove/Drag";
    static constexpr const char* PaintDragMaterial = "Materials/Paint/Drag";
    static constexpr const char* PaintLookMaterial = "Materials/Paint/Look";
    static constexpr uint8_t HighlightQueue = 90;
    static constexpr uint8_t ArrowsQueue = 20;

    Visualization();
    ~Visualization();
    Visualization(const Visualization&) = delete;
    Visualization& operator=(const Visualization&) = delete;

    static Visualization* getInstance();

    // Engine side: the marker, the placement visual and the box nodes in the scene.
    void createVisuals(Ogre::SceneManager* sceneManager);
    // Per frame before rendering: places and shows the highlights; entities are made anew only
    // when the previewed item or a box size changed, materials set only when good/bad or a
    // box mode changed.
    void update();
    void destroyVisuals();
    bool hasVisuals() const { return sceneManager != nullptr; }

    // Set by the player every frame: the held item is buildable, the interface is shown and the
    // character is not seated (gates the placement preview); the interface is shown (gates the
    // marker and the boxes).
    void setPlacementPreviewAllowed(bool value) { placementEnabled = value; }
    bool isPlacementPreviewAllowed() const { return placementEnabled; }
    void setVisualsShown(bool value) { highlightsEnabled = value; }
    bool areVisualsShown() const { return highlightsEnabled; }

    // The build mode: a part at the world transform.
    void setPlacement(const ItemUuid& item, const btTransform& transform, bool bad);
    // The build mode: a block of the size, with the arrows turned by the rotation.
    void setBlockPlacement(const ItemUuid& item, const Vec3i& size, const btTransform& transform,
                           const btMatrix3x3& rotation, bool bad);
    void setPlacementVisible(bool value) { placement.visible = value; }
    void setRemoveBox(int32_t mode, const Vec3i& size, const btTransform& transform);
    void setPaintBox(int32_t mode, const Vec3i& size, const btTransform& transform);
    void setPaintDragBox(int32_t mode, const Vec3i& size, const btTransform& transform);
    void setMarker(bool enabled, const btTransform& transform);

    const PlacementVisual& getPlacement() const { return placement; }
    const MarkerVisual& getMarker() const { return marker; }
    const HighlightBox& getRemoveBox() const { return removeBox; }
    const HighlightBox& getPaintBox() const { return paintBox; }
    const HighlightBox& getPaintDragBox() const { return paintDragBox; }

private:
    static void setBox(HighlightBox& box, int32_t mode, const Vec3i& size, const btTransform& transform);
    void updatePlacement();
    void updateBox(HighlightBox& box);
    Ogre::Entity* makeBoxEntity(const Vec3i& size);
    void destroyEntity(Ogre::Entity*& entity);

    Ogre::SceneManager* sceneManager = nullptr;
    bool placementEnabled = true;
    bool highlightsEnabled = true;
    MarkerVisual marker;
    PlacementVisual placement;
    HighlightBox removeBox;
    HighlightBox paintBox;
    HighlightBox paintDragBox;
};
