#pragma once

#include <OgreHardwareVertexBuffer.h>
#include <OgreRenderOperation.h>
#include <OgreRenderable.h>

class BatchRenderable;

// A further vertex buffer of a batch's triangles, drawn as a renderable of its own with
// everything else (material, transform, lights, depth) taken from the batch: a long list of
// triangles lies in several buffers of bounded size, so that none of them is large to make.
class FaceChunkRenderable : public Ogre::Renderable {
public:
    explicit FaceChunkRenderable(BatchRenderable& owner);
    ~FaceChunkRenderable() override;
    FaceChunkRenderable(const FaceChunkRenderable&) = delete;
    FaceChunkRenderable& operator=(const FaceChunkRenderable&) = delete;

    // Draws the first vertexCount vertices of the buffer (seven floats each: position x, y, z,
    // w and normal) as a triangle list.
    void bind(const Ogre::HardwareVertexBufferSharedPtr& buffer, size_t vertexCount);
    Ogre::HardwareVertexBufferSharedPtr getBuffer() const;

    const Ogre::MaterialPtr& getMaterial() const override;
    void getRenderOperation(Ogre::RenderOperation& op) override { op = renderOp; }
    void getWorldTransforms(Ogre::Matrix4* xform) const override;
    Ogre::Real getSquaredViewDepth(const Ogre::Camera* camera) const override;
    const Ogre::LightList& getLights() const override;

private:
    BatchRenderable& owner;
    Ogre::RenderOperation renderOp;
};
