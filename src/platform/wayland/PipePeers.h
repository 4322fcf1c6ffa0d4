// Which processes hold the other end of a pipe: who reads what the program writes into it.
#pragma once

#include <sys/types.h>

#include <vector>

namespace inkvane::wayland {

// The processes, but this one, that have the pipe of the descriptor open,
// found by the pipe's inode in /proc/PID/fd. Only processes whose descriptors
// this one may read are seen (the user's own).
std::vector<pid_t> pipePeers(int fd);

} // namespace inkvane::wayland
