/*
 * Turns the markers filed through the sink interface into records of four render batches, which
 * are drawn from three scene nodes. The constructor makes the batches, then their image arrays,
 * then the nodes, and starts hidden. A round of use is clear, the add calls, then show, which
 * builds the batches before making them visible; hide empties them again. The scene manager
 * pointer doubles as the sign of life: the batches and nodes exist while it is set, and release
 * resets it together with them.
 */
#include "tools/graphics/ConnectMarkerBatches.h"

#include "plugin/BillboardBatch.h"
#include "plugin/LineBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "render/batches/MaterialTextures.h"
#include "render/textures/TextureArrayBuilder.h"
#include "tools/graphics/PreviewBatches.h"

#include <OgreException.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t Group = 0;
// Shared by all instances, so that no two movable objects of a type get the same name, which Ogre
// would reject.
uint64_t nextName = 0;

Ogre::Vector3 toOgre(const Vec3f& v) {
    return Ogre::Vector3(v.x, v.y, v.z);
}

template <class Batch>
Batch* makeBatch(Ogre::SceneManager* sceneManager, const char* material, uint8_t queue) {
    // The cast holds because Batch supplies its own type name to the factory lookup. Ogre throws
    // if no factory is registered for that type.
    auto* batch = static_cast<Batch*>(sceneManager->createMovableObject(
        "ConnectTool/" + std::to_string(nextName++), Batch::ms_movableType));
    PreviewBatches::setPreviewMaterial(batch, material);
    batch->setRenderQueueGroup(queue);
    batch->setCastShadows(false);
    return batch;
}

// The images of an array, layer by layer, built as the markers read them (8-bit alpha, red,
// green, blue, no cache), and set into the batch material's image unit.
Ogre::TexturePtr markerImages(const char* name, const std::vector<std::string>& images,
                              BatchRenderable* batch) {
    // Without a texture manager the markers simply get no images.
    if (Ogre::TextureManager::getSingletonPtr() == nullptr) {
        return {};
    }
    Ogre::TexturePtr texture = buildTextureArray(
        name, ConnectMarkerBatches::TextureSize, ConnectMarkerBatches::TextureSize, images,
        ConnectMarkerBatches::TextureGroup, ConnectMarkerBatches::TextureGroup, Ogre::PF_A8R8G8B8, {},
        int32_t(Ogre::TextureManager::getSingleton().getDefaultNumMipmaps()));
    // The batch must already have its material, so this has to run after makeBatch.
    if (texture && batch != nullptr && batch->getMaterial()) {
        setMaterialTexture(ConnectMarkerBatches::TextureUnit, Ogre::TEX_TYPE_2D_ARRAY, batch->getMaterial(),
                           texture);
    }
    return texture;
}

std::vector<std::string> numberImages() {
    std::vector<std::string> images;
    for (int n = 1; n <= 10; ++n) {
        // Pads to two digits, giving j_01.png to j_10.png; layer 0 therefore shows the number 1.
        images.push_back(std::string(n < 10 ? "j_0" : "j_") + std::to_string(n) + ".png");
    }
    return images;
}

} // namespace

// A null scene manager leaves every pointer null, and the other methods then do nothing.
ConnectMarkerBatches::ConnectMarkerBatches(Ogre::SceneManager* manager) : sceneManager(manager) {
    if (sceneManager == nullptr) {
        return;
    }
    try {
        // A mesh that cannot be loaded is tolerated; addBearing checks for it.
        jointMesh = Ogre::MeshManager::getSingleton().load(BearingMesh, Ogre::RGN_AUTODETECT);
    } catch (const Ogre::Exception&) {
        jointMesh.reset();
    }
    lineBatch = makeBatch<LineBatch>(sceneManager, LineMaterial, MarkerQueue);
    jointBatch = makeBatch<MeshBatch>(sceneManager, JointMaterial, MarkerQueue);
    controllerBillboards = makeBatch<BillboardBatch>(sceneManager, ControllerMaterial, MarkerQueue);
    // Ogre draws lower queue groups first, so the numbers come before the other markers.
    numberBillboards = makeBatch<BillboardBatch>(sceneManager, NumberMaterial, NumberQueue);
    // The order of the images fixes the layer numbers: a bearing with layer 1 shows cw.tga, and
    // layer 0 the transparent image.
    jointTextures = markerImages(
        JointTextures, {"transparent.tga", "cw.tga", "ccw.tga", "controlled.tga", "controlled_ccw.tga"},
        jointBatch);
    controllerTextures = markerImages(ControllerTextures, {"motorpoint.png"}, controllerBillboards);
    numberTextures = markerImages(NumberTextures, numberImages(), numberBillboards);
    Ogre::SceneNode* root = sceneManager->getRootSceneNode();
    jointNode = root->createChildSceneNode();
    lineNode = root->createChildSceneNode();
    billboardNode = root->createChildSceneNode();
    jointNode->attachObject(jointBatch);
    lineNode->attachObject(lineBatch);
    billboardNode->attachObject(controllerBillboards);
    billboardNode->attachObject(numberBillboards);
    setVisible(false);
}

ConnectMarkerBatches::~ConnectMarkerBatches() {
    release();
}

// May be called early and again from the destructor; the second call finds no scene manager and
// returns.
void ConnectMarkerBatches::release() {
    if (sceneManager == nullptr) {
        return;
    }
    for (Ogre::SceneNode* node : {jointNode, lineNode, billboardNode}) {
        if (node != nullptr) {
            // The batches are detached before their node goes, as they are destroyed separately
            // below.
            node->detachAllObjects();
            sceneManager->destroySceneNode(node);
        }
    }
    for (Ogre::MovableObject* batch : std::initializer_list<Ogre::MovableObject*>{
             jointBatch, controllerBillboards, numberBillboards, lineBatch}) {
        if (batch != nullptr) {
            sceneManager->destroyMovableObject(batch);
        }
    }
    jointNode = lineNode = billboardNode = nullptr;
    jointBatch = nullptr;
    controllerBillboards = numberBillboards = nullptr;
    lineBatch = nullptr;
    jointMesh.reset();
    // Each texture is removed from the manager as well as released here, since the manager holds a
    // reference of its own. The manager may already be gone, hence the check.
    for (Ogre::TexturePtr* texture : {&jointTextures, &controllerTextures, &numberTextures}) {
        if (*texture && Ogre::TextureManager::getSingletonPtr() != nullptr) {
            Ogre::TextureManager::getSingleton().remove(*texture);
        }
        texture->reset();
    }
    sceneManager = nullptr;
}

int32_t ConnectMarkerBatches::slotOf(int32_t bodyId) const {
    const BatchManager* batches = BatchManager::getInstance();
    // Without a batch manager the slot is -1.
    return batches != nullptr ? batches->getTransformSlot(bodyId) : -1;
}

// Empties the batches' records only; what is drawn changes with the next build.
void ConnectMarkerBatches::clear() {
    if (sceneManager == nullptr) {
        return;
    }
    jointBatch->clear();
    controllerBillboards->clear();
    numberBillboards->clear();
    lineBatch->clear();
}

void ConnectMarkerBatches::addBearing(const Bearing& bearing) {
    // Also covers the state after release, when the batch pointer is null.
    if (jointBatch == nullptr || !jointMesh || jointMesh->getNumSubMeshes() == 0) {
        return;
    }
    MeshBatch::Mesh record;
    record.subMesh = jointMesh->getSubMesh(0);
    record.scale = Ogre::Vector3(bearing.scale, bearing.scale, bearing.scale);
    record.position = toOgre(bearing.position);
    const btQuaternion& q = bearing.orientation;
    // Ogre's constructor takes w first, whereas Bullet's accessors are usually listed with w last;
    // mixing up the order would turn the bearing wrongly.
    record.orientation = Ogre::Quaternion(q.w(), q.x(), q.y(), q.z());
    record.layer = bearing.layer;
    record.colour = bearing.colour;
    record.slot = bearing.slot;
    jointBatch->addMesh(Group, record);
}

namespace {

BillboardBatch::Billboard billboardOf(const ConnectMarkerSink::Billboard& marker) {
    BillboardBatch::Billboard record;
    record.position = toOgre(marker.position);
    record.width = marker.width;
    record.height = marker.height;
    // The two free parameters carry the transform slot and the image layer, in that order.
    record.param0 = marker.slot;
    record.param1 = marker.layer;
    record.colour = marker.colour;
    return record;
}

} // namespace

void ConnectMarkerBatches::addController(const Billboard& marker) {
    if (controllerBillboards != nullptr) {
        controllerBillboards->addBillboard(Group, billboardOf(marker));
    }
}

void ConnectMarkerBatches::addNumber(const Billboard& number) {
    if (numberBillboards != nullptr) {
        numberBillboards->addBillboard(Group, billboardOf(number));
    }
}

void ConnectMarkerBatches::addLine(const Line& line) {
    if (lineBatch == nullptr) {
        return;
    }
    LineBatch::Line record;
    record.start = toOgre(line.start);
    record.end = toOgre(line.end);
    // Each end has its own slot, so a line can join two bodies that move separately.
    record.startValue = line.startSlot;
    record.endValue = line.endSlot;
    record.colour = line.colour;
    lineBatch->addLine(Group, record);
}

// Has no null checks of its own: show and hide call it only while the scene manager is set.
void ConnectMarkerBatches::build() {
    jointBatch->build();
    controllerBillboards->build();
    numberBillboards->build();
    lineBatch->build();
}

void ConnectMarkerBatches::show() {
    if (sceneManager == nullptr) {
        return;
    }
    build();
    setVisible(true);
}

// Building after the clear leaves the batches empty, so old markers cannot reappear if the nodes
// are shown again.
void ConnectMarkerBatches::hide() {
    if (sceneManager == nullptr) {
        return;
    }
    setVisible(false);
    clear();
    build();
}

// Needs all three nodes, so it may run only between the end of construction's node setup and
// release.
void ConnectMarkerBatches::setVisible(bool visible) {
    for (Ogre::SceneNode* node : {jointNode, lineNode, billboardNode}) {
        node->setVisible(visible, true);
    }
}
