#pragma once

// Signals a process of a test (a paused peer, a VM) by its id. An id of 0
// or below would signal the whole process group, which other test programs
// share with the test runner: a SIGCONT there resumes every peer another
// test has paused, a SIGSTOP stops them all. Such an id (a process that is
// no longer running has id 0) signals nothing.

#include <csignal>
#include <sys/types.h>

inline bool signalProcess(long long pid, int signal)
{
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}
