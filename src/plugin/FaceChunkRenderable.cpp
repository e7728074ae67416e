/*
 * Holds a vertex layout and a render operation of its own, while material, transform, depth and
 * lights are forwarded to the owning batch, which must therefore outlive it. Nothing is drawn
 * until bind supplies a buffer.
 */
#include "plugin/FaceChunkRenderable.h"

#include "plugin/BatchRenderable.h"

FaceChunkRenderable::FaceChunkRenderable(BatchRenderable& owner) : owner(owner) {
    renderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    renderOp.useIndexes = false;
    renderOp.vertexData = new Ogre::VertexData();
    renderOp.vertexData->vertexStart = 0;
    renderOp.vertexData->vertexCount = 0;
    renderOp.vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT4, Ogre::VES_POSITION);
    // The normal starts after four position floats (16 bytes), which makes a vertex 28 bytes long.
    renderOp.vertexData->vertexDeclaration->addElement(0, 16, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
}

FaceChunkRenderable::~FaceChunkRenderable() {
    delete renderOp.vertexData;
}

void FaceChunkRenderable::bind(const Ogre::HardwareVertexBufferSharedPtr& buffer, size_t vertexCount) {
    // The old binding goes first, so a null buffer or a count of 0 leaves nothing bound and a
    // count of 0.
    renderOp.vertexData->vertexBufferBinding->unsetAllBindings();
    renderOp.vertexData->vertexCount = buffer ? vertexCount : 0;
    if (buffer && vertexCount > 0) {
        renderOp.vertexData->vertexBufferBinding->setBinding(0, buffer);
    }
}

Ogre::HardwareVertexBufferSharedPtr FaceChunkRenderable::getBuffer() const {
    const Ogre::VertexBufferBinding& binding = *renderOp.vertexData->vertexBufferBinding;
    // Asking first makes the answer null after an empty bind, instead of looking up a missing
    // binding.
    return binding.isBufferBound(0) ? binding.getBuffer(0) : nullptr;
}

const Ogre::MaterialPtr& FaceChunkRenderable::getMaterial() const {
    return owner.getMaterial();
}

void FaceChunkRenderable::getWorldTransforms(Ogre::Matrix4* xform) const {
    owner.getWorldTransforms(xform);
}

Ogre::Real FaceChunkRenderable::getSquaredViewDepth(const Ogre::Camera* camera) const {
    return owner.getSquaredViewDepth(camera);
}

const Ogre::LightList& FaceChunkRenderable::getLights() const {
    return owner.getLights();
}
