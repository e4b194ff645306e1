#pragma once
// One-shot SHA-1 of a byte range, handed back as the five state words.
//
// SHA-1 is weak against collisions, but the signatures already stored on
// the service's data are made over it, so the checks keep it.
#include <cstdint>

// h0 to h4 after the last block; their big-endian bytes are the standard
// 20-byte digest.
struct Sha1State {
  uint32_t h[5];
};

// state = SHA-1 of `length` bytes at data (data may be null when length is 0).
void Sha1Digest(const void* data, uint32_t length, Sha1State* state);
