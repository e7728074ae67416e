/*
 * Gives a batch the engine objects behind its draw call: a vertex declaration copied from the
 * caller's element list, a vertex buffer, an index buffer and a material. The element list has to
 * be filled before the buffers are requested, and they come back with no contents written. The
 * camera noted by _notifyCurrentCamera stays in a member for the derived class's queueing step.
 */
#include "plugin/StaticMesh.h"

#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>

#include <algorithm>

StaticMesh::StaticMesh(const Ogre::String& name) : BatchRenderable(name) {}

void StaticMesh::setMaterial(const Ogre::String& name) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(
        name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (!material) {
        OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "Could not find material " + name,
                    "SimpleRenderable::setMaterial");
    }
    material->load();
    Ogre::SimpleRenderable::setMaterial(material);
}

void StaticMesh::_notifyCurrentCamera(Ogre::Camera* current) {
    camera = current;
    BatchRenderable::_notifyCurrentCamera(current);
}

// Takes the furthest end of an element: three floats at 0 and two floats at 12 end at 12 and 20,
// so the size is 20. An empty list gives 0, which StaticMeshBatch::addMesh refuses.
size_t StaticMesh::declaredVertexSize() const {
    size_t size = 0;
    for (const Ogre::VertexElement& element : vertexElements) {
        if (element.getSource() == 0) {
            size = std::max(size, element.getOffset() + element.getSize());
        }
    }
    return size;
}

// Overwrites the vertexData pointer, so older vertex data has to be destroyed before the call.
void StaticMesh::createVertexBuffer(size_t vertexCount) {
    mRenderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = true;
    mRenderOp.vertexData = new Ogre::VertexData();
    mRenderOp.vertexData->vertexStart = 0;
    mRenderOp.vertexData->vertexCount = vertexCount;
    Ogre::VertexDeclaration* declaration = mRenderOp.vertexData->vertexDeclaration;
    for (const Ogre::VertexElement& element : vertexElements) {
        declaration->addElement(element.getSource(), element.getOffset(), element.getType(),
                                element.getSemantic(), element.getIndex());
    }
    vertexSize = declaration->getVertexSize(0);
    mRenderOp.vertexData->vertexBufferBinding->setBinding(
        0, Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
               vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY));
}

// 16-bit indices reach vertices 0 to 65535; a larger merged buffer needs indices32.
void StaticMesh::createIndexBuffer(size_t indexCount, bool indices32) {
    mRenderOp.indexData = new Ogre::IndexData();
    mRenderOp.indexData->indexStart = 0;
    mRenderOp.indexData->indexCount = indexCount;
    mRenderOp.indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        indices32 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, indexCount,
        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
}

void StaticMesh::destroyVertexBuffer() {
    destroyVertexData();
}

void StaticMesh::destroyIndexBuffer() {
    destroyIndexData();
}
