#pragma once
// Runs a check as the unprivileged user "nobody" when the tests run as root (as CI does), for whom a
// file's permissions are no limit; as it is otherwise. POSIX only.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace testsupport {

// The check's answer, from a child process that became nobody when the tests run as root. What the
// child changes in memory is lost: it answers through its result and the files it leaves.
inline bool AsUnprivileged(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
        std::_Exit(check() ? 0 : 1);
    }
    int status = -1;
    for (int waited = 0; waited < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++waited) ::usleep(10'000);
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the check as nobody did not end within 10 s";
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
