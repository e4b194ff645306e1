// The fixed-width numbers over GMP's mpn layer. Our own code keeps the
// two's-complement rules (sign, compare, logical shifts, wrap); GMP does the
// products, quotients and powers on the caller's limbs, with temporaries in
// this frame only.
#include "security/bignum.h"

#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

// The limb arrays go to mpn as they are, and the masks and shifts here assume 64 full bits in
// each.
static_assert(std::is_same_v<mp_limb_t, uint64_t>, "BigNum limbs are GMP's limbs");
static_assert(GMP_NUMB_BITS == 64, "no nail bits");

namespace {

constexpr int N = kBigNumLimbs;
constexpr uint64_t kSignBit = uint64_t(1) << 63;

mp_limb_t* L(BigNum* n) { return n->limb; }
const mp_limb_t* L(const BigNum* n) { return n->limb; }

// Number of limbs without the zero limbs on top.
mp_size_t Size(const mp_limb_t* p, mp_size_t n) {
  while (n > 0 && p[n - 1] == 0) n--;
  return n;
}
mp_size_t Size(const BigNum* n) { return Size(L(n), N); }

bool Negative(const BigNum* n) { return (n->limb[N - 1] & kSignBit) != 0; }

// dst = the first `size` limbs of src, zero above.
void Store(BigNum* dst, const mp_limb_t* src, mp_size_t size) {
  // Limbs above the top one are dropped here, which is how wider results wrap to the fixed width.
  if (size > N) size = N;
  for (mp_size_t i = 0; i < size; i++) dst->limb[i] = src[i];
  for (mp_size_t i = size; i < N; i++) dst->limb[i] = 0;
}

// r (mn limbs) = {p, pn} mod {m, mn}; REQUIRES mn > 0 and m[mn-1] != 0.
void Reduce(mp_limb_t* r, const mp_limb_t* p, mp_size_t pn, const mp_limb_t* m, mp_size_t mn) {
  pn = Size(p, pn);
  // The division needs at least as many limbs in the dividend as in the divisor; a shorter number
  // is already its own remainder.
  if (pn < mn) {
    for (mp_size_t i = 0; i < mn; i++) r[i] = i < pn ? p[i] : 0;
    return;
  }
  // The quotient takes pn - mn + 1 limbs, at most 2 * N for a modulus of one limb.
  mp_limb_t q[2 * N + 2];
  mpn_tdiv_qr(q, r, 0, p, pn, m, mn);
}

// r = a * b mod m over mn-limb reduced operands.
void MulMod(mp_limb_t* r, const mp_limb_t* a, const mp_limb_t* b, const mp_limb_t* m, mp_size_t mn) {
  // The product has its own buffer, so r may be the same limbs as a or b, as PowBinary uses it.
  mp_limb_t prod[2 * N];
  if (a == b) {
    mpn_sqr(prod, a, mn);
  } else {
    mpn_mul_n(prod, a, b, mn);
  }
  Reduce(r, prod, 2 * mn, m, mn);
}

// (x * w) << shift within 960 bits, as 15 limbs.
void ShiftedProduct(mp_limb_t* out, const BigNum* x, uint32_t w, uint32_t shift) {
  // 896 bits times 32 bits need at most 928, so the product fits before the shift; what the shift
  // pushes past bit 959 is lost. Callers must keep shift below 960, or no limb is left to write.
  mp_limb_t t[N + 1];
  t[N] = mpn_mul_1(t, L(x), N, w);
  for (int i = 0; i <= N; i++) out[i] = 0;
  mp_size_t ls = shift / 64;
  unsigned bs = shift % 64;
  mp_size_t len = N + 1 - ls;
  // mpn_lshift takes only 1 to 63 bits, so shifts by whole limbs are copied. A shift of 70 is one
  // limb and 6 bits.
  if (bs == 0) {
    for (mp_size_t i = 0; i < len; i++) out[ls + i] = t[i];
  } else {
    mpn_lshift(out + ls, t, len, bs);
  }
}

// w << shift as an addend at limb index *at; answers its limb count (0 when
// it lies wholly above bit 895).
mp_size_t SmallAddend(mp_limb_t* addend, uint32_t w, uint32_t shift, mp_size_t* at) {
  if (shift >= static_cast<uint32_t>(kBigNumBits) || w == 0) return 0;
  *at = shift / 64;
  unsigned bs = shift % 64;
  addend[0] = static_cast<uint64_t>(w) << bs;
  // Up to 32 bits of shift, w still fits in the first limb, and the test also avoids an undefined
  // shift by 64 when bs is 0. At 40 the top 8 bits of w spill over, which is w >> 24.
  addend[1] = bs > 32 ? static_cast<uint64_t>(w) >> (64 - bs) : 0;
  // At the top limb there is no limb above, so the spilled part is dropped and the count never
  // runs past the number.
  return *at + 1 < N ? 2 : 1;
}

}  // namespace

// Words count from the least significant end, two to a limb: word 3 is the upper half of limb 1.
// The index is not checked.
uint32_t BigNumWord(const BigNum* n, int i) { return static_cast<uint32_t>(n->limb[i / 2] >> (32 * (i % 2))); }

void BigNumSetWord(BigNum* n, int i, uint32_t value) {
  int shift = 32 * (i % 2);
  uint64_t& limb = n->limb[i / 2];
  limb = (limb & ~(uint64_t(0xFFFFFFFF) << shift)) | (static_cast<uint64_t>(value) << shift);
}

// Bytes beyond the width are ignored and missing ones read as zero. An input of full width with
// its top bit set becomes a negative number.
void BigNumLoadLittleEndian(BigNum* n, const uint8_t* bytes, uint32_t length) {
  BigNumZero(n);
  for (uint32_t i = 0; i < length && i < 8u * N; i++) n->limb[i / 8] |= static_cast<uint64_t>(bytes[i]) << (8 * (i % 8));
}

void BigNumZero(BigNum* n) { memset(n->limb, 0, sizeof n->limb); }
void BigNumCopy(BigNum* dst, const BigNum* src) { memmove(dst->limb, src->limb, sizeof dst->limb); }

void BigNumSetSmall(BigNum* n, int32_t v) {
  BigNumZero(n);
  // The 32 bits are taken as unsigned and not sign-extended: -1 gives 4294967295.
  n->limb[0] = static_cast<uint32_t>(v);
}

// Multiplies by ten and adds each digit, wrapping at the full width. Characters are not checked:
// each counts as its distance from '0', and one below '0' is subtracted because a limb cannot hold
// a negative number.
void BigNumFromDecimal(BigNum* n, const char* text) {
  BigNumZero(n);
  for (const char* c = text; *c; c++) {
    mpn_mul_1(L(n), L(n), N, 10);
    int digit = *c - '0';
    if (digit >= 0) {
      mpn_add_1(L(n), L(n), N, static_cast<mp_limb_t>(digit));
    } else {
      mpn_sub_1(L(n), L(n), N, static_cast<mp_limb_t>(-digit));
    }
  }
}

void BigNumSwap(BigNum* a, BigNum* b) {
  BigNum t = *a;
  *a = *b;
  *b = t;
}

// Exchanges only the pointers, so no limbs move; Euclid relies on that in its loop.
void BigNumSwapRefs(BigNum** a, BigNum** b) {
  BigNum* t = *a;
  *a = *b;
  *b = t;
}

int32_t BigNumLowWord(const BigNum* n) { return static_cast<int32_t>(BigNumWord(n, 0)); }

// The carry out of the top is dropped, which makes the same addition right for signed and unsigned
// numbers. dst may be a or b.
void BigNumAdd(BigNum* dst, const BigNum* a, const BigNum* b) { mpn_add_n(L(dst), L(a), L(b), N); }
void BigNumAddTo(BigNum* a, const BigNum* b) { mpn_add_n(L(a), L(a), L(b), N); }
void BigNumSub(BigNum* dst, const BigNum* a, const BigNum* b) { mpn_sub_n(L(dst), L(a), L(b), N); }
void BigNumSubFrom(BigNum* a, const BigNum* b) { mpn_sub_n(L(a), L(a), L(b), N); }
void BigNumIncrement(BigNum* n) { mpn_add_1(L(n), L(n), N, 1); }

// Zero stays zero because the carry runs out at the top, and the most negative number comes back
// unchanged.
void BigNumNegate(BigNum* n) {
  for (int i = 0; i < N; i++) n->limb[i] = ~n->limb[i];
  mpn_add_1(L(n), L(n), N, 1);
}

int BigNumCompare(const BigNum* a, const BigNum* b) {
  bool na = Negative(a), nb = Negative(b);
  if (na != nb) return na ? -1 : 1;
  // Among numbers of equal sign, two's complement sorts like unsigned: -1 is all ones and ranks
  // above -2.
  return BigNumCompareMagnitude(a, b);
}

// Reads the sign bit as an ordinary bit, so a negative number ranks above every positive one.
int BigNumCompareMagnitude(const BigNum* a, const BigNum* b) {
  int c = mpn_cmp(L(a), L(b), N);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int BigNumSign(const BigNum* n) {
  if (Negative(n)) return -1;
  return Size(n) == 0 ? 0 : 1;
}

int BigNumHighBit(const BigNum* n) {
  mp_size_t size = Size(n);
  // Zero answers 0 just as one does, so callers who care must test for zero first. The return also
  // keeps zero away from __builtin_clzll, which is undefined for it.
  if (size == 0) return 0;
  return static_cast<int>(64 * (size - 1) + 63 - __builtin_clzll(n->limb[size - 1]));
}

void BigNumShiftLeft1(BigNum* n) { mpn_lshift(L(n), L(n), N, 1); }
// A zero enters at the top, so the sign is not kept.
void BigNumShiftRight1(BigNum* n) { mpn_rshift(L(n), L(n), N, 1); }

uint32_t BigNumShiftLeftWide(BigNum* n, int bits) {
  if (bits <= 0) return 0;
  if (bits > 32) bits = 32;
  // Answers the bits pushed out at the top, which fit the result because the shift is capped at
  // 32.
  return static_cast<uint32_t>(mpn_lshift(L(n), L(n), N, static_cast<unsigned>(bits)));
}

void BigNumMulSmall(BigNum* dst, const BigNum* src, int32_t v) {
  // Widened first, since the negative of the smallest int32_t does not fit in 32 bits.
  int64_t wide = v;
  mpn_mul_1(L(dst), L(src), N, static_cast<mp_limb_t>(wide < 0 ? -wide : wide));
  if (wide < 0) BigNumNegate(dst);
}

uint32_t BigNumMulWord(BigNum* dst, const BigNum* src, uint32_t w) {
  // The carry is always smaller than w, so the cast loses nothing.
  return static_cast<uint32_t>(mpn_mul_1(L(dst), L(src), N, w));
}

void BigNumMultiply(BigNum* dst, const BigNum* a, const BigNum* b) {
  // mpn_mul_n may not write over its operands; the separate buffer lets dst be a or b. The lower
  // half alone is the right wrapped product for signed numbers too.
  mp_limb_t prod[2 * N];
  mpn_mul_n(prod, L(a), L(b), N);
  Store(dst, prod, N);
}

void BigNumMultiplyBits(BigNum* dst, BigNum* a, BigNum* b) { BigNumMultiply(dst, a, b); }

BigNumExt BigNumMulAddShifted(BigNum* acc, const BigNum* x, uint32_t w, uint32_t shift) {
  if (w == 0 || shift >= 960) return {0, 0};
  mp_limb_t sum[N + 1];
  ShiftedProduct(sum, x, w, shift);
  mpn_add(sum, sum, N + 1, L(acc), N);
  Store(acc, sum, N);
  // Answers the 64 bits above the number, high word first. All ones plus 1 * 1 leaves acc at 0 and
  // answers {0, 1}.
  return {static_cast<uint32_t>(sum[N] >> 32), static_cast<uint32_t>(sum[N])};
}

BigNumExt BigNumMulSubShifted(BigNum* acc, const BigNum* x, uint32_t w, uint32_t shift) {
  if (w == 0 || shift >= 960) return {0, 0};
  mp_limb_t d[N + 1];
  ShiftedProduct(d, x, w, shift);
  // What could not be taken from acc is the product's top limb plus the final borrow. Zero less 1
  // * 1 leaves all ones and answers {0, 1}.
  uint64_t borrow = d[N] + mpn_sub_n(L(acc), L(acc), d, N);
  return {static_cast<uint32_t>(borrow >> 32), static_cast<uint32_t>(borrow)};
}

void BigNumAddSmallShifted(BigNum* acc, uint32_t w, uint32_t shift) {
  mp_limb_t addend[2];
  mp_size_t at = 0;
  mp_size_t count = SmallAddend(addend, w, shift, &at);
  // Starts at the limb the addend falls in: those below cannot change, and the carry runs up from
  // there and is dropped at the top.
  if (count > 0) mpn_add(L(acc) + at, L(acc) + at, N - at, addend, count);
}

void BigNumSubSmallShifted(BigNum* acc, uint32_t w, uint32_t shift) {
  mp_limb_t addend[2];
  mp_size_t at = 0;
  mp_size_t count = SmallAddend(addend, w, shift, &at);
  if (count > 0) mpn_sub(L(acc) + at, L(acc) + at, N - at, addend, count);
}

// Unsigned division of rem, extended at the top by high and low. quotient must be a different
// number from divisor and rem, because it is cleared before the divisor is read and written after
// the remainder.
void BigNumDivMod(BigNum* quotient, BigNum* rem, const BigNum* divisor, uint32_t high, uint32_t low) {
  mp_size_t dn = Size(divisor);
  mp_limb_t n[N + 1];
  for (int i = 0; i < N; i++) n[i] = rem->limb[i];
  n[N] = (static_cast<uint64_t>(high) << 32) | low;
  mp_size_t nn = Size(n, N + 1);
  if (quotient) BigNumZero(quotient);
  // rem stays as it was, including for a zero divisor, and the quotient is already zero.
  if (dn == 0 || nn < dn) return;  // no divisor, or nothing to take away
  mp_limb_t q[N + 2], r[N];
  mpn_tdiv_qr(q, r, 0, n, nn, L(divisor), dn);
  Store(rem, r, dn);
  // The quotient can reach N + 1 limbs when high or low is set and the divisor has one limb; Store
  // then keeps the lower N.
  if (quotient) Store(quotient, q, nn - dn + 1);
}

void BigNumDivideBits(BigNum* quotient, BigNum* rem, BigNum* divisor) {
  // A negative rem ranks below any positive divisor, so nothing is taken away.
  if (BigNumSign(divisor) <= 0 || Negative(rem)) {
    if (quotient) BigNumZero(quotient);
    return;
  }
  BigNumDivMod(quotient, rem, divisor, 0, 0);
}

namespace {

// Euclid: the result starts as b; while the other is positive the result
// becomes result mod other and the two change places.
template <typename Mod>
void Euclid(BigNum* dst, BigNum* a, BigNum* b, Mod mod) {
  BigNumCopy(dst, b);
  BigNum* result = dst;
  BigNum* other = a;
  while (BigNumSign(other) > 0) {
    mod(result, other);
    BigNumSwapRefs(&result, &other);
  }
  // After an odd number of swaps the answer lies in a and has to be copied.
  if (result != dst) BigNumCopy(dst, result);
}

}  // namespace

void BigNumGcdBits(BigNum* dst, BigNum* a, BigNum* b) {
  Euclid(dst, a, b, [](BigNum* r, BigNum* d) { BigNumDivideBits(nullptr, r, d); });
}

void BigNumGcd(BigNum* dst, BigNum* a, BigNum* b) {
  Euclid(dst, a, b, [](BigNum* r, BigNum* d) { BigNumDivMod(nullptr, r, d, 0, 0); });
}

void BigNumModAdd(BigNum* dst, const BigNum* a, const BigNum* b, const BigNum* m) {
  BigNumAdd(dst, a, b);
  // One subtraction is enough only if a and b are already below m: 5 + 6 mod 7 is 11 - 7 = 4. The
  // compare is signed, so the sum must stay clear of the sign bit.
  if (BigNumCompare(dst, m) >= 0) BigNumSubFrom(dst, m);
}

void BigNumModAddTo(BigNum* a, const BigNum* b, const BigNum* m) { BigNumModAdd(a, a, b, m); }

void BigNumModDouble(BigNum* a, const BigNum* m) { BigNumModAdd(a, a, a, m); }

void BigNumModSub(BigNum* dst, const BigNum* a, const BigNum* b, const BigNum* m) {
  BigNumSub(dst, a, b);
  // With both operands in 0 to m - 1 the difference is above -m, so adding m once brings it back
  // into range.
  if (Negative(dst)) BigNumAddTo(dst, m);
}

void BigNumModSubFrom(BigNum* a, const BigNum* b, const BigNum* m) { BigNumModSub(a, a, b, m); }

// Takes the full double-width product before reducing, so the operands need not be below m; they
// are read as unsigned. A zero modulus answers zero.
void BigNumModMul(BigNum* dst, const BigNum* a, const BigNum* b, const BigNum* m) {
  mp_size_t mn = Size(m);
  if (mn == 0) {
    BigNumZero(dst);
    return;
  }
  mp_limb_t prod[2 * N], r[N];
  mpn_mul_n(prod, L(a), L(b), N);
  Reduce(r, prod, 2 * N, L(m), mn);
  Store(dst, r, mn);
}

void BigNumModMulBits(BigNum* dst, BigNum* a, BigNum* b, const BigNum* m) { BigNumModMul(dst, a, b, m); }

namespace {

// Room for GMP's windowed exponentiation of our widest operands; checked
// against what GMP asks for before each use.
constexpr mp_size_t kPowmScratchLimbs = 512;

// Left-to-right square and multiply over reduced limbs, for moduli GMP's
// exponentiation does not take (even ones).
void PowBinary(mp_limb_t* r, const mp_limb_t* b, const BigNum* e, const mp_limb_t* m, mp_size_t mn) {
  // Starting from b accounts for the exponent's top bit, so the loop begins one bit lower and the
  // exponent must not be zero. For 5, binary 101: b, squared, squared again to the fourth power,
  // then times b.
  for (mp_size_t i = 0; i < mn; i++) r[i] = b[i];
  for (int bit = BigNumHighBit(e) - 1; bit >= 0; bit--) {
    MulMod(r, r, r, m, mn);
    if ((e->limb[bit / 64] >> (bit % 64)) & 1) MulMod(r, r, b, m, mn);
  }
}

}  // namespace

void BigNumModExp(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* m,
                  BigNum* scratch1, BigNum* scratch2) {
  (void)scratch1;
  (void)scratch2;
  mp_size_t mn = Size(m);
  if (mn == 0) {
    BigNumZero(result);
    return;
  }
  // Tested before the base, so a zero exponent gives 1 even for a zero base. It also has to
  // precede the bit count, which would take zero for a one-bit number.
  if (Size(exponent) == 0) {
    BigNumSetSmall(result, 1);
    return;
  }
  mp_limb_t b[N], r[N];
  Reduce(b, L(base), N, L(m), mn);
  if (Size(b, mn) == 0) {
    BigNumZero(result);
    return;
  }
  mp_bitcnt_t bits = static_cast<mp_bitcnt_t>(BigNumHighBit(exponent)) + 1;
  // mpn_sec_powm requires an odd modulus. An even one, or sizes that would outgrow the stack
  // buffer, go to PowBinary, which gives the same result.
  if ((m->limb[0] & 1) && mpn_sec_powm_itch(mn, bits, mn) <= kPowmScratchLimbs) {
    mp_limb_t scratch[kPowmScratchLimbs];
    mpn_sec_powm(r, b, mn, L(exponent), bits, L(m), mn, scratch);
  } else {
    PowBinary(r, b, exponent, L(m), mn);
  }
  // result is written only after the last read of the inputs, so it may be the same number as any
  // of them.
  Store(result, r, mn);
}

void BigNumModExpBits(BigNum* result, BigNum* base, const BigNum* exponent, const BigNum* m,
                      BigNum* scratch1, BigNum* scratch2) {
  BigNumModExp(result, base, exponent, m, scratch1, scratch2);
}

namespace {

// Prints the lowest byte first and drops zero bytes at the top: 0x1234 comes out as 3412, and zero
// as 00.
void PrintHexPairs(const BigNum* n, FILE* out) {
  int bytes = 8 * static_cast<int>(Size(n));
  while (bytes > 1 && ((n->limb[(bytes - 1) / 8] >> (8 * ((bytes - 1) % 8))) & 0xFF) == 0) bytes--;
  if (bytes == 0) bytes = 1;
  for (int i = 0; i < bytes; i++) {
    unsigned byte = (n->limb[i / 8] >> (8 * (i % 8))) & 0xFF;
    fprintf(out, "%X%X", byte >> 4, byte & 0xF);
  }
}

void PrintUnsignedDecimal(const BigNum* n, FILE* out) {
  // mpn_get_str destroys its input and needs a non-zero top limb, hence the copy and the trimmed
  // size.
  mp_limb_t copy[N];
  mp_size_t size = Size(n);
  if (size == 0) {
    fputc('0', out);
    return;
  }
  for (mp_size_t i = 0; i < size; i++) copy[i] = n->limb[i];
  unsigned char digits[kBigNumBits / 3 + 2];  // 896 bits have at most 270 digits
  size_t count = mpn_get_str(digits, 10, copy, size);
  size_t i = 0;
  while (i + 1 < count && digits[i] == 0) i++;
  // The digits arrive as values from 0 to 9, not as characters.
  for (; i < count; i++) fputc('0' + digits[i], out);
}

}  // namespace

void BigNumPrintHexPairs(const BigNum* n) { PrintHexPairs(n, stdout); }
void BigNumPrintHexPairsErr(const BigNum* n) { PrintHexPairs(n, stderr); }

void BigNumPrintHexWide(const BigNum* n) {
  fputs("0x", stdout);
  // Unlike the byte pairs, this prints the highest word first and keeps the leading zeros, so the
  // width is constant.
  for (int i = kBigNumWords - 1; i >= 0; i--) printf("%08X", BigNumWord(n, i));
}

void BigNumPrintDecimal(const BigNum* n) {
  BigNum copy = *n;
  if (Negative(&copy)) {
    fputc('-', stdout);
    // The most negative number negates to itself but still prints correctly, because the digits
    // are then read as unsigned.
    BigNumNegate(&copy);
  }
  PrintUnsignedDecimal(&copy, stdout);
}

// Prints no sign: a negative number appears as its unsigned value, 2 to the 896th higher.
void BigNumPrintDecimalErr(const BigNum* n) { PrintUnsignedDecimal(n, stderr); }
