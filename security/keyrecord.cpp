// Key record parsing and field access.
#include "security/keyrecord.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A record with an uninitialised buffer of `size` bytes; null when out of memory.
KeyRecord* NewRecord(uint32_t size) {
  auto* record = static_cast<KeyRecord*>(calloc(1, sizeof(KeyRecord)));
  if (!record) {
    fputs("Can't alloc key\n", stderr);
    return nullptr;
  }
  // malloc(0) may return null, which would look like exhaustion. An empty record gets one byte
  // here and is refused later by the magic check.
  record->buffer = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (!record->buffer) {
    free(record);
    return nullptr;
  }
  record->size = size;
  return record;
}

// Takes upper-case digits only, the form KeyRecordToHex writes; anything else gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool FieldOk(const KeyRecord* record, int32_t index) {
  return record && index >= 0 && index < record->fieldCount;
}

}  // namespace

// Takes over the record: on failure it is freed and null returned, so callers must not touch the
// old pointer.
KeyRecord* KeyRecordParse(KeyRecord* record, bool strict) {
  if (!record) return nullptr;
  // The size test comes first so that memcmp stays inside the buffer.
  bool bad = record->size < sizeof kKeyRecordMagic || memcmp(record->buffer, kKeyRecordMagic, sizeof kKeyRecordMagic) != 0;
  record->fieldCount = 0;
  record->terminated = 0;
  // 64 bits wide, so adding a field length cannot wrap even when the size is near the 32-bit
  // limit.
  uint64_t cursor = kKeyRecordFieldsOffset;
  while (!bad && !record->terminated && cursor < record->size) {
    uint8_t length = record->buffer[cursor];
    if (length == 0) {
      if (strict && cursor + 1 < record->size) {
        bad = true;  // a strict record ends at its terminator
      } else {
        record->terminated = 1;
        // The terminator counts as parsed. Field bytes 02 AA BB 00 move the cursor by 3 for the
        // field and 1 for the zero.
        cursor++;
      }
    } else if (record->fieldCount == kKeyRecordMaxFields) {
      // Reached only for a further non-empty field, so a record with exactly the maximum number
      // may still end in a terminator.
      bad = true;
    } else {
      // The offset points at the length byte, not the data; the getters read the length from
      // there.
      record->fieldOffset[record->fieldCount++] = static_cast<uint32_t>(cursor);
      cursor += 1 + length;
    }
  }
  // A last field whose length runs past the buffer leaves the cursor beyond the size, as does a
  // record that ends before the field area.
  if (cursor > record->size || (strict && cursor < record->size)) bad = true;
  if (bad) {
    KeyRecordFree(record);
    return nullptr;
  }
  // Marks the end of the parsed part. After a lenient parse, bytes behind the terminator stay in
  // the buffer but outside this position.
  record->position = static_cast<uint32_t>(cursor);
  return record;
}

KeyRecord* KeyRecordFromBytes(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length < 6) return nullptr;
  KeyRecord* record = NewRecord(length);
  if (!record) return nullptr;
  memcpy(record->buffer, bytes, length);
  return KeyRecordParse(record, false);
}

KeyRecord* KeyRecordFromHex(const char* text) {
  if (!text) return nullptr;
  if (text[0] == '0' && text[1] == 'x') text += 2;
  size_t digits = strlen(text);
  if (digits % 2 != 0 || digits / 2 > UINT32_MAX) return nullptr;
  KeyRecord* record = NewRecord(static_cast<uint32_t>(digits / 2));
  if (!record) return nullptr;
  for (size_t i = 0; i < digits; i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) {
      KeyRecordFree(record);
      return nullptr;
    }
    record->buffer[i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return KeyRecordParse(record, true);
}

KeyRecord* KeyRecordFromFile(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || st.st_size < 6) return nullptr;
  // Nothing longer can end exactly at its last field; do not read it in.
  if (st.st_size > static_cast<off_t>(kKeyRecordMaxStrictSize)) return nullptr;
  FILE* file = fopen(path, "r");
  if (!file) return nullptr;
  KeyRecord* record = NewRecord(static_cast<uint32_t>(st.st_size));
  // Without a record nothing is read, so the file is closed in one place for both outcomes.
  size_t got = record ? fread(record->buffer, 1, record->size, file) : 0;
  fclose(file);
  if (!record) return nullptr;
  if (got != record->size) {
    KeyRecordFree(record);
    return nullptr;
  }
  return KeyRecordParse(record, true);
}

int KeyRecordGetBytes(uint8_t* out, uint32_t capacity, const KeyRecord* record, int32_t index) {
  if (!out || !FieldOk(record, index)) return 1;
  const uint8_t* field = record->buffer + record->fieldOffset[index];
  // Requires room for at least one zero after the data: capacity 4 takes 3 bytes but not 4. A
  // refusal leaves the output untouched.
  if (field[0] >= capacity) return 1;
  memset(out, 0, capacity);
  memcpy(out, field + 1, field[0]);
  return 0;
}

int KeyRecordGetBigNum(BigNum* number, const KeyRecord* record, int32_t index) {
  if (!number || !FieldOk(record, index)) return 1;
  const uint8_t* field = record->buffer + record->fieldOffset[index];
  // BigNumLoadLittleEndian requires at most 112 bytes, so this limit must not exceed that.
  if (field[0] > kKeyRecordMaxNumberBytes) return 1;
  BigNumLoadLittleEndian(number, field + 1, field[0]);
  return 0;
}

char* KeyRecordToHex(const KeyRecord* record) {
  if (!record) return nullptr;
  // Two digits for each parsed byte plus the final zero; the caller releases the text with free.
  auto* text = static_cast<char*>(malloc(2 * size_t(record->position) + 1));
  if (!text) return nullptr;
  static const char kDigits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < record->position; i++) {
    text[2 * i] = kDigits[record->buffer[i] >> 4];
    text[2 * i + 1] = kDigits[record->buffer[i] & 0xF];
  }
  text[2 * size_t(record->position)] = '\0';
  return text;
}

void KeyRecordFree(KeyRecord* record) {
  if (!record) return;
  free(record->buffer);
  free(record);
}
