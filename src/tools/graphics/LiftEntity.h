#pragma once

#include "tools/LiftModel.h"

#include <OgrePrerequisites.h>

#include <cstdint>

// A lift drawn in the scene: an entity of the lift mesh on its own node under the root, its
// platform bone moved by hand and its unfolding animation played once.
//
// Main thread only; destroy before the scene manager goes.
class LiftEntity : public LiftModel {
public:
    static constexpr const char* MeshName = "Lift.mesh";
    static constexpr const char* TopBone = "Top";
    static constexpr const char* AnimationName = "my_animation";
    static constexpr const char* Material = "Materials/Lift";
    static constexpr uint8_t Queue = 50;
    // How far the mesh's bounds reach above the model, so that a raised platform stays drawn.
    static constexpr float BoundsPadding = 5.0f;

    explicit LiftEntity(Ogre::SceneManager* sceneManager);
    ~LiftEntity() override;
    LiftEntity(const LiftEntity&) = delete;
    LiftEntity& operator=(const LiftEntity&) = delete;

    void place(const Vec3f& position) override;
    void setTopHeight(float height) override;
    void animate(float dt, bool loaded) override;
    void destroy() override;

    // Raises the mesh's bounds by BoundsPadding once however many lifts and ghosts use it: a
    // mesh already raised (its top still where the last padding left it) is left as it is.
    static void padMeshBounds(Ogre::Mesh& mesh);
    // The lift mesh, loaded and padded; empty when it cannot be loaded.
    static Ogre::MeshPtr loadMesh();

    Ogre::Entity* getEntity() const { return entity; }
    Ogre::SceneNode* getNode() const { return node; }
    Ogre::AnimationState* getAnimation() const { return animation; }
    Ogre::Bone* getTop() const { return top; }

private:
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::SceneNode* node = nullptr;
    Ogre::Entity* entity = nullptr;
    Ogre::AnimationState* animation = nullptr;
    Ogre::Bone* top = nullptr;
};
