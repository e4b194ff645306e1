#pragma once
// A signed time in video frames of 1/30 second, written in the shortest of
// seven encodings behind a 3-bit selector.
#include <cstdint>

#include "media/tags/gxfields.h"

class GXPackedTime : public GXBaseType {
 public:
  static constexpr int32_t kTableSize = 31;
  // 1 second to 4 hours, in frames.
  static const int32_t kDurations[kTableSize];

  explicit GXPackedTime(int32_t frames = 0) : nValueM(frames) {}
  // 1, writing nothing, when no encoding takes the value.
  int32_t Write(GXTagBuffer* buffer) override;
  // 1, value unchanged, for selector 7 or a table index above 30.
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXPackedTime; }
  int32_t SizeInBits() const override { return 23; }

  // The encoding `selector` gives the value: its bits (selector included)
  // in *bits, right-aligned, and its length; 0 when it does not apply.
  static int32_t Encode(int32_t selector, int32_t value, uint32_t* bits);
  // The selector Write chooses, or -1.
  static int32_t Choose(int32_t value);

  int32_t Get() const { return nValueM; }
  void Set(int32_t frames) { nValueM = frames; }

 private:
  int32_t nValueM;
};
