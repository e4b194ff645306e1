#pragma once
// The guide-stream frame source: frames are taken from a mapped area and
// given back one at a time.
#include "satellite/card/oslinkdriver.h"

class TApgDriver : public TOslinkDriver {
 public:
  // "/dev/apg" and "/dev/apg2".
  TApgDriver();
  // Unmaps the area when mapped, then closes.
  ~TApgDriver();

  // Maps the 126720-byte area on first use, then takes the next frame: its
  // address in the area and its length, or both 0 on failure. The frame is
  // the area's (read-only) until released; release it before the next take.
  int32_t GetAPGFrame(const uint8_t** frame, uint32_t* length, const timeval* timeout = nullptr);
  // -22 when either is missing (or the frame lies outside the area).
  int32_t ReleaseFrame(const uint8_t* frame, uint32_t length);
  // The two frame statistics (zeroed first); -19 when closed.
  int32_t GetStats(uint32_t counters[2]);
  // Sets the kernel's report interval in seconds; -19 when closed.
  int32_t Control(uint32_t seconds);

 private:
  const uint8_t* pAreaM;
};
