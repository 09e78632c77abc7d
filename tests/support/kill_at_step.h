// A write killed at a chosen moment, as by a crash or kill -9: the function runs in a child
// process that stops at a named step of a commit (the hook of svstagedfiles_internal.h) and is
// killed there with SIGKILL. Header only; the test links the model layer.
#ifndef SV_TESTS_SUPPORT_KILL_AT_STEP_H
#define SV_TESTS_SUPPORT_KILL_AT_STEP_H

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "svstagedfiles_internal.h"

namespace svtest {

namespace killstep {
inline int& pipeFd() {
    static int fd = -1;
    return fd;
}
inline std::string& step() {
    static std::string name;
    return name;
}
// Tells the parent and waits to be killed.
inline void stopHere(const char* ps8Step, const char*) {
    if (step() != ps8Step) return;
    const char c = 1;
    if (::write(pipeFd(), &c, 1) == 1) {
        for (;;) ::pause();
    }
}
}  // namespace killstep

// Runs fn in a child process and kills it at the first step named step. True when the child
// got there; false when it ended (or hung for a minute) without reaching it.
inline bool KilledAtStep(const std::string& step, const std::function<void()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(60);  // a child that never gets there ends by itself
        killstep::pipeFd() = fds[1];
        killstep::step() = step;
        g_pfnISV_StagedStep = killstep::stopHere;
        fn();
        ::_exit(0);
    }
    ::close(fds[1]);
    bool reached = false;
    if (pid > 0) {
        pollfd stPoll{fds[0], POLLIN, 0};
        char c = 0;
        reached = ::poll(&stPoll, 1, 60000) == 1 && ::read(fds[0], &c, 1) == 1;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(fds[0]);
    return reached;
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_KILL_AT_STEP_H
