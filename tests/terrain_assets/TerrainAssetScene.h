#pragma once

#include "plugin/PluginTestScene.h"
#include "support/TempFolder.h"
#include "terrain/assets/Terrain3AssetManager.h"

#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <cstring>
#include <string>
#include <vector>

// One vertex of a made-up mesh: position, normal, texture coordinates, tangent and colour.
struct FixtureVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float tangent[4];
    uint32_t colour;
};

// The plug-in's headless scene with the "Terrain" resource group on a temporary folder (for
// the database's images and collision files), meshes made in memory in that group, the engine
// log's lines collected, and an asset manager set up on the scene.
class TerrainAssetScene : public PluginTestScene, public Ogre::LogListener {
protected:
    void SetUp() override {
        PluginTestScene::SetUp();
        writeImages();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (!groups.resourceGroupExists("Terrain")) {
            groups.createResourceGroup("Terrain");
        }
        groups.addResourceLocation(folder.path.string(), "FileSystem", "Terrain");
        makeMaterials();
        Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this);
        manager.setup(scene.sceneManager);
    }
    void TearDown() override {
        for (const auto& [id, instance] : std::unordered_map<int32_t, PlacedAsset>(manager.getInstances())) {
            manager.removeAsset(id);
        }
        manager.clear();
        Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this);
        Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(folder.path.string(), "Terrain");
        PluginTestScene::TearDown();
    }

    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                       bool&) override {
        log += message + "\n";
    }
    bool logged(const std::string& part) const { return log.find(part) != std::string::npos; }

    // "mat" draws plainly; "matD" has a technique "D" that compares depth for equality, "matL"
    // one that compares less-or-equal.
    static void makeMaterials() {
        auto& materials = Ogre::MaterialManager::getSingleton();
        materials.create("mat", "Terrain")->createTechnique()->createPass();
        for (const auto& [name, function] :
             {std::pair{"matD", Ogre::CMPF_EQUAL}, std::pair{"matL", Ogre::CMPF_LESS_EQUAL}}) {
            Ogre::MaterialPtr material = materials.create(name, "Terrain");
            Ogre::Technique* technique = material->createTechnique();
            technique->setName("D");
            technique->createPass()->setDepthFunction(function);
        }
    }

    // Image headers the database reads widths from (the resource index is made when the folder
    // is added, so they are written first): TGA 256 and 64, PNG 512, and a DDS of no known
    // header.
    void writeImages() {
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = 0;
        tga[13] = 1;
        folder.write("d256.tga", tga);
        folder.write("n256.tga", tga);
        tga[12] = 64;
        tga[13] = 0;
        folder.write("d64.tga", tga);
        const unsigned char png[24] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                       'I',  'H', 'D', 'R', 0,    0,    2,    0,    0, 0, 2, 0};
        folder.write("n512.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
        folder.write("odd.dds", std::string(32, 'x'));
    }

    // A mesh made in memory: one sub-mesh per index list over the same vertices (each with its
    // own copy), elements as given (offsets follow one another), 16-bit indices unless wide.
    static void
    makeMesh(const std::string& name, const std::vector<FixtureVertex>& vertices,
             const std::vector<std::vector<uint32_t>>& subMeshIndices,
             const std::vector<std::pair<Ogre::VertexElementType, Ogre::VertexElementSemantic>>& elements,
             bool wideIndices = false, size_t vertexStart = 0) {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "Terrain");
        for (const auto& indices : subMeshIndices) {
            Ogre::SubMesh* subMesh = mesh->createSubMesh();
            subMesh->useSharedVertices = false;
            auto* data = new Ogre::VertexData();
            subMesh->vertexData = data;
            size_t size = 0;
            for (const auto& [type, semantic] : elements) {
                data->vertexDeclaration->addElement(0, size, type, semantic);
                size += Ogre::VertexElement::getTypeSize(type);
            }
            const size_t total = vertexStart + vertices.size();
            auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                size, total, Ogre::HardwareBuffer::HBU_DYNAMIC, true);
            std::vector<unsigned char> bytes(size * total, 0xEE);
            for (size_t v = 0; v < vertices.size(); ++v) {
                unsigned char* out = bytes.data() + (vertexStart + v) * size;
                for (const auto& [type, semantic] : elements) {
                    const size_t elementSize = Ogre::VertexElement::getTypeSize(type);
                    const void* from = nullptr;
                    switch (semantic) {
                    case Ogre::VES_POSITION:
                        from = vertices[v].position;
                        break;
                    case Ogre::VES_NORMAL:
                        from = vertices[v].normal;
                        break;
                    case Ogre::VES_TEXTURE_COORDINATES:
                        from = vertices[v].uv;
                        break;
                    case Ogre::VES_TANGENT:
                        from = vertices[v].tangent;
                        break;
                    default:
                        from = &vertices[v].colour;
                        break;
                    }
                    // A float3 coordinate reads its third value from the tangent's first.
                    std::memcpy(out, from, elementSize);
                    out += elementSize;
                }
            }
            buffer->writeData(0, bytes.size(), bytes.data());
            data->vertexBufferBinding->setBinding(0, buffer);
            data->vertexStart = vertexStart;
            data->vertexCount = vertices.size();
            auto indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
                wideIndices ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT,
                indices.size(), Ogre::HardwareBuffer::HBU_DYNAMIC, true);
            if (wideIndices) {
                indexBuffer->writeData(0, indices.size() * 4, indices.data());
            } else {
                std::vector<uint16_t> narrow(indices.begin(), indices.end());
                indexBuffer->writeData(0, narrow.size() * 2, narrow.data());
            }
            subMesh->indexData->indexBuffer = indexBuffer;
            subMesh->indexData->indexStart = 0;
            subMesh->indexData->indexCount = indices.size();
        }
        mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -1, 1, 1, 1));
        mesh->load();
    }

    // Position, normal, float2 coordinates, tangent and colour.
    static std::vector<std::pair<Ogre::VertexElementType, Ogre::VertexElementSemantic>> fullElements() {
        return {{Ogre::VET_FLOAT3, Ogre::VES_POSITION},
                {Ogre::VET_FLOAT3, Ogre::VES_NORMAL},
                {Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES},
                {Ogre::VET_FLOAT4, Ogre::VES_TANGENT},
                {Ogre::VET_COLOUR_ARGB, Ogre::VES_DIFFUSE}};
    }

    static std::vector<FixtureVertex> triangle() {
        return {{{0, 0, 0}, {0, 0, 1}, {0, 0}, {1, 0, 0, 1}, 0x11223344},
                {{1, 0, 0}, {0, 0, 1}, {1, 0}, {1, 0, 0, 1}, 0x55667788},
                {{0, 1, 0}, {0, 0, 1}, {0, 1}, {1, 0, 0, -1}, 0x99AABBCC}};
    }

    bool loadJson(const std::string& text) {
        return manager.loadDatabase(folder.write("assetlist.json", text), folder.path);
    }

    TempFolder folder;
    Terrain3AssetManager manager;
    std::string log;
};
