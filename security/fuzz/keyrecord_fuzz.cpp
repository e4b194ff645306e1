// Key records from outside: the lenient and the strict parse, every field
// read as bytes and as a number, and the hex form, for any bytes. The
// first byte picks the parse; the rest is the record.
#include <cstdlib>
#include <cstring>
#include <string>

#include "security/keyrecord.h"
#include "security/tests/secfixture.h"
#include "testing/fuzz/kelufuzz.h"

// Feeds arbitrary bytes through the key record parsers, then reads back whatever parsed. The seeds
// are a public record and a signature record made from the policy key, each with a mode byte in
// front, plus a hex text and a small hand-built record. Each run ends by freeing the record it
// still holds.
void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  secfixture::KeyPair key;
  if (!secfixture::ReadKey(&key, secfixture::PolicyKeyPath())) abort();
  std::vector<kelufuzz::Seed> seeds;
  auto add = [&](const std::string& name, uint8_t mode, const secfixture::Bytes& record) {
    std::vector<uint8_t> b{mode};
    b.insert(b.end(), record.begin(), record.end());
    seeds.push_back({name, b});
  };
  secfixture::Bytes pub = secfixture::PublicRecord(key);
  secfixture::Bytes sig = secfixture::Sign(key, key.name, {'d', 'a', 't', 'a'});
  add("public-lenient", 0, pub);
  add("public-strict", 1, pub);
  add("signature-lenient", 0, sig);
  add("signature-strict", 1, sig);
  char* hex = nullptr;
  if (KeyRecord* r = KeyRecordFromBytes(pub.data(), static_cast<uint32_t>(pub.size()))) {
    hex = KeyRecordToHex(r);
    KeyRecordFree(r);
  }
  if (hex) add("public-hex", 2, secfixture::Bytes(hex, hex + strlen(hex)));
  free(hex);
  add("fields-unterminated", 1, secfixture::BuildRecord(12, {{1, 2, 3}, secfixture::TextField("k")}, false));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1u << 16) return 0;
  // Bit 0 asks for the strict parse and bit 1 for hex input, so mode 2 is hex text.
  bool strict = data[0] & 1;
  KeyRecord* record = nullptr;
  if (data[0] & 2) {
    // The copy supplies the terminating zero that KeyRecordFromHex relies on; a zero byte inside
    // the input ends the text early.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    record = KeyRecordFromHex(text.c_str());
  } else {
    record = KeyRecordFromBytes(data + 1, static_cast<uint32_t>(size - 1));
  }
  if (record && strict) {
    record->position = 0;
    // A failed parse frees the record and returns null, so the result must replace the old
    // pointer.
    record = KeyRecordParse(record, true);
  }
  if (!record) return 0;
  (void)KeyRecordType(record);
  uint8_t field[256];
  BigNum number;
  // Runs one index past each end: with 2 fields it asks for -1, 0, 1 and 2, and the outer two must
  // be refused.
  for (int32_t i = -1; i <= record->fieldCount; i++) {
    KeyRecordGetBytes(field, sizeof field, record, i);
    KeyRecordGetBytes(field, 4, record, i);
    KeyRecordGetBigNum(&number, record, i);
  }
  free(KeyRecordToHex(record));
  KeyRecordFree(record);
  return 0;
}
