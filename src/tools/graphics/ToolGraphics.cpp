#include "tools/graphics/ToolGraphics.h"

#include "tools/ConnectTool.h"
#include "tools/ToolBox.h"
#include "tools/graphics/ConnectMarkerBatches.h"

ToolGraphics::ToolGraphics(Ogre::SceneManager* sceneManager, const std::shared_ptr<ToolBox>& box)
    : toolBox(box) {
    if (sceneManager == nullptr || !box) {
        return;
    }
    connectMarkers = std::make_shared<ConnectMarkerBatches>(sceneManager);
    box->forEachTool([this](Tool& tool) {
        if (auto* connect = dynamic_cast<ConnectTool*>(&tool)) {
            connect->setMarkerSink(connectMarkers);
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
        });
    }
    toolBox.reset();
    if (connectMarkers) {
        connectMarkers->release();
        connectMarkers.reset();
    }
}
