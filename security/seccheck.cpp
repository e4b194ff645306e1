// The signed-data check over key records, SHA-1 and ElGamal.
#include "security/seccheck.h"

#include <cstring>

#include "security/elgamal.h"
#include "security/sha1.h"

ZelStatus SecOpenRecord(uint32_t length, const uint8_t* bytes, uint8_t wantedType, int32_t wantedFields,
                        KeyRecord** record) {
  *record = KeyRecordFromBytes(bytes, length);
  if (!*record) return errSecUnreadable;
  ZelStatus status = kSecOk;
  if (KeyRecordType(*record) != wantedType) {
    status = errSecWrongType;
  } else if ((*record)->fieldCount != wantedFields) {
    status = errSecFieldCount;
  }
  if (status != kSecOk) {
    KeyRecordFree(*record);
    *record = nullptr;
  }
  return status;
}

namespace {

struct RecordPair {
  KeyRecord* key = nullptr;
  KeyRecord* signature = nullptr;
  ~RecordPair() {
    KeyRecordFree(key);
    KeyRecordFree(signature);
  }
};

bool SameName(const KeyRecord* key, const KeyRecord* signature) {
  uint8_t keyName[kSecNameBytes] = {}, signatureName[kSecNameBytes] = {};
  KeyRecordGetBytes(keyName, sizeof keyName, key, 0);
  KeyRecordGetBytes(signatureName, sizeof signatureName, signature, 0);
  return strcmp(reinterpret_cast<char*>(keyName), reinterpret_cast<char*>(signatureName)) == 0;
}

// A field too long to load reads as 0.
void LoadOrZero(BigNum* n, const KeyRecord* record, int32_t index) {
  if (KeyRecordGetBigNum(n, record, index) != 0) BigNumZero(n);
}

void DigestNumber(BigNum* n, const Sha1State& state) {
  BigNumZero(n);
  for (int i = 0; i < 5; i++) BigNumSetWord(n, i, state.h[i]);
}

}  // namespace

ZelStatus SecCheckSignedData(uint32_t keyLength, const uint8_t* key, uint32_t signatureLength,
                             const uint8_t* signature, uint32_t dataLength, const uint8_t* data) {
  Sha1State digest;
  Sha1Digest(data, dataLength, &digest);
  return SecCheckSignedDigest(keyLength, key, signatureLength, signature, digest);
}

ZelStatus SecCheckSignedDigest(uint32_t keyLength, const uint8_t* key, uint32_t signatureLength,
                               const uint8_t* signature, const Sha1State& dataDigest) {
  RecordPair records;  // freed on every path
  ZelStatus status = SecOpenRecord(keyLength, key, kKeyRecordTypePublicKey, kSecKeyFields, &records.key);
  if (status != kSecOk) return status;
  status = SecOpenRecord(signatureLength, signature, kKeyRecordTypeSignature, kSecSignatureFields,
                         &records.signature);
  if (status != kSecOk) return status;
  if (!SameName(records.key, records.signature)) return errSecKeyMismatch;

  BigNum p, g, y, h, r, s, digest, t0, t1, t2, t3;
  // A key whose numbers do not load, or that the arithmetic cannot use, is
  // refused before any arithmetic: a zero or even modulus never reduces.
  if (KeyRecordGetBigNum(&p, records.key, 1) || KeyRecordGetBigNum(&g, records.key, 2) ||
      KeyRecordGetBigNum(&y, records.key, 3) || !ElGamalKeyUsable(&p, &g, &y, &t0)) {
    return errSecUnreadable;
  }
  LoadOrZero(&h, records.signature, 1);
  LoadOrZero(&r, records.signature, 2);
  LoadOrZero(&s, records.signature, 3);
  DigestNumber(&digest, dataDigest);
  if (BigNumCompare(&h, &digest) != 0) return errSecDigestMismatch;
  BigNum t4;
  return ElGamalVerify(&r, &s, &g, &y, &p, &h, &t0, &t1, &t2, &t3, &t4) ? kSecOk : errSecBadSignature;
}
