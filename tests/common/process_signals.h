#pragma once

// Signals a process of a test (a paused peer, a VM) by its id, only if it is
// a child of this test program. An id of 0 or below would signal the whole
// process group, which other test programs share with the test runner: a
// SIGCONT there resumes every peer another test has paused. An id kept after
// its process ended may name another program's process by now (ids are
// reused within minutes while a whole run starts thousands of processes).

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

inline bool isOwnChild(long long pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::string::size_type end = line.rfind(')');
    if (end == std::string::npos)
        return false;
    std::istringstream rest(line.substr(end + 1));
    char state = 0;
    long long parent = 0;
    if (!(rest >> state >> parent))
        return false;
    return parent == static_cast<long long>(::getpid());
}

inline bool signalProcess(long long pid, int signal)
{
    return isOwnChild(pid) && ::kill(pid_t(pid), signal) == 0;
}
