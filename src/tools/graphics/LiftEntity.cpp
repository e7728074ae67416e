/*
 * Puts one lift into an Ogre scene and moves it. The constructor makes the node first, then the
 * entity from the padded mesh, and from the entity takes the animation state and the platform
 * bone. Each of these may be missing, so the later calls check the pointer they need and otherwise
 * do nothing. The padded mesh is shared by its users, and a table kept for the whole run remembers
 * its raised top. destroy ends the object's use, and the destructor runs it too.
 */
#include "tools/graphics/LiftEntity.h"

#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>

#include <algorithm>
#include <unordered_map>

namespace {

// The top of the bounds each padded mesh was given: a mesh whose bounds still end there is
// padded already (a reloaded mesh has its own bounds again and is padded anew).
std::unordered_map<const Ogre::Mesh*, float>& paddedTops() {
    static std::unordered_map<const Ogre::Mesh*, float> tops;
    return tops;
}

} // namespace

// A mesh whose top is at 1.0 is raised to 6.0 and 6.0 is noted; the next call reads 6.0 and
// returns. After a reload the top reads 1.0 again, differs from the note, and the mesh is raised
// once more.
void LiftEntity::padMeshBounds(Ogre::Mesh& mesh) {
    const Ogre::AxisAlignedBox& bounds = mesh.getBounds();
    const auto padded = paddedTops().find(&mesh);
    if (bounds.isFinite() && padded != paddedTops().end() && padded->second == bounds.getMaximum().z) {
        return;
    }
    Ogre::AxisAlignedBox raised = bounds;
    if (!raised.isFinite()) {
        // A null or infinite box has no corners to raise, so a small box stands in; its top ends
        // at 0.5 + 5 = 5.5.
        raised = Ogre::AxisAlignedBox(Ogre::Vector3(-0.5f, -0.5f, 0.0f), Ogre::Vector3(0.5f, 0.5f, 0.5f));
    }
    Ogre::Vector3 high = raised.getMaximum();
    high.z += BoundsPadding;
    raised.setMaximum(high);
    // Passing false keeps Ogre from adding its own margin, so the top read back equals the value
    // noted below exactly.
    mesh._setBounds(raised, false);
    mesh._setBoundingSphereRadius(std::max(raised.getMinimum().length(), high.length()));
    paddedTops()[&mesh] = high.z;
}

Ogre::MeshPtr LiftEntity::loadMesh() {
    if (Ogre::MeshManager::getSingletonPtr() == nullptr) {
        return {};
    }
    try {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(MeshName, Ogre::RGN_AUTODETECT);
        if (mesh) {
            padMeshBounds(*mesh);
        }
        return mesh;
    } catch (const Ogre::Exception&) {
        return {};
    }
}

LiftEntity::LiftEntity(Ogre::SceneManager* manager) : sceneManager(manager) {
    if (sceneManager == nullptr) {
        return;
    }
    node = sceneManager->getRootSceneNode()->createChildSceneNode();
    const Ogre::MeshPtr mesh = loadMesh();
    // Without a mesh the bare node stays, so place still works while the other calls find nothing
    // to act on.
    if (!mesh) {
        return;
    }
    entity = sceneManager->createEntity(mesh);
    // Making the entity may load the mesh anew, with its own bounds.
    padMeshBounds(*entity->getMesh());
    entity->setRenderQueueGroup(Queue);
    entity->setMaterialName(Material);
    node->attachObject(entity);
    // Ogre throws when asked for an animation state that does not exist, hence the check. Looping
    // is off because a looping state never reports that it has ended.
    if (entity->hasAnimationState(AnimationName)) {
        animation = entity->getAnimationState(AnimationName);
        animation->setLoop(false);
        animation->setEnabled(true);
    }
    if (Ogre::SkeletonInstance* skeleton = entity->getSkeleton();
        skeleton != nullptr && skeleton->hasBone(TopBone)) {
        top = skeleton->getBone(TopBone);
        // Ogre puts bones back to their binding pose before it applies animations; a manually
        // controlled bone is spared, so the height from setTopHeight lasts.
        top->setManuallyControlled(true);
    }
}

LiftEntity::~LiftEntity() {
    destroy();
}

void LiftEntity::place(const Vec3f& position) {
    if (node != nullptr) {
        node->setPosition(position.x, position.y, position.z);
    }
}

void LiftEntity::setTopHeight(float height) {
    if (top != nullptr) {
        top->setPosition(0.0f, 0.0f, height);
    }
}

// The end is noticed one call late: with a length of 1.0 and steps of 0.5, the second call reaches
// the end and the third switches the animation off. A loaded lift still at time zero jumps
// straight to the end.
void LiftEntity::animate(float dt, bool loaded) {
    if (animation == nullptr || !animation->getEnabled()) {
        return;
    }
    if (animation->hasEnded()) {
        animation->setEnabled(false);
        return;
    }
    if (animation->getTimePosition() == 0.0f && loaded) {
        animation->setTimePosition(animation->getLength());
    }
    animation->addTime(dt);
}

void LiftEntity::destroy() {
    if (sceneManager == nullptr) {
        return;
    }
    // The animation state and the bone belong to the entity, so both pointers are dropped before
    // it is destroyed.
    animation = nullptr;
    top = nullptr;
    if (entity != nullptr) {
        entity->detachFromParent();
        sceneManager->destroyEntity(entity);
        entity = nullptr;
    }
    if (node != nullptr) {
        sceneManager->destroySceneNode(node);
        node = nullptr;
    }
    // A null manager marks the object as finished, which makes a second destroy, such as the
    // destructor's, do nothing.
    sceneManager = nullptr;
}
