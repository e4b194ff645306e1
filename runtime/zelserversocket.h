#pragma once
// Finding a server's Unix socket: the file "S_" + server name + the serving
// program's process-group id in the temporary directory.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "runtime/zelstatus.h"

// No live server socket of that name.
constexpr ZelStatus errZelNoServerSocket = 0x50005;

// The box's temporary directory ("TMP_DIR", else "/tmp" of the box), read
// once per process.
const char* ZelTmpDir();

// Puts the path of the first live socket of `name` into `path` (and the
// group id from its file name into `pid`). Sockets whose program is gone are
// removed on the way. A name beginning with "/" is its own path (without
// `pid` only: with it the answer is errZelNoServerSocket).
ZelStatus ZelFindSocketPath(const char* name, char* path, size_t size, pid_t* pid);
// The same with a buffer of its own.
ZelStatus ZelFindServerSocket(const char* name, pid_t* pid);
