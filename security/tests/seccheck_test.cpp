// The signed-data check: each status from its own edge case, the range and
// key rules that keep forged or degenerate values out, and both
// verification families on the compiled-in policy key signed with its
// development private half.
#include "security/seccheck.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "security/elgamal.h"
#include "security/tests/secfixture.h"
#include "testing/kelutest.h"

namespace {

using secfixture::BuildRecord;
using secfixture::Bytes;

// Each test builds a key record, a signature record and data in memory, runs them through
// SecCheckSignedData and compares the status that comes back. SetUp loads the development key pair
// for signing and copies the built-in public record, so a signature made here can be checked
// against the compiled-in key. Tests then change one thing at a time, either bytes of a finished
// record or the numbers taken out of it by Values and packed again. The last two tests leave that
// path: one calls both ElGamal verifiers directly, the other exercises the private key file.
class SecCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(secfixture::ReadKey(&key_, secfixture::PolicyKeyPath()));
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    TvSecGetPolicyKey(&length, &bytes);
    // A copy, so that tests can cut or flip bytes of the policy record without touching the
    // built-in one.
    policy_.assign(bytes, bytes + length);
    // The zero byte in the middle means the data only hashes correctly if its length is used, not
    // a terminator.
    data_ = Bytes{'p', 'o', 'l', 'i', 'c', 'y', 0, 1, 2, 3};
  }

  // Empty data goes in as a null pointer with length 0, so the empty case also covers a null data
  // argument.
  ZelStatus Check(const Bytes& keyRecord, const Bytes& signature, const Bytes& data) {
    return SecCheckSignedData(static_cast<uint32_t>(keyRecord.size()), keyRecord.data(),
                              static_cast<uint32_t>(signature.size()), signature.data(),
                              static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data());
  }
  // Sign draws a fresh k on each call, so two signatures over the same data carry different r and
  // s. A test that alters values must take both from one signature.
  Bytes Signed(const Bytes& data) { return secfixture::Sign(key_, key_.name, data); }
  // A public record with the policy key's name and the given numbers.
  Bytes KeyWith(const mpz_t p, const mpz_t g, const mpz_t y) {
    // NumberField does not pad, so small test numbers give short fields here, unlike PublicRecord,
    // which pads p and y to 112 bytes.
    return BuildRecord(5, {secfixture::TextField(key_.name), secfixture::NumberField(p), secfixture::NumberField(g),
                           secfixture::NumberField(y)},
                       true);
  }
  // The (r, s) of a signature record.
  void Values(const Bytes& signature, mpz_t r, mpz_t s) {
    KeyRecord* record = KeyRecordFromBytes(signature.data(), static_cast<uint32_t>(signature.size()));
    // A failed ASSERT returns from this helper only. The calling test runs on with r and s as they
    // were.
    ASSERT_NE(record, nullptr);
    // fieldOffset points at a field's length byte: f[0] is the byte count and the number starts at
    // f + 1, least significant byte first. Fields count from 0, so 2 is r and 3 is s.
    const uint8_t* f = record->buffer + record->fieldOffset[2];
    mpz_import(r, f[0], -1, 1, 0, 0, f + 1);
    f = record->buffer + record->fieldOffset[3];
    mpz_import(s, f[0], -1, 1, 0, 0, f + 1);
    KeyRecordFree(record);
  }

  secfixture::KeyPair key_;
  Bytes policy_, data_;
};

TEST_F(SecCheckTest, TheDevelopmentKeyIsThePolicyKey) {
  // With a one-byte g, the 256 bytes are 5 of magic and type, 113 each for p and y with their
  // length bytes, 2 for g, 1 terminator, and 22 for the name field.
  EXPECT_EQ(policy_.size(), 256u);
  // Every test that expects kSecOk from Signed depends on this match: if the private file and the
  // built-in record drift apart, those tests fail too.
  EXPECT_EQ(secfixture::PublicRecord(key_), policy_);
}

// The sample the signing tool made (tests/fixtures) against the built-in key.
TEST_F(SecCheckTest, TheSigningToolsSampleVerifies) {
  auto read = [](const char* name) {
    std::ifstream in(std::string(KELU_SECURITY_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  Bytes data = read("policy-sample.data"), signature = read("policy-sample.sig");
  // A file that cannot be opened reads as empty, and data.back() below needs at least one byte.
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(Check(policy_, signature, data), kSecOk);
  data.back() ^= 1;
  // r and s still fit the digest stored in the record. Only the hash of the data has changed, so
  // the status is the digest mismatch and not a bad signature.
  EXPECT_EQ(Check(policy_, signature, data), errSecDigestMismatch);
}

TEST_F(SecCheckTest, SignedDataVerifiesAlsoWhenEmpty) {
  EXPECT_EQ(Check(policy_, Signed(data_), data_), kSecOk);
  EXPECT_EQ(Check(policy_, Signed({}), {}), kSecOk);
  // One zero byte is not the same as no data, although both have an all-zero content.
  EXPECT_EQ(Check(policy_, Signed({}), {0}), errSecDigestMismatch);
}

TEST_F(SecCheckTest, RecordStatusesComeFromTheirOwnCases) {
  Bytes good = Signed(data_);
  Bytes fiveFields(policy_.begin(), policy_.end() - 1);  // a fifth field in place of the terminator
  fiveFields.insert(fiveFields.end(), {1, 7, 0});
  // Type 12 needs seven fields. The one-byte contents are no valid digest or numbers either, but
  // the field count is what gets reported.
  Bytes sixFields = BuildRecord(12, {secfixture::TextField(key_.name), {1}, {1}, {1}, {1}, {1}}, true);
  // Seven fields, so the count passes. The digest {1} is wrong as well, which shows that the name
  // is compared before the digest.
  Bytes otherName = BuildRecord(12, {secfixture::TextField("SomeOtherKey"), {1}, {1}, {1}, {1}, {1}, {1}}, true);
  Bytes badMagic = policy_;
  badMagic[1] ^= 1;
  struct Case {
    const char* what;
    Bytes key, signature;
    ZelStatus want;
  } cases[] = {
      // The signature is of the wrong type, but is never examined.
      {"key under 6 bytes", Bytes(policy_.begin(), policy_.begin() + 5), policy_, errSecUnreadable},
      {"key with a bad magic", badMagic, good, errSecUnreadable},
      {"signature given as key", good, good, errSecWrongType},
      {"key given as signature", policy_, policy_, errSecWrongType},
      {"key of five fields", fiveFields, good, errSecFieldCount},
      {"signature of six fields", policy_, sixFields, errSecFieldCount},
      {"signature unreadable", policy_, Bytes(good.begin(), good.begin() + 5), errSecUnreadable},
      {"signature of another key", policy_, otherName, errSecKeyMismatch},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.key, c.signature, data_), c.want) << c.what;
}

TEST_F(SecCheckTest, DigestIsComparedByValue) {
  Bytes flipped = data_;
  // One flipped bit: 'i' is 0x69 and becomes 0x29.
  flipped[3] ^= 0x40;
  EXPECT_EQ(Check(policy_, Signed(data_), flipped), errSecDigestMismatch);

  // Extra zero bytes above the 20 of the digest still match.
  mpz_t r, s;
  mpz_inits(r, s, nullptr);
  Values(Signed(data_), r, s);
  Bytes digest = secfixture::DigestField(data_);
  // The field is least significant byte first, so zeros at its end are high-order: 20 bytes become
  // 32 and the number stays the same. That is why the r and s made for the short field still
  // verify.
  digest.insert(digest.end(), 12, 0);
  EXPECT_EQ(Check(policy_, secfixture::SignatureRecord(key_.name, digest, r, s), data_), kSecOk);
  mpz_clears(r, s, nullptr);
}

TEST_F(SecCheckTest, NamesCompareUpToTheirFirstNul) {
  Bytes named = secfixture::Sign(key_, key_.name, data_);
  Bytes longer = secfixture::TextField(key_.name);
  longer.insert(longer.end(), {'x', 'y', 0});
  // Parsed only to learn where field 1 starts in the signed record.
  KeyRecord* record = KeyRecordFromBytes(named.data(), static_cast<uint32_t>(named.size()));
  ASSERT_NE(record, nullptr);
  Bytes rebuilt = {named.begin(), named.begin() + 5};
  // The new length byte must cover the added "xy" and NUL, three more than the original name
  // field, or every later field would be read from the wrong place.
  rebuilt.push_back(static_cast<uint8_t>(longer.size()));
  rebuilt.insert(rebuilt.end(), longer.begin(), longer.end());
  // The offset is that of field 1's length byte, so the digest, r, s and the rest are carried over
  // with their own lengths.
  rebuilt.insert(rebuilt.end(), named.begin() + record->fieldOffset[1], named.end());
  KeyRecordFree(record);
  EXPECT_EQ(Check(policy_, rebuilt, data_), kSecOk);
}

// Altered values, values outside 0 < r < p and 0 < s < p - 1 (s + (p - 1)
// would satisfy the equation), and fields too long to load.
TEST_F(SecCheckTest, SignatureValuesOutOfRangeDoNotVerify) {
  mpz_t r, s, v, pm1;
  mpz_inits(r, s, v, pm1, nullptr);
  Values(Signed(data_), r, s);
  mpz_sub_ui(pm1, key_.p, 1);
  Bytes digest = secfixture::DigestField(data_);
  auto with = [&](const mpz_t rr, const mpz_t ss) { return Check(policy_, secfixture::SignatureRecord(key_.name, digest, rr, ss), data_); };
  // The unaltered pair has to pass first. Otherwise the failures below would say nothing about the
  // altered value.
  ASSERT_EQ(with(r, s), kSecOk);
  mpz_add_ui(v, r, 1);
  EXPECT_EQ(with(v, s), errSecBadSignature) << "r + 1";
  mpz_add_ui(v, s, 1);
  EXPECT_EQ(with(r, v), errSecBadSignature) << "s + 1";
  // s is an exponent of r, and r^(p - 1) is 1 mod p, so adding p - 1 changes nothing in the
  // result. With p = 23 and r = 2, s = 5 and s = 27 both give 9. Only the range check can refuse
  // it.
  mpz_add(v, s, pm1);
  EXPECT_EQ(with(r, v), errSecBadSignature) << "s + p - 1";
  EXPECT_EQ(with(r, pm1), errSecBadSignature) << "s = p - 1";
  mpz_set_ui(v, 0);
  EXPECT_EQ(with(v, s), errSecBadSignature) << "r = 0";
  EXPECT_EQ(with(r, v), errSecBadSignature) << "s = 0";
  EXPECT_EQ(with(key_.p, s), errSecBadSignature) << "r = p";
  mpz_add(v, r, key_.p);
  EXPECT_EQ(with(v, s), errSecBadSignature) << "r + p";
  // A 112-byte number has 896 bits, so bit 895 is its top bit. r + p is below 2^895, so the bit
  // was clear until now.
  mpz_setbit(v, 895);
  EXPECT_EQ(with(v, s), errSecBadSignature) << "negative r";
  // Bit 900 makes the number 901 bits long, which takes 113 bytes.
  mpz_setbit(v, 900);
  EXPECT_EQ(with(v, s), errSecBadSignature) << "r of 113 bytes";
  mpz_clears(r, s, v, pm1, nullptr);
}

// A modulus of 1 makes every power 0 and so every signature "verify"; a
// zero modulus never reduces. Such keys are refused before any arithmetic.
TEST_F(SecCheckTest, UnusableKeysAreRefusedAsUnreadable) {
  mpz_t zero, one, two, even, big, pm1;
  mpz_inits(zero, one, two, even, big, pm1, nullptr);
  mpz_set_ui(one, 1);
  mpz_set_ui(two, 2);
  // p is odd, so p + 1 is an even modulus of practically the same size.
  mpz_add_ui(even, key_.p, 1);
  mpz_set_ui(big, 0);
  mpz_setbit(big, 894);
  mpz_add_ui(big, big, 1);  // 895 bits, odd
  mpz_sub_ui(pm1, key_.p, 1);
  Bytes sig = Signed(data_);
  struct Case {
    const char* what;
    Bytes key;
  } cases[] = {
      {"p = 1", KeyWith(one, one, one)},
      {"p = 2", KeyWith(two, one, one)},
      {"even p", KeyWith(even, key_.g, key_.y)},
      {"p of 895 bits", KeyWith(big, key_.g, key_.y)},
      {"g = 0", KeyWith(key_.p, zero, key_.y)},
      {"g above p", KeyWith(key_.p, big, key_.y)},
      {"g = p", KeyWith(key_.p, key_.p, key_.y)},
      {"y = 0", KeyWith(key_.p, key_.g, zero)},
      {"y = p", KeyWith(key_.p, key_.g, key_.p)},
      {"p too long to load", BuildRecord(5, {secfixture::TextField(key_.name), Bytes(113, 0xFF), {2}, {3}}, true)},
  };
  // The signature is the same good one throughout, so each refusal comes from the key alone.
  for (const Case& c : cases) EXPECT_EQ(Check(c.key, sig, data_), errSecUnreadable) << c.what;
  // The edges of the allowed range still reach the arithmetic.
  EXPECT_EQ(Check(KeyWith(key_.p, key_.g, pm1), sig, data_), errSecBadSignature);
  mpz_clears(zero, one, two, even, big, pm1, nullptr);
}

TEST_F(SecCheckTest, BothFamiliesAgree) {
  mpz_t rv, sv;
  mpz_inits(rv, sv, nullptr);
  Values(Signed(data_), rv, sv);
  auto load = [](BigNum* n, const mpz_t v) {
    // mpz_export writes only the limbs the value needs. Without clearing first, the upper limbs of
    // a short number such as g would hold leftovers.
    BigNumZero(n);
    mpz_export(n->limb, nullptr, -1, sizeof(uint64_t), 0, 0, v);
  };
  BigNum p, g, y, h, r, s, t[5];
  load(&p, key_.p);
  load(&g, key_.g);
  load(&y, key_.y);
  load(&r, rv);
  load(&s, sv);
  Bytes digest = secfixture::DigestField(data_);
  BigNumLoadLittleEndian(&h, digest.data(), static_cast<uint32_t>(digest.size()));
  for (int altered = 0; altered < 2; altered++) {
    BigNum r1 = r, g1 = g, y1 = y;
    if (altered) BigNumIncrement(&r1);
    // Copied before the first call, so both families start from the same r even if a call writes
    // to its argument.
    BigNum r2 = r1;
    bool words = ElGamalVerify(&r1, &s, &g1, &y1, &p, &h, &t[0], &t[1], &t[2], &t[3], &t[4]);
    bool bits = ElGamalVerifyBits(&r2, &s, &g1, &y1, &p, &h, &t[0], &t[1], &t[2], &t[3], &t[4]);
    // Round 0 must verify and round 1, with r + 1, must not. Agreement alone would also hold if
    // both families always gave the same answer.
    EXPECT_EQ(words, !altered);
    EXPECT_EQ(bits, words);
  }
  mpz_clears(rv, sv, nullptr);
}

// The signing tool's private key file: owner-only, and an existing key (whose
// public half may be compiled in) is never written over.
TEST_F(SecCheckTest, PrivateKeyFilesAreOwnerOnlyAndNeverReplaced) {
  const std::string path = kelutest::Root() + "/dev.private";
  ASSERT_TRUE(secfixture::WriteKey(key_, path));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string written = kelutest::ReadFile(path);
  secfixture::KeyPair other;
  other.name = "Other";
  // The values need not form a usable key, since the write must be refused because of the path.
  for (mpz_ptr v : {other.p, other.g, other.y, other.x}) mpz_set_ui(v, 7);
  EXPECT_FALSE(secfixture::WriteKey(other, path));
  // Comparing the contents shows that the refused write did not truncate the file either.
  EXPECT_EQ(kelutest::ReadFile(path), written);
  secfixture::KeyPair back;
  ASSERT_TRUE(secfixture::ReadKey(&back, path));
  EXPECT_EQ(back.name, key_.name);
  // x is the last line of the file, so reading it back correctly means the lines before it were
  // split correctly.
  EXPECT_EQ(mpz_cmp(back.x, key_.x), 0);
}

}  // namespace
