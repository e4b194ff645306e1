#pragma once
// ElGamal signature verification modulo a prime p: a signature (r, s) of a
// digest h verifies when g^h = y^r * r^s (mod p).
#include "security/bignum.h"

// True when the public key can be used at all: 2 < p, p odd and of at most
// 894 bits, and 1 <= g, y <= p - 1. `scratch` ends unspecified.
bool ElGamalKeyUsable(const BigNum* p, const BigNum* g, const BigNum* y, BigNum* scratch);

// True when the signature verifies, with the word-serial operations. A
// key that is not usable, or r and s outside 0 < r < p and 0 < s < p - 1,
// answer false before any exponentiation (out-of-range values admit known
// forgeries). The inputs are left unchanged; t0 to t4 are scratch.
bool ElGamalVerify(const BigNum* r, const BigNum* s, const BigNum* g, const BigNum* y, const BigNum* p,
                   const BigNum* h, BigNum* t0, BigNum* t1, BigNum* t2, BigNum* t3, BigNum* t4);
// The same with the bit-serial operations; it may overwrite g, y and r, so
// callers pass copies they no longer need.
bool ElGamalVerifyBits(BigNum* r, const BigNum* s, BigNum* g, BigNum* y, const BigNum* p, const BigNum* h,
                       BigNum* t0, BigNum* t1, BigNum* t2, BigNum* t3, BigNum* t4);
