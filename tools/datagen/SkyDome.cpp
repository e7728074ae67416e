/*
 * Computes a sphere of vertices and inward triangles, then passes it through the Ogre mesh classes
 * to a file. makeSkyDome is pure arithmetic and needs no engine; generateSkyDomeMesh copies its
 * arrays into hardware buffers, sets the bounds and exports. The mesh is registered with the mesh
 * manager only for that time and is removed again on success and on failure.
 */
#include "SkyDome.h"

#include "MeshEngine.h"

#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <cstdio>
#include <system_error>

namespace {

constexpr float Pi = 3.14159265358979323846f;
constexpr float DomeRadius = 4096.0f;
constexpr int DomeSegments = 32;
constexpr int DomeRings = 16;

} // namespace

SkyDomeGeometry makeSkyDome(float radius, int segments, int rings) {
    SkyDomeGeometry dome;
    // Bad arguments give empty geometry. The upper limit keeps every index within 16 bits; the
    // dome made below has 17 * 33 = 561 vertices.
    if (segments < 3 || rings < 2 || (rings + 1) * (segments + 1) > 65535) {
        return dome;
    }
    // Rings of vertices from the top pole (ring 0) to the bottom pole (ring `rings`); each ring
    // repeats its first vertex at its end.
    for (int r = 0; r <= rings; ++r) {
        const float polar = Pi * float(r) / float(rings);
        const float z = std::cos(polar);
        const float ringRadius = std::sin(polar);
        for (int s = 0; s <= segments; ++s) {
            const float azimuth = 2.0f * Pi * float(s) / float(segments);
            dome.positions.push_back(radius * ringRadius * std::cos(azimuth));
            dome.positions.push_back(radius * ringRadius * std::sin(azimuth));
            dome.positions.push_back(radius * z);
        }
    }
    // Rows are segments + 1 long because of the repeated vertex; a stride of segments alone would
    // shear the sphere.
    const auto at = [segments](int r, int s) { return std::uint16_t(r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const std::uint16_t a = at(r, s), b = at(r, s + 1), c = at(r + 1, s), d = at(r + 1, s + 1);
            // Seen from inside; the pole rings' degenerate halves are left out.
            if (r != 0) {
                // In ring 0, a and b both lie on the top pole, so this triangle would have no
                // area.
                dome.indices.insert(dome.indices.end(), {a, b, c});
            }
            // In the last ring c and d meet at the bottom pole. With both halves skipped, 16 rings
            // of 32 segments give 960 triangles.
            if (r != rings - 1) {
                dome.indices.insert(dome.indices.end(), {b, d, c});
            }
        }
    }
    return dome;
}

bool generateSkyDomeMesh(const std::filesystem::path& dataDir) {
    const std::filesystem::path folder = dataDir / "General";
    if (!MeshEngine::createOutputFolder(folder)) {
        return false;
    }
    const SkyDomeGeometry dome = makeSkyDome(DomeRadius, DomeSegments, DomeRings);
    const std::filesystem::path path = folder / "SkyDome.mesh";
    // Declared before mesh, so it is destroyed after that pointer.
    MeshEngine engine;
    Ogre::MeshPtr mesh;
    try {
        mesh = Ogre::MeshManager::getSingleton().createManual("SkyDome.mesh", Ogre::RGN_DEFAULT);
        // The sub-mesh keeps the name of a material that exists; the file stores that name.
        if (!Ogre::MaterialManager::getSingleton().resourceExists("SkyDome", Ogre::RGN_DEFAULT)) {
            Ogre::MaterialManager::getSingleton().create("SkyDome", Ogre::RGN_DEFAULT);
        }
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->setMaterialName("SkyDome", Ogre::RGN_DEFAULT);
        sub->useSharedVertices = false;
        sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;

        const size_t vertexCount = dome.positions.size() / 3;
        // The sub-mesh takes ownership of this object and deletes it; indexData already exists in
        // a new sub-mesh.
        sub->vertexData = new Ogre::VertexData();
        sub->vertexData->vertexCount = vertexCount;
        sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        // The vertex size of three floats has to match the single position element declared above;
        // another element would need both changed, and the data too.
        Ogre::HardwareVertexBufferSharedPtr vertices =
            Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                3 * sizeof(float), vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        vertices->writeData(0, dome.positions.size() * sizeof(float), dome.positions.data(), true);
        sub->vertexData->vertexBufferBinding->setBinding(0, vertices);

        sub->indexData->indexCount = dome.indices.size();
        sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
            Ogre::HardwareIndexBuffer::IT_16BIT, dome.indices.size(),
            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        sub->indexData->indexBuffer->writeData(0, dome.indices.size() * sizeof(std::uint16_t),
                                               dome.indices.data(), true);

        const Ogre::Vector3 extent(DomeRadius, DomeRadius, DomeRadius);
        // Bounds are not derived from the buffers, so they are given by hand: a box of 4096 each
        // way, unpadded, and the sphere's radius.
        mesh->_setBounds(Ogre::AxisAlignedBox(-extent, extent), false);
        mesh->_setBoundingSphereRadius(DomeRadius);
        mesh->load();

        Ogre::MeshSerializer serializer;
        serializer.exportMesh(mesh.get(), path.string());
    } catch (const Ogre::Exception& e) {
        std::fprintf(stderr, "datagen: cannot write %s: %s\n", path.string().c_str(),
                     e.getDescription().c_str());
        // mesh is still null when createManual itself threw; otherwise the half-built mesh must
        // leave the manager.
        if (mesh) {
            Ogre::MeshManager::getSingleton().remove(mesh);
        }
        return false;
    }
    // Frees the name "SkyDome.mesh", so that a later call can create it again.
    Ogre::MeshManager::getSingleton().remove(mesh);
    return true;
}
