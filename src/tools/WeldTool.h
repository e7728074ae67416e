#pragma once

#include "tools/Tool.h"

// The hand tool of the weld tool: joins a carried creation onto another body. Until its own behaviour is
// built it takes no action: the build and removal modes see the frame's actions.
class WeldTool : public Tool {
public:
    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
};
