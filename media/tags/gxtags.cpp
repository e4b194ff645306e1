/*
 * Turns the tags into bits and back through a GXTagBuffer, each Write paired with a Read that must
 * visit the fields in the same order, since the stream holds no field names or separators. A Write
 * stops at the first field that reports failure and returns 1, leaving the earlier fields in the
 * buffer, so the caller has to drop or clear it. Optional parts hang on a presence bit or variant
 * that goes ahead of them. CreateTag is the reading entry: it picks the class by kind and lets
 * that object decode the payload.
 */
#include "media/tags/gxtags.h"

#include <cstdio>

int32_t GXAnchorTag::Write(GXTagBuffer* buffer) {
  if (flagsM.Write(buffer) || numberM.Write(buffer)) return 1;
  return offsetM.Write(buffer);
}

int32_t GXAnchorTag::Read(GXTagBuffer* buffer) {
  flagsM.Read(buffer);
  numberM.Read(buffer);
  offsetM.Read(buffer);
  return 0;
}

void GXAnchorTag::SetNumber(int32_t number, int32_t flag0) {
  numberM.Set(number < 0 ? 0 : number);
  if (flag0)
    flagsM.SetBit(0);
  else
    flagsM.ClearBit(0);
}

GXClipTag::GXClipTag(int32_t variant)
    : hasNumberM(1, 0), numberFlagM(1, 0), namesM(Pool()), variantM(3, static_cast<uint32_t>(variant) & 7) {}

void GXClipTag::SetNumber(int32_t value, int32_t flag) {
  if (value <= 0) {
    hasNumberM.Set(0);
    numberFlagM.Set(0);
    numberM.Set(0);
    return;
  }
  hasNumberM.Set(1);
  numberFlagM.Set(flag ? 1 : 0);
  numberM.Set(value);
}

int32_t GXClipTag::Write(GXTagBuffer* buffer) {
  if (hasNumberM.Write(buffer)) return 1;
  if (HasNumber() && (numberFlagM.Write(buffer) || numberM.Write(buffer))) return 1;
  if (namesM.Write(buffer) || variantM.Write(buffer)) return 1;
  // The variant is already in the buffer, so the reader can repeat these tests. Variant 1 sends
  // start offset, end anchor, duration; variant 2 sends start anchor, duration; variant 4 sends
  // nothing more.
  uint32_t variant = variantM.Get();
  if (variant >= 4) return 0;
  if (variant < 2 && startOffsetM.Write(buffer)) return 1;
  if (variant >= 2 && startAnchorM.Write(buffer)) return 1;
  if ((variant & 1) && endAnchorM.Write(buffer)) return 1;
  return durationM.Write(buffer);
}

int32_t GXClipTag::Read(GXTagBuffer* buffer) {
  hasNumberM.Read(buffer);
  if (HasNumber()) {
    numberFlagM.Read(buffer);
    numberM.Read(buffer);
  } else {
    // Resets what an earlier SetNumber or Read on the same object may have left.
    numberFlagM.Set(0);
    numberM.Set(0);
  }
  namesM.Read(buffer);
  variantM.Read(buffer);
  uint32_t variant = variantM.Get();
  // Fields that the variant skips keep the values they had before this call.
  if (variant >= 4) return 0;
  if (variant < 2) startOffsetM.Read(buffer);
  if (variant >= 2) startAnchorM.Read(buffer);
  if (variant & 1) endAnchorM.Read(buffer);
  durationM.Read(buffer);
  return 0;
}

void GXGlimra2Tag::SetProgramId(char prefix1, char prefix2, uint32_t number, uint32_t four) {
  nPrefix1M = static_cast<uint8_t>(prefix1) & 0x7F;
  nPrefix2M = static_cast<uint8_t>(prefix2) & 0x7F;
  // The product needs 64 bits: 999999 and 9999 give 9999999999, which passes 32 bits but fits in
  // 34.
  nProgramNumberM = (uint64_t{number} * 10000 + four) & ((uint64_t{1} << 34) - 1);
}

void GXGlimra2Tag::ProgramNumberBytes(uint8_t out[5]) const {
  // The shifts run 32, 24, 16, 8, 0, so out[0] holds just the top two of the 34 bits.
  for (int i = 0; i < 5; i++) out[i] = static_cast<uint8_t>(nProgramNumberM >> (8 * (4 - i)));
}

void GXGlimra2Tag::FormatProgramId(char* out, size_t size) const {
  snprintf(out, size, "%c%c%06u%04u", Prefix1(), Prefix2(), Number(), Four());
}

void GXGlimra2Tag::SetReference(uint32_t n) {
  if (n > 8192) {
    nReferenceHighM = nReferenceLowM = kNoReference;
    return;
  }
  // The offsets keep both digits at 32 or above, within seven bits. 0 gives 33 and 32; 8192 gives
  // 118 and 64, and Reference() returns 118 * 96 + 64 - 3200 = 8192.
  nReferenceHighM = n / 96 + 33;
  nReferenceLowM = n % 96 + 32;
}

int32_t GXGlimra2Tag::Write(GXTagBuffer* buffer) {
  // Bit counts add up to 106; the code's 0 bit splits it after 7 bits.
  const struct {
    int32_t n;
    uint32_t v;
  } parts[] = {
      {7, nPrefix1M},
      {7, nPrefix2M},
      {2, static_cast<uint32_t>(nProgramNumberM >> 32)},
      {32, static_cast<uint32_t>(nProgramNumberM)},
      {9, nPositionXM},
      {8, nPositionYM},
      {4, nModeM},
      {10, nDurationM},
      {7, nCodeM >> 5},
      {1, 0},
      {5, nCodeM},
      {7, nReferenceLowM},
      {7, nReferenceHighM},
  };
  // PutValue takes the low n bits, so nCodeM needs no mask for its last five: 0xABC goes out as
  // 0x55, a 0 bit, then 0x1C.
  for (const auto& p : parts)
    if (buffer->PutValue(p.n, p.v)) return 1;
  return 0;
}

int32_t GXGlimra2Tag::Read(GXTagBuffer* buffer) {
  uint32_t high = 0, low = 0, zero = 0, codeHigh = 0, codeLow = 0;
  buffer->GetValue(7, &nPrefix1M);
  buffer->GetValue(7, &nPrefix2M);
  buffer->GetValue(2, &high);
  buffer->GetValue(32, &low);
  // GetValue yields at most 32 bits a call, hence the two halves.
  nProgramNumberM = uint64_t{high} << 32 | low;
  buffer->GetValue(9, &nPositionXM);
  buffer->GetValue(8, &nPositionYM);
  buffer->GetValue(4, &nModeM);
  buffer->GetValue(10, &nDurationM);
  buffer->GetValue(7, &codeHigh);
  // Read only to move past the separator bit; its value is not checked.
  buffer->GetValue(1, &zero);
  buffer->GetValue(5, &codeLow);
  nCodeM = codeHigh << 5 | codeLow;
  buffer->GetValue(7, &nReferenceLowM);
  buffer->GetValue(7, &nReferenceHighM);
  return 0;
}

GXGlimra3Tag::GXGlimra3Tag()
    : pFirstTextM(new (Pool()) GXOptionalString(1)),
      hasProgramIdM(1, 0),
      positionXM(-1),
      positionYM(-1),
      codeM(4095),
      pSecondTextM(new (Pool()) GXOptionalString(1)),
      styleM(1),
      timeValueM(0) {}

int32_t GXGlimra3Tag::SetProgramIdFromText(const char* text) {
  // Stays 1 whatever SetFromText answers; ClearProgramId takes it back.
  hasProgramIdM.Set(1);
  return programIdM.SetFromText(text);
}

int32_t GXGlimra3Tag::Write(GXTagBuffer* buffer) {
  if (pFirstTextM->Write(buffer) || keyM.Write(buffer) || hasProgramIdM.Write(buffer)) return 1;
  if (HasProgramId() && programIdM.Write(buffer)) return 1;
  if (positionXM.Write(buffer) || positionYM.Write(buffer) || codeM.Write(buffer)) return 1;
  if (pSecondTextM->Write(buffer) || styleM.Write(buffer)) return 1;
  return timeValueM.Write(buffer);
}

int32_t GXGlimra3Tag::Read(GXTagBuffer* buffer) {
  pFirstTextM->Read(buffer);
  keyM.Read(buffer);
  hasProgramIdM.Read(buffer);
  // Without the presence bit programIdM keeps its old content, so check HasProgramId before using
  // it.
  if (HasProgramId()) programIdM.Read(buffer);
  positionXM.Read(buffer);
  positionYM.Read(buffer);
  codeM.Read(buffer);
  pSecondTextM->Read(buffer);
  styleM.Read(buffer);
  timeValueM.Read(buffer);
  return 0;
}

int32_t GXGlimra3Tag::SizeInBits() const {
  // The fixed part counts the same whether or not a program id is present.
  return pFirstTextM->SizeInBits() + pSecondTextM->SizeInBits() + 36 + 36 + 37 + 3 * 32 + 23 + 9;
}

ref<GXDataType> CreateTag(ZelMempool* pool, int32_t kind, GXTagBuffer* payload) {
  ref<GXDataType> tag;
  switch (kind) {
    case 'A': tag = new (pool) GXAnchorTag(); break;
    case 'B': tag = new (pool) GXGlimra3Tag(); break;
    // The variant given here is only a start value, as Read decodes the real one.
    case 'C': tag = new (pool) GXClipTag(1); break;
    // Returns before the payload's read position moves. The version-2 preview has no kind here.
    default: return nullptr;
  }
  if (tag->Read(payload)) return nullptr;
  return tag;
}
