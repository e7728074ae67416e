#pragma once

#include "app/RingBuffer.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/BuildRequest.h"
#include "tools/ConnectRequest.h"
#include "tools/HammerHitRequest.h"
#include "tools/LiftRequest.h"
#include "tools/PaintRequest.h"
#include "tools/RemoveRequest.h"
#include "tools/WeldJointRequest.h"
#include "tools/WeldRequest.h"
#include "tools/WeldStaticRequest.h"

#include <cstdint>

// The requests that the tools, the panels and the blueprint windows of a running game queue
// for the server: one queue per request message. The client's object manager owns one and
// exposes it through ClientGameServices::getRequestQueues; NetworkClient::sendQueuedRequests
// drains every queue completely once per frame in the synchronise phase, oldest first, in the
// order of the members below, one message per element.
//
// Phases, not one thread: the build and removal modes and the tools push from the World task
// while it runs; the main thread pushes (panels, windows) and drains only in the phases when no
// task runs (the game-state update before the tasks start, the synchronise phase after they
// finished). No lock: nothing but the World task touches the queues while the tasks run.
struct ClientRequestQueues {
    RingBuffer<BuildRequest> build;              // MSG_BUILD
    RingBuffer<RemoveRequest> remove;            // MSG_REMOVE
    RingBuffer<PaintRequest> paint;              // MSG_PAINT
    RingBuffer<uint32_t> removeJoint;            // MSG_REMOVE_JOINT: joint ids
    RingBuffer<LiftRequest> placeLift;           // MSG_PLACE_LIFT
    RingBuffer<uint32_t> clearLift;              // MSG_CLEAR_LIFT: lift ids
    RingBuffer<HammerHitRequest> hammer;         // MSG_HAMMER_HIT
    RingBuffer<ConnectRequest> connect;          // MSG_CONNECT
    RingBuffer<BlueprintBuildRequest> blueprint; // MSG_BLUEPRINT_ON_LIFT
    RingBuffer<WeldStaticRequest> merge;         // MSG_MERGE_BODIES
    RingBuffer<WeldRequest> weld;                // MSG_WELD
    RingBuffer<WeldJointRequest> jointWeld;      // MSG_JOINT_WELD
    // Interactive parts whose requested settings changed, by id (MSG_CONTROLLER_REQUEST); the
    // settings are written when the message is made (ClientGameServices).
    RingBuffer<uint32_t> controllerRequests;
    // Lifts whose requested level changed, by id (MSG_LIFT_LEVEL).
    RingBuffer<uint32_t> liftLevels;
};
