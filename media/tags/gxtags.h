#pragma once
// The four tags a broadcast carries: anchor points, clip descriptions and
// two versions of preview overlays. Fields are written in declaration order.
// A tag's Read reports 0 whatever its fields report: a field that cannot be
// decoded keeps its constructed value, and the frame's check protects it.
#include <cstdint>

#include "media/tags/gxfields.h"
#include "media/tags/gxpackedstring.h"
#include "media/tags/gxpackedtime.h"

class GXAnchorTag : public GXDataType {
 public:
  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXAnchorTag; }
  int32_t SizeInBits() const override { return 93; }

  // A negative number is stored as 0.
  void SetNumber(int32_t number, int32_t flag0);
  void SetFlag1() { flagsM.SetBit(1); }
  void ClearFlag1() { flagsM.ClearBit(1); }
  int32_t TestFlag0() const { return flagsM.TestBit(0); }
  int32_t TestFlag1() const { return flagsM.TestBit(1); }
  int32_t GetNumber() const { return numberM.Get(); }
  int32_t GetOffset() const { return offsetM.Get(); }
  void SetOffset(int32_t frames) { offsetM.Set(frames); }

 private:
  GXDynamicInt flagsM;
  GXDynamicInt numberM;
  GXPackedTime offsetM;
};

class GXClipTag : public GXDataType {
 public:
  // Variant bit 1: the start is an anchor number; bit 0: an end anchor
  // follows; 4 to 7 end the tag after the variant.
  explicit GXClipTag(int32_t variant = 1);
  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXClipTag; }
  int32_t SizeInBits() const override { return namesM.SizeInBits() + 121; }

  // A value of 0 or less clears the number and its flag.
  void SetNumber(int32_t value, int32_t flag);
  int32_t HasNumber() const { return static_cast<int32_t>(hasNumberM.Get()); }
  int32_t GetNumber() const { return numberM.Get(); }
  int32_t GetNumberFlag() const { return static_cast<int32_t>(numberFlagM.Get()); }
  GXMultiString& Names() { return namesM; }
  int32_t GetVariant() const { return static_cast<int32_t>(variantM.Get()); }
  void SetVariant(int32_t variant) { variantM.Set(static_cast<uint32_t>(variant) & 7); }
  int32_t GetStartOffset() const { return startOffsetM.Get(); }
  void SetStartOffset(int32_t frames) { startOffsetM.Set(frames); }
  int32_t GetStartAnchor() const { return startAnchorM.Get(); }
  void SetStartAnchor(int32_t n) { startAnchorM.Set(n); }
  int32_t GetEndAnchor() const { return endAnchorM.Get(); }
  void SetEndAnchor(int32_t n) { endAnchorM.Set(n); }
  int32_t GetDuration() const { return durationM.Get(); }
  void SetDuration(int32_t frames) { durationM.Set(frames); }

 private:
  GXInt hasNumberM;
  GXInt numberFlagM;
  GXDynamicInt numberM;
  GXMultiString namesM;
  GXInt variantM;
  GXPackedTime startOffsetM;
  GXDynamicInt startAnchorM;
  GXDynamicInt endAnchorM;
  GXPackedTime durationM;
};

// The version-2 preview: always 106 bits.
class GXGlimra2Tag : public GXDataType {
 public:
  static constexpr int32_t kBits = 106;
  static constexpr uint32_t kNoReference = 32;

  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXGlimra2Tag; }
  int32_t SizeInBits() const override { return kBits; }

  // Letters and the six- and four-digit numbers of "%c%c%06d%04d".
  void SetProgramId(char prefix1, char prefix2, uint32_t number, uint32_t four);
  char Prefix1() const { return static_cast<char>(nPrefix1M); }
  char Prefix2() const { return static_cast<char>(nPrefix2M); }
  // number * 10000 + four, 34 bits.
  uint64_t ProgramNumber() const { return nProgramNumberM; }
  // Big-endian, bits 32 to 39 first.
  void ProgramNumberBytes(uint8_t out[5]) const;
  uint32_t Number() const { return static_cast<uint32_t>(nProgramNumberM / 10000); }
  uint32_t Four() const { return static_cast<uint32_t>(nProgramNumberM % 10000); }
  // "%c%c%06d%04d". REQUIRES: size >= 13.
  void FormatProgramId(char* out, size_t size) const;

  // 511 and 255 together mean no position.
  void SetPosition(uint32_t x, uint32_t y) {
    nPositionXM = x & 0x1FF;
    nPositionYM = y & 0xFF;
  }
  uint32_t PositionX() const { return nPositionXM; }
  uint32_t PositionY() const { return nPositionYM; }
  int32_t HasPosition() const { return !(nPositionXM == 511 && nPositionYM == 255); }
  void SetMode(uint32_t mode) { nModeM = mode & 0xF; }
  uint32_t Mode() const { return nModeM; }
  // The real duration (1 to 1024); ten bits carry it less one.
  void SetDuration(uint32_t frames) { nDurationM = (frames - 1) & 0x3FF; }
  uint32_t Duration() const { return nDurationM + 1; }
  uint32_t StoredDuration() const { return nDurationM; }
  void SetCode(uint32_t code) { nCodeM = code & 0xFFF; }
  uint32_t Code() const { return nCodeM; }
  // 0 to 8192; a larger number stores no reference.
  void SetReference(uint32_t n);
  int32_t HasReference() const { return nReferenceHighM > 32 && nReferenceHighM <= 118; }
  int32_t Reference() const {
    return static_cast<int32_t>(nReferenceHighM * 96 + nReferenceLowM) - 3200;
  }
  uint32_t ReferenceLow() const { return nReferenceLowM; }
  uint32_t ReferenceHigh() const { return nReferenceHighM; }

 private:
  uint32_t nPrefix1M = 0;
  uint32_t nPrefix2M = 0;
  uint64_t nProgramNumberM = 0;
  uint32_t nPositionXM = 0;
  uint32_t nPositionYM = 0;
  uint32_t nModeM = 0;
  uint32_t nDurationM = 0;
  uint32_t nCodeM = 0;
  uint32_t nReferenceLowM = 0;
  uint32_t nReferenceHighM = 0;
};

// The version-3 preview.
class GXGlimra3Tag : public GXDataType {
 public:
  GXGlimra3Tag();
  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXGlimra3Tag; }
  // An estimate.
  int32_t SizeInBits() const override;

  GXOptionalString& FirstText() { return *pFirstTextM; }
  GXOptionalString& SecondText() { return *pSecondTextM; }
  GXOptionalDynamicInt& Key() { return keyM; }
  GXOptionalDynamicInt& CodeField() { return codeM; }
  // Also sets hasProgramId; answers GXPackedTMSId::SetFromText's result.
  int32_t SetProgramIdFromText(const char* text);
  void SetProgramId(const GXPackedTMSId& id) {
    programIdM = id;
    hasProgramIdM.Set(1);
  }
  void ClearProgramId() {
    programIdM.Clear();
    hasProgramIdM.Set(0);
  }
  int32_t HasProgramId() const { return static_cast<int32_t>(hasProgramIdM.Get()); }
  const GXPackedTMSId& ProgramId() const { return programIdM; }
  void FormatProgramId(char* out, size_t size) const { programIdM.Format(out, size); }
  int32_t PositionX() const { return positionXM.Get(); }
  int32_t PositionY() const { return positionYM.Get(); }
  void SetPosition(int32_t x, int32_t y) {
    positionXM.Set(x);
    positionYM.Set(y);
  }
  int32_t Style() const { return styleM.Get(); }
  void SetStyle(int32_t style) { styleM.Set(style); }
  int32_t TimeValue() const { return timeValueM.Get(); }
  void SetTimeValue(int32_t frames) { timeValueM.Set(frames); }

 private:
  ref<GXOptionalString> pFirstTextM;
  GXOptionalDynamicInt keyM;
  GXInt hasProgramIdM;
  GXPackedTMSId programIdM;
  GXDynamicInt positionXM;
  GXDynamicInt positionYM;
  GXOptionalDynamicInt codeM;
  ref<GXOptionalString> pSecondTextM;
  GXDynamicInt styleM;
  GXPackedTime timeValueM;
};

// 'A' an anchor, 'B' a version-3 preview, 'C' a clip tag, read from the
// payload's read position; null for any other kind or a refused read.
ref<GXDataType> CreateTag(ZelMempool* pool, int32_t kind, GXTagBuffer* payload);
