#pragma once

#include <boost/thread/recursive_mutex.hpp>

#include <cstdint>
#include <string>

// Base of objects that share a named recursive mutex from the program-wide MutexManager
// ("AudioManager", "Inventory"): every object built with the same name locks the same mutex.
// The mutex is taken from the registry in the constructor and given back in the destructor;
// the registry must exist for the whole life of the object.
class Lockable {
public:
    // A held lock on one object's mutex; destroying it unlocks one level. The same thread
    // may lock again while it holds the mutex (the mutex is recursive).
    class ScopedLock {
    public:
        ScopedLock() = default;
        explicit ScopedLock(boost::recursive_mutex* mutex);
        ScopedLock(ScopedLock&& other) noexcept;
        ScopedLock& operator=(ScopedLock&& other) noexcept;
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        ~ScopedLock();

        bool ownsLock() const { return mutex != nullptr; }
        // Unlocks now; the lock is empty afterwards.
        void unlock();

    private:
        boost::recursive_mutex* mutex = nullptr;
    };

    // Throws std::logic_error when no MutexManager exists.
    explicit Lockable(const std::string& name);
    virtual ~Lockable();
    // Two objects never share one reference: copying would give it back twice.
    Lockable(const Lockable&) = delete;
    Lockable& operator=(const Lockable&) = delete;

    // Locks the object's mutex until the returned lock is destroyed (blocking while another
    // thread holds it).
    [[nodiscard]] ScopedLock lock() const;

    boost::recursive_mutex* getMutex() const { return mutex; }

protected:
    boost::recursive_mutex* mutex = nullptr;
    int32_t* count = nullptr;
    // The serial of the registry the mutex came from: only that registry takes it back.
    uint64_t registrySerial = 0;
};
