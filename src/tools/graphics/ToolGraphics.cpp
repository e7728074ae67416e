#include "tools/graphics/ToolGraphics.h"

#include "tools/ConnectTool.h"
#include "tools/LiftTool.h"
#include "tools/ToolBox.h"
#include "tools/graphics/ConnectMarkerBatches.h"
#include "tools/graphics/LiftPreviewGraphics.h"

ToolGraphics::ToolGraphics(Ogre::SceneManager* sceneManager, const std::shared_ptr<ToolBox>& box)
    : toolBox(box) {
    if (sceneManager == nullptr || !box) {
        return;
    }
    connectMarkers = std::make_shared<ConnectMarkerBatches>(sceneManager);
    liftPreview = std::make_shared<LiftPreviewGraphics>(sceneManager);
    box->forEachTool([this](Tool& tool) {
        if (auto* connect = dynamic_cast<ConnectTool*>(&tool)) {
            connect->setMarkerSink(connectMarkers);
        }
        if (auto* lift = dynamic_cast<LiftTool*>(&tool)) {
            lift->setPreviewSink(liftPreview);
        }
    });
}

ToolGraphics::~ToolGraphics() {
    release();
}

void ToolGraphics::release() {
    if (const std::shared_ptr<ToolBox> box = toolBox.lock()) {
        box->forEachTool([](Tool& tool) {
            if (auto* connect = dynamic_cast<ConnectTool*>(&tool)) {
                connect->setMarkerSink(nullptr);
            }
            if (auto* lift = dynamic_cast<LiftTool*>(&tool)) {
                lift->setPreviewSink(nullptr);
            }
        });
    }
    toolBox.reset();
    if (connectMarkers) {
        connectMarkers->release();
        connectMarkers.reset();
    }
    if (liftPreview) {
        liftPreview->release();
        liftPreview.reset();
    }
}
