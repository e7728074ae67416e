// The terrain asset database: sub-mesh flags, texture size classes and layers, levels of
// detail, templates and variables, the geometry cache and its refusals, and collision hulls
// from .obj files.
#include "TerrainAssetScene.h"

#include "terrain/assets/TerrainAssetFiles.h"
#include "terrain/physics/TerrainAssetShapes.h"

#include <btBulletCollisionCommon.h>

#include <memory>

namespace {

// One asset "a" drawn by mesh "tri" with the given LOD list.
std::string assetWithLods(const std::string& lods, const std::string& extra = "") {
    // Both arguments are pasted in as raw JSON. The extra text follows the name directly, so it
    // has to begin with a comma, as in `, "physics": {}`; lods must be a whole array with its
    // brackets.
    return R"({"assetList": [{"name": "a")" + extra + R"(, "def": {"lodList": )" + lods + "}}]}";
}

// The LOD keys go in after the mesh name and need a leading comma too. Despite the name, subMesh
// may hold several entries separated by commas, since the brackets of the list are added here.
std::string oneSubMesh(const std::string& subMesh, const std::string& lodKeys = "") {
    return assetWithLods(R"([{"mesh": "tri")" + lodKeys + R"(, "subMeshList": [)" + subMesh + "]}]");
}

// Copies instead of casting a pointer, so any byte offset will do, aligned or not. The caller must
// leave four bytes after the offset.
float floatAt(const std::vector<unsigned char>& bytes, size_t offset) {
    float value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A sub-mesh entry with the keys of its LOD, and what loading should make of them. The vertex size
// here is that of the cached source geometry, which is smaller than the batch's vertex: 32 bytes
// where the batch has 40.
struct FlagsCase {
    const char* name;
    const char* subMesh;
    const char* lodKeys;
    uint32_t flags;
    // The value -1 stands for no normal map; 0 is a real layer.
    int32_t normalLayer;
    int32_t sourceVertexSize;
};

class SubMeshFlags : public TerrainAssetScene, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(SubMeshFlags, FlagWordLayersAndCachedLayout) {
    const FlagsCase& c = GetParam();
    makeMesh("tri", triangle(), {{0, 1, 2}}, fullElements());
    ASSERT_TRUE(loadJson(oneSubMesh(c.subMesh, c.lodKeys)));
    const TerrainAssetType& type = manager.getAssetTypes().at("a");
    ASSERT_EQ(type.lods.size(), 1u);
    ASSERT_EQ(type.lods[0].subMeshes.size(), 1u) << log;
    const SubMeshKey& key = type.lods[0].subMeshes[0].key;
    EXPECT_EQ(key.flags, c.flags);
    EXPECT_EQ(key.normalLayer, c.normalLayer);
    // The sub-mesh's key is also the key of the geometry cache, so at() fails the test if loading
    // stored nothing under it.
    const SubMeshGeometry& geometry = manager.getGeometryCache().at(key);
    EXPECT_EQ(geometry.vertexSize, c.sourceVertexSize);
    ASSERT_EQ(geometry.vertexCount, 3);
    EXPECT_EQ(geometry.indices, (std::vector<uint16_t>{0, 1, 2}));
    // The second vertex: position x 1, coordinates (1, 0).
    EXPECT_EQ(floatAt(geometry.vertices, size_t(c.sourceVertexSize) + 0), 1.0f);
    // The coordinates start at 24, after three floats of position and three of normal.
    EXPECT_EQ(floatAt(geometry.vertices, size_t(c.sourceVertexSize) + 24), 1.0f);
    // Only the 36- and 52-byte layouts end in a colour, four bytes more than 32 and 48. The word
    // read is the third vertex's last: for 36 bytes at 72 + 32 = 104, for 52 at 104 + 48 = 152.
    if (c.sourceVertexSize == 36 || c.sourceVertexSize == 52) {
        uint32_t colour = 0;
        std::memcpy(
            &colour,
            geometry.vertices.data() + size_t(c.sourceVertexSize) * 2 + size_t(c.sourceVertexSize) - 4, 4);
        EXPECT_EQ(colour, 0x99AABBCCu);
    }
}

// Across the cases 0x01 goes with a normal map, 0x02 with a colour in the vertex, 0x10 with a
// colour taken from an instance variable, 0x20 with casting shadows and 0x40 with shadow-only.
// "paint" thus gives 0x20 + 0x10 + 0x02 = 0x32 yet keeps the 32-byte source, as the mesh's colours
// are not read. The number 5 names no variable, so 0x10 stays off. The normal map has layer 1
// after d256.tga but layer 0 when it is the first texture loaded.
INSTANTIATE_TEST_SUITE_P(
    Entries, SubMeshFlags,
    ::testing::Values(
        FlagsCase{"DiffuseOnly", R"({"mat": "mat", "dif": "d256.tga"})", "", 0x20, -1, 32},
        FlagsCase{"NormalMap", R"({"mat": "mat", "dif": "d256.tga", "nor": "n256.tga"})", "", 0x21, 1, 48},
        FlagsCase{"InstanceColourReadsNoMeshColour",
                  R"({"mat": "mat", "color": "paint", "vertexColors": false})", "", 0x32, -1, 32},
        FlagsCase{"NumberColourWithVertexColours", R"({"mat": "mat", "color": 5, "vertexColors": true})", "",
                  0x22, -1, 36},
        FlagsCase{"LodDefaultsShadowOnly", R"({"mat": "mat"})", R"(, "shadow": false, "shadowOnly": true)",
                  0x40, -1, 32},
        FlagsCase{"NormalMapAndMeshColours",
                  R"({"mat": "mat", "nor": "n256.tga", "vertexColors": true, "shadow": false})", "", 0x03, 0,
                  52}),
    [](const auto& info) { return std::string(info.param.name); });

using TerrainAssetDatabase = TerrainAssetScene;

TEST_F(TerrainAssetDatabase, TemplatesVariablesLodRangesAndPhysics) {
    makeMesh("tri", triangle(), {{0, 1, 2}}, fullElements());
    ASSERT_TRUE(loadJson(R"({
        "templateList": [{"name": "rock", "def": {"defaultColors": {"moss": "tint"},
            "lodList": [{"mesh": "meshVar", "maxLod": 2, "subMeshList": [{"mat": "mat"}]}, {"mesh": "tri"},
                        {"mesh": "tri", "maxLod": 5}]}}],
        "assetList": [
            {"name": "r1", "template": "rock", "vars": {"meshVar": "tri", "tint": "#102030"},
             "physics": {"material": "Rock"}},
            {"name": "r2", "template": "rock", "physics": {"material": "Stone", "mass": 4}},
            {"name": "lost", "template": "nothing"},
            {"name": "plain", "def": {}}]})"));
    const auto& types = manager.getAssetTypes();
    const TerrainAssetType& r1 = types.at("r1");
    ASSERT_EQ(r1.lods.size(), 3u);
    // An entry starts one above the end of the one before it. With maxLod 2 the first covers 0-2;
    // the second has no maxLod and covers just the next level, 3; the third runs from 4 to its
    // maxLod 5.
    const std::pair<int32_t, int32_t> ranges[3] = {{0, 2}, {3, 3}, {4, 5}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::pair(r1.lods[i].lowest, r1.lods[i].highest), ranges[i]) << i;
    }
    ASSERT_EQ(r1.lods[0].subMeshes.size(), 1u);
    // The template wrote "meshVar" here; a string equal to a variable's name is replaced by that
    // asset's value.
    EXPECT_EQ(r1.lods[0].subMeshes[0].key.meshName, "tri");
    // Red is in the lowest byte and alpha is filled in as opaque: "#102030" has red 0x10, green
    // 0x20 and blue 0x30, giving 0xFF302010.
    EXPECT_EQ(r1.defaultColours.at("moss"), 0xFF302010u);
    EXPECT_EQ(r1.physicsMaterial, "Rock");
    // A physics block without a mass means 0, while "plain", which has no physics block, gets 1
    // below.
    EXPECT_EQ(r1.mass, 0.0f);
    // Without its variable the template's mesh name stands as written: no such mesh.
    EXPECT_TRUE(types.at("r2").lods[0].subMeshes.empty());
    EXPECT_TRUE(logged("Exception while creating r2 (submesh: 0, LOD: 0)"));
    EXPECT_EQ(types.at("r2").mass, 4.0f);
    // An asset whose template is unknown is still registered, only without any level of detail.
    EXPECT_TRUE(types.at("lost").lods.empty());
    EXPECT_EQ(types.at("plain").mass, 1.0f);
    EXPECT_TRUE(types.at("plain").physicsMaterial.empty());
}

TEST_F(TerrainAssetDatabase, UsesDifferingOnlyInColourNameOrTexturesShareOneGeometry) {
    makeMesh("tri", triangle(), {{0, 1, 2}}, fullElements());
    ASSERT_TRUE(loadJson(oneSubMesh(R"({"mat": "mat", "color": "a", "dif": "d256.tga"},
                                       {"mat": "mat", "color": "b", "index": 0, "dif": "n256.tga"})")));
    const TerrainAssetType& type = manager.getAssetTypes().at("a");
    ASSERT_EQ(type.lods[0].subMeshes.size(), 2u);
    // The cache compares keys without the colour variable's name and the texture layers, which do
    // not alter the copied vertices. Each sub-mesh still keeps its own layers in its key, as the
    // next lines check.
    EXPECT_EQ(manager.getGeometryCache().size(), 1u);
    EXPECT_EQ(type.lods[0].subMeshes[0].key.diffuseLayer, 0);
    EXPECT_EQ(type.lods[0].subMeshes[1].key.diffuseLayer, 1);
}

TEST_F(TerrainAssetDatabase, TextureSizeClassIsTheLastTextureWithAWarningOnMismatch) {
    makeMesh("tri", triangle(), {{0, 1, 2}}, fullElements());
    // The first entry meets a 256 texture and then a 512 one: the warning names 256 as expected,
    // but the last texture decides, so the material is the 512 variant.
    ASSERT_TRUE(loadJson(oneSubMesh(R"({"mat": "mat", "dif": "d256.tga", "nor": "n512.png"},
                                       {"mat": "mat", "index": 0, "dif": "odd.dds"})")));
    EXPECT_TRUE(logged("WARNING: Texture sizes not matching (n512.png: 512). Expected size: 256"));
    const TerrainAssetType& type = manager.getAssetTypes().at("a");
    ASSERT_EQ(type.lods[0].subMeshes.size(), 2u);
    EXPECT_EQ(type.lods[0].subMeshes[0].material->getName(), "mat_512");
    // An image of no readable header counts as 32 wide.
    EXPECT_EQ(type.lods[0].subMeshes[1].material->getName(), "mat_32");
}

TEST_F(TerrainAssetDatabase, ASubMeshWhoseTextureTheArrayRefusesIsNotDrawn) {
    makeMesh("tri", triangle(), {{0, 1, 2}}, fullElements());
    std::string entries;
    // One entry more than MaxLayers, all with the same diffuse texture and each with a third
    // texture of its own. If MaxLayers were 4, there would be five entries; odd.dds would take one
    // layer, leaving three for third textures, so three entries would be drawn.
    for (int i = 0; i <= TextureLayerTable::MaxLayers; ++i) {
        entries += std::string(i ? "," : "") + R"({"mat": "mat", "index": 0, "dif": "odd.dds", "asg": "t)" +
                   std::to_string(i) + R"(.dds"})";
    }
    // The images must be in the index before the folder is added again.
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(folder.path.string(), "Terrain");
    for (int i = 0; i <= TextureLayerTable::MaxLayers; ++i) {
        // A one-byte file has no readable header, so these images land in the same 32-wide class
        // as odd.dds and compete for its layers.
        folder.write("t" + std::to_string(i) + ".dds", "x");
    }
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(folder.path.string(), "FileSystem",
                                                                   "Terrain");
    ASSERT_TRUE(loadJson(oneSubMesh(entries)));
    const TerrainAssetType& type = manager.getAssetTypes().at("a");
    // odd.dds takes one layer of the class: the last two third textures find no room.
    EXPECT_EQ(type.lods[0].subMeshes.size(), size_t(TextureLayerTable::MaxLayers - 1));
    for (const TerrainAssetSubMesh& subMesh : type.lods[0].subMeshes) {
        // A kept sub-mesh must have a real layer; a refused texture may not slip through as -1,
        // which means none.
        EXPECT_GE(subMesh.key.thirdLayer, 0);
    }
}

// A mesh or entry that loading must refuse. There is one index list per sub-mesh, wide stores the
// indices as 32-bit, and reason is a piece of the message expected in the log.
struct RejectCase {
    const char* name;
    std::vector<std::vector<uint32_t>> indices;
    bool wide;
    const char* subMesh;
    const char* reason;
};

class RejectedSubMesh : public TerrainAssetScene, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectedSubMesh, IsLoggedAndLeftOutWhileTheNextLoads) {
    const RejectCase& c = GetParam();
    makeMesh("tri", triangle(), c.indices, fullElements(), c.wide);
    makeMesh("ok", triangle(), {{0, 1, 2}}, fullElements());
    // The refused mesh is the first level and a good one the second, so the test also shows that
    // loading goes on after a refusal.
    ASSERT_TRUE(loadJson(assetWithLods(R"([{"mesh": "tri", "subMeshList": [)" + std::string(c.subMesh) +
                                       R"(]}, {"mesh": "ok", "subMeshList": [{"mat": "mat"}]}])")));
    const TerrainAssetType& type = manager.getAssetTypes().at("a");
    EXPECT_TRUE(type.lods[0].subMeshes.empty());
    EXPECT_EQ(type.lods[1].subMeshes.size(), 1u);
    // Only "ok" has geometry: a refused sub-mesh leaves nothing in the cache.
    EXPECT_EQ(manager.getGeometryCache().size(), 1u);
    EXPECT_TRUE(logged("Error loading tri, submesh 0: ")) << log;
    EXPECT_TRUE(logged(c.reason)) << log;
}

// The mesh has one sub-mesh and three vertices, so sub-mesh 1 and vertex index 3 are each the
// first value out of range.
INSTANTIATE_TEST_SUITE_P(
    Meshes, RejectedSubMesh,
    ::testing::Values(
        RejectCase{"IndexPastTheSubMeshes", {{0, 1, 2}}, false, R"({"mat": "mat", "index": 1})", "submeshes"},
        RejectCase{"NegativeIndex", {{0, 1, 2}}, false, R"({"mat": "mat", "index": -1})", "submeshes"},
        RejectCase{"WideIndices", {{0, 1, 2}}, true, R"({"mat": "mat"})", "32-bit"},
        RejectCase{"IndexPastTheVertices", {{0, 1, 3}}, false, R"({"mat": "mat"})", "past the vertices"}),
    [](const auto& info) { return std::string(info.param.name); });

// mergeSubmeshVertexData straight on a sub-mesh with float3 texture coordinates (whose third
// float would overrun the float2 slot), its vertices from vertex 2 of its buffer, into source
// layouts 0 (coordinates last, 32 bytes) and 3 (tangent at 32, colour at 48; 52 bytes).
TEST_F(TerrainAssetDatabase, MergeNeverWritesPastATargetElementAndHonoursTheVertexStart) {
    std::vector<FixtureVertex> source = triangle();
    for (FixtureVertex& vertex : source) {
        // The vertex is declared below with three floats of coordinates, so the third one read is
        // the float after uv. The value 7 makes it recognisable if it gets copied.
        vertex.tangent[0] = 7; // read as the third coordinate
    }
    makeMesh("wide", source, {{0, 1, 2}},
             {{Ogre::VET_FLOAT3, Ogre::VES_POSITION},
              {Ogre::VET_FLOAT3, Ogre::VES_NORMAL},
              {Ogre::VET_FLOAT3, Ogre::VES_TEXTURE_COORDINATES},
              {Ogre::VET_FLOAT4, Ogre::VES_TANGENT},
              {Ogre::VET_COLOUR_ARGB, Ogre::VES_DIFFUSE}},
             false, 2);
    const Ogre::SubMesh& subMesh =
        *Ogre::MeshManager::getSingleton().getByName("wide", "Terrain")->getSubMesh(0);
    for (const uint32_t key : {0u, 3u}) {
        const size_t size = key == 0 ? 32 : 52;
        // Eight marker bytes follow the three vertices. In layout 0 the coordinates end the
        // vertex, so a third float would land on the next vertex's position or, for the last
        // vertex, on bytes 96 to 99.
        std::vector<unsigned char> out(3 * size + 8, 0xAB);
        std::string error;
        ASSERT_TRUE(mergeSubmeshVertexData(subMesh, manager.getSourceLayout(key), out.data(), size, error))
            << error;
        for (size_t v = 0; v < 3; ++v) {
            const size_t at = v * size;
            EXPECT_EQ(floatAt(out, at + 0), source[v].position[0]) << key << " " << v;
            EXPECT_EQ(floatAt(out, at + 4), source[v].position[1]) << key << " " << v;
            EXPECT_EQ(floatAt(out, at + 24), source[v].uv[0]) << key << " " << v;
            EXPECT_EQ(floatAt(out, at + 28), source[v].uv[1]) << key << " " << v;
            if (key == 3) {
                // The tangent's w lies at 32 + 12 = 44, so this also shows that all four floats of
                // the tangent were copied.
                EXPECT_EQ(floatAt(out, at + 44), source[v].tangent[3]) << v;
            }
        }
        // Nothing past the last vertex was touched.
        EXPECT_EQ(out[3 * size], 0xAB) << key;
        // The last byte of the first marker float; together with the one above it brackets the
        // place a stray float would fill.
        EXPECT_EQ(out[3 * size + 3], 0xAB) << key;
    }
}

// Unlike the refused meshes, this one keeps its sub-mesh and its cache entry. The 96 bytes stay
// zero, even the positions, which the mesh does have: a missing element stops the merge before any
// vertex is kept.
TEST_F(TerrainAssetDatabase, MergeOfAMeshWithoutNormalsFailsAndTheEntryStaysZero) {
    makeMesh("flat", triangle(), {{0, 1, 2}},
             {{Ogre::VET_FLOAT3, Ogre::VES_POSITION}, {Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES}});
    ASSERT_TRUE(loadJson(assetWithLods(R"([{"mesh": "flat", "subMeshList": [{"mat": "mat"}]}])")));
    EXPECT_TRUE(
        logged("Error loading flat, submesh 0: Could not find semantic VES_NORMAL in source submesh"));
    const TerrainAssetType& type = manager.getAssetTypes().at("a");
    ASSERT_EQ(type.lods[0].subMeshes.size(), 1u);
    const SubMeshGeometry& geometry = manager.getGeometryCache().at(type.lods[0].subMeshes[0].key);
    ASSERT_EQ(geometry.vertices.size(), 3u * 32u);
    EXPECT_TRUE(std::all_of(geometry.vertices.begin(), geometry.vertices.end(),
                            [](unsigned char b) { return b == 0; }));
}

TEST_F(TerrainAssetDatabase, AMissingOrBrokenFileLoadsNothing) {
    EXPECT_FALSE(manager.loadDatabase(folder.path / "none.json", folder.path));
    EXPECT_TRUE(logged("Failed to open asset database"));
    // Cleared so that the next check can only be met by the message of the second load.
    log.clear();
    EXPECT_FALSE(loadJson(R"({"assetList": [)"));
    EXPECT_TRUE(logged("Failed to open asset database* "));
    EXPECT_TRUE(manager.getAssetTypes().empty());
}

// An .obj text and the shape it should give. The point count is that of the only hull or of the
// compound's first child.
struct ObjCase {
    const char* name;
    const char* text;
    int hulls; // 0: no shape; 1: a hull; more: a compound of that many
    int firstHullPoints;
};

class CollisionFile : public ::testing::TestWithParam<ObjCase> {};

TEST_P(CollisionFile, HullsPerObject) {
    const ObjCase& c = GetParam();
    TempFolder folder;
    std::string error;
    // The deleter has to be the loader's counterpart: a btCompoundShape does not free its children
    // when it is deleted. It is not called for a null shape.
    std::unique_ptr<btCollisionShape, void (*)(btCollisionShape*)> shape(
        loadCollisionShape(folder.write("shape.obj", c.text), error), deleteCollisionShape);
    // Finding no points is not an error either, so this holds for the case without a shape as
    // well.
    EXPECT_TRUE(error.empty()) << error;
    if (c.hulls == 0) {
        EXPECT_EQ(shape, nullptr);
        return;
    }
    ASSERT_NE(shape, nullptr);
    const btConvexHullShape* first = nullptr;
    if (c.hulls == 1) {
        // A single object comes back as the bare hull, not as a compound of one.
        ASSERT_EQ(shape->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
        first = static_cast<const btConvexHullShape*>(shape.get());
    } else {
        ASSERT_TRUE(shape->isCompound());
        auto* compound = static_cast<btCompoundShape*>(shape.get());
        ASSERT_EQ(compound->getNumChildShapes(), c.hulls);
        first = static_cast<const btConvexHullShape*>(compound->getChildShape(0));
    }
    EXPECT_EQ(first->getNumPoints(), c.firstHullPoints);
}

// Hull points are counted per face corner and shared vertices are not merged: two triangles over
// four positions give 6. A corner with an index past the positions is dropped alone, so "f 1 2 9"
// still adds two and makes 5. Indices run on through the whole file, which is why the second
// object's face is "f 4 5 6". Positions that no face uses give no hull.
INSTANTIATE_TEST_SUITE_P(
    Objects, CollisionFile,
    ::testing::Values(
        ObjCase{"OneObject", "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n", 1, 6},
        ObjCase{"ThreeObjects",
                "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 4 5 6\n"
                "o c\nv 9 0 0\nv 9 1 0\nv 9 0 1\nf 7 8 9\n",
                3, 3},
        ObjCase{"IndexPastThePositionsIsLeftOut", "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n", 1, 5},
        ObjCase{"ObjectWithoutPointsIsLeftOut",
                "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no empty\no b\nv 2 2 2\nv 3 3 3\nv 4 2 2\nf 4 5 6\n",
                2, 3},
        ObjCase{"NoPoints", "v 0 0 0\n", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
