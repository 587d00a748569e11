/*
 * Forks to run a function and folds the way the child ended into one int, by blocking in
 * wait_child or by polling against a deadline in run_child.
 */
#include "child_process.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace test_support {
namespace {

// Signal 11 gives 139, and a plain exit with 139 looks the same.
int result_of(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace

pid_t start_child(const std::function<int()> &fn) {
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        abort();
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent died before the line above took effect.
        if (getppid() != parent)
            _exit(125);
        int rc = fn();
        fflush(stdout);
        fflush(stderr);
        // _exit skips exit handlers and static destructors, which are left to the parent.
        _exit(rc);
    }
    return pid;
}

int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return result_of(status);
}

int run_child(const std::function<int()> &fn, unsigned timeout) {
    pid_t pid = start_child(fn);
    for (unsigned waited_ms = 0;; waited_ms += 10) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return result_of(status);
        if (r < 0 && errno != EINTR)
            return -1;
        if (waited_ms >= timeout * 1000u) {
            // A child that ended just before the kill still yields its own result, since
            // wait_child reaps whatever status it left.
            kill(pid, SIGKILL);
            return wait_child(pid);
        }
        struct timespec ten_ms = {0, 10 * 1000 * 1000};
        nanosleep(&ten_ms, nullptr);
    }
}

} // namespace test_support
