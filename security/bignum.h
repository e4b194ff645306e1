#pragma once
// Signed integers of one fixed width, 896 bits, under the signature checks.
// Values are two's complement (negative when bit 895 is set) and every
// operation wraps modulo 2^896 unless it returns its overflow. Numbers live
// in the caller; nothing here allocates, fails or reports. GMP's mpn layer
// does the multiplications, divisions and exponentiations directly on the
// caller's limbs.
//
// The bit-serial family (names ending in "Bits") and the word-serial family
// compute the same values on valid operands and share one implementation
// here; the bit-serial forms may still overwrite the operands their
// contracts name, so callers pass copies they no longer need.
//
// Operands of the modular operations are non-negative and below the
// modulus, and moduli have at most 894 significant bits. A zero divisor or
// modulus ends in a defined way: the remainder is left as it was, quotients
// and results are 0.
#include <cstdint>

inline constexpr int kBigNumWords = 28;
inline constexpr int kBigNumBits = 896;
inline constexpr int kBigNumLimbs = 14;

// 28 words of 32 bits, word 0 least significant. Held as 14 native 64-bit
// limbs (limb i = word 2i | word 2i+1 << 32) so that GMP works on it in
// place; read and write single words through BigNumWord / BigNumSetWord.
struct BigNum {
  uint64_t limb[kBigNumLimbs];
};

// The part of a wide result above word 27: bits 896-927 (low) and 928-959
// (high).
struct BigNumExt {
  uint32_t high;
  uint32_t low;
};

// Word i (0 to 27) of n.
uint32_t BigNumWord(const BigNum* n, int i);
void BigNumSetWord(BigNum* n, int i, uint32_t value);
// n = the little-endian bytes (byte i is bits 8i to 8i+7); REQUIRES length <= 112.
void BigNumLoadLittleEndian(BigNum* n, const uint8_t* bytes, uint32_t length);

void BigNumZero(BigNum* n);
void BigNumCopy(BigNum* dst, const BigNum* src);
// Word 0 = v as 32 bits, the rest 0 (a negative v is not sign-extended).
void BigNumSetSmall(BigNum* n, int32_t v);
// n = n * 10 + (c - '0') for each character, from 0; decimal digits only, unchecked.
void BigNumFromDecimal(BigNum* n, const char* text);
void BigNumSwap(BigNum* a, BigNum* b);
// Exchanges two references, so callers rotate buffers without copying.
void BigNumSwapRefs(BigNum** a, BigNum** b);
// Word 0 as a signed 32-bit value.
int32_t BigNumLowWord(const BigNum* n);

// Additive operations; dst may be an input.
void BigNumAdd(BigNum* dst, const BigNum* a, const BigNum* b);
void BigNumAddTo(BigNum* a, const BigNum* b);
void BigNumSub(BigNum* dst, const BigNum* a, const BigNum* b);
void BigNumSubFrom(BigNum* a, const BigNum* b);
void BigNumIncrement(BigNum* n);
void BigNumNegate(BigNum* n);

// -1, 0 or 1. Signed: any negative value ranks below any non-negative one.
int BigNumCompare(const BigNum* a, const BigNum* b);
// -1, 0 or 1 over the unsigned 896-bit patterns.
int BigNumCompareMagnitude(const BigNum* a, const BigNum* b);
int BigNumSign(const BigNum* n);
// Index of the highest set bit; 0 for both 0 and 1.
int BigNumHighBit(const BigNum* n);

void BigNumShiftLeft1(BigNum* n);
// Logical: a 0 enters bit 895, also for negative values.
void BigNumShiftRight1(BigNum* n);
// Shifts n left by 0 to 32 bits; answers the bits that leave word 27.
uint32_t BigNumShiftLeftWide(BigNum* n, int bits);

// dst = src * v, v sign-extended.
void BigNumMulSmall(BigNum* dst, const BigNum* src, int32_t v);
// dst = src * w (unsigned); answers the word carried out of word 27.
uint32_t BigNumMulWord(BigNum* dst, const BigNum* src, uint32_t w);
// dst = a * b mod 2^896; dst distinct from a and b. The bits form may
// overwrite the larger operand.
void BigNumMultiplyBits(BigNum* dst, BigNum* a, BigNum* b);
void BigNumMultiply(BigNum* dst, const BigNum* a, const BigNum* b);
// acc += (x * w) << shift; answers the part of the sum above word 27.
// Nothing happens when w is 0 or shift >= 960.
BigNumExt BigNumMulAddShifted(BigNum* acc, const BigNum* x, uint32_t w, uint32_t shift);
// acc -= (x * w) << shift; answers the borrow that leaves word 27 as an
// amount the caller subtracts from its extension words.
BigNumExt BigNumMulSubShifted(BigNum* acc, const BigNum* x, uint32_t w, uint32_t shift);
// acc += / -= w << shift, carrying or borrowing up to word 27.
void BigNumAddSmallShifted(BigNum* acc, uint32_t w, uint32_t shift);
void BigNumSubSmallShifted(BigNum* acc, uint32_t w, uint32_t shift);

// Divides the unsigned extended value (high, low above rem) by the unsigned
// divisor: rem = remainder, *quotient (when given) = quotient mod 2^896.
// A zero divisor leaves rem as it was and the quotient 0.
void BigNumDivMod(BigNum* quotient, BigNum* rem, const BigNum* divisor, uint32_t high, uint32_t low);
// rem = rem mod divisor, *quotient = rem / divisor, for a non-negative rem
// and a positive divisor. A zero or negative divisor, or a negative rem,
// leaves rem as it was and the quotient 0.
void BigNumDivideBits(BigNum* quotient, BigNum* rem, BigNum* divisor);
// dst = gcd(a, b) by Euclid; a and b are used up. dst distinct from both.
void BigNumGcdBits(BigNum* dst, BigNum* a, BigNum* b);
void BigNumGcd(BigNum* dst, BigNum* a, BigNum* b);

// Modular additive operations on reduced operands (m subtracted or added once).
void BigNumModAdd(BigNum* dst, const BigNum* a, const BigNum* b, const BigNum* m);
void BigNumModAddTo(BigNum* a, const BigNum* b, const BigNum* m);
void BigNumModDouble(BigNum* a, const BigNum* m);
void BigNumModSub(BigNum* dst, const BigNum* a, const BigNum* b, const BigNum* m);
void BigNumModSubFrom(BigNum* a, const BigNum* b, const BigNum* m);

// dst = a * b mod m; dst distinct from the inputs. The bits form may
// overwrite the larger operand.
void BigNumModMulBits(BigNum* dst, BigNum* a, BigNum* b, const BigNum* m);
void BigNumModMul(BigNum* dst, const BigNum* a, const BigNum* b, const BigNum* m);
// result = base ^ exponent mod m (1 for exponent 0, whatever the base);
// result distinct from the inputs; the scratch numbers end unspecified.
// The bits form may overwrite the base.
void BigNumModExpBits(BigNum* result, BigNum* base, const BigNum* exponent, const BigNum* m,
                      BigNum* scratch1, BigNum* scratch2);
void BigNumModExp(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* m,
                  BigNum* scratch1, BigNum* scratch2);

// Diagnostics. Hex byte pairs, least significant byte first, at least one
// pair (to standard output / standard error).
void BigNumPrintHexPairs(const BigNum* n);
void BigNumPrintHexPairsErr(const BigNum* n);
// "0x" and the 28 words from 27 down with "%08X", to standard output.
void BigNumPrintHexWide(const BigNum* n);
// Signed decimal to standard output; unsigned decimal to standard error.
void BigNumPrintDecimal(const BigNum* n);
void BigNumPrintDecimalErr(const BigNum* n);
