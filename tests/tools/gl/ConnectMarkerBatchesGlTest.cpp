// The connect tool's marker batches in a real engine: what the tool files is held by the
// batches, shown by show and emptied and hidden by hide; released, they file nothing.
#include "ToolsGlScene.h"

#include "plugin/BillboardBatch.h"
#include "plugin/LineBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/graphics/ConnectMarkerBatches.h"

#include <gtest/gtest.h>

#include <OgreSceneNode.h>

#include <filesystem>

namespace {

class ConnectMarkerBatchesGlTest : public ToolsGlScene {
protected:
    ConnectMarkerBatchesGlTest() : ToolsGlScene("connect-markers-ogre.log", /*withDatabase=*/false) {}
};

TEST_F(ConnectMarkerBatchesGlTest, RecordsAreHeldUntilHiddenAndNothingIsFiledAfterRelease) {
    ConnectMarkerBatches markers(engine.sceneManager);
    ASSERT_NE(markers.getControllerBatch(), nullptr);
    EXPECT_EQ(markers.getControllerBatch()->getRenderQueueGroup(), ConnectMarkerBatches::MarkerQueue);
    EXPECT_EQ(markers.getNumberBatch()->getRenderQueueGroup(), ConnectMarkerBatches::NumberQueue);
    EXPECT_FALSE(markers.getJointNode()->getAttachedObject(0)->isVisible()) << "hidden until shown";
    EXPECT_EQ(markers.slotOf(12345), -1) << "a body the batch manager does not hold has no slot";

    markers.clear();
    ConnectMarkerSink::Billboard marker;
    marker.slot = 7;
    markers.addController(marker);
    markers.addNumber(marker);
    markers.addNumber(marker);
    markers.addLine(ConnectMarkerSink::Line{});
    markers.show();
    EXPECT_EQ(markers.getControllerBatch()->billboardCount(), 1);
    EXPECT_EQ(markers.getNumberBatch()->billboardCount(), 2);
    EXPECT_EQ(markers.getLineBatch()->lineCount(), 1);
    EXPECT_TRUE(markers.getJointNode()->getAttachedObject(0)->isVisible());

    markers.hide();
    EXPECT_EQ(markers.getControllerBatch()->billboardCount(), 0);
    EXPECT_EQ(markers.getLineBatch()->lineCount(), 0);
    EXPECT_FALSE(markers.getJointNode()->getAttachedObject(0)->isVisible());

    markers.release();
    EXPECT_EQ(markers.getControllerBatch(), nullptr);
    markers.addController(marker); // nothing to file into, and no crash
    markers.show();
    markers.hide();
}

} // namespace
