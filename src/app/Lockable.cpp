#include "app/Lockable.h"

#include "app/MutexManager.h"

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
}

Lockable::~Lockable() {
    // Once the registry is gone it has freed every mutex itself.
    if (MutexManager* registry = MutexManager::getInstance()) {
        registry->release(mutex, count);
    }
}

Lockable::ScopedLock Lockable::lock() const {
    return ScopedLock(mutex);
}
