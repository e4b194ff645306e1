#pragma once
// Writing a whole buffer to a descriptor, again after a signal or a short
// write, so that no caller keeps a loop of its own.
#include <cstddef>

// Writes the n bytes at data to fd with write(2), retrying after EINTR and
// partial writes. Answers true when every byte went out; false when a write
// failed (errno says why) or took nothing (errno is 0). `written`, when
// given, receives the bytes that did go out either way. Blocking descriptors
// only: EAGAIN is a failure.
bool ZelWriteAll(int fd, const void* data, size_t n, size_t* written = nullptr);

// The same with the device shim's KeluDevWrite, for a box device's
// descriptor.
bool ZelDevWriteAll(int fd, const void* data, size_t n, size_t* written = nullptr);

// The same with send(2), MSG_NOSIGNAL added to `flags`: a peer that went
// away is an EPIPE failure, never a SIGPIPE.
bool ZelSendAll(int fd, const void* data, size_t n, int flags = 0, size_t* written = nullptr);
