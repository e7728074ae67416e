#pragma once

#include "tools/Tool.h"

#include <functional>

// The hand tool of the handbook: the create action opens the handbook window. The attack action is
// left to the removal mode. The window lives on the main thread, so `use` (World task) only notes
// the request and `synchronize` opens the window through the opener the GUI manager binds while
// it runs (none on a host without an interface: then nothing opens).
class HandbookTool : public Tool {
public:
    // Binds (or, with an empty callable, unbinds) what opens the handbook. Main thread only.
    static void setOpener(std::function<void()> opener);

    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
    void synchronize() override;

    bool isOpenRequested() const { return openRequested; }

private:
    bool openRequested = false;
};
