#pragma once
// The data-download stream: blocks of a 16-byte header and their data, taken
// from a mapped area and given back one at a time.
#include <cstddef>

#include "satellite/card/oslinkdriver.h"

class TDDLDriver : public TOslinkDriver {
 public:
  // "/dev/ddl" for both indices.
  TDDLDriver();
  // Unmaps the area when mapped, then closes.
  ~TDDLDriver();

  // Maps the 16128-byte area on first use, then takes the next block (its
  // header included): its address and length, or both 0 on failure.
  int32_t ReadBlock(const uint8_t** block, uint32_t* length, const timeval* timeout = nullptr);
  // Takes a block and copies its data (length - 16 bytes) into dest; *bytes
  // is the capacity in and the count copied out (0 on failure). -22, with 0
  // bytes, when the data do not fit. The block is released either way.
  int32_t Read(uint8_t* dest, uint32_t* bytes, const timeval* timeout = nullptr);
  // -22 when either is missing (or the block lies outside the area).
  int32_t ReleaseBlock(const uint8_t* block, uint32_t length);
  // The tuner library sets the download stream ids; this answers -22.
  int32_t SetDDLScids();

 private:
  const uint8_t* pAreaM;
};
