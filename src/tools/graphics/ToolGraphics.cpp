/*
 * Connects the hand tools to the objects that draw for them. The constructor makes the connect
 * markers and the two ghosts, then walks the tool box and hands each matching tool its sink.
 * release goes the other way: it takes the sinks back first and destroys the engine objects
 * afterwards. The tool box is held weakly, so this class does not keep it alive.
 */
#include "tools/graphics/ToolGraphics.h"

#include "plugin/BillboardBatch.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/LineBatch.h"
#include "plugin/MeshBatch.h"
#include "tools/ConnectTool.h"
#include "tools/LiftTool.h"
#include "tools/ToolBox.h"
#include "tools/WeldTool.h"
#include "tools/graphics/ConnectMarkerBatches.h"
#include "tools/graphics/LiftPreviewGraphics.h"
#include "tools/graphics/WeldPreview.h"

#include <OgreLogManager.h>
#include <OgreRoot.h>

namespace {

// The markers and ghosts are the render plug-in's batches: without the plug-in (a scene that
// never loaded it) the tools draw nothing.
bool hasBatchFactories() {
    const Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (root == nullptr) {
        return false;
    }
    for (const Ogre::String& type : {BoxInstanceBatch::ms_movableType, MeshBatch::ms_movableType,
                                     BillboardBatch::ms_movableType, LineBatch::ms_movableType}) {
        // The first missing type ends the search, so a call logs one line at most.
        if (!root->hasMovableObjectFactory(type)) {
            if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
                logs->logMessage("Tool markers and ghosts left out: no " + type + " batches");
            }
            return false;
        }
    }
    return true;
}

} // namespace

ToolGraphics::ToolGraphics(Ogre::SceneManager* sceneManager, const std::shared_ptr<ToolBox>& box)
    : toolBox(box) {
    // On this path the three drawing objects stay empty: the getters return null, no tool gets a
    // sink, and release finds nothing to destroy.
    if (sceneManager == nullptr || !box || !hasBatchFactories()) {
        return;
    }
    connectMarkers = std::make_shared<ConnectMarkerBatches>(sceneManager);
    weldPreview = std::make_shared<WeldPreview>(sceneManager);
    liftPreview = std::make_shared<LiftPreviewGraphics>(sceneManager);
    box->forEachTool([this](Tool& tool) {
        if (auto* connect = dynamic_cast<ConnectTool*>(&tool)) {
            connect->setMarkerSink(connectMarkers);
        } else if (auto* weld = dynamic_cast<WeldTool*>(&tool)) {
            weld->setPreviewSink(weldPreview);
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
    // If the tool box is already gone there are no tools to reach through it, and only the engine
    // objects remain to be released.
    if (const std::shared_ptr<ToolBox> box = toolBox.lock()) {
        box->forEachTool([](Tool& tool) {
            if (auto* connect = dynamic_cast<ConnectTool*>(&tool)) {
                connect->setMarkerSink(nullptr);
            } else if (auto* weld = dynamic_cast<WeldTool*>(&tool)) {
                weld->setPreviewSink(nullptr);
            }
            if (auto* lift = dynamic_cast<LiftTool*>(&tool)) {
                lift->setPreviewSink(nullptr);
            }
        });
    }
    toolBox.reset();
    // release is called before the pointer is dropped because a reset alone destroys nothing while
    // another owner remains. Emptied pointers also make a second release harmless.
    if (connectMarkers) {
        connectMarkers->release();
        connectMarkers.reset();
    }
    if (weldPreview) {
        weldPreview->release();
        weldPreview.reset();
    }
    if (liftPreview) {
        liftPreview->release();
        liftPreview.reset();
    }
}
