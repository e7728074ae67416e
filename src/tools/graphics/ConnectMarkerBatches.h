#pragma once

#include "tools/ConnectMarkerSink.h"

#include <OgreMesh.h>
#include <OgrePrerequisites.h>
#include <OgreTexture.h>

class BillboardBatch;
class LineBatch;
class MeshBatch;

// The connect tool's markers in the engine: bearing meshes in a mesh batch, part markers and
// numbers in two billboard batches, links in a line batch, each on its own node under the root
// and read through the batch manager's transform texture; the marker images are three 2D-array
// textures set into the materials. Without the bearing mesh no bearing marker is drawn; the rest
// still is.
//
// Main thread only; release before the scene manager goes.
class ConnectMarkerBatches : public ConnectMarkerSink {
public:
    static constexpr const char* BearingMesh = "bearing_connect.mesh";
    static constexpr const char* JointMaterial = "Materials/ConnectTool/Joint";
    static constexpr const char* ControllerMaterial = "Materials/ConnectTool/ControllerBillboard";
    static constexpr const char* NumberMaterial = "Materials/ConnectTool/JointNumber";
    static constexpr const char* LineMaterial = "Materials/ConnectTool/ThickLine";
    static constexpr const char* JointTextures = "JointTexArray";
    static constexpr const char* ControllerTextures = "ControllerTexArray";
    static constexpr const char* NumberTextures = "JointNumberTexArray";
    // The material units the image arrays go to, and their group and edge.
    static constexpr const char* TextureUnit = "TexArray";
    static constexpr const char* TextureGroup = "Game";
    static constexpr uint32_t TextureSize = 128;
    static constexpr uint8_t MarkerQueue = 20;
    static constexpr uint8_t NumberQueue = 19;

    explicit ConnectMarkerBatches(Ogre::SceneManager* sceneManager);
    ~ConnectMarkerBatches() override;
    ConnectMarkerBatches(const ConnectMarkerBatches&) = delete;
    ConnectMarkerBatches& operator=(const ConnectMarkerBatches&) = delete;

    // Destroys the batches and nodes; the sink files nothing afterwards.
    void release();

    int32_t slotOf(int32_t bodyId) const override;
    void clear() override;
    void addBearing(const Bearing& bearing) override;
    void addController(const Billboard& marker) override;
    void addNumber(const Billboard& number) override;
    void addLine(const Line& line) override;
    void show() override;
    void hide() override;

    MeshBatch* getJointBatch() const { return jointBatch; }
    BillboardBatch* getControllerBatch() const { return controllerBillboards; }
    BillboardBatch* getNumberBatch() const { return numberBillboards; }
    LineBatch* getLineBatch() const { return lineBatch; }
    Ogre::SceneNode* getJointNode() const { return jointNode; }
    const Ogre::TexturePtr& getJointTextures() const { return jointTextures; }
    const Ogre::TexturePtr& getControllerTextures() const { return controllerTextures; }
    const Ogre::TexturePtr& getNumberTextures() const { return numberTextures; }

private:
    void setVisible(bool visible);
    void build();

    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::MeshPtr jointMesh;
    Ogre::TexturePtr jointTextures;
    Ogre::TexturePtr controllerTextures;
    Ogre::TexturePtr numberTextures;
    Ogre::SceneNode* jointNode = nullptr;
    Ogre::SceneNode* lineNode = nullptr;
    Ogre::SceneNode* billboardNode = nullptr;
    MeshBatch* jointBatch = nullptr;
    BillboardBatch* controllerBillboards = nullptr;
    BillboardBatch* numberBillboards = nullptr;
    LineBatch* lineBatch = nullptr;
};
