#pragma once

// A unit of per-frame parallel work. The task manager calls run on a scheduler worker while the
// main thread renders, concurrently with the frame's other tasks, and synchronize on the main
// thread once every task of the frame has returned from run, in the order the tasks were
// started. run must not touch the GUI, the scene graph or the network: that belongs in
// synchronize. A task started with runTaskInBackground gets run (0) as a background job and
// no synchronize.
//
// Tasks are owned and destroyed as their own classes, never through this interface; hence the
// protected, non-virtual destructor.
class Task {
public:
    virtual void run(float dt) = 0;
    virtual void synchronize(float dt) { (void)dt; }

protected:
    Task() = default;
    Task(const Task&) = default;
    Task& operator=(const Task&) = default;
    ~Task() = default;
};
