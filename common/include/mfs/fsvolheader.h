#pragma once
// The 232-byte volume header. Each copy on disk is the first 232 bytes of its
// sector (sector 0 and the last sector of the first partition); the rest of
// those sectors means nothing. All fields are big-endian 32-bit words.
#include <cstdint>
#include <cstring>

#include "mfs/fsbe.h"
#include "mfs/fscrc.h"

constexpr uint32_t kFsHeaderBytes = 232;

// State fingerprints (offset 4; the word at offset 0 is always 0).
constexpr uint32_t kFsStateClean = 0xABBAFEED;
constexpr uint32_t kFsStateInconsistent = 0x37353033;  // "7503"
constexpr uint32_t kFsStateLogsBad = 0x37353134;       // "7514"
constexpr uint32_t kFsStateDbInconsistent = 0x37353135;  // "7515"

// Byte offsets in the image.
enum FsHeaderOffset : uint32_t {
  kHdrStateHigh = 0,
  kHdrFingerprint = 4,
  kHdrCrc = 8,
  kHdrGeometry = 12,  // six words
  kHdrDevNames = 36,  // 128 bytes
  kHdrTotalPages = 164,
  kHdrNodesWanted = 168,
  kHdrTranLogStart = 172,
  kHdrTranLogSize = 176,
  kHdrTranLogSync = 180,
  kHdrSysLogStart = 184,
  kHdrSysLogSize = 188,
  kHdrSysLogSync = 192,
  kHdrZoneMap = 196,
  kHdrZoneMapBackup = 200,
  kHdrZoneMapSize = 204,
  kHdrZonePages = 208,
  kHdrZoneBlock = 212,
  kHdrIdNext = 216,
  kHdrTranGeneration = 220,
  kHdrTranSequence = 224,
  kHdrMaxStreams = 228,
};

constexpr uint32_t kFsDevNamesBytes = 128;

// The header in native words; the live copy is `hdrM` of the globals.
struct FsVolumeHeader {
  uint32_t stateHighM;
  uint32_t fingerprintM;
  uint32_t crcM;
  uint32_t geometryM[6];  // sectors per track, bands (1), heads, cylinders, 2 unused
  char devNamesM[kFsDevNamesBytes];
  uint32_t totalPagesM;
  uint32_t nodesWantedM;
  uint32_t tranLogStartM;
  uint32_t tranLogSizeM;
  uint32_t tranLogSyncM;
  uint32_t sysLogStartM;
  uint32_t sysLogSizeM;
  uint32_t sysLogSyncM;
  uint32_t zoneMapM;
  uint32_t zoneMapBackupM;
  uint32_t zoneMapSizeM;
  uint32_t zonePagesM;
  uint32_t zoneBlockM;
  uint32_t idNextM;
  uint32_t tranGenerationM;
  uint32_t tranSequenceM;
  uint32_t maxStreamsM;

  void Clear() { *this = FsVolumeHeader{}; }

  // Writes the image field by field; the CRC word is stored as it is (seal
  // the image afterwards with FsCrcSeal).
  void Encode(uint8_t* out) const {
    memset(out, 0, kFsHeaderBytes);
    FsPut32(out + kHdrStateHigh, stateHighM);
    FsPut32(out + kHdrFingerprint, fingerprintM);
    FsPut32(out + kHdrCrc, crcM);
    for (int i = 0; i < 6; i++) FsPut32(out + kHdrGeometry + 4 * i, geometryM[i]);
    memcpy(out + kHdrDevNames, devNamesM, kFsDevNamesBytes);
    const uint32_t words[] = {totalPagesM, nodesWantedM, tranLogStartM, tranLogSizeM,
                              tranLogSyncM, sysLogStartM,  sysLogSizeM,   sysLogSyncM,
                              zoneMapM,     zoneMapBackupM, zoneMapSizeM, zonePagesM,
                              zoneBlockM,   idNextM,       tranGenerationM, tranSequenceM,
                              maxStreamsM};
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++)
      FsPut32(out + kHdrTotalPages + 4 * i, words[i]);
  }
  void Decode(const uint8_t* in) {
    stateHighM = FsGet32(in + kHdrStateHigh);
    fingerprintM = FsGet32(in + kHdrFingerprint);
    crcM = FsGet32(in + kHdrCrc);
    for (int i = 0; i < 6; i++) geometryM[i] = FsGet32(in + kHdrGeometry + 4 * i);
    memcpy(devNamesM, in + kHdrDevNames, kFsDevNamesBytes);
    uint32_t* words[] = {&totalPagesM, &nodesWantedM, &tranLogStartM, &tranLogSizeM,
                         &tranLogSyncM, &sysLogStartM, &sysLogSizeM, &sysLogSyncM,
                         &zoneMapM, &zoneMapBackupM, &zoneMapSizeM, &zonePagesM,
                         &zoneBlockM, &idNextM, &tranGenerationM, &tranSequenceM,
                         &maxStreamsM};
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++)
      *words[i] = FsGet32(in + kHdrTotalPages + 4 * i);
  }
  // The image with its CRC computed (crcM of this object is not changed).
  void EncodeSealed(uint8_t* out) const {
    Encode(out);
    FsCrcSeal(out, kFsHeaderBytes, kHdrCrc);
  }
};

inline bool FsIsStateFingerprint(uint32_t f) {
  return f == kFsStateClean || f == kFsStateInconsistent || f == kFsStateLogsBad ||
         f == kFsStateDbInconsistent;
}
