#pragma once

#include "tools/Tool.h"

// The hand tool of the connect tool: links interactive parts to what they drive. Until its own behaviour is
// built it takes no action: the build and removal modes see the frame's actions.
class ConnectTool : public Tool {
public:
    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
};
