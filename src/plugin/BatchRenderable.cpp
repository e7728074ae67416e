/*
 * Keeps the state shared by batches that render as one simple renderable. A derived class fills
 * the render operation, sets its box and queues itself; the camera notification stores the depth
 * that sorting later reads. The vertex and index data belong to this class and are freed by its
 * destructor.
 */
#include "plugin/BatchRenderable.h"

#include <OgreCamera.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMath.h>
#include <OgreRenderQueue.h>
#include <OgreSceneNode.h>

BatchRenderable::BatchRenderable(const Ogre::String& name) : Ogre::SimpleRenderable(name) {}

BatchRenderable::~BatchRenderable() {
    destroyVertexData();
    destroyIndexData();
}

void BatchRenderable::_notifyCurrentCamera(Ogre::Camera* camera) {
    // The parent node is used unchecked, so the batch must be attached here. The depth is stored
    // because getSquaredViewDepth ignores its camera argument.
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
    // The radius is derived here, so a box set by another route would leave it stale.
    boundingRadius = Ogre::Math::boundingRadiusFromAABB(box);
    Ogre::SimpleRenderable::setBoundingBox(box);
}

void BatchRenderable::queueSelf(Ogre::RenderQueue* queue) {
    queue->addRenderable(this, getRenderQueueGroup());
}

void BatchRenderable::destroyVertexData() {
    delete mRenderOp.vertexData;
    // With the pointer nulled, a second call or the destructor deletes nothing.
    mRenderOp.vertexData = nullptr;
}

void BatchRenderable::destroyIndexData() {
    delete mRenderOp.indexData;
    mRenderOp.indexData = nullptr;
}

size_t BatchRenderable::createTriangleListVertexData(size_t vertexCount,
                                                     std::initializer_list<VertexElement> elements) {
    mRenderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = false;
    // The old pointer is overwritten, so existing vertex data must be destroyed before this call.
    mRenderOp.vertexData = new Ogre::VertexData();
    mRenderOp.vertexData->vertexStart = 0;
    mRenderOp.vertexData->vertexCount = vertexCount;
    Ogre::VertexDeclaration* declaration = mRenderOp.vertexData->vertexDeclaration;
    for (const VertexElement& element : elements) {
        declaration->addElement(0, element.offset, element.type, element.semantic, element.index);
    }
    // The size comes from the declared elements: float3, float4, float2 and a four-byte colour
    // give 12 + 16 + 8 + 4 = 40.
    const size_t vertexSize = declaration->getVertexSize(0);
    Ogre::HardwareVertexBufferSharedPtr buffer =
        Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    mRenderOp.vertexData->vertexBufferBinding->setBinding(0, buffer);
    return vertexSize;
}
