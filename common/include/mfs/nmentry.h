#pragma once
// Directory node page and its entry records (big-endian).
//   page:  0 sizeM(2) | 2 flags(1: bit0 leaf, bit1 root) | 3 reserved(1) | 4 entries
//   entry: 0 fsid(4) | 4 sizeM(1) | 5 type(1) | 6 name, NUL, padding to sizeM
#include <cstdint>
#include <cstring>

#include "runtime/zelstatus.h"

// errNmNameNotFound 0x70001 and errNmNameAlreadyExists 0x70002 are in zelstatus.h.
enum : ZelStatus {
  errNmEmptyName = 0x70003,
  errNmNameTooLong = 0x70007,
  errNmDirBusy = 0x70008,
  errNmNoMemory = 0x70009,
  errNmNotAnEntry = 0x7000a,
  errNmIsDirectory = 0x7000b,
};

constexpr uint32_t kNmPageMax = 8192;       // largest node page
constexpr uint32_t kNmPageHeader = 4;
constexpr uint32_t kNmMinFill = 3890;       // non-root nodes keep sizeM at least this
constexpr uint32_t kNmMaxName = 198;
constexpr uint32_t kNmMaxRecord = 208;
constexpr uint8_t kNmLeaf = 1;
constexpr uint8_t kNmRoot = 2;

inline uint32_t NmPageSize(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline void NmSetPageSize(uint8_t* p, uint32_t s) {
  p[0] = uint8_t(s >> 8);
  p[1] = uint8_t(s);
}

// An entry in memory; Encode writes its record image.
struct NmEntry {
  uint32_t fsidM = 0;
  uint8_t sizeM = 0;
  uint8_t typeM = 0;
  char nameM[kNmMaxRecord - 6] = {};

  static uint8_t RecordSize(uint32_t nameLength) { return uint8_t((nameLength + 10) & ~3u); }
  // Copies the name and sets sizeM. REQUIRES: length + 1 < 200.
  void SetName(const char* name, uint32_t length);
  void Encode(uint8_t* out) const {
    out[0] = uint8_t(fsidM >> 24);
    out[1] = uint8_t(fsidM >> 16);
    out[2] = uint8_t(fsidM >> 8);
    out[3] = uint8_t(fsidM);
    out[4] = sizeM;
    out[5] = typeM;
    std::memset(out + 6, 0, sizeM - 6u);
    std::memcpy(out + 6, nameM, std::strlen(nameM));
  }
  // Record accessors over a page.
  static uint32_t Fsid(const uint8_t* r) {
    return (uint32_t(r[0]) << 24) | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
  }
  static uint8_t Size(const uint8_t* r) { return r[4]; }
  static uint8_t Type(const uint8_t* r) { return r[5]; }
  static const char* Name(const uint8_t* r) { return reinterpret_cast<const char*>(r + 6); }
  static const uint8_t* PNext(const uint8_t* r) { return r + r[4]; }
  void Decode(const uint8_t* r) {
    fsidM = Fsid(r);
    sizeM = r[4];
    typeM = r[5];
    SetName(Name(r), uint32_t(std::strlen(Name(r))));
  }
};

// Unsigned byte order; a prefix sorts first.
inline int NmCompare(const char* a, const char* b) {
  return std::strcmp(a, b);  // strcmp compares as unsigned char
}
