#pragma once

#include "tools/LiftPreviewSink.h"

#include <OgrePrerequisites.h>

#include <cstdint>

class BoxInstanceBatch;
class MeshBatch;

// The lift tool's ghosts in the engine: a ghost lift (an entity of the lift mesh on its own
// node, its platform bone moved by hand) and the ghost creation, a box batch and a mesh batch on
// one node, read through the batch manager's transform texture. All in the ghost render queue
// group, casting no shadow.
//
// The box batch starts with room for two boxes; a rebuild that needs more, or fewer than half,
// replaces it by one of the size needed.
//
// Main thread only; release before the scene manager goes.
class LiftPreviewGraphics : public LiftPreviewSink {
public:
    static constexpr int32_t FirstBoxCapacity = 2;

    explicit LiftPreviewGraphics(Ogre::SceneManager* sceneManager);
    ~LiftPreviewGraphics() override;
    LiftPreviewGraphics(const LiftPreviewGraphics&) = delete;
    LiftPreviewGraphics& operator=(const LiftPreviewGraphics&) = delete;

    // Destroys the engine objects; nothing is shown afterwards.
    void release();

    void hide() override;
    void show(const Look& look) override;
    void clear() override;
    void rebuild(const LiftToolState::BodyMap& bodies, bool aimed) override;
    void setCarriedTransform(const btTransform& transform) override;

    BoxInstanceBatch* getBoxBatch() const { return boxBatch; }
    MeshBatch* getMeshBatch() const { return meshBatch; }
    Ogre::SceneNode* getLiftNode() const { return liftNode; }
    Ogre::SceneNode* getCreationNode() const { return creationNode; }
    Ogre::Entity* getLiftEntity() const { return liftEntity; }
    // The ghost lift's material as last set.
    const std::string& getLiftMaterial() const { return liftMaterial; }
    const std::string& getBoxMaterial() const { return boxMaterial; }
    const std::string& getMeshMaterial() const { return meshMaterial; }

private:
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::SceneNode* liftNode = nullptr;
    Ogre::Entity* liftEntity = nullptr;
    Ogre::Bone* top = nullptr;
    Ogre::SceneNode* creationNode = nullptr;
    BoxInstanceBatch* boxBatch = nullptr;
    MeshBatch* meshBatch = nullptr;
    std::string liftMaterial;
    std::string boxMaterial;
    std::string meshMaterial;
};
