// Signed data from outside: a key record, a signature record and the data,
// checked as the policy query checks a download. Input: a byte giving the
// key's length (0: the compiled-in policy key, the rest of the input then
// the signature), the key, a big-endian u16 signature length, the
// signature, then the data.
#include <cstdlib>

#include "security/seccheck.h"
#include "security/tests/secfixture.h"
#include "testing/fuzz/kelufuzz.h"

void KeluFuzzSetUp() {}

namespace {

std::vector<uint8_t> Pack(const secfixture::Bytes& key, const secfixture::Bytes& sig, const secfixture::Bytes& data) {
  std::vector<uint8_t> b{static_cast<uint8_t>(key.size())};
  b.insert(b.end(), key.begin(), key.end());
  b.push_back(static_cast<uint8_t>(sig.size() >> 8));
  b.push_back(static_cast<uint8_t>(sig.size()));
  b.insert(b.end(), sig.begin(), sig.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  secfixture::KeyPair key;
  if (!secfixture::ReadKey(&key, secfixture::PolicyKeyPath())) abort();
  secfixture::Bytes data{'p', 'o', 'l', 'i', 'c', 'y', 0, 1, 2, 3};
  secfixture::Bytes sig = secfixture::Sign(key, key.name, data);
  return {{"policy-key", Pack({}, sig, data)},
          {"own-key", Pack(secfixture::PublicRecord(key), sig, data)},
          {"empty-data", Pack({}, secfixture::Sign(key, key.name, {}), {})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1u << 16) return 0;
  size_t keyLength = data[0];
  const uint8_t* key = data + 1;
  if (1 + keyLength + 2 > size) return 0;
  uint32_t policyLength = 0;
  if (keyLength == 0) TvSecGetPolicyKey(&policyLength, &key);
  const uint8_t* p = data + 1 + keyLength;
  size_t sigLength = (size_t{p[0]} << 8) | p[1];
  p += 2;
  size_t left = size - (1 + keyLength + 2);
  if (sigLength > left) return 0;
  SecCheckSignedData(keyLength ? static_cast<uint32_t>(keyLength) : policyLength, key,
                     static_cast<uint32_t>(sigLength), p, static_cast<uint32_t>(left - sigLength),
                     left > sigLength ? p + sigLength : nullptr);
  return 0;
}
