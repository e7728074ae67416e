#include "app/tasks/Lockable.h"

#include "app/tasks/MutexManager.h"

#include <stdexcept>

Lockable::ScopedLock::ScopedLock(boost::recursive_mutex* m) : mutex(m) {
    if (mutex != nullptr) {
        mutex->lock();
    }
}

Lockable::ScopedLock::ScopedLock(ScopedLock&& other) noexcept : mutex(other.mutex) {
    other.mutex = nullptr;
}

Lockable::ScopedLock& Lockable::ScopedLock::operator=(ScopedLock&& other) noexcept {
    if (this != &other) {
        unlock();
        mutex = other.mutex;
        other.mutex = nullptr;
    }
    return *this;
}

Lockable::ScopedLock::~ScopedLock() {
    unlock();
}

void Lockable::ScopedLock::unlock() {
    if (mutex != nullptr) {
        mutex->unlock();
        mutex = nullptr;
    }
}

Lockable::Lockable(const std::string& name) {
    MutexManager* registry = MutexManager::getInstance();
    if (registry == nullptr) {
        throw std::logic_error("Lockable \"" + name + "\" created without a MutexManager");
    }
    auto entry = registry->acquire(name);
    mutex = entry.first;
    count = entry.second;
    registrySerial = registry->getSerial();
}

Lockable::~Lockable() {
    // Once the registry is gone it has freed every mutex itself. A later registry may hold a
    // mutex at the same address as the freed one: it is not given this object's reference.
    MutexManager* registry = MutexManager::getInstance();
    if (registry != nullptr && registry->getSerial() == registrySerial) {
        registry->release(mutex, count);
    }
}

Lockable::ScopedLock Lockable::lock() const {
    return ScopedLock(mutex);
}
