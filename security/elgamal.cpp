// ElGamal verification in the two arithmetic families.
#include "security/elgamal.h"

namespace {

// Checks a signature by computing g^h and y^r * r^s modulo p and comparing the two. Both entry
// points run the same Verify template and hand it their own exponentiation and multiplication.
// Verify turns away unusable keys and out-of-range values first, because the modular operations
// need a modulus within this limit and reduced operands.
constexpr int kMaxModulusBits = 894;

// 0 < v < bound.
bool Between0And(const BigNum* v, const BigNum* bound) {
  return BigNumSign(v) > 0 && BigNumCompare(v, bound) < 0;
}

// The range rules of the signature values, with p - 1 built in `scratch`.
bool SignatureInRange(const BigNum* r, const BigNum* s, const BigNum* p, BigNum* scratch) {
  BigNumSetSmall(scratch, 1);
  BigNumSub(scratch, p, scratch);
  return Between0And(r, p) && Between0And(s, scratch);
}

template <typename ModExp, typename ModMul>
bool Verify(const BigNum* r, const BigNum* s, BigNum* g, BigNum* y, const BigNum* p, const BigNum* h,
            BigNum* t0, BigNum* t1, BigNum* t2, BigNum* t3, BigNum* t4, ModExp modExp, ModMul modMul) {
  if (!ElGamalKeyUsable(p, g, y, t0) || !SignatureInRange(r, s, p, t0)) return false;
  // The bit-serial exponentiation may overwrite its base, so r is worked on in a copy. The copy
  // serves first as the exponent, which stays intact, and only then as the base.
  BigNum rCopy = *r;
  modExp(t0, g, h, p, t3, t4);       // g^h
  modExp(t1, y, &rCopy, p, t3, t4);  // y^r
  modExp(t2, &rCopy, s, p, t3, t4);  // r^s
  // t3 is no longer needed as scratch and takes the product; it has to be distinct from t1 and t2.
  modMul(t3, t1, t2, p);             // y^r * r^s
  return BigNumCompare(t0, t3) == 0;
}

}  // namespace

bool ElGamalKeyUsable(const BigNum* p, const BigNum* g, const BigNum* y, BigNum* scratch) {
  BigNumSetSmall(scratch, 2);
  // The high bit is a zero-based index: 893 means 894 bits and passes, 894 is refused. The
  // smallest p accepted is 3.
  if (BigNumSign(p) <= 0 || BigNumCompare(p, scratch) <= 0 || (BigNumLowWord(p) & 1) == 0 ||
      BigNumHighBit(p) >= kMaxModulusBits) {
    return false;
  }
  return Between0And(g, p) && Between0And(y, p);
}

bool ElGamalVerify(const BigNum* r, const BigNum* s, const BigNum* g, const BigNum* y, const BigNum* p,
                   const BigNum* h, BigNum* t0, BigNum* t1, BigNum* t2, BigNum* t3, BigNum* t4) {
  BigNum gCopy = *g, yCopy = *y;
  return Verify(r, s, &gCopy, &yCopy, p, h, t0, t1, t2, t3, t4,
                [](BigNum* out, BigNum* base, const BigNum* e, const BigNum* m, BigNum* a, BigNum* b) {
                  BigNumModExp(out, base, e, m, a, b);
                },
                [](BigNum* out, BigNum* a, BigNum* b, const BigNum* m) { BigNumModMul(out, a, b, m); });
}

bool ElGamalVerifyBits(BigNum* r, const BigNum* s, BigNum* g, BigNum* y, const BigNum* p, const BigNum* h,
                       BigNum* t0, BigNum* t1, BigNum* t2, BigNum* t3, BigNum* t4) {
  return Verify(r, s, g, y, p, h, t0, t1, t2, t3, t4,
                [](BigNum* out, BigNum* base, const BigNum* e, const BigNum* m, BigNum* a, BigNum* b) {
                  BigNumModExpBits(out, base, e, m, a, b);
                },
                [](BigNum* out, BigNum* a, BigNum* b, const BigNum* m) { BigNumModMulBits(out, a, b, m); });
}
