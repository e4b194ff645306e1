// The fixed-width numbers against GMP's mpz as an independent oracle, on
// random and edge operands, including the wrap and sign rules.
#include "security/bignum.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(const BigNum& n) {
    mpz_init(v);
    mpz_import(v, kBigNumLimbs, -1, sizeof(uint64_t), 0, 0, n.limb);
  }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

// The low 896 bits of an mpz (two's complement for negative values).
BigNum FromMpz(const mpz_t value) {
  Mpz mod, r;
  mpz_ui_pow_ui(mod.v, 2, kBigNumBits);
  mpz_mod(r.v, value, mod.v);
  BigNum n{};
  mpz_export(n.limb, nullptr, -1, sizeof(uint64_t), 0, 0, r.v);
  return n;
}

// The signed value of a number.
void Signed(mpz_t out, const BigNum& n) {
  Mpz u(n);
  mpz_set(out, u.v);
  if (mpz_tstbit(out, kBigNumBits - 1)) {
    Mpz mod;
    mpz_ui_pow_ui(mod.v, 2, kBigNumBits);
    mpz_sub(out, out, mod.v);
  }
}

void ExpectEq(const BigNum& got, const mpz_t want, const std::string& what) {
  BigNum w = FromMpz(want);
  for (int i = 0; i < kBigNumWords; i++) {
    ASSERT_EQ(BigNumWord(&got, i), BigNumWord(&w, i)) << what << " word " << i;
  }
}

// Operands of every shape: zero, one, small, all ones, only the sign bit,
// random bit lengths, negative values.
class Operands {
 public:
  explicit Operands(uint32_t seed) : rng_(seed) {}
  BigNum Any() {
    BigNum n{};
    switch (rng_() % 8) {
      case 0: return n;
      case 1: BigNumSetSmall(&n, 1); return n;
      case 2: BigNumSetSmall(&n, static_cast<int32_t>(rng_())); return n;
      case 3: for (auto& l : n.limb) l = ~uint64_t(0); return n;
      case 4: n.limb[kBigNumLimbs - 1] = uint64_t(1) << 63; return n;
      default: return Bits(1 + rng_() % kBigNumBits);
    }
  }
  // A random value of exactly `bits` bits.
  BigNum Bits(unsigned bits) {
    BigNum n{};
    for (auto& l : n.limb) l = (uint64_t(rng_()) << 32) | rng_();
    for (unsigned b = bits; b < unsigned(kBigNumBits); b++) n.limb[b / 64] &= ~(uint64_t(1) << (b % 64));
    n.limb[(bits - 1) / 64] |= uint64_t(1) << ((bits - 1) % 64);
    return n;
  }
  uint32_t Word() { return rng_(); }

 private:
  std::mt19937 rng_;
};

TEST(BigNumTest, WrappingArithmeticMatchesTheOracle) {
  Operands ops(1);
  for (int round = 0; round < 3000; round++) {
    BigNum a = ops.Any(), b = ops.Any(), r;
    Mpz ma(a), mb(b), want;
    BigNumAdd(&r, &a, &b);
    mpz_add(want.v, ma.v, mb.v);
    ExpectEq(r, want.v, "add");
    BigNumSub(&r, &a, &b);
    mpz_sub(want.v, ma.v, mb.v);
    ExpectEq(r, want.v, "sub");
    BigNumMultiply(&r, &a, &b);
    mpz_mul(want.v, ma.v, mb.v);
    ExpectEq(r, want.v, "multiply");
    BigNum a2 = a, b2 = b;
    BigNumMultiplyBits(&r, &a2, &b2);
    ExpectEq(r, want.v, "multiply bits");

    int32_t v = static_cast<int32_t>(ops.Word());
    BigNumMulSmall(&r, &a, v);
    mpz_mul_si(want.v, ma.v, v);
    ExpectEq(r, want.v, "mul small");
    uint32_t w = ops.Word();
    uint32_t carry = BigNumMulWord(&r, &a, w);
    mpz_mul_ui(want.v, ma.v, w);
    ExpectEq(r, want.v, "mul word");
    mpz_fdiv_q_2exp(want.v, want.v, kBigNumBits);
    EXPECT_EQ(carry, mpz_get_ui(want.v));

    r = a;
    BigNumNegate(&r);
    mpz_neg(want.v, ma.v);
    ExpectEq(r, want.v, "negate");
    r = a;
    BigNumIncrement(&r);
    mpz_add_ui(want.v, ma.v, 1);
    ExpectEq(r, want.v, "increment");
  }
}

TEST(BigNumTest, ShiftsAreLogicalAndWrap) {
  Operands ops(2);
  for (int round = 0; round < 1000; round++) {
    BigNum a = ops.Any(), r = a;
    Mpz ma(a), want;
    BigNumShiftLeft1(&r);
    mpz_mul_2exp(want.v, ma.v, 1);
    ExpectEq(r, want.v, "left 1");
    r = a;
    BigNumShiftRight1(&r);
    mpz_fdiv_q_2exp(want.v, ma.v, 1);  // unsigned pattern: a 0 enters bit 895
    ExpectEq(r, want.v, "right 1");
    int bits = static_cast<int>(ops.Word() % 33);
    r = a;
    uint32_t out = BigNumShiftLeftWide(&r, bits);
    mpz_mul_2exp(want.v, ma.v, bits);
    ExpectEq(r, want.v, "left wide");
    mpz_fdiv_q_2exp(want.v, want.v, kBigNumBits);
    EXPECT_EQ(out, mpz_get_ui(want.v)) << bits;
  }
  BigNum minus1;
  BigNumSetSmall(&minus1, 1);
  BigNumNegate(&minus1);
  BigNumShiftRight1(&minus1);
  EXPECT_EQ(BigNumSign(&minus1), 1);
}

TEST(BigNumTest, ComparisonsRankSignAndMagnitude) {
  Operands ops(3);
  for (int round = 0; round < 3000; round++) {
    BigNum a = ops.Any(), b = round % 5 == 0 ? a : ops.Any();
    Mpz sa, sb, ua(a), ub(b);
    Signed(sa.v, a);
    Signed(sb.v, b);
    int want = mpz_cmp(sa.v, sb.v);
    EXPECT_EQ(BigNumCompare(&a, &b), (want > 0) - (want < 0));
    want = mpz_cmp(ua.v, ub.v);
    EXPECT_EQ(BigNumCompareMagnitude(&a, &b), (want > 0) - (want < 0));
    EXPECT_EQ(BigNumSign(&a), mpz_sgn(sa.v));
    int high = mpz_sgn(ua.v) == 0 ? 0 : static_cast<int>(mpz_sizeinbase(ua.v, 2)) - 1;
    EXPECT_EQ(BigNumHighBit(&a), high);
  }
  BigNum big = ops.Bits(kBigNumBits - 1), minus1, one, zero;
  BigNumSetSmall(&one, 1);
  BigNumZero(&zero);
  minus1 = zero;
  BigNumSubFrom(&minus1, &one);
  EXPECT_EQ(BigNumCompare(&minus1, &big), -1);
  EXPECT_EQ(BigNumCompareMagnitude(&minus1, &big), 1);
  EXPECT_EQ(BigNumHighBit(&zero), 0);
  EXPECT_EQ(BigNumHighBit(&one), 0);
}

TEST(BigNumTest, SmallValuesAndDecimalText) {
  BigNum n;
  BigNumSetSmall(&n, -1);
  EXPECT_EQ(BigNumWord(&n, 0), 0xFFFFFFFFu);
  EXPECT_EQ(BigNumWord(&n, 1), 0u);
  EXPECT_EQ(BigNumSign(&n), 1);
  EXPECT_EQ(BigNumLowWord(&n), -1);
  const char* text = "123456789012345678901234567890123456789012345678901234567890";
  BigNumFromDecimal(&n, text);
  Mpz want;
  mpz_set_str(want.v, text, 10);
  ExpectEq(n, want.v, "decimal");
}

TEST(BigNumTest, ShiftedMultiplyAccumulateReturnsTheExtension) {
  Operands ops(4);
  Mpz two896, two960;
  mpz_ui_pow_ui(two896.v, 2, kBigNumBits);
  mpz_ui_pow_ui(two960.v, 2, 960);
  for (int round = 0; round < 2000; round++) {
    BigNum acc = ops.Any(), x = ops.Any(), r = acc;
    uint32_t w = round % 7 == 0 ? 0 : ops.Word();
    uint32_t shift = ops.Word() % 1000;
    Mpz ma(acc), mx(x), term, want, ext;
    mpz_mul_ui(term.v, mx.v, w);
    mpz_mul_2exp(term.v, term.v, shift < 960 && w ? shift : 0);
    if (shift >= 960 || w == 0) mpz_set_ui(term.v, 0);
    mpz_mod(term.v, term.v, two960.v);

    BigNumExt e = BigNumMulAddShifted(&r, &x, w, shift);
    mpz_add(want.v, ma.v, term.v);
    mpz_mod(want.v, want.v, two960.v);
    ExpectEq(r, want.v, "mul add");
    mpz_fdiv_q_2exp(ext.v, want.v, kBigNumBits);
    EXPECT_EQ((uint64_t(e.high) << 32) | e.low, mpz_get_ui(ext.v));

    // Subtracting: the result less the returned borrow times 2^896 is acc - term
    // (within the 960 bits).
    r = acc;
    e = BigNumMulSubShifted(&r, &x, w, shift);
    Mpz back(r);
    mpz_sub(want.v, ma.v, term.v);
    Mpz borrow;
    mpz_set_ui(borrow.v, e.high);
    mpz_mul_2exp(borrow.v, borrow.v, 32);
    mpz_add_ui(borrow.v, borrow.v, e.low);
    mpz_submul(back.v, borrow.v, two896.v);
    mpz_mod(back.v, back.v, two960.v);
    mpz_mod(want.v, want.v, two960.v);
    EXPECT_EQ(mpz_cmp(back.v, want.v), 0) << "mul sub round " << round;

    r = acc;
    BigNumAddSmallShifted(&r, w, shift);
    Mpz small;
    mpz_set_ui(small.v, w);
    mpz_mul_2exp(small.v, small.v, shift);
    mpz_add(want.v, ma.v, small.v);
    ExpectEq(r, want.v, "add small");
    r = acc;
    BigNumSubSmallShifted(&r, w, shift);
    mpz_sub(want.v, ma.v, small.v);
    ExpectEq(r, want.v, "sub small");
  }
}

TEST(BigNumTest, DivisionsMatchTheOracleAndEndOnZero) {
  Operands ops(5);
  for (int round = 0; round < 2000; round++) {
    BigNum rem = ops.Any(), divisor = ops.Any(), q;
    uint32_t high = round % 3 == 0 ? ops.Word() : 0, low = round % 2 == 0 ? ops.Word() : 0;
    Mpz n(rem), d(divisor), wq, wr;
    mpz_set_ui(wq.v, high);
    mpz_mul_2exp(wq.v, wq.v, 32);
    mpz_add_ui(wq.v, wq.v, low);
    mpz_mul_2exp(wq.v, wq.v, kBigNumBits);
    mpz_add(n.v, n.v, wq.v);
    BigNum r = rem;
    BigNumDivMod(&q, &r, &divisor, high, low);
    if (mpz_sgn(d.v) == 0) {
      EXPECT_EQ(BigNumCompare(&r, &rem), 0);
      EXPECT_EQ(BigNumSign(&q), 0);
      continue;
    }
    mpz_tdiv_qr(wq.v, wr.v, n.v, d.v);
    ExpectEq(r, wr.v, "divmod remainder");
    ExpectEq(q, wq.v, "divmod quotient");
    r = rem;
    BigNumDivMod(nullptr, &r, &divisor, high, low);
    ExpectEq(r, wr.v, "divmod without quotient");
  }
  // A dividend below the divisor stays, with quotient 0.
  BigNum small, divisor, q;
  BigNumSetSmall(&small, 5);
  BigNumSetSmall(&divisor, 7);
  BigNumDivMod(&q, &small, &divisor, 0, 0);
  EXPECT_EQ(BigNumLowWord(&small), 5);
  EXPECT_EQ(BigNumSign(&q), 0);
}

TEST(BigNumTest, BitDivisionRefusesZeroNegativeDivisorAndNegativeRemainder) {
  Operands ops(6);
  BigNum rem = ops.Bits(500), keep = rem, zero{}, negative = ops.Bits(600), q;
  BigNumNegate(&negative);
  for (BigNum* divisor : {&zero, &negative}) {
    BigNumSetSmall(&q, 9);
    BigNumDivideBits(&q, &rem, divisor);
    EXPECT_EQ(BigNumCompare(&rem, &keep), 0);
    EXPECT_EQ(BigNumSign(&q), 0);
  }
  BigNum divisor = ops.Bits(100), negRem = negative;
  BigNumDivideBits(&q, &negRem, &divisor);
  EXPECT_EQ(BigNumCompare(&negRem, &negative), 0);
  EXPECT_EQ(BigNumSign(&q), 0);

  Mpz n(rem), d(divisor), wq, wr;
  mpz_tdiv_qr(wq.v, wr.v, n.v, d.v);
  BigNumDivideBits(&q, &rem, &divisor);
  ExpectEq(rem, wr.v, "bits remainder");
  ExpectEq(q, wq.v, "bits quotient");
}

TEST(BigNumTest, GcdOfBothFamilies) {
  Operands ops(7);
  for (int round = 0; round < 300; round++) {
    BigNum common = ops.Bits(1 + ops.Word() % 200);
    BigNum a = ops.Bits(1 + ops.Word() % 400), b = ops.Bits(1 + ops.Word() % 400);
    if (round % 10 == 0) BigNumZero(&a);
    if (round % 10 == 1) BigNumZero(&b);
    BigNum ca, cb;
    BigNumMultiply(&ca, &a, &common);
    BigNumMultiply(&cb, &b, &common);
    Mpz ma(ca), mb(cb), want;
    mpz_gcd(want.v, ma.v, mb.v);
    BigNum x = ca, y = cb, r;
    BigNumGcd(&r, &x, &y);
    ExpectEq(r, want.v, "gcd");
    x = ca;
    y = cb;
    BigNumGcdBits(&r, &x, &y);
    ExpectEq(r, want.v, "gcd bits");
  }
}

TEST(BigNumTest, ModularOperationsOnReducedOperands) {
  Operands ops(8);
  for (int round = 0; round < 400; round++) {
    unsigned bits = round % 4 == 0 ? 894 : 2 + ops.Word() % 893;
    BigNum m = ops.Bits(bits);
    if (round % 2) m.limb[0] |= 1;  // odd and even moduli both
    Mpz mm(m), want;
    auto reduced = [&]() {
      BigNum x = ops.Any();
      Mpz mx(x), r;
      mpz_mod(r.v, mx.v, mm.v);
      return FromMpz(r.v);
    };
    BigNum a = reduced(), b = reduced(), r, s1, s2;
    Mpz ma(a), mb(b);
    BigNumModAdd(&r, &a, &b, &m);
    mpz_add(want.v, ma.v, mb.v);
    mpz_mod(want.v, want.v, mm.v);
    ExpectEq(r, want.v, "mod add");
    BigNumModSub(&r, &a, &b, &m);
    mpz_sub(want.v, ma.v, mb.v);
    mpz_mod(want.v, want.v, mm.v);
    ExpectEq(r, want.v, "mod sub");
    r = a;
    BigNumModDouble(&r, &m);
    mpz_mul_2exp(want.v, ma.v, 1);
    mpz_mod(want.v, want.v, mm.v);
    ExpectEq(r, want.v, "mod double");

    BigNumModMul(&r, &a, &b, &m);
    mpz_mul(want.v, ma.v, mb.v);
    mpz_mod(want.v, want.v, mm.v);
    ExpectEq(r, want.v, "mod mul");
    BigNum a2 = a, b2 = b;
    BigNumModMulBits(&r, &a2, &b2, &m);
    ExpectEq(r, want.v, "mod mul bits");

    BigNum e = round % 5 == 0 ? ops.Any() : ops.Bits(1 + ops.Word() % 894);
    Mpz me(e);
    BigNumModExp(&r, &a, &e, &m, &s1, &s2);
    mpz_powm(want.v, ma.v, me.v, mm.v);
    ExpectEq(r, want.v, "mod exp");
    a2 = a;
    BigNumModExpBits(&r, &a2, &e, &m, &s1, &s2);
    ExpectEq(r, want.v, "mod exp bits");
  }
}

TEST(BigNumTest, ExponentZeroGivesOneAndZeroModulusGivesZero) {
  Operands ops(9);
  BigNum zero{}, m = ops.Bits(894), base = ops.Bits(300), r, s1, s2;
  for (BigNum* b : {&zero, &base}) {
    BigNumModExp(&r, b, &zero, &m, &s1, &s2);
    EXPECT_EQ(BigNumLowWord(&r), 1);
    EXPECT_EQ(BigNumHighBit(&r), 0);
    BigNum copy = *b;
    BigNumModExpBits(&r, &copy, &zero, &m, &s1, &s2);
    EXPECT_EQ(BigNumLowWord(&r), 1);
  }
  BigNum e = ops.Bits(100);
  BigNumModExp(&r, &zero, &e, &m, &s1, &s2);
  EXPECT_EQ(BigNumSign(&r), 0);
  BigNumSetSmall(&r, 5);
  BigNumModExp(&r, &base, &e, &zero, &s1, &s2);
  EXPECT_EQ(BigNumSign(&r), 0);
  BigNumSetSmall(&r, 5);
  BigNumModMul(&r, &base, &base, &zero);
  EXPECT_EQ(BigNumSign(&r), 0);
}

TEST(BigNumTest, PrintingFormats) {
  struct Case {
    int64_t value;  // negative: the two's complement of its magnitude
    std::string pairs, decimal;
  } cases[] = {{0, "00", "0"}, {0x1234, "3412", "4660"}, {0xAB, "AB", "171"}, {-5, "", "-5"}};
  for (const Case& c : cases) {
    BigNum n;
    BigNumSetSmall(&n, static_cast<int32_t>(c.value < 0 ? -c.value : c.value));
    if (c.value < 0) BigNumNegate(&n);
    testing::internal::CaptureStdout();
    BigNumPrintDecimal(&n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.decimal);
    if (c.value < 0) continue;
    testing::internal::CaptureStdout();
    BigNumPrintHexPairs(&n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.pairs);
    testing::internal::CaptureStderr();
    BigNumPrintHexPairsErr(&n);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.pairs);
  }
  BigNum n;
  BigNumSetSmall(&n, 1);
  BigNumNegate(&n);
  testing::internal::CaptureStderr();
  BigNumPrintDecimalErr(&n);
  Mpz all(n);
  char* text = mpz_get_str(nullptr, 10, all.v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
  free(text);
  BigNumSetSmall(&n, 0x1234);
  BigNumSetWord(&n, 27, 0xDEADBEEF);
  testing::internal::CaptureStdout();
  BigNumPrintHexWide(&n);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0xDEADBEEF" + std::string(26 * 8, '0') + "00001234");
}

}  // namespace
