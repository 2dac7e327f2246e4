#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs save in a child process that dies in the middle of writing, as a crashed program would: a file
// size limit of a few bytes kills it (SIGXFSZ) at its first write past the limit. Returns the file the
// write left in folder, empty when it left none.
inline std::string crashedSave(const std::string& folder, const std::function<void()>& save)
{
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            found.insert(entry.path().string());
        }
        return found;
    };
    const std::set<std::string> before = names();
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit none{0, 0};
        const rlimit small{8, 8};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &small);
        save();
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not cut short";
    for (const std::string& name : names()) {
        if (!before.contains(name)) {
            return name;
        }
    }
    return {};
}
