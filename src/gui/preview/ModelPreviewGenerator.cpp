/*
 * Sorts a creation's boxes and meshes into batches by material and moves them all through one slot
 * transform, so turning the view never touches the batches. initialise must run first, since
 * bindCanvas, addOffscreenTarget and show use the scene unchecked. show adds to the batches and
 * sets up the view; clear empties them before another creation. Mouse handlers and updateRotation
 * change the live state, syncState limits the distance and copies that state, and update draws
 * from the copy, so input shows only after a syncState.
 */
#include "gui/preview/ModelPreviewGenerator.h"

#include "gui/BlueprintWindowWidgets.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "render/batches/MaterialTextures.h"

#include <LinearMath/btTransform.h>
#include <Ogre.h>

#include <algorithm>
#include <cmath>

int64_t ModelPreviewGenerator::boxEntryTotal = 0;

namespace {

constexpr float Pi = 3.14159265358979f;
// Scene units per grid cell: a box 4 cells long is 1 unit long.
constexpr float CellSize = 0.25f;
constexpr const char* PreviewCompositor = "Compositors/Preview";

// The engine material of the item's sub-mesh as the part database names it; empty for an
// unknown item.
std::string materialOf(const ItemUuid& uuid, size_t subMesh) {
    const ShapeManager* shapes = ShapeManager::getInstance();
    return shapes != nullptr ? shapes->getDrawnMaterial(uuid, subMesh) : std::string();
}

int32_t layerOf(const ItemUuid& uuid) {
    const ShapeManager* shapes = ShapeManager::getInstance();
    return shapes != nullptr ? shapes->getPackedTextureIndex(uuid) : 0;
}

// The material with the batch manager's transform texture in its "TransformTex" units; empty
// when there is no such material.
Ogre::MaterialPtr preparedMaterial(const std::string& name) {
    Ogre::MaterialPtr material;
    if (!name.empty()) {
        material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
    if (material) {
        if (BatchManager* batches = BatchManager::getInstance(); batches != nullptr) {
            bindTextureToUnits(BatchManager::TransformTextureName, material, batches->getTransformTexture());
        }
    }
    return material;
}

} // namespace

ModelPreviewGenerator::ModelPreviewGenerator() = default;

ModelPreviewGenerator::~ModelPreviewGenerator() = default;

void ModelPreviewGenerator::initialise() {
    scene = std::make_shared<RenderBoxScene>("Preview");
    scene->mouseRotation = false;
    scene->setBackgroundColour(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    autoRotationTime = 0.0f;
    sampleTimer = 0.0f;
}

void ModelPreviewGenerator::bindCanvas(MyGUI::Canvas* newCanvas) {
    canvas = newCanvas;
    scene->attachCanvas(canvas);
    // The delegates hold a plain pointer to this object, so shutdown must take off the same five
    // that are added here.
    canvas->eventMouseButtonPressed += MyGUI::newDelegate(this, &ModelPreviewGenerator::onMousePressed);
    canvas->eventMouseButtonReleased += MyGUI::newDelegate(this, &ModelPreviewGenerator::onMouseReleased);
    canvas->eventMouseDrag += MyGUI::newDelegate(this, &ModelPreviewGenerator::onMouseDrag);
    canvas->eventMouseWheel += MyGUI::newDelegate(this, &ModelPreviewGenerator::onMouseWheel);
    // MyGUI raises eventToolTip only for widgets that have this switched on.
    canvas->setNeedToolTip(true);
    canvas->eventToolTip += MyGUI::newDelegate(this, &ModelPreviewGenerator::onToolTip);
}

void ModelPreviewGenerator::addOffscreenTarget(unsigned width, unsigned height, bool withCompositor) {
    Ogre::Viewport* viewport = scene->addOffscreenTarget(width, height);
    if (!withCompositor) {
        return;
    }
    // Without the compositor's script the picture is drawn plain.
    if (!Ogre::CompositorManager::getSingleton().resourceExists(PreviewCompositor, Ogre::RGN_AUTODETECT)) {
        return;
    }
    Ogre::CompositorManager::getSingleton().addCompositor(viewport, PreviewCompositor);
    Ogre::CompositorManager::getSingleton().setCompositorEnabled(viewport, PreviewCompositor, true);
    // Remembered so that shutdown can remove the compositor chain of each such viewport before the
    // scene goes.
    compositorViewports.push_back(viewport);
}

bool ModelPreviewGenerator::saveOffscreenTarget(int index, const std::string& fileName) {
    return scene->saveOffscreenTarget(index, fileName);
}

void ModelPreviewGenerator::show(const std::vector<std::shared_ptr<const BodyGraphicsProxy>>& records,
                                 const Vec3i& minimum, const Vec3i& maximum, bool autoRotate) {
    int64_t total = 0;
    for (const auto& record : records) {
        total += int64_t(record->boxes.size());
    }
    boxEntryTotal = total;
    for (const auto& record : records) {
        addBodyGraphics(PreviewSlot, *record);
    }
    // Built once, after the last record, because meshes of several records can share one batch.
    for (const auto& [material, batch] : meshBatches) {
        batch->build();
    }
    const float low[3] = {float(minimum.x) * CellSize, float(minimum.y) * CellSize,
                          float(minimum.z) * CellSize};
    const float high[3] = {float(maximum.x) * CellSize, float(maximum.y) * CellSize,
                           float(maximum.z) * CellSize};
    for (int i = 0; i < 3; ++i) {
        // Minus the middle of the box, so that the creation turns about its own centre. Corners at
        // cells -4 and 12 give low -1 and high 3, middle 1, offset -1.
        state.centringOffset[i] = -(low[i] + (high[i] - low[i]) * 0.5f);
    }
    const Ogre::Vector3 origin = scene->getSceneNode()->_getDerivedPosition();
    scene->contentBounds.setExtents(Ogre::Vector3(low[0], low[1], low[2]) + origin,
                                    Ogre::Vector3(high[0], high[1], high[2]) + origin);
    scene->resetScene();
    scene->fitCamera();
    // The view starts at the fit distance, which is also the upper limit in syncState: the wheel
    // can bring the camera nearer from here, but not farther away.
    state.distance = scene->getFitDistance();
    state.autoRotate = autoRotate;
}

void ModelPreviewGenerator::showBodies(const std::map<int32_t, std::shared_ptr<RigidBody>>& bodies,
                                       const Vec3i& minimum, const Vec3i& maximum) {
    std::vector<std::shared_ptr<const BodyGraphicsProxy>> records;
    if (const GameObjectManager* objects = GameObjectManager::getInstance()) {
        for (const auto& [id, body] : bodies) {
            if (body) {
                records.push_back(objects->createBodyGraphics(*body));
            }
        }
    }
    // Runs even with no records: the entry total then becomes 0 and the view is still set up from
    // the corners.
    show(records, minimum, maximum, false);
}

void ModelPreviewGenerator::addBodyGraphics(int32_t slot, const BodyGraphicsProxy& record) {
    for (const BodyGraphicsProxy::BoxEntry& entry : record.boxes) {
        BoxInstanceBatch* batch = getBoxBatch(materialOf(entry.uuid, 0));
        // Without a usable material only this box is left out; the others still go in.
        if (batch == nullptr) {
            continue;
        }
        BoxInstanceBatch::Box box;
        const int32_t size[3] = {entry.extents.x, entry.extents.y, entry.extents.z};
        const int32_t cell[3] = {entry.cell.x, entry.cell.y, entry.cell.z};
        for (int i = 0; i < 3; ++i) {
            box.size[i] = float(std::abs(size[i])) * CellSize;
            // A negative extent means that the box runs back from its cell, so the start moves to
            // the low end. Cell 5 with extent -3 gives size 0.75 and start 2 * 0.25 = 0.5; with
            // extent 3 the start is 1.25.
            box.position[i] = float(cell[i] + std::min(size[i], 0)) * CellSize;
        }
        box.colour = Ogre::RGBA(uint32_t(entry.colour));
        box.slot = slot;
        box.layer = layerOf(entry.uuid);
        batch->addBox(0, box);
    }
    ShapeManager* shapes = ShapeManager::getInstance();
    Ogre::SceneManager* sceneManager = scene->getSceneManager();
    if (shapes == nullptr || sceneManager == nullptr) {
        return;
    }
    for (const BodyGraphicsProxy::MeshEntry& entry : record.meshes) {
        Ogre::Entity* entity = nullptr;
        try {
            entity = shapes->createEntity(sceneManager, entry.uuid);
        } catch (const Ogre::Exception&) {
            entity = nullptr;
        }
        if (entity == nullptr) {
            continue;
        }
        // The entity only lends its sub-meshes (held by the mesh manager) and materials: it
        // goes again at once, so that previews opened again and again leave nothing behind.
        for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
            // Looked up for each sub-entity, since the sub-meshes of one part can have different
            // materials and so belong in different batches.
            MeshBatch* batch = getMeshBatch(entity->getSubEntity(i)->getMaterialName());
            if (batch == nullptr) {
                continue;
            }
            MeshBatch::Mesh mesh;
            mesh.subMesh = entity->getSubEntity(i)->getSubMesh();
            mesh.scale = Ogre::Vector3(CellSize, CellSize, CellSize);
            // The origin is used as it stands, in scene units, while the cell of a box is
            // multiplied by CellSize.
            mesh.position = Ogre::Vector3(entry.origin[0], entry.origin[1], entry.origin[2]);
            mesh.orientation =
                Ogre::Quaternion(entry.rotation[3], entry.rotation[0], entry.rotation[1], entry.rotation[2]);
            mesh.layer = layerOf(entry.uuid);
            mesh.colour = Ogre::RGBA(uint32_t(entry.colour));
            mesh.slot = slot;
            batch->addMesh(0, mesh);
        }
        sceneManager->destroyEntity(entity);
    }
}

BoxInstanceBatch* ModelPreviewGenerator::getBoxBatch(const std::string& material) {
    // One material can have several batches: when each one found is full, the code below makes
    // another under the same key. This is why boxBatches is a multimap, while meshBatches, with no
    // such limit checked, is a plain map.
    for (auto [it, end] = boxBatches.equal_range(material); it != end; ++it) {
        if (it->second->getBoxCount() < it->second->getMaxBoxCount()) {
            return it->second;
        }
    }
    const Ogre::MaterialPtr prepared = preparedMaterial(material);
    if (!prepared || scene == nullptr || scene->getSceneManager() == nullptr) {
        return nullptr;
    }
    const Ogre::NameValuePairList params{{"MaxBoxes", std::to_string(BatchManager::MaxBoxesPerBatch)}};
    auto* batch = static_cast<BoxInstanceBatch*>(scene->getSceneManager()->createMovableObject(
        scene->getNamePrefix() + "_PreviewBox" + std::to_string(nextBatchName++),
        BoxInstanceBatch::ms_movableType, &params));
    batch->setMaterial(prepared);
    batch->setRenderQueueGroup(BatchManager::OpaqueQueue);
    scene->addObject(batch);
    boxBatches.emplace(material, batch);
    return batch;
}

MeshBatch* ModelPreviewGenerator::getMeshBatch(const std::string& material) {
    // The batch belongs to the scene manager that creates it below; the map only keeps a pointer,
    // which is valid until clear destroys the batch.
    if (const auto found = meshBatches.find(material); found != meshBatches.end()) {
        return found->second;
    }
    const Ogre::MaterialPtr prepared = preparedMaterial(material);
    if (!prepared || scene == nullptr || scene->getSceneManager() == nullptr) {
        return nullptr;
    }
    auto* batch = static_cast<MeshBatch*>(scene->getSceneManager()->createMovableObject(
        scene->getNamePrefix() + "_PreviewMesh" + std::to_string(nextBatchName++),
        MeshBatch::ms_movableType));
    batch->setMaterial(prepared);
    batch->setRenderQueueGroup(BatchManager::OpaqueQueue);
    scene->addObject(batch);
    meshBatches.emplace(material, batch);
    return batch;
}

void ModelPreviewGenerator::clear() {
    Ogre::SceneManager* sceneManager = scene != nullptr ? scene->getSceneManager() : nullptr;
    for (auto& [material, batch] : meshBatches) {
        // Taken off its node before it is destroyed, so that the node isn't left with a dangling
        // pointer.
        if (batch->isAttached()) {
            batch->detachFromParent();
        }
        batch->clear();
        if (sceneManager != nullptr) {
            sceneManager->destroyMovableObject(batch);
        }
    }
    // The batches are gone by now, so the pointers must not stay: getMeshBatch would hand them out
    // again.
    meshBatches.clear();
    for (auto& [material, batch] : boxBatches) {
        if (batch->isAttached()) {
            batch->detachFromParent();
        }
        if (sceneManager != nullptr) {
            sceneManager->destroyMovableObject(batch);
        }
    }
    boxBatches.clear();
    if (scene != nullptr) {
        scene->resetScene();
    }
    // Back to the starting view, with a tilt of Pi / 8 (22.5 degrees) as in a new
    // PreviewViewState. autoRotate and centringOffset are left alone because show sets both.
    state.controlTaken = false;
    state.distance = 0.0f;
    state.dragOffset[0] = state.dragOffset[1] = state.dragOffset[2] = 0.0f;
    state.yaw = 0.0f;
    state.pitch = Pi / 8.0f;
    state.roll = 0.0f;
}

void ModelPreviewGenerator::syncState() {
    // The near limit is applied last and so wins if the two ever cross. With fit 10 and near 2, a
    // distance of 12 becomes 10, and the 0 left by clear becomes 2.
    state.distance = std::min(state.distance, scene->getFitDistance());
    state.distance = std::max(state.distance, scene->getNearDistance());
    snapshot = state;
    scene->setViewDistance(snapshot.distance);
}

void ModelPreviewGenerator::updateRotation(float seconds) {
    sampleTimer += seconds;
    // Takes at most one sample per call and keeps the remainder: a timer at 0.13 leaves 0.03 for
    // the next interval. Samples are taken with the button up as well, so a press finds earlier
    // positions in the array.
    if (sampleTimer >= SampleInterval) {
        samples[0] = samples[1];
        samples[1] = MyGUI::InputManager::getInstance().getMousePosition();
        sampleTimer -= SampleInterval;
    }
    // While the button is held, the drag offsets alone move the model; the glide below waits for
    // the release.
    if (mouseDown) {
        return;
    }
    state.yaw += angularSpeed[0] * seconds;
    state.pitch += angularSpeed[1] * seconds;
    state.roll += angularSpeed[2] * seconds;
    // Stops the glide at half a turn of tilt. This bounds the stored value only; update draws no
    // more than a quarter turn either way.
    if (state.pitch > Pi || state.pitch < -Pi) {
        state.pitch = state.pitch > Pi ? Pi : -Pi;
        angularSpeed[1] = 0.0f;
    }
    // The exponent makes the slowing independent of the frame rate: per 1/60 s the turn loses 1/30
    // of its speed and the tilt 1/10. A frame of 1/30 s thus keeps 0.9 * 0.9 = 0.81 of the tilt
    // speed. Roll needs none, as its speed stays 0.
    angularSpeed[0] *= std::pow(1.0f - 1.0f / yawDamping, 60.0f * seconds);
    angularSpeed[1] *= std::pow(1.0f - 1.0f / pitchDamping, 60.0f * seconds);
}

void ModelPreviewGenerator::update(float seconds) {
    // Once control is taken the time stands still but keeps its value, so the model stops where it
    // is instead of jumping back.
    if (!snapshot.controlTaken && snapshot.autoRotate) {
        autoRotationTime += seconds;
    }
    // Pi / 4 radians per second is 45 degrees, a full turn in 8 seconds.
    drawnTurn = snapshot.yaw + snapshot.dragOffset[0] + autoRotationTime * Pi / 4.0f;
    drawnTilt = std::clamp(snapshot.pitch + snapshot.dragOffset[1], -Pi / 2.0f, Pi / 2.0f);
    // The right factor acts first: the turn about the model's z axis, then the tilt about the
    // scene's x axis, so dragging up or down tilts the same way whatever the turn.
    const btQuaternion rotation =
        btQuaternion(btVector3(1, 0, 0), drawnTilt) * btQuaternion(btVector3(0, 0, 1), drawnTurn);
    const btMatrix3x3 basis(rotation);
    const btVector3 centring(snapshot.centringOffset[0], snapshot.centringOffset[1],
                             snapshot.centringOffset[2]);
    if (BatchManager* batches = BatchManager::getInstance(); batches != nullptr) {
        // A point p lands at basis * (p + centring): it is centred first and rotated after. With
        // the bare offset as translation, the model would circle around the origin.
        batches->setSlotTransform(PreviewSlot, btTransform(basis, basis * centring));
    }
}

void ModelPreviewGenerator::shutdown() {
    // Must come before the scene is released, because the batches are destroyed through its scene
    // manager.
    clear();
    if (Ogre::CompositorManager::getSingletonPtr() != nullptr) {
        for (Ogre::Viewport* viewport : compositorViewports) {
            Ogre::CompositorManager::getSingleton().removeCompositorChain(viewport);
        }
    }
    compositorViewports.clear();
    if (canvas != nullptr) {
        canvas->eventMouseButtonPressed -= MyGUI::newDelegate(this, &ModelPreviewGenerator::onMousePressed);
        canvas->eventMouseButtonReleased -= MyGUI::newDelegate(this, &ModelPreviewGenerator::onMouseReleased);
        canvas->eventMouseDrag -= MyGUI::newDelegate(this, &ModelPreviewGenerator::onMouseDrag);
        canvas->eventMouseWheel -= MyGUI::newDelegate(this, &ModelPreviewGenerator::onMouseWheel);
        canvas->eventToolTip -= MyGUI::newDelegate(this, &ModelPreviewGenerator::onToolTip);
        canvas = nullptr;
    }
    if (scene != nullptr) {
        scene->detachCanvas();
        scene.reset();
    }
}

int ModelPreviewGenerator::canvasWidth() const {
    // At least 1, because the mouse handlers divide by it.
    return canvas != nullptr ? std::max(1, canvas->getWidth()) : 1;
}

int ModelPreviewGenerator::canvasHeight() const {
    return canvas != nullptr ? std::max(1, canvas->getHeight()) : 1;
}

void ModelPreviewGenerator::onMousePressed(MyGUI::Widget* /*sender*/, int left, int top,
                                           MyGUI::MouseButton /*button*/) {
    state.controlTaken = true;
    mouseDown = true;
    draggedOnce = true;
    // Starts a fresh sample interval and ends any glide still running.
    sampleTimer = 0.0f;
    angularSpeed = {0.0f, 0.0f, 0.0f};
    pressX = left;
    pressY = top;
}

void ModelPreviewGenerator::onMouseDrag(MyGUI::Widget* /*sender*/, int left, int top,
                                        MyGUI::MouseButton /*button*/) {
    // Measured from the press point each time, so repeated drag events don't add up. A drag over
    // the full width is 1.9634954 radians (112.5 degrees); 200 of 400 pixels give half of that.
    state.dragOffset[0] = float(left - pressX) / float(canvasWidth()) * DragSensitivity;
    state.dragOffset[1] = float(top - pressY) / float(canvasHeight()) * DragSensitivity;
}

void ModelPreviewGenerator::onMouseReleased(MyGUI::Widget* /*sender*/, int left, int top,
                                            MyGUI::MouseButton /*button*/) {
    mouseDown = false;
    // The finished drag moves into yaw and pitch, and the offsets go to 0 in the same call, so the
    // drawn turn doesn't jump on release.
    state.yaw += float(left - pressX) / float(canvasWidth()) * DragSensitivity;
    state.pitch += float(top - pressY) / float(canvasHeight()) * DragSensitivity;
    state.pitch = std::clamp(state.pitch, -DragSensitivity, DragSensitivity);
    state.dragOffset[0] = state.dragOffset[1] = state.dragOffset[2] = 0.0f;
    const MyGUI::IntPoint& oldest = samples[0];
    const float span = float(samples.size()) * SampleInterval;
    // The glide speed is the way from the older sample to the release, divided by 2 * 0.1 = 0.2 s.
    // 40 pixels on a canvas 400 wide give 0.1 * 1.9634954 / 0.2, about 0.98 radians per second.
    angularSpeed[0] = float(left - oldest.left) / float(canvasWidth()) * DragSensitivity / span;
    angularSpeed[1] = float(top - oldest.top) / float(canvasHeight()) * DragSensitivity / span;
    // A fast flick towards positive yaw gives control back, so a preview with autoRotate turns by
    // itself again. It takes more than 64 percent of the width since the older sample: 300 of 400
    // pixels give 7.36, which becomes 5.79.
    if (angularSpeed[0] > 2.0f * Pi) {
        angularSpeed[0] -= Pi / 2.0f;
        state.controlTaken = false;
    }
    sampleTimer = 0.0f;
}

void ModelPreviewGenerator::onMouseWheel(MyGUI::Widget* /*sender*/, int relative) {
    // Each notch moves by a share of the distance above the near limit, but by no less than 2
    // percent of the whole range, so zooming doesn't stall close up. With near 2, fit 12 and
    // distance 7, one notch in gives 6.5 and one back out 6.995. The limits themselves are applied
    // in syncState.
    const float step = (scene->getFitDistance() - scene->getNearDistance()) * 0.02f;
    if (relative > 0) {
        state.distance -= std::max(step, (state.distance - scene->getNearDistance()) * 0.1f);
    } else {
        state.distance += std::max(step, (state.distance - scene->getNearDistance()) * 0.11f);
    }
}

void ModelPreviewGenerator::onToolTip(MyGUI::Widget* /*sender*/, const MyGUI::ToolTipInfo& info) {
    const std::string text = getHoverText();
    if (!text.empty()) {
        blueprintwidgets::showHoverText(info, text);
        return;
    }
    // With no hint to give, the event is answered with a hide request, so a hint still on screen
    // goes away after the first press.
    MyGUI::ToolTipInfo hide(MyGUI::ToolTipInfo::Hide);
    hide.point = info.point;
    blueprintwidgets::showHoverText(hide, "");
}

std::string ModelPreviewGenerator::getHoverText() const {
    // clear doesn't reset draggedOnce, so after one press the hint stays off for later creations
    // in this preview too.
    if (!draggedOnce && (!meshBatches.empty() || boxEntryTotal > 0)) {
        return HoverText;
    }
    return {};
}
