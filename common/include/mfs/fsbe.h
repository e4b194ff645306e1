#pragma once
// Big-endian words of the file system's on-disk images.
#include <cstdint>

#include "runtime/zelbyteorder.h"

inline uint32_t FsGet32(const uint8_t* p) { return ZelGetBe32(p); }
inline uint16_t FsGet16(const uint8_t* p) { return ZelGetBe16(p); }
inline void FsPut32(uint8_t* p, uint32_t v) { ZelPutBe32(p, v); }
inline void FsPut16(uint8_t* p, uint16_t v) { ZelPutBe16(p, v); }
