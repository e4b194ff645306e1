// The signed-data check on the policy key and a signed 4 KB sample, beside
// the same check with its arithmetic on OpenSSL's BN_mod_exp: the same
// record parsing, digest and range rules, three exponentiations and one
// product modulo p.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "security/keyrecord.h"
#include "security/seccheck.h"
#include "security/sha1.h"

namespace {

// A file that cannot be opened yields an empty vector, not an error; it is left to the check
// before each timing loop to show it.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(KELU_SECURITY_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The key is borrowed from TvSecGetPolicyKey and is not freed here.
struct Sample {
  std::vector<uint8_t> data = ReadFixture("policy-sample.data");
  std::vector<uint8_t> signature = ReadFixture("policy-sample.sig");
  uint32_t keyLength = 0;
  const uint8_t* key = nullptr;
  Sample() { TvSecGetPolicyKey(&keyLength, &key); }
};

// A field is a length byte followed by that many bytes, least significant first: f[0] = 20 puts
// the value in f[1] to f[20]. The caller checks the index against fieldCount beforehand and frees
// the number returned.
BIGNUM* Field(const KeyRecord* record, int32_t index) {
  const uint8_t* f = record->buffer + record->fieldOffset[index];
  return BN_lebin2bn(f + 1, f[0], nullptr);
}

// The check of SecCheckSignedData with OpenSSL numbers; 0 when it verifies.
int OpenSslCheck(const Sample& s, BN_CTX* ctx) {
  KeyRecord* key = KeyRecordFromBytes(s.key, s.keyLength);
  KeyRecord* sig = KeyRecordFromBytes(s.signature.data(), static_cast<uint32_t>(s.signature.size()));
  int result = 1;
  // The exact counts keep the field indexes below in bounds. A record that fails here leaves the
  // result at 1, as does a wrong digest or range.
  if (key && sig && key->fieldCount == 4 && sig->fieldCount == 7) {
    BIGNUM *p = Field(key, 1), *g = Field(key, 2), *y = Field(key, 3), *h = Field(sig, 1), *r = Field(sig, 2),
           *s2 = Field(sig, 3);
    BIGNUM *t0 = BN_new(), *t1 = BN_new(), *t2 = BN_new(), *pm1 = BN_dup(p);
    // Exponents of numbers modulo the prime p repeat every p - 1, so s2 has to stay below that.
    BN_sub_word(pm1, 1);
    Sha1State state;
    Sha1Digest(s.data.data(), static_cast<uint32_t>(s.data.size()), &state);
    uint8_t digest[20];
    for (int i = 0; i < 5; i++) {
      // Low byte first, to suit BN_lebin2bn: the word 0x01020304 is stored as 04 03 02 01.
      for (int b = 0; b < 4; b++) digest[4 * i + b] = static_cast<uint8_t>(state.h[i] >> (8 * b));
    }
    BIGNUM* d = BN_lebin2bn(digest, 20, nullptr);
    bool inRange = !BN_is_zero(r) && BN_cmp(r, p) < 0 && !BN_is_zero(s2) && BN_cmp(s2, pm1) < 0;
    if (BN_cmp(d, h) == 0 && inRange) {
      // The ElGamal signature equation: g^h must equal y^r * r^s2 modulo p.
      BN_mod_exp(t0, g, h, p, ctx);
      BN_mod_exp(t1, y, r, p, ctx);
      BN_mod_exp(t2, r, s2, p, ctx);
      BN_mod_mul(t1, t1, t2, p, ctx);
      result = BN_cmp(t0, t1) == 0 ? 0 : 0xFFFF;
    }
    // Reached whether or not the signature verified, so repeated calls do not pile up numbers.
    for (BIGNUM* n : {p, g, y, h, r, s2, t0, t1, t2, pm1, d}) BN_free(n);
  }
  KeyRecordFree(key);
  KeyRecordFree(sig);
  return result;
}

void BM_SecCheckSignedData(benchmark::State& state) {
  Sample s;
  // Checked once untimed, since a rejected sample could return early and time less work.
  if (SecCheckSignedData(s.keyLength, s.key, static_cast<uint32_t>(s.signature.size()), s.signature.data(),
                         static_cast<uint32_t>(s.data.size()), s.data.data()) != kSecOk) {
    state.SkipWithError("the sample does not verify");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(SecCheckSignedData(s.keyLength, s.key, static_cast<uint32_t>(s.signature.size()),
                                                s.signature.data(), static_cast<uint32_t>(s.data.size()),
                                                s.data.data()));
  }
}
BENCHMARK(BM_SecCheckSignedData)->Unit(benchmark::kMicrosecond);

void BM_SecCheckOpenSslModExp(benchmark::State& state) {
  Sample s;
  // One context serves all iterations, so its scratch numbers can be reused between calls.
  BN_CTX* ctx = BN_CTX_new();
  if (OpenSslCheck(s, ctx) != 0) {
    state.SkipWithError("the sample does not verify");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(OpenSslCheck(s, ctx));
  }
  BN_CTX_free(ctx);
}
BENCHMARK(BM_SecCheckOpenSslModExp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
