#include "tools/HandbookTool.h"

bool HandbookTool::use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim,
                       float dt) {
    (void)attackAction;
    (void)createAction;
    (void)aim;
    (void)dt;
    return false;
}
