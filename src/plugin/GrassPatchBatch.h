#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreMovableObject.h>
#include <OgreRenderOperation.h>
#include <OgreRenderable.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Ground clutter around the viewer: instances of a few source meshes sorted into square patches
// of 16 x 16 world units. Each patch is one merged vertex and 16-bit index buffer in which every
// instance is already placed, turned by an angle and scaled by a factor that follow from its
// position, optionally bent to the ground's slope, and tagged with a wind weight. Each frame the
// patches near the viewer that the camera sees are queued; a changed patch is rebuilt the first
// time it is drawn.
//
// Patch vertex (44 bytes, world space): position at 0; normal at 12; texture coordinates 0 at
// 24: u, v, wind weight, the instance's parameter; diffuse colour at 40. Custom parameters of
// each patch: 0 = (fade near, fade far, far - near, 1 / (far - near)) when it was made,
// 1 = (viewer x, viewer y, 0, 0) from the last setViewerPos.
class GrassPatchBatch : public Ogre::MovableObject {
public:
    static constexpr int32_t PatchSize = 16;
    static constexpr int32_t HalfPatchSize = 8;
    static constexpr uint32_t Flag_GroundNormal = 1;
    static constexpr uint32_t Flag_Wind = 2;
    static constexpr uint32_t Flag_SlopeSkew = 4;
    static constexpr uint32_t Flag_SlopeRotate = 8;
    // The most vertices one patch may hold (its indices are 16-bit).
    static constexpr size_t MaxPatchVertices = 65536;

    // A patch's square: x and y in patch units; ordered by y, then x.
    struct IntPos {
        int32_t x = 0;
        int32_t y = 0;
        bool operator<(const IntPos& other) const { return y != other.y ? y < other.y : x < other.x; }
        bool operator==(const IntPos& other) const = default;
    };

    struct SrcMesh {
        Ogre::AxisAlignedBox bounds;
        std::vector<Ogre::Vector3> positions;
        std::vector<Ogre::Vector2> uvs;
        std::vector<Ogre::Vector3> normals;
        std::vector<uint16_t> indices;
        uint32_t flags = 0;
        // The largest relative change of size between instances.
        float scaleVariation = 0;
    };

    struct Instance {
        Ogre::Vector3 position{0, 0, 0};
        Ogre::Vector3 groundNormal{0, 0, 1};
        int32_t param = 0;
        float heightScale = 1;
        Ogre::RGBA colour = 0xFFFFFFFF;
        int32_t srcMesh = 0;
    };

    // One patch: its merged geometry in world space.
    class ClutterPatchRenderable : public Ogre::Renderable {
    public:
        ClutterPatchRenderable(GrassPatchBatch* batch, const Ogre::Vector3& centre,
                               const Ogre::MaterialPtr& material);
        ~ClutterPatchRenderable() override;
        ClutterPatchRenderable(const ClutterPatchRenderable&) = delete;
        ClutterPatchRenderable& operator=(const ClutterPatchRenderable&) = delete;

        const Ogre::MaterialPtr& getMaterial() const override { return material; }
        void getRenderOperation(Ogre::RenderOperation& op) override { op = renderOp; }
        // Vertices are in world space.
        void getWorldTransforms(Ogre::Matrix4* xform) const override;
        // From the camera's position to the patch's centre.
        Ogre::Real getSquaredViewDepth(const Ogre::Camera* camera) const override;
        const Ogre::LightList& getLights() const override;

        void destroyBuffers();

        std::unordered_set<int32_t> instanceIds;
        int32_t vertexCount = 0;
        int32_t indexCount = 0;
        Ogre::RenderOperation renderOp;
        Ogre::MaterialPtr material;
        bool dirty = false;
        GrassPatchBatch* batch = nullptr;
        Ogre::Vector3 centre;
    };

    static const Ogre::String ms_movableType;

    explicit GrassPatchBatch(const Ogre::String& name);
    ~GrassPatchBatch() override;

    // The material of that name, for patches made from now on. An unknown name throws
    // Ogre::ItemIdentityException and keeps the material the batch had.
    void setMaterial(const Ogre::String& name);
    const Ogre::MaterialPtr& getMaterial() const { return material; }

    // Appends a copy and returns its index; -1 (nothing added) when a vertex lacks texture
    // coordinates or a normal, an index addresses no vertex, or it has more vertices than a
    // patch can hold.
    int32_t addSrcMesh(const SrcMesh& mesh);
    // False, and nothing changes, when the id is held, the source mesh index names no source
    // mesh, or the patch would outgrow its 16-bit indices.
    bool addInstance(int32_t id, const Instance& instance);
    // Replaces the record of an id held; it stays in its patch. False for an unknown id, an
    // unknown source mesh, or a patch that would outgrow its 16-bit indices.
    bool updateInstance(int32_t id, const Instance& instance);
    bool removeInstance(int32_t id);
    void setFadeDistance(float nearDistance, float farDistance);
    void setViewerPos(float x, float y);

    int32_t getInstanceCount() const { return instanceCount; }
    // The patch of the square, or null.
    const ClutterPatchRenderable* getPatch(const IntPos& pos) const;
    size_t getPatchCount() const { return patches.size(); }
    static IntPos getPatchPos(const Ogre::Vector3& position);

    const Ogre::String& getMovableType() const override;
    void _notifyCurrentCamera(Ogre::Camera* camera) override;
    const Ogre::AxisAlignedBox& getBoundingBox() const override;
    Ogre::Real getBoundingRadius() const override;
    virtual void setBoundingBox(const Ogre::AxisAlignedBox& box);
    void visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables = false) override;
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;

private:
    struct Patch {
        Ogre::AxisAlignedBox bounds;
        std::unique_ptr<ClutterPatchRenderable> renderable;
    };
    struct StoredInstance {
        IntPos patch;
        Instance instance;
    };

    void buildPatchRenderable(Patch& patch);
    void destroyPatchRenderable(Patch& patch);
    // The box the instance's mesh covers at its position (no turn, no random scale).
    Ogre::AxisAlignedBox instanceBox(const Instance& instance) const;
    bool knownMesh(int32_t index) const { return index >= 0 && size_t(index) < srcMeshes.size(); }

    Ogre::Real patchRadius;
    std::vector<SrcMesh> srcMeshes;
    std::map<IntPos, Patch> patches;
    std::unordered_map<int32_t, StoredInstance> instances;
    int32_t instanceCount = 0;
    Ogre::MaterialPtr material;
    float fadeNear = 40;
    float fadeFar = 56;
    float cullDistanceSquared;
    float viewerX = 0;
    float viewerY = 0;
    Ogre::Camera* camera = nullptr;
    Ogre::Real boundingRadius = 0;
    Ogre::Real squaredViewDepth = 0;
    Ogre::AxisAlignedBox box;
};
