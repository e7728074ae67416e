/*
 * Tests the sky dome first as bare geometry and then as a mesh file. The geometry tests call
 * makeSkyDome() and examine its position and index arrays without starting Ogre. The mesh test
 * writes the file with generateSkyDomeMesh(), builds just enough of Ogre to load it without a
 * render system, and checks material, size and index count. Ogre's objects must be created and
 * torn down in a fixed order there, and the mesh pointer released before the teardown.
 */
#include "SkyDome.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Vertex = std::array<float, 3>;

// Positions lie in one flat array, three floats to a vertex, so index 5 reads floats 15, 16 and
// 17.
Vertex vertexAt(const SkyDomeGeometry& dome, std::uint16_t index) {
    return {dome.positions[index * 3u], dome.positions[index * 3u + 1], dome.positions[index * 3u + 2]};
}

// Every vertex lies on the sphere; every triangle is proper and faces the centre (seen from
// inside it winds counter-clockwise); every edge is shared by exactly two triangles walked in
// opposite directions, so the dome is closed and has no hole at the poles or the seam.
TEST(SkyDomeGeometryTest, AClosedSphereFacingInwards) {
    const float radius = 100.0f;
    const SkyDomeGeometry dome = makeSkyDome(radius, 12, 6);
    ASSERT_FALSE(dome.indices.empty());
    ASSERT_EQ(dome.indices.size() % 3, 0u);
    for (std::size_t i = 0; i < dome.positions.size(); i += 3) {
        const float length =
            std::sqrt(dome.positions[i] * dome.positions[i] + dome.positions[i + 1] * dome.positions[i + 1] +
                      dome.positions[i + 2] * dome.positions[i + 2]);
        EXPECT_NEAR(length, radius, 1e-3f);
    }
    // Edges by their (rounded) end points, so that the seam's repeated vertices count as one.
    auto key = [&](std::uint16_t index) {
        const Vertex v = vertexAt(dome, index);
        // Hundredths are coarse enough to absorb rounding errors: -0.001 and 0.001 both become 0,
        // so two copies of a seam vertex get the same key.
        return std::array<long, 3>{std::lround(v[0] * 100), std::lround(v[1] * 100), std::lround(v[2] * 100)};
    };
    std::map<std::pair<std::array<long, 3>, std::array<long, 3>>, int> directedEdges;
    for (std::size_t t = 0; t < dome.indices.size(); t += 3) {
        const Vertex a = vertexAt(dome, dome.indices[t]);
        const Vertex b = vertexAt(dome, dome.indices[t + 1]);
        const Vertex c = vertexAt(dome, dome.indices[t + 2]);
        const Vertex ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const Vertex ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two sides gives the direction the winding faces. Its product with
        // the triangle's centre, taken from the sphere's middle, is negative when it points
        // inwards; a triangle without area gives 0 and fails as well.
        const Vertex normal{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                            ab[0] * ac[1] - ab[1] * ac[0]};
        const Vertex centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        const float facing = normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2];
        EXPECT_LT(facing, 0.0f) << "triangle " << t / 3 << " faces outwards or is degenerate";
        for (int e = 0; e < 3; ++e) {
            // The edges are taken in winding order, first to second, second to third and third
            // back to first, so a neighbour wound the same way walks the shared edge in reverse.
            ++directedEdges[{key(dome.indices[t + e]), key(dome.indices[t + (e + 1) % 3])}];
        }
    }
    for (const auto& [edge, count] : directedEdges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directedEdges.count({edge.second, edge.first}), 1u) << "an open edge";
    }
}

TEST(SkyDomeGeometryTest, RefusesTooFewOrTooManyDivisions) {
    // A refusal shows as an empty index list, not as an exception.
    EXPECT_TRUE(makeSkyDome(1.0f, 2, 6).indices.empty());
    EXPECT_TRUE(makeSkyDome(1.0f, 8, 1).indices.empty());
    EXPECT_TRUE(makeSkyDome(1.0f, 1000, 1000).indices.empty()); // beyond 16-bit indices
}

// The written file loads back as the mesh the world asks for, with the sky's material.
TEST(SkyDomeMeshTest, TheWrittenMeshLoadsWithTheSkyMaterial) {
    const fs::path folder = fs::temp_directory_path() / ("skydome-test-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    ASSERT_TRUE(generateSkyDomeMesh(folder));
    ASSERT_TRUE(fs::exists(folder / "General" / "SkyDome.mesh"));

    auto logs = std::make_unique<Ogre::LogManager>();
    // The last argument suppresses the file, so no log is left behind. The log manager comes
    // before Root, which then uses it instead of making its own.
    logs->createLog("skydome-test.log", true, false, true);
    auto root = std::make_unique<Ogre::Root>("", "", "");
    // Stands in for the buffers a render system would provide; loading a mesh needs some buffer
    // manager.
    auto buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    Ogre::MaterialManager::getSingleton().initialise();
    // The name has to resolve to a material when the mesh loads, or Ogre would put its default
    // material on the sub-mesh.
    Ogre::MaterialManager::getSingleton().create("SkyDome", Ogre::RGN_DEFAULT);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation((folder / "General").string(),
                                                                   "FileSystem");
    {
        // The pointer lives in its own block, so the test no longer holds the mesh when the
        // managers are taken down.
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load("SkyDome.mesh", Ogre::RGN_DEFAULT);
        ASSERT_EQ(mesh->getNumSubMeshes(), 1u);
        const Ogre::SubMesh* sub = mesh->getSubMesh(0);
        EXPECT_EQ(sub->getMaterialName(), "SkyDome");
        EXPECT_GT(sub->indexData->indexCount, 1000u);
        EXPECT_GE(mesh->getBounds().getSize().z, 2000.0f) << "large enough to hold the playing area";
    }
    // Teardown runs backwards: the meshes give up their buffers while the buffer manager still
    // exists, and the log goes last because Root writes to it while shutting down.
    Ogre::MeshManager::getSingleton().removeAll();
    buffers.reset();
    root.reset();
    logs.reset();
    fs::remove_all(folder);
}

} // namespace
