/*
 * Keeps instance records by id and groups the ids into patches, whose merged buffers are derived
 * data that can be rebuilt from the records at any time. Source meshes must be added before the
 * instances that use them. Adding, updating and removing only adjust a patch's running totals and
 * mark it dirty; _updateRenderQueue later builds the buffers of dirty patches that pass its
 * distance and camera tests. It relies on the camera stored by _notifyCurrentCamera and the
 * position from setViewerPos.
 */
#include "plugin/GrassPatchBatch.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgreMatrix3.h>
#include <OgreRenderQueue.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <cstring>

const Ogre::String GrassPatchBatch::ms_movableType = "GrassPatchBatch";

namespace {

// Ten floats (40 bytes) plus a 4-byte colour. The declaration and the writes in
// buildPatchRenderable must change together with it.
constexpr size_t patchVertexSize = 44;

// Below this the ground normal is too close to level to follow the slope along it.
constexpr float minimumSkewNormalZ = 1e-3f;

} // namespace

// Patch renderable

GrassPatchBatch::ClutterPatchRenderable::ClutterPatchRenderable(GrassPatchBatch* batch,
                                                                const Ogre::Vector3& centre,
                                                                const Ogre::MaterialPtr& material)
    : material(material), batch(batch), centre(centre) {
    renderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    renderOp.useIndexes = true;
    // Null vertex data also tells _updateRenderQueue that there is nothing to draw.
    renderOp.vertexData = nullptr;
    renderOp.indexData = nullptr;
}

GrassPatchBatch::ClutterPatchRenderable::~ClutterPatchRenderable() {
    destroyBuffers();
}

// Can be called repeatedly, because the pointers are cleared after deletion. The totals and
// instance ids stay, so the patch can be built again.
void GrassPatchBatch::ClutterPatchRenderable::destroyBuffers() {
    delete renderOp.vertexData;
    renderOp.vertexData = nullptr;
    delete renderOp.indexData;
    renderOp.indexData = nullptr;
}

void GrassPatchBatch::ClutterPatchRenderable::getWorldTransforms(Ogre::Matrix4* xform) const {
    *xform = Ogre::Matrix4::IDENTITY;
}

Ogre::Real GrassPatchBatch::ClutterPatchRenderable::getSquaredViewDepth(const Ogre::Camera* camera) const {
    return camera->getDerivedPosition().squaredDistance(centre);
}

const Ogre::LightList& GrassPatchBatch::ClutterPatchRenderable::getLights() const {
    // Every patch uses the light list of the whole batch, not one worked out for its own centre.
    return batch->queryLights();
}

// Batch

GrassPatchBatch::GrassPatchBatch(const Ogre::String& name)
    : Ogre::MovableObject(name), patchRadius(std::sqrt(128.0f)),
      cullDistanceSquared((patchRadius + fadeFar) * (patchRadius + fadeFar)) {
    // An infinite box keeps the batch as a whole from being culled; _updateRenderQueue culls patch
    // by patch instead. The radius above is half the diagonal of a 16 x 16 square, sqrt(8 * 8 + 8
    // * 8), about 11.31, so the first cull distance is 11.31 + 56 = 67.31. That initialiser needs
    // patchRadius and fadeFar to be declared before cullDistanceSquared.
    Ogre::AxisAlignedBox infinite;
    infinite.setInfinite();
    setBoundingBox(infinite);
}

GrassPatchBatch::~GrassPatchBatch() = default;

void GrassPatchBatch::setMaterial(const Ogre::String& name) {
    Ogre::MaterialPtr found = Ogre::MaterialManager::getSingleton().getByName(
        name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (!found) {
        OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "Could not find material " + name,
                    "SimpleRenderable::setMaterial");
    }
    // Loading comes before the assignment, so an exception from it also leaves the previous
    // material in place.
    found->load();
    material = found;
}

int32_t GrassPatchBatch::addSrcMesh(const SrcMesh& mesh) {
    const size_t vertices = mesh.positions.size();
    if (mesh.uvs.size() < vertices || mesh.normals.size() < vertices || vertices > MaxPatchVertices) {
        return -1;
    }
    // buildPatchRenderable copies indices without checking them, so a bad one has to be refused
    // here.
    for (uint16_t index : mesh.indices) {
        if (index >= vertices) {
            return -1;
        }
    }
    srcMeshes.push_back(mesh);
    return int32_t(srcMeshes.size() - 1);
}

GrassPatchBatch::IntPos GrassPatchBatch::getPatchPos(const Ogre::Vector3& position) {
    // Rounding down rather than towards zero keeps squares equal in size across the origin: x =
    // 15.9 gives 0, 16 gives 1 and -0.5 gives -1.
    return IntPos{int32_t(std::floor(position.x / float(PatchSize))),
                  int32_t(std::floor(position.y / float(PatchSize)))};
}

Ogre::AxisAlignedBox GrassPatchBatch::instanceBox(const Instance& instance) const {
    // The index is not checked here; callers test it with knownMesh first. The height scale
    // stretches the top only: a mesh from z = 0 to 2 with scale 1.5, placed at z = 10, reaches
    // from 10 to 13.
    const SrcMesh& mesh = srcMeshes[size_t(instance.srcMesh)];
    const Ogre::Vector3 low = mesh.bounds.getMinimum() + instance.position;
    const Ogre::Vector3 high = Ogre::Vector3(mesh.bounds.getMaximum().x, mesh.bounds.getMaximum().y,
                                             mesh.bounds.getMaximum().z * instance.heightScale) +
                               instance.position;
    return Ogre::AxisAlignedBox(low, high);
}

bool GrassPatchBatch::addInstance(int32_t id, const Instance& instance) {
    if (instances.count(id) != 0 || !knownMesh(instance.srcMesh)) {
        return false;
    }
    const SrcMesh& mesh = srcMeshes[size_t(instance.srcMesh)];
    const IntPos key = getPatchPos(instance.position);
    auto found = patches.find(key);
    // Tested before anything is changed. A new patch needs no such test, since addSrcMesh admits
    // no mesh larger than a whole patch.
    if (found != patches.end() &&
        size_t(found->second.renderable->vertexCount) + mesh.positions.size() > MaxPatchVertices) {
        return false;
    }
    if (found == patches.end()) {
        Patch patch;
        patch.bounds.setNull();
        // Square -1 has its centre at -16 + 8 = -8. The height comes from the first instance and
        // is not adjusted for later ones.
        const Ogre::Vector3 centre(float(PatchSize * key.x + HalfPatchSize),
                                   float(PatchSize * key.y + HalfPatchSize), instance.position.z);
        patch.renderable = std::make_unique<ClutterPatchRenderable>(this, centre, material);
        // With the default distances this is (40, 56, 16, 0.0625). The two distances must differ
        // for the last value to be finite.
        patch.renderable->setCustomParameter(
            0, Ogre::Vector4(fadeNear, fadeFar, fadeFar - fadeNear, 1.0f / (fadeFar - fadeNear)));
        found = patches.emplace(key, std::move(patch)).first;
    }
    Patch& patch = found->second;
    // These totals size the buffers, so they must equal the sums over instanceIds; a smaller total
    // would let the build write past the end.
    patch.renderable->vertexCount += int32_t(mesh.positions.size());
    patch.renderable->indexCount += int32_t(mesh.indices.size());
    patch.bounds.merge(instanceBox(instance));
    patch.renderable->instanceIds.insert(id);
    patch.renderable->dirty = true;
    instances.emplace(id, StoredInstance{key, instance});
    ++instanceCount;
    return true;
}

bool GrassPatchBatch::updateInstance(int32_t id, const Instance& instance) {
    const auto stored = instances.find(id);
    if (stored == instances.end() || !knownMesh(instance.srcMesh)) {
        return false;
    }
    const auto found = patches.find(stored->second.patch);
    if (found != patches.end()) {
        ClutterPatchRenderable& renderable = *found->second.renderable;
        const int32_t oldMesh = stored->second.instance.srcMesh;
        if (instance.srcMesh != oldMesh) {
            const SrcMesh& before = srcMeshes[size_t(oldMesh)];
            const SrcMesh& after = srcMeshes[size_t(instance.srcMesh)];
            // The old mesh's share is taken off before comparing: in a patch of 65000 vertices,
            // replacing 100 by 600 gives 65500 and is accepted.
            if (size_t(renderable.vertexCount) - before.positions.size() + after.positions.size() >
                MaxPatchVertices) {
                return false;
            }
            renderable.vertexCount += int32_t(after.positions.size()) - int32_t(before.positions.size());
            renderable.indexCount += int32_t(after.indices.size()) - int32_t(before.indices.size());
            found->second.bounds.merge(instanceBox(instance));
        }
        renderable.dirty = true;
    }
    // The record is replaced last, because the old mesh index is needed above to correct the
    // totals and a refusal must leave it untouched.
    stored->second.instance = instance;
    return true;
}

bool GrassPatchBatch::removeInstance(int32_t id) {
    const auto stored = instances.find(id);
    if (stored == instances.end()) {
        return false;
    }
    const auto found = patches.find(stored->second.patch);
    if (found != patches.end()) {
        ClutterPatchRenderable& renderable = *found->second.renderable;
        // The stored mesh index is still valid, since source meshes are only ever appended.
        const SrcMesh& mesh = srcMeshes[size_t(stored->second.instance.srcMesh)];
        renderable.vertexCount -= int32_t(mesh.positions.size());
        renderable.indexCount -= int32_t(mesh.indices.size());
        renderable.instanceIds.erase(id);
        // An empty patch is dropped, so a later instance in that square starts one with fresh
        // bounds, centre, material and fade values. While others remain, the bounds are not
        // shrunk.
        if (renderable.instanceIds.empty()) {
            destroyPatchRenderable(found->second);
            patches.erase(found);
        } else {
            renderable.dirty = true;
        }
    }
    instances.erase(stored);
    --instanceCount;
    return true;
}

void GrassPatchBatch::setFadeDistance(float nearDistance, float farDistance) {
    fadeNear = nearDistance;
    fadeFar = farDistance;
    // The patch radius is added so that a patch stays until even its nearest corner is beyond the
    // fade. A far distance of 100 gives 111.31 squared, about 12391.
    cullDistanceSquared = (patchRadius + fadeFar) * (patchRadius + fadeFar);
}

void GrassPatchBatch::setViewerPos(float x, float y) {
    // Kept for the distance test in _updateRenderQueue as well as passed on to the existing
    // patches.
    viewerX = x;
    viewerY = y;
    for (auto& [key, patch] : patches) {
        patch.renderable->setCustomParameter(1, Ogre::Vector4(x, y, 0, 0));
    }
}

const GrassPatchBatch::ClutterPatchRenderable* GrassPatchBatch::getPatch(const IntPos& pos) const {
    const auto found = patches.find(pos);
    return found != patches.end() ? found->second.renderable.get() : nullptr;
}

void GrassPatchBatch::destroyPatchRenderable(Patch& patch) {
    patch.renderable->destroyBuffers();
}

void GrassPatchBatch::buildPatchRenderable(Patch& patch) {
    ClutterPatchRenderable& renderable = *patch.renderable;
    renderable.destroyBuffers();
    // Cleared before the early return, so that a patch without vertices or indices is not tried
    // again each frame.
    renderable.dirty = false;
    if (renderable.vertexCount <= 0 || renderable.indexCount <= 0) {
        return;
    }
    auto* vertexData = new Ogre::VertexData();
    // From here on the render operation holds the pointer, and destroyBuffers frees it.
    renderable.renderOp.vertexData = vertexData;
    vertexData->vertexStart = 0;
    vertexData->vertexCount = size_t(renderable.vertexCount);
    Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    declaration->addElement(0, 24, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0);
    declaration->addElement(0, 40, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
    auto* indexData = new Ogre::IndexData();
    renderable.renderOp.indexData = indexData;
    indexData->indexStart = 0;
    indexData->indexCount = size_t(renderable.indexCount);

    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer = buffers.createVertexBuffer(
        patchVertexSize, vertexData->vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    indexData->indexBuffer =
        buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indexData->indexCount,
                                  Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    // Discarding the old contents fits because the loops below fill both buffers completely and
    // never read from them.
    auto* vertexOut = static_cast<unsigned char*>(vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    auto* indexOut = static_cast<uint16_t*>(indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));

    size_t vertexBase = 0;
    size_t indexBase = 0;
    // The set has no fixed order, which does not matter: each instance writes its vertices and
    // indices as one block.
    for (int32_t id : renderable.instanceIds) {
        const Instance& instance = instances.at(id).instance;
        const SrcMesh& mesh = srcMeshes[size_t(instance.srcMesh)];
        const float x = instance.position.x;
        const float y = instance.position.y;
        // A scrambled value that depends on x and y alone, so a rebuild gives the same turn and
        // size again. std::fmod keeps the sign, so r lies between -1 and 1.
        const float r = std::fmod(std::sin(x * 12.9898f + y * 78.233f) * 43758.547f, 1.0f);
        const float angle = r * 6.2831855f;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // A second value drawn from the first. For r = 0.25 the turn is a quarter circle and r2 is
        // 0.75, so a variation of 0.2 gives a scale of 1.15; r = -0.25 gives 0.85.
        const float r2 = std::fmod(r * 3.0f, 1.0f);
        const float scale = r2 * mesh.scaleVariation + 1.0f;
        const Ogre::Vector3& ground = instance.groundNormal;
        Ogre::Matrix3 slope = Ogre::Matrix3::IDENTITY;
        if ((mesh.flags & Flag_SlopeRotate) != 0) {
            // Builds axes from the turned x direction and the ground normal: sideways is
            // perpendicular to both, and forward is the turned direction laid along the slope. On
            // level ground, (0, 0, 1), they are (c, s, 0) and (-s, c, 0), the plain turn about z.
            const Ogre::Vector3 along(c, s, 0);
            const Ogre::Vector3 sideways = ground.crossProduct(along);
            const Ogre::Vector3 forward = sideways.crossProduct(ground);
            slope.FromAxes(forward, sideways, ground);
        }
        for (size_t k = 0; k < mesh.positions.size(); ++k) {
            const Ogre::Vector3& p = mesh.positions[k];
            const float z = p.z * instance.heightScale;
            // The weight grows with the stretched height and is 0 at the mesh's own z = 0. The
            // random scale does not enter into it.
            const float wind = (mesh.flags & Flag_Wind) != 0 ? z : 0.0f;
            const Ogre::Vector3& n = mesh.normals[k];
            Ogre::Vector3 normal(n.x * c - n.y * s, n.x * s + n.y * c, n.z);
            Ogre::Vector3 local;
            // Skew wins when both slope flags are set. It shifts vertices vertically onto the
            // plane of the ground and leaves upright edges upright: for a normal of (0.6, 0, 0.8)
            // and xr = 2, the vertex drops by 1.2 / 0.8 = 1.5.
            if ((mesh.flags & Flag_SlopeSkew) != 0) {
                const float xr = p.x * c - p.y * s;
                const float yr = p.x * s + p.y * c;
                // A level (or downward) ground normal has no slope to follow.
                const float skew =
                    ground.z > minimumSkewNormalZ ? (ground.x * xr + ground.y * yr) / ground.z : 0.0f;
                local = Ogre::Vector3(xr, yr, z - skew);
            } else if ((mesh.flags & Flag_SlopeRotate) != 0) {
                // The matrix already contains the turn, so the unturned position and normal go in.
                // Height is stretched first and thus runs along the ground normal.
                local = slope * Ogre::Vector3(p.x, p.y, z);
                normal = slope * n;
            } else {
                local = Ogre::Vector3(p.x * c - p.y * s, p.x * s + p.y * c, z);
            }
            // Comes after the branches because it replaces whichever normal they produced.
            if ((mesh.flags & Flag_GroundNormal) != 0) {
                normal = ground;
            }
            // Scaling happens about the instance's position, so that point itself stays put.
            const Ogre::Vector3 placed = instance.position + local * scale;
            // The order must follow the vertex declaration; the colour is copied separately
            // because it is packed bytes, not a float.
            const float values[10] = {
                placed.x, placed.y,      placed.z,      normal.x, normal.y,
                normal.z, mesh.uvs[k].x, mesh.uvs[k].y, wind,     float(instance.param)};
            unsigned char* out = vertexOut + (vertexBase + k) * patchVertexSize;
            std::memcpy(out, values, sizeof values);
            std::memcpy(out + sizeof values, &instance.colour, sizeof instance.colour);
        }
        for (size_t i = 0; i < mesh.indices.size(); ++i) {
            // Mesh indices count from 0, so they are moved past the vertices already written:
            // after a mesh of 4 vertices, index 2 becomes 6. The patch limit keeps the sum at
            // 65535 or less.
            indexOut[indexBase + i] = uint16_t(mesh.indices[i] + vertexBase);
        }
        vertexBase += mesh.positions.size();
        indexBase += mesh.indices.size();
    }
    vertexBuffer->unlock();
    indexData->indexBuffer->unlock();
    vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
}

const Ogre::String& GrassPatchBatch::getMovableType() const {
    return ms_movableType;
}

void GrassPatchBatch::_notifyCurrentCamera(Ogre::Camera* current) {
    camera = current;
    // The batch may not be attached to a node, in which case the last depth is kept.
    if (Ogre::SceneNode* node = getParentSceneNode()) {
        squaredViewDepth = node->getSquaredViewDepth(current->getLodCamera());
    }
    Ogre::MovableObject::_notifyCurrentCamera(current);
}

const Ogre::AxisAlignedBox& GrassPatchBatch::getBoundingBox() const {
    return box;
}

Ogre::Real GrassPatchBatch::getBoundingRadius() const {
    return boundingRadius;
}

void GrassPatchBatch::setBoundingBox(const Ogre::AxisAlignedBox& newBox) {
    box = newBox;
    // The radius is derived here so that it stays in step with the box.
    boundingRadius = Ogre::Math::boundingRadiusFromAABB(newBox);
}

void GrassPatchBatch::visitRenderables(Ogre::Renderable::Visitor* visitor, bool) {
    // Includes patches whose buffers have not been built yet.
    for (auto& [key, patch] : patches) {
        visitor->visit(patch.renderable.get(), 0, false);
    }
}

void GrassPatchBatch::_updateRenderQueue(Ogre::RenderQueue* queue) {
    for (auto& [key, patch] : patches) {
        ClutterPatchRenderable& renderable = *patch.renderable;
        const float dx = viewerX - renderable.centre.x;
        const float dy = viewerY - renderable.centre.y;
        // Distance is measured in the ground plane, ignoring height. By default a centre 68 units
        // away (4624) is skipped, while one at 67 (4489) goes on to the camera test against about
        // 4531. The null test has to precede the use of the camera.
        if (dx * dx + dy * dy >= cullDistanceSquared || camera == nullptr ||
            !camera->isVisible(patch.bounds)) {
            continue;
        }
        // Building this late merges several changes into one rebuild, and a patch out of sight
        // costs none until it is seen.
        if (renderable.dirty) {
            buildPatchRenderable(patch);
        }
        if (renderable.renderOp.vertexData != nullptr) {
            queue->addRenderable(&renderable, getRenderQueueGroup());
        }
    }
}
