#pragma once

// Memory of a set of processes with the pages they share counted once among themselves: each
// resident page is split evenly among the processes of the set that map it. The kernel's
// proportional set size splits it among every process of the machine that maps it, so another
// browser running the same binary elsewhere on the machine (a test, another benchmark) lowers
// the figure of the one measured: two browsers read one after the other would be measured
// against different neighbours.

#include <map>
#include <vector>

#include <sys/types.h>

namespace orbitnest::bench {

// The kernel's proportional set size of a process, in bytes; 0 when it is gone.
double pss_bytes(pid_t pid);
// Its unique set size: the pages it alone maps (private, clean or dirty), in bytes, which no
// other process on the machine lowers; 0 when it is gone.
double uss_bytes(pid_t pid);

// Bytes of each process of `pids`, shared pages split among the set only. Reading physical page
// numbers needs root; without them (or for a process whose pages cannot be read) the kernel's
// proportional set sizes stand instead, for every process so that the figures stay comparable.
std::map<pid_t, double> shared_once_bytes(const std::vector<pid_t>& pids);

}  // namespace orbitnest::bench
