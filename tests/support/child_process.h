// Code run in a forked child, so that a crash or a hang shows as a result
// instead of ending or stopping the test program.
#ifndef ROVA_TEST_SUPPORT_CHILD_PROCESS_H
#define ROVA_TEST_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>

namespace test_support {

// Forks a child that runs FN and exits with its result, standard output
// and error flushed; the parent's objects are not destroyed in the child.
// The child is killed when the parent dies.
pid_t start_child(const std::function<int()> &fn);

// Waits for PID: its exit status, or 128 + the signal that ended it; -1
// when it cannot be waited for.
int wait_child(pid_t pid);

// start_child then wait_child; a child still running after TIMEOUT
// seconds is killed (the result is then 128 + SIGKILL).
int run_child(const std::function<int()> &fn, unsigned timeout = 60);

} // namespace test_support

#endif
