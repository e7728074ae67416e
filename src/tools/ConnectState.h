#pragma once

#include "app/Vec3f.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ControllerBase;
class Joint;

// What the connect tool knows in one frame: the snapshots of the registry's controllers and
// joints, the aim ray, what is marked and what is selected, aimed at and pressed. The tool
// writes one copy during the frame's tasks and reads the copy taken at the last synchronize.
struct ConnectState {
    using ControllerList = std::vector<std::pair<int32_t, std::shared_ptr<ControllerBase>>>;
    using JointList = std::vector<std::pair<int32_t, std::shared_ptr<Joint>>>;

    ControllerList controllers;
    JointList joints;
    // Set once the snapshots are taken; the markers wait for it.
    uint8_t ready = 0;
    Vec3f rayStart;
    Vec3f rayEnd;
    JointList shownJoints;
    ControllerList shownControllers;
    int32_t selectedJoint = -1;
    int32_t selectedController = -1;
    int32_t aimedJoint = -1;
    int32_t aimedController = -1;
    int32_t pressedJoint = -1;
};
