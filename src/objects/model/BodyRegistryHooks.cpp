/*
 * Publishes one process-wide hooks pointer; the acquire load sees everything written before the
 * matching release store.
 */
#include "objects/model/BodyRegistryHooks.h"

#include <atomic>

namespace {
std::atomic<BodyRegistryHooks*> installedHooks{nullptr};
}

BodyRegistryHooks* BodyRegistryHooks::getInstance() {
    return installedHooks.load(std::memory_order_acquire);
}

void BodyRegistryHooks::setInstance(BodyRegistryHooks* hooks) {
    installedHooks.store(hooks, std::memory_order_release);
}
