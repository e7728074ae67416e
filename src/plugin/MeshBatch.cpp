/*
 * Merges the geometry of the sub-meshes held as records into one vertex and one index buffer,
 * transforming each vertex on the CPU. A build goes over the records twice: the first pass counts
 * vertices and indices and settles whether tangents are kept, createVertexBuffer makes buffers of
 * exactly that size, and the second pass copies. Both passes ask usableVertexData which records
 * take part, so they must go on sharing that test or the copy would not fit the buffers. Adding or
 * removing records touches just the map; the built buffers stay until the next build or clear.
 */
#include "plugin/MeshBatch.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMatrix3.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>

#include <cstring>
#include <limits>
#include <map>
#include <utility>

const Ogre::String MeshBatch::ms_movableType = "MeshBatch";

namespace {

// Merged indices stay 16-bit while every vertex they address has a 16-bit number.
constexpr size_t maxVerticesFor16BitIndices = size_t(std::numeric_limits<uint16_t>::max()) + 1;

// Whether the element holds at least that many floats (so that reading them stays inside it).
bool hasFloats(const Ogre::VertexElement* element, unsigned short count) {
    if (element == nullptr) {
        return false;
    }
    const Ogre::VertexElementType type = element->getType();
    // Packed and integer types have another base type and fail here, because the readers copy raw
    // floats. A VET_FLOAT4 passes for a count of 3, and the reader then takes its first three
    // floats.
    return Ogre::VertexElement::getBaseType(type) == Ogre::VET_FLOAT1 &&
           Ogre::VertexElement::getTypeCount(type) >= count;
}

// The source's element of the semantic (index 0) when it holds at least count floats.
const Ogre::VertexElement* floatElement(const Ogre::VertexDeclaration& declaration,
                                        Ogre::VertexElementSemantic semantic, unsigned short count) {
    const Ogre::VertexElement* element = declaration.findElementBySemantic(semantic);
    return hasFloats(element, count) ? element : nullptr;
}

// The vertex data of a record's sub-mesh when it can be copied: a position and a normal of
// three floats, and vertex and index ranges inside their buffers. Null otherwise: the record
// adds no geometry.
const Ogre::VertexData* usableVertexData(const Ogre::SubMesh* subMesh) {
    if (subMesh == nullptr) {
        return nullptr;
    }
    const Ogre::VertexData* vertexData =
        subMesh->useSharedVertices ? subMesh->parent->sharedVertexData : subMesh->vertexData;
    const Ogre::IndexData* indexData = subMesh->indexData;
    if (vertexData == nullptr || indexData == nullptr || !indexData->indexBuffer) {
        return nullptr;
    }
    const Ogre::VertexDeclaration& declaration = *vertexData->vertexDeclaration;
    if (floatElement(declaration, Ogre::VES_POSITION, 3) == nullptr ||
        floatElement(declaration, Ogre::VES_NORMAL, 3) == nullptr) {
        return nullptr;
    }
    // The copy reads straight from locked memory, so the whole range must lie inside each bound
    // buffer: 100 vertices from vertexStart 50 need at least 150.
    for (const auto& [source, buffer] : vertexData->vertexBufferBinding->getBindings()) {
        if (vertexData->vertexStart + vertexData->vertexCount > buffer->getNumVertices()) {
            return nullptr;
        }
    }
    // SourceVertices::of looks an element's source up with at(), which throws for a source that
    // has no buffer.
    for (const Ogre::VertexElement& element : declaration.getElements()) {
        if (!vertexData->vertexBufferBinding->isBufferBound(element.getSource())) {
            return nullptr;
        }
    }
    if (indexData->indexStart + indexData->indexCount > indexData->indexBuffer->getNumIndexes()) {
        return nullptr;
    }
    return vertexData;
}

// The source buffers of one sub-mesh, locked for reading while it is copied.
class SourceVertices {
public:
    // Moves each pointer on by vertexStart, so that vertex 0 of a column is the sub-mesh's first
    // one: with vertexStart 10 and vertices of 32 bytes, the data begins at byte 320.
    explicit SourceVertices(const Ogre::VertexData& vertexData) {
        for (const auto& [source, buffer] : vertexData.vertexBufferBinding->getBindings()) {
            const auto* data =
                static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
            locked.emplace(source, Locked{buffer, data + vertexData.vertexStart * buffer->getVertexSize()});
        }
    }
    ~SourceVertices() {
        for (auto& [source, entry] : locked) {
            entry.buffer->unlock();
        }
    }
    // A copy would unlock the same buffers a second time.
    SourceVertices(const SourceVertices&) = delete;
    SourceVertices& operator=(const SourceVertices&) = delete;

    // An element's values for every vertex: where the first vertex's start, and the step.
    struct Column {
        const unsigned char* first = nullptr;
        size_t stride = 0;
        const unsigned char* at(size_t v) const { return first + v * stride; }
    };
    // The column points into the locked memory, so it must not outlive this object.
    Column of(const Ogre::VertexElement& element) const {
        const Locked& entry = locked.at(element.getSource());
        return Column{entry.data + element.getOffset(), entry.buffer->getVertexSize()};
    }

private:
    struct Locked {
        Ogre::HardwareVertexBufferSharedPtr buffer;
        const unsigned char* data;
    };
    std::map<unsigned short, Locked> locked;
};

// Copies through memcpy because an element may start at any byte of the buffer, not just at one
// aligned for floats.
Ogre::Vector3 readVector3(const unsigned char* data) {
    float values[3];
    std::memcpy(values, data, sizeof values);
    return Ogre::Vector3(values[0], values[1], values[2]);
}

// A record's turn as a matrix, made once and applied to each of its vertices (the same turn
// as the quaternion's, which would be worked out anew for every vertex).
class Turn {
public:
    explicit Turn(const Ogre::Quaternion& orientation) { orientation.ToRotationMatrix(rows); }
    Ogre::Vector3 operator()(const Ogre::Vector3& v) const {
        return Ogre::Vector3(rows[0][0] * v.x + rows[0][1] * v.y + rows[0][2] * v.z,
                             rows[1][0] * v.x + rows[1][1] * v.y + rows[1][2] * v.z,
                             rows[2][0] * v.x + rows[2][1] * v.y + rows[2][2] * v.z);
    }

private:
    Ogre::Matrix3 rows;
};

} // namespace

MeshBatch::MeshBatch(const Ogre::String& name) : BatchRenderable(name) {
    Ogre::AxisAlignedBox box;
    box.setInfinite();
    setBoundingBox(box);
}

void MeshBatch::addMesh(int32_t group, const Mesh& mesh) {
    meshes.emplace(group, mesh);
}

int32_t MeshBatch::removeMeshGroup(int32_t group) {
    return int32_t(meshes.erase(group));
}

void MeshBatch::clear() {
    destroyVertexBuffer();
    meshes.clear();
}

int32_t MeshBatch::build() {
    return buildVertexBuffer();
}

int32_t MeshBatch::getMeshCount() const {
    return int32_t(meshes.size());
}

// Overwrites the vertex and index data pointers of the render operation, so destroyVertexBuffer
// has to run first, as it does in buildVertexBuffer. The order of the elements added here is the
// order in which the copy loop writes them.
size_t MeshBatch::createVertexBuffer(size_t vertexCount, size_t indexCount, bool tangents) {
    mRenderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = true;
    mRenderOp.vertexData = new Ogre::VertexData();
    mRenderOp.vertexData->vertexStart = 0;
    mRenderOp.vertexData->vertexCount = vertexCount;
    Ogre::VertexDeclaration* declaration = mRenderOp.vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    declaration->addElement(0, 24, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0);
    // The first three elements take 12 + 12 + 16 = 40 bytes. The colour follows at 40, or at 56
    // behind a tangent, which gives vertices of 44 or 60 bytes.
    size_t offset = 40;
    if (tangents) {
        declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_TANGENT);
        offset += 16;
    }
    declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
    const size_t vertexSize = declaration->getVertexSize(0);

    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    mRenderOp.vertexData->vertexBufferBinding->setBinding(
        0, buffers.createVertexBuffer(vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY));

    // 65,536 vertices have numbers up to 65,535 and still fit 16 bits; one more switches to 32.
    // The copy loop reads this flag to choose its index width, and the flag keeps the last build's
    // value after a clear.
    indices32 = vertexCount > maxVerticesFor16BitIndices;
    mRenderOp.indexData = new Ogre::IndexData();
    mRenderOp.indexData->indexStart = 0;
    mRenderOp.indexData->indexCount = indexCount;
    mRenderOp.indexData->indexBuffer = buffers.createIndexBuffer(
        indices32 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, indexCount,
        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    return vertexSize;
}

void MeshBatch::destroyVertexBuffer() {
    destroyVertexData();
    destroyIndexData();
}

// Returns the number of records held, not of those copied: three records without usable geometry
// give 3, although no buffers are made.
int32_t MeshBatch::buildVertexBuffer() {
    destroyVertexBuffer();

    size_t vertexCount = 0;
    size_t indexCount = 0;
    size_t withTangents = 0;
    for (const auto& [group, mesh] : meshes) {
        // A sub-mesh with shared vertices adds the whole shared range, not just the vertices its
        // indices use, and does so again for each record.
        if (const Ogre::VertexData* source = usableVertexData(mesh.subMesh)) {
            vertexCount += source->vertexCount;
            indexCount += mesh.subMesh->indexData->indexCount;
            if (floatElement(*source->vertexDeclaration, Ogre::VES_TANGENT, 3) != nullptr) {
                ++withTangents;
            }
        }
    }
    // One record without tangents (or without geometry) turns them off for the whole batch.
    const bool tangents = withTangents == meshes.size();
    // The old buffers are already gone here, so the batch is not queued until a later build finds
    // geometry.
    if (vertexCount == 0 || indexCount == 0) {
        return getMeshCount();
    }

    const size_t stride = createVertexBuffer(vertexCount, indexCount, tangents);
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
        mRenderOp.vertexData->vertexBufferBinding->getBuffer(0);
    Ogre::HardwareIndexBufferSharedPtr indexBuffer = mRenderOp.indexData->indexBuffer;
    // Discarding the old contents is fine because the loops below write each vertex and index
    // counted above.
    auto* vertexOut = static_cast<unsigned char*>(vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    auto* indexOut = static_cast<unsigned char*>(indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));

    // Number of merged vertices written before the current record; it places the record's vertices
    // and shifts its indices.
    size_t vertexBase = 0;
    for (const auto& [group, mesh] : meshes) {
        const Ogre::VertexData* source = usableVertexData(mesh.subMesh);
        if (source == nullptr) {
            continue;
        }
        const Ogre::VertexDeclaration& declaration = *source->vertexDeclaration;
        const Ogre::VertexElement& position = *floatElement(declaration, Ogre::VES_POSITION, 3);
        const Ogre::VertexElement& normal = *floatElement(declaration, Ogre::VES_NORMAL, 3);
        const Ogre::VertexElement* uv = floatElement(declaration, Ogre::VES_TEXTURE_COORDINATES, 2);
        const Ogre::VertexElement* blend = declaration.findElementBySemantic(Ogre::VES_BLEND_INDICES);
        const Ogre::VertexElement* tangent = floatElement(declaration, Ogre::VES_TANGENT, 3);
        {
            // The block ends the read locks before the next record is copied. Two records may use
            // the same sub-mesh or shared vertices, and a buffer that is still locked can't be
            // locked again.
            const SourceVertices vertices(*source);
            // Each element's place is found once per record, not once per vertex.
            const SourceVertices::Column positions = vertices.of(position);
            const SourceVertices::Column normals = vertices.of(normal);
            const SourceVertices::Column uvs = uv != nullptr ? vertices.of(*uv) : SourceVertices::Column{};
            const SourceVertices::Column blends =
                blend != nullptr ? vertices.of(*blend) : SourceVertices::Column{};
            const SourceVertices::Column tangentValues =
                tangent != nullptr ? vertices.of(*tangent) : SourceVertices::Column{};
            const Turn turn(mesh.orientation);
            // The identity turn lets vertices with their own slot go through the same code as the
            // others.
            const Turn unturned(Ogre::Quaternion::IDENTITY);
            for (size_t v = 0; v < source->vertexCount; ++v) {
                int32_t slotValue = mesh.slot;
                // A vertex of a bone with a slot of its own is placed in the body by that slot:
                // it stays in the record's own frame, only scaled.
                bool ownSlot = false;
                if (blend != nullptr) {
                    int8_t blendIndex = 0;
                    // Takes the first byte of the element as the blend index, which is the key
                    // looked up in the record's blend slots.
                    std::memcpy(&blendIndex, blends.at(v), 1);
                    const auto found = mesh.blendSlots.find(blendIndex);
                    if (found != mesh.blendSlots.end()) {
                        // Packs both slots into one number: own slot 2 on a record with slot 3
                        // gives 2 * 4096 + 3 = 8195. The record's slot must stay below 4096 to be
                        // told apart again. It is written as a float, which holds whole numbers
                        // exactly up to 16,777,216.
                        slotValue = int32_t((uint32_t(found->second) << 12) + uint32_t(mesh.slot));
                        ownSlot = true;
                    }
                }
                const Turn& place = ownSlot ? unturned : turn;
                const Ogre::Vector3 p = readVector3(positions.at(v));
                // Scale comes first, then the turn, then the move. With scale 2, no turn and
                // position (10, 0, 0), the point (1, 0, 0) lands at (12, 0, 0); with a slot of its
                // own it lands at (2, 0, 0).
                const Ogre::Vector3 placed =
                    place(p * mesh.scale) + (ownSlot ? Ogre::Vector3::ZERO : mesh.position);
                const Ogre::Vector3 turned = place(readVector3(normals.at(v)));
                float texture[2] = {0, 0};
                if (uv != nullptr) {
                    std::memcpy(texture, uvs.at(v), sizeof texture);
                }
                const float values[10] = {placed.x,         placed.y,         placed.z,   turned.x,
                                          turned.y,         turned.z,         texture[0], texture[1],
                                          float(slotValue), float(mesh.layer)};
                // With 24 vertices merged before and a stride of 44, vertex 2 of this record
                // starts at byte (24 + 2) * 44 = 1144.
                unsigned char* out = vertexOut + (vertexBase + v) * stride;
                std::memcpy(out, values, sizeof values);
                size_t offset = sizeof values;
                if (tangents) {
                    // The tangent element can't be null here: tangents is true only when the first
                    // pass found one of at least three floats in each record.
                    const Ogre::Vector3 t = place(readVector3(tangentValues.at(v)));
                    // A source tangent of three floats has no fourth value, so 1 is written; a
                    // fourth float, at byte 12, is taken over unchanged and is not turned.
                    float w = 1;
                    if (Ogre::VertexElement::getTypeCount(tangent->getType()) >= 4) {
                        std::memcpy(&w, tangentValues.at(v) + 12, sizeof w);
                    }
                    const float tangentOut[4] = {t.x, t.y, t.z, w};
                    std::memcpy(out + offset, tangentOut, sizeof tangentOut);
                    offset += sizeof tangentOut;
                }
                std::memcpy(out + offset, &mesh.colour, sizeof mesh.colour);
            }
        }

        const Ogre::IndexData& sourceIndices = *mesh.subMesh->indexData;
        Ogre::HardwareIndexBuffer& sourceBuffer = *sourceIndices.indexBuffer;
        const bool source32 = sourceBuffer.getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
        const size_t sourceSize = source32 ? 4 : 2;
        // The lock takes its offset and length in bytes while the sub-mesh counts in indices:
        // indexStart 300 with 16-bit indices begins at byte 600. The pointer returned is already
        // at the first index wanted.
        const auto* in = static_cast<const unsigned char*>(
            sourceBuffer.lock(sourceIndices.indexStart * sourceSize, sourceIndices.indexCount * sourceSize,
                              Ogre::HardwareBuffer::HBL_READ_ONLY));
        for (size_t i = 0; i < sourceIndices.indexCount; ++i) {
            uint32_t index = 0;
            if (source32) {
                std::memcpy(&index, in + i * 4, 4);
            } else {
                uint16_t index16 = 0;
                std::memcpy(&index16, in + i * 2, 2);
                index = index16;
            }
            // Source indices count from the record's own first vertex. After a record of 24
            // vertices, index 5 of the next one becomes 29.
            const uint32_t merged = index + uint32_t(vertexBase);
            if (indices32) {
                std::memcpy(indexOut, &merged, 4);
                indexOut += 4;
            } else {
                const auto merged16 = uint16_t(merged);
                std::memcpy(indexOut, &merged16, 2);
                indexOut += 2;
            }
        }
        sourceBuffer.unlock();
        // Must come after the index loop, which still needs the base of this record.
        vertexBase += source->vertexCount;
    }

    vertexBuffer->unlock();
    indexBuffer->unlock();
    return getMeshCount();
}

const Ogre::String& MeshBatch::getMovableType() const {
    return ms_movableType;
}

// The draw is indexed, so both parts are needed; before the first build and after a clear nothing
// is queued.
void MeshBatch::_updateRenderQueue(Ogre::RenderQueue* queue) {
    if (mRenderOp.vertexData != nullptr && mRenderOp.indexData != nullptr) {
        queueSelf(queue);
    }
}
