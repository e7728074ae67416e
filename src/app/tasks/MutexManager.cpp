#include "app/tasks/MutexManager.h"

#include <atomic>

namespace {

std::atomic<MutexManager*> instance{nullptr};
std::atomic<uint64_t> nextSerial{0};

} // namespace

MutexManager::MutexManager() : serial(nextSerial.fetch_add(1) + 1) {
    instance.store(this);
}

MutexManager::~MutexManager() {
    MutexManager* self = this;
    instance.compare_exchange_strong(self, nullptr);
    for (auto& [name, entry] : entries) {
        delete entry.first;
        delete entry.second;
    }
    entries.clear();
}

MutexManager* MutexManager::getInstance() {
    return instance.load();
}

MutexManager::Entry MutexManager::acquire(const std::string& name) {
    boost::mutex::scoped_lock lock(guard);
    auto it = entries.find(name);
    if (it == entries.end()) {
        Entry entry{new boost::recursive_mutex(), new int32_t(1)};
        entries.emplace(name, entry);
        return entry;
    }
    ++*it->second.second;
    return it->second;
}

// The entry is found by its mutex and its own count is used: a stale or mismatched count
// pointer from the caller is never written through.
void MutexManager::release(boost::recursive_mutex* mutex, int32_t* /*count*/) {
    if (mutex == nullptr) {
        return;
    }
    boost::mutex::scoped_lock lock(guard);
    // Find the entry before touching the count: a stale pair must not write to freed memory.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.first != mutex) {
            continue;
        }
        int32_t* entryCount = it->second.second;
        if (--*entryCount < 1) {
            delete it->second.first;
            delete entryCount;
            entries.erase(it);
        }
        return;
    }
}

std::size_t MutexManager::getEntryCount() const {
    boost::mutex::scoped_lock lock(guard);
    return entries.size();
}

bool MutexManager::hasEntry(const std::string& name) const {
    boost::mutex::scoped_lock lock(guard);
    return entries.find(name) != entries.end();
}

int32_t MutexManager::getCount(const std::string& name) const {
    boost::mutex::scoped_lock lock(guard);
    auto it = entries.find(name);
    return it == entries.end() ? 0 : *it->second.second;
}
