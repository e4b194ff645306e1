#pragma once
// Frames between the simulated devices and their users: big-endian words,
// one frame per SOCK_SEQPACKET message, optionally with one descriptor
// passed along (the reply channel of a request).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline uint32_t KeluFrameGet32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void KeluFramePut32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t KeluFrameGet16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A frame of `words` header words and a payload.
std::vector<uint8_t> KeluFrame(const uint32_t* words, size_t count, const void* payload = nullptr,
                               size_t bytes = 0);
// Sends one frame (with `passFd` when it is not -1); false on failure. No
// SIGPIPE when the peer is gone.
bool KeluFrameSend(int fd, const std::vector<uint8_t>& frame, int passFd = -1);
// Receives one frame of at most `capacity` bytes, waiting without limit
// (interrupted calls are repeated). *passedFd (may be null) receives a
// passed descriptor or -1. The frame's size, 0 when the peer closed, -1 on
// failure.
ssize_t KeluFrameReceive(int fd, std::vector<uint8_t>* frame, size_t capacity, int* passedFd);
// Connects a SOCK_SEQPACKET socket to a host path; -1 with errno.
int KeluFrameConnect(const std::string& hostPath);
// Binds and listens on a host path (an old socket there is replaced), mode
// 0600; -1 with errno.
int KeluFrameListen(const std::string& hostPath);
// A request on its own reply channel: sends the frame over `fd` with one end
// of a fresh socket pair and waits for the answer on the other. 0 when the
// peer closed the channel without answering, -1 on failure.
ssize_t KeluFrameExchange(int fd, const std::vector<uint8_t>& frame, std::vector<uint8_t>* reply,
                          size_t capacity);
