/*
 * Keeps a world's lock as an open descriptor on a sibling file, where -1 means nothing is held and
 * the remembered world path tells release which file to remove. Acquiring, move assignment and
 * destruction release the current lock first, so one object holds at most one world. The file can
 * be unlinked between opening and locking, so acquire compares the two before it reports Taken.
 */
#include "persistence/WorldLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

WorldLock::~WorldLock() {
    release();
}

// The source is left at -1, so its destructor neither unlinks the file nor closes the descriptor.
WorldLock::WorldLock(WorldLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), held(std::move(other.held)) {}

WorldLock& WorldLock::operator=(WorldLock&& other) noexcept {
    if (this != &other) {
        release();
        descriptor = std::exchange(other.descriptor, -1);
        held = std::move(other.held);
    }
    return *this;
}

std::filesystem::path WorldLock::lockPathFor(const std::filesystem::path& world) {
    std::filesystem::path lock = world;
    lock += ".lock";
    return lock;
}

WorldLock::Result WorldLock::acquire(const std::filesystem::path& world, std::string& reason) {
    release();
    const std::filesystem::path lockPath = lockPathFor(world);
    // A holder releasing meanwhile removes the file this attempt locked; a few rounds settle it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            reason = std::string("its lock file cannot be made (") + std::strerror(errno) + ").";
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK || error == EINTR) {
                return Result::HeldElsewhere;
            }
            reason = std::string("it cannot be locked (") + std::strerror(error) + ").";
            return Result::Failed;
        }
        struct stat opened {};
        struct stat atPath {};
        // Equal device and inode prove the locked file is still the one at the path; otherwise a
        // newcomer could lock a fresh file there at the same time.
        if (::fstat(fd, &opened) == 0 && ::stat(lockPath.c_str(), &atPath) == 0 &&
            opened.st_dev == atPath.st_dev && opened.st_ino == atPath.st_ino) {
            descriptor = fd;
            held = world;
            return Result::Taken;
        }
        ::close(fd);
    }
    return Result::HeldElsewhere;
}

void WorldLock::release() {
    if (descriptor < 0) {
        return;
    }
    ::unlink(lockPathFor(held).c_str());
    ::close(descriptor);
    descriptor = -1;
    held.clear();
}
