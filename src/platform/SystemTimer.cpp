#include "platform/SystemTimer.h"

#include <chrono>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

void sleepMilliseconds(uint32_t milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t performanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t performanceFrequency() {
    return 1'000'000'000;
}

uint32_t currentThreadId() {
    return static_cast<uint32_t>(gettid());
}
