#pragma once

#include <OgrePrerequisites.h>

#include <memory>

class ConnectMarkerBatches;
class LiftPreviewGraphics;
class ToolBox;
class WeldPreview;

// The engine side of the player's hand tools: made once the scene exists, it gives each tool
// that draws its engine objects (the connect tool its marker batches, the weld and lift tools
// their ghosts), and takes them back before the scene goes.
//
// Main thread only.
class ToolGraphics {
public:
    ToolGraphics(Ogre::SceneManager* sceneManager, const std::shared_ptr<ToolBox>& toolBox);
    ~ToolGraphics();
    ToolGraphics(const ToolGraphics&) = delete;
    ToolGraphics& operator=(const ToolGraphics&) = delete;

    // The tools draw nothing more and every engine object is destroyed.
    void release();

    ConnectMarkerBatches* getConnectMarkers() const { return connectMarkers.get(); }
    WeldPreview* getWeldPreview() const { return weldPreview.get(); }
    LiftPreviewGraphics* getLiftPreview() const { return liftPreview.get(); }

private:
    std::weak_ptr<ToolBox> toolBox;
    std::shared_ptr<ConnectMarkerBatches> connectMarkers;
    std::shared_ptr<WeldPreview> weldPreview;
    std::shared_ptr<LiftPreviewGraphics> liftPreview;
};
