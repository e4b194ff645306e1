#pragma once
// SHA-1 of a byte range, handed back as the five state words: in one call,
// or fed in pieces for data too large to hold at once.
//
// SHA-1 is weak against collisions, but the signatures already stored on
// the service's data are made over it, so the checks keep it.
#include <cstdint>

struct evp_md_ctx_st;  // libcrypto's digest context

// h0 to h4 after the last block; their big-endian bytes are the standard
// 20-byte digest.
struct Sha1State {
  uint32_t h[5];
};

// state = SHA-1 of `length` bytes at data (data may be null when length is 0).
void Sha1Digest(const void* data, uint32_t length, Sha1State* state);

// The digest of bytes fed in pieces; the same words as Sha1Digest over
// their concatenation. Not copyable; one per digest.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(const Sha1Stream&) = delete;
  Sha1Stream& operator=(const Sha1Stream&) = delete;
  // Adds `length` bytes (data may be null when length is 0).
  void Update(const void* data, uint32_t length);
  // false when the library had no memory for the digest (nothing is then
  // answered in *state); after Finish the stream takes nothing more.
  bool Finish(Sha1State* state);

 private:
  evp_md_ctx_st* pContextM;
  bool fFailedM;
};
