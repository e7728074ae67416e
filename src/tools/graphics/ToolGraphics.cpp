#include "tools/graphics/ToolGraphics.h"

#include "tools/ConnectTool.h"
#include "tools/ToolBox.h"
#include "tools/WeldTool.h"
#include "tools/graphics/ConnectMarkerBatches.h"
#include "tools/graphics/WeldPreview.h"

ToolGraphics::ToolGraphics(Ogre::SceneManager* sceneManager, const std::shared_ptr<ToolBox>& box)
    : toolBox(box) {
    if (sceneManager == nullptr || !box) {
        return;
    }
    connectMarkers = std::make_shared<ConnectMarkerBatches>(sceneManager);
    weldPreview = std::make_shared<WeldPreview>(sceneManager);
    box->forEachTool([this](Tool& tool) {
        if (auto* connect = dynamic_cast<ConnectTool*>(&tool)) {
            connect->setMarkerSink(connectMarkers);
        } else if (auto* weld = dynamic_cast<WeldTool*>(&tool)) {
            weld->setPreviewSink(weldPreview);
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
            } else if (auto* weld = dynamic_cast<WeldTool*>(&tool)) {
                weld->setPreviewSink(nullptr);
            }
        });
    }
    toolBox.reset();
    if (connectMarkers) {
        connectMarkers->release();
        connectMarkers.reset();
    }
    if (weldPreview) {
        weldPreview->release();
        weldPreview.reset();
    }
}
