#pragma once

#include "tools/WeldToolState.h"

// Where the weld tool's ghost is drawn: the engine batches (tools_graphics), or a recording in a
// test. Main thread only.
class WeldPreviewSink {
public:
    virtual ~WeldPreviewSink() = default;
    // Once a frame while the tool is current, after the synchronise phase: the shown state and
    // whether the carried creation is free of the world.
    virtual void update(const WeldToolState& shown, bool worldFree) = 0;
    // Hide the ghost and the pickup marker and empty them.
    virtual void hide() = 0;
};
