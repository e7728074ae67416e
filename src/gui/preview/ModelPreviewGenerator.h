#pragma once

// A creation shown as a turning 3D model inside a GUI canvas: every box and part mesh goes into
// the render-batch plug-in's box and mesh batches, which read their placement from transform
// slot 6 of the batch manager's transform texture; the preview writes the creation's whole
// placement (centring, turn, tilt) into that slot every frame. The player turns it by dragging
// (it glides on after a release) and zooms with the wheel; the library's preview turns by
// itself until the first press. Offscreen targets give the blueprint's pictures. Main thread
// only; the owner calls shutdown before releasing it.

#include "app/Aligned16Base.h"
#include "gui/preview/PreviewViewState.h"
#include "gui/renderbox/RenderBoxScene.h"
#include "objects/client/BodyGraphicsProxy.h"

#include <MyGUI.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BoxInstanceBatch;
class MeshBatch;
class RigidBody;

namespace Ogre {
class Viewport;
}

class ModelPreviewGenerator : public Aligned16Base {
public:
    static constexpr int32_t PreviewSlot = 6;
    static constexpr float DragSensitivity = 1.9634954f;
    static constexpr float SampleInterval = 0.1f;
    static constexpr const char* HoverText = "  DRAG TO ROTATE  ";

    ModelPreviewGenerator();
    ~ModelPreviewGenerator();
    ModelPreviewGenerator(const ModelPreviewGenerator&) = delete;
    ModelPreviewGenerator& operator=(const ModelPreviewGenerator&) = delete;

    void initialise();
    void bindCanvas(MyGUI::Canvas* canvas);
    void addOffscreenTarget(unsigned width, unsigned height, bool withCompositor);
    // False when nothing was written.
    bool saveOffscreenTarget(int index, const std::string& fileName);

    // Fills the batches with the bodies' records (corners in grid units, one common frame) and
    // fits the camera.
    void show(const std::vector<std::shared_ptr<const BodyGraphicsProxy>>& records, const Vec3i& minimum,
              const Vec3i& maximum, bool autoRotate);
    // The bodies as the object model draws them (their records in one grid frame, the corners
    // bounding them all), turning only when dragged. Without the object model nothing is shown.
    void showBodies(const std::map<int32_t, std::shared_ptr<RigidBody>>& bodies, const Vec3i& minimum,
                    const Vec3i& maximum);
    void clear();
    void syncState();
    void updateRotation(float seconds);
    void update(float seconds);
    void shutdown();

    BoxInstanceBatch* getBoxBatch(const std::string& material);
    MeshBatch* getMeshBatch(const std::string& material);
    void addBodyGraphics(int32_t slot, const BodyGraphicsProxy& record);

    // The canvas's handlers.
    void onMousePressed(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);
    void onMouseReleased(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);
    void onMouseDrag(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);
    void onMouseWheel(MyGUI::Widget* sender, int relative);
    // The hover hint: shown over a non-empty preview until the first press, else empty.
    std::string getHoverText() const;
    // The canvas's tooltip events: the hint through the GUI manager's tooltip window while there
    // is one, else a hide request.
    void onToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info);

    const std::shared_ptr<RenderBoxScene>& getScene() const { return scene; }
    PreviewViewState& viewState() { return state; }
    const PreviewViewState& viewSnapshot() const { return snapshot; }
    const std::array<float, 3>& getAngularSpeed() const { return angularSpeed; }
    float getAutoRotationTime() const { return autoRotationTime; }
    bool isMouseDown() const { return mouseDown; }
    const std::multimap<std::string, BoxInstanceBatch*>& getBoxBatches() const { return boxBatches; }
    const std::map<std::string, MeshBatch*>& getMeshBatches() const { return meshBatches; }
    // The turn and tilt that the last update drew with, radians.
    float getDrawnTurn() const { return drawnTurn; }
    float getDrawnTilt() const { return drawnTilt; }
    // Box entries of the last show of any preview.
    static int64_t getBoxEntryTotal() { return boxEntryTotal; }

private:
    int canvasWidth() const;
    int canvasHeight() const;

    float yawDamping = 30.0f;
    float pitchDamping = 10.0f;
    std::shared_ptr<RenderBoxScene> scene;
    MyGUI::Canvas* canvas = nullptr;
    std::map<std::string, MeshBatch*> meshBatches;
    std::multimap<std::string, BoxInstanceBatch*> boxBatches;
    std::vector<Ogre::Viewport*> compositorViewports;
    PreviewViewState state;
    PreviewViewState snapshot;
    bool mouseDown = false;
    int32_t pressX = 0;
    int32_t pressY = 0;
    // The pointer at the last two sample times, oldest first.
    std::array<MyGUI::IntPoint, 2> samples{};
    std::array<float, 3> angularSpeed{0.0f, 0.0f, 0.0f};
    bool draggedOnce = false;
    float autoRotationTime = 0.0f;
    float sampleTimer = 0.0f;
    float drawnTurn = 0.0f;
    float drawnTilt = 0.0f;
    uint32_t nextBatchName = 0;

    static int64_t boxEntryTotal;
};
