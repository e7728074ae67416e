/*
 * Remembers one thread id and lets Bullet's profiler hooks through only on that thread. The hooks
 * found installed are kept in innerEnter and innerLeave, and the two wrappers forward to them.
 */
#include "objects/physics/MainThread.h"

#include <LinearMath/btQuickprof.h>

#include <atomic>
#include <thread>

namespace {

// A function-local static is set up on first call, so another file's static initialiser may call
// isMainThread before this file's own statics are ready.
std::atomic<std::thread::id>& mainThreadId() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

// Runs during static initialisation, on the thread that runs main.
const bool mainThreadRecordedAtStart = (mainThreadId().load(), true);

btEnterProfileZoneFunc* innerEnter = nullptr;
btLeaveProfileZoneFunc* innerLeave = nullptr;

void enterOnMainThread(const char* name) {
    if (isMainThread() && innerEnter != nullptr) {
        innerEnter(name);
    }
}

void leaveOnMainThread() {
    if (isMainThread() && innerLeave != nullptr) {
        innerLeave();
    }
}

} // namespace

void recordMainThread() {
    (void)mainThreadRecordedAtStart;
    mainThreadId().store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool isMainThread() {
    return mainThreadId().load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void restrictPhysicsProfilerToMainThread() {
    btEnterProfileZoneFunc* enter = btGetCurrentEnterProfileZoneFunc();
    btLeaveProfileZoneFunc* leave = btGetCurrentLeaveProfileZoneFunc();
    // Without this test a second call would save the wrapper as its own inner function, and a zone
    // on the main thread would recurse without end.
    if (enter != &enterOnMainThread) {
        innerEnter = enter;
        btSetCustomEnterProfileZoneFunc(&enterOnMainThread);
    }
    if (leave != &leaveOnMainThread) {
        innerLeave = leave;
        btSetCustomLeaveProfileZoneFunc(&leaveOnMainThread);
    }
}
