#pragma once

// What another process uses, read from /proc: Linux only.
#if defined(__linux__)

#include <cstddef>
#include <sys/types.h>

/** CPU seconds (user and system) that process `pid` has used so far, or -1. */
double cpuSeconds (pid_t pid);

/** How many descriptors process `pid` holds open. */
std::size_t openDescriptors (pid_t pid);

/** How often the main thread of process `pid` has gone to sleep and woken
    so far (its voluntary context switches), or -1. */
long long wakeUps (pid_t pid);

#endif
