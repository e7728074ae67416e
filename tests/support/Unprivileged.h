#pragma once

// Checks of what the game does when the file system refuses it a folder or a file. The
// super-user is refused nothing, and CI runs as the super-user: there the check runs in a child
// process that gives up the super-user's rights (user and group "nobody", 65534) before it
// touches the file system. Any other user runs the check as it is. The child's failures are
// printed as they happen, and a child that failed, or could not give up its rights, fails the
// test.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

// runUnprivileged(handedOver, check): runs `check` as a user without privileges. The folders of
// `handedOver` (with all they hold) become that user's first, as the folders a player's own
// program works in are the player's.
inline void runUnprivileged(const std::vector<std::filesystem::path>& handedOver,
                            const std::function<void()>& check) {
    if (::geteuid() != 0) {
        check();
        return;
    }
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    for (const std::filesystem::path& folder : handedOver) {
        ASSERT_EQ(::lchown(folder.c_str(), nobody, nogroup), 0) << folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nogroup), 0) << entry.path();
        }
    }
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1) << "fork failed";
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0 ||
            ::setuid(0) == 0) {
            std::fprintf(stderr, "runUnprivileged: could not give up the super-user's rights\n");
            std::fflush(nullptr);
            ::_exit(2);
        }
        check();
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the check as user " << nobody << " failed (its failures are printed above; status " << status
        << ")";
}
