#include "plugin/BatchRenderable.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreRenderQueue.h>
#include <OgreSceneNode.h>

BatchRenderable::BatchRenderable(const Ogre::String& name) : Ogre::SimpleRenderable(name) {}

BatchRenderable::~BatchRenderable() {
    destroyVertexData();
    destroyIndexData();
}

void BatchRenderable::_notifyCurrentCamera(Ogre::Camera* camera) {
    squaredViewDepth = getParentSceneNode()->getSquaredViewDepth(camera->getLodCamera());
    Ogre::SimpleRenderable::_notifyCurrentCamera(camera);
}

Ogre::Real BatchRenderable::getBoundingRadius() const {
    return boundingRadius;
}

Ogre::Real BatchRenderable::getSquaredViewDepth(const Ogre::Camera*) const {
    return squaredViewDepth;
}

void BatchRenderable::setBoundingBox(const Ogre::AxisAlignedBox& box) {
    boundingRadius = Ogre::Math::boundingRadiusFromAABB(box);
    Ogre::SimpleRenderable::setBoundingBox(box);
}

void BatchRenderable::queueSelf(Ogre::RenderQueue* queue) {
    queue->addRenderable(this, getRenderQueueGroup());
}

void BatchRenderable::destroyVertexData() {
    delete mRenderOp.vertexData;
    mRenderOp.vertexData = nullptr;
}

void BatchRenderable::destroyIndexData() {
    delete mRenderOp.indexData;
    mRenderOp.indexData = nullptr;
}
