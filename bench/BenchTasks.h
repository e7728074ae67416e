#pragma once

#include "platform/Concurrency.h"

#include <future>

// Runs f as a chore of the calling thread's scheduler and waits for it without joining the
// scheduler's workers (as the main thread renders while the physics task runs).
template <typename F>
void runAsTask(F&& f) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    Concurrency::task_group group;
    group.run([&] {
        f();
        done.set_value();
    });
    finished.wait();
    group.wait();
}
