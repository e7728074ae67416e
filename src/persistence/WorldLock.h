#pragma once

#include <filesystem>
#include <string>

// Holds a world file for one host: an exclusive flock on "<world>.lock" beside the file, taken
// without waiting. The kernel drops the lock when its holder ends, however it ends, so a crash
// never leaves a world held; the lock file a crash leaves behind is only a name. The lock is
// taken per open file description: a second holder in the same process is refused as well.
//
// The lock file is removed on release while the lock is still held; a taker that opened the old
// file meanwhile notices (its descriptor no longer names the file at the path) and tries again.
// The lock lives beside the world rather than on it, so that it survives the file being
// replaced by a rename (a new world put in place, a converted one taking the old one's place).
class WorldLock {
public:
    WorldLock() = default;
    ~WorldLock(); // releases
    WorldLock(WorldLock&& other) noexcept;
    WorldLock& operator=(WorldLock&& other) noexcept;
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;

    enum class Result { Taken, HeldElsewhere, Failed };
    // Takes the lock of the world at `world` (releasing any other this object holds). On
    // Failed, `reason` says why the lock file could not be made.
    Result acquire(const std::filesystem::path& world, std::string& reason);
    // Removes the lock file and drops the lock (nothing when none is held).
    void release();

    bool holds(const std::filesystem::path& world) const { return descriptor >= 0 && world == held; }
    bool isHeld() const { return descriptor >= 0; }

    // "<world>.lock"
    static std::filesystem::path lockPathFor(const std::filesystem::path& world);

private:
    int descriptor = -1;
    std::filesystem::path held;
};
