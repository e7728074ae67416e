/*
 * Keeps one process-wide map behind one mutex that every access takes, handing out copies so that
 * no caller holds a reference into it.
 */
#include "net/PlayerNameMap.h"

#include <mutex>

namespace {

// Built on first use, so a call during another file's static initialisation still finds it.
std::mutex& nameLock() {
    static std::mutex lock;
    return lock;
}

std::map<uint64_t, std::string>& names() {
    static std::map<uint64_t, std::string> map;
    return map;
}

} // namespace

std::string PlayerNameMap::getName(uint64_t id) {
    std::lock_guard guard(nameLock());
    const auto found = names().find(id);
    return found == names().end() ? std::string() : found->second;
}

void PlayerNameMap::addName(uint64_t id, const std::string& name) {
    std::lock_guard guard(nameLock());
    names().try_emplace(id, name);
}

void PlayerNameMap::clear() {
    std::lock_guard guard(nameLock());
    names().clear();
}

std::map<uint64_t, std::string> PlayerNameMap::getAll() {
    std::lock_guard guard(nameLock());
    return names();
}
