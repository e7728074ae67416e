#pragma once

#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// Registry of named, reference-counted recursive mutexes: every user that asks for the same
// name gets the same mutex, so objects touched by a worker task and by the main thread can
// guard themselves together. One registry exists while the application runs; its constructor
// makes it the program-wide instance and its destructor clears that again.
class MutexManager {
public:
    using Entry = std::pair<boost::recursive_mutex*, int32_t*>;

    MutexManager();
    ~MutexManager();
    MutexManager(const MutexManager&) = delete;
    MutexManager& operator=(const MutexManager&) = delete;

    // The program-wide registry, or null when none exists.
    static MutexManager* getInstance();

    // The mutex and reference count of the name; the first acquire of a name creates them
    // with a count of 1, each further one adds 1.
    Entry acquire(const std::string& name);

    // Gives one reference back. When the count drops below 1 the mutex and count are freed
    // and the name's entry is erased; a later acquire of the name makes a fresh mutex. A pair
    // that the registry does not hold (already freed, or from another registry) is ignored.
    void release(boost::recursive_mutex* mutex, int32_t* count);
    void release(const Entry& entry) { release(entry.first, entry.second); }

    // A number of this registry that no other registry of the process has (the address of a
    // later registry, or of its mutexes, can be that of an earlier one).
    uint64_t getSerial() const { return serial; }

    // Inspection, for diagnostics and tests.
    std::size_t getEntryCount() const;
    bool hasEntry(const std::string& name) const;
    // The name's reference count, 0 when the name has no entry.
    int32_t getCount(const std::string& name) const;

private:
    const uint64_t serial;
    std::map<std::string, Entry> entries;
    mutable boost::mutex guard;
};
