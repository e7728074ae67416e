#pragma once

#include <OgreHardwareVertexBuffer.h>
#include <OgreSimpleRenderable.h>

#include <initializer_list>

// What every batch drawn as one simple renderable shares: a bounding radius kept with the
// bounding box, the squared view depth cached at each camera notification, queuing in the
// batch's own render-queue group, and the vertex and index data of its render operation, which
// the batch owns and frees.
//
// A batch reads its parent scene node when the camera is notified, so it is only ever drawn
// while attached to a node.
class BatchRenderable : public Ogre::SimpleRenderable {
public:
    explicit BatchRenderable(const Ogre::String& name);
    ~BatchRenderable() override;
    BatchRenderable(const BatchRenderable&) = delete;
    BatchRenderable& operator=(const BatchRenderable&) = delete;

    // Caches the parent node's squared depth for the camera's level-of-detail camera.
    void _notifyCurrentCamera(Ogre::Camera* camera) override;
    Ogre::Real getBoundingRadius() const override;
    // The depth cached at the last camera notification, whatever camera is passed.
    Ogre::Real getSquaredViewDepth(const Ogre::Camera* camera) const override;

    // Sets the bounding box and the radius that goes with it.
    virtual void setBoundingBox(const Ogre::AxisAlignedBox& box);

protected:
    // Adds this renderable to the queue in the batch's render-queue group.
    void queueSelf(Ogre::RenderQueue* queue);

    // One element of a vertex in buffer 0.
    struct VertexElement {
        size_t offset;
        Ogre::VertexElementType type;
        Ogre::VertexElementSemantic semantic;
        unsigned short index;
    };
    // Makes the render operation a non-indexed triangle list of that many vertices, held in one
    // static write-only buffer with these elements; returns the vertex size.
    size_t createTriangleListVertexData(size_t vertexCount, std::initializer_list<VertexElement> elements);

    // Free the render operation's vertex or index data; nothing when there is none.
    void destroyVertexData();
    void destroyIndexData();

    Ogre::Real boundingRadius = 0;
    Ogre::Real squaredViewDepth = 0;
};
