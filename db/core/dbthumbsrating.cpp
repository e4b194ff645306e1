// Packed ratings: setters clamp, so a stored word always decodes in range.
#include "db/core/dbthumbsrating.h"

#include <algorithm>

void DbThumbsRating::Set(int32_t level, int32_t kind, int32_t value) {
  Clear();
  SetLevel(level, kind);
  // This must follow SetLevel, which forces 0xFF for kind 3 and 0x80 for kind 2; the caller's
  // value replaces either.
  SetValue(value);
}

void DbThumbsRating::SetFromLevel(int32_t level) {
  Clear();
  SetLevel(level, 3);
}

void DbThumbsRating::SetLevel(int32_t level, int32_t kind) {
  level = std::clamp(level, -3, 3);
  kind &= 3;
  wordM = (wordM & ~0x3FF00u) | static_cast<uint32_t>(kind) << 16 | (static_cast<uint32_t>(level) & 0xFF) << 8;
  if (kind == 3) SetValue(0xFF);
  if (kind == 2) SetValue(0x80);
}

void DbThumbsRating::SetValue(int32_t value) {
  wordM = (wordM & ~0xFFu) | static_cast<uint32_t>(std::clamp(value, 0, 255));
}

// Unlike SetLevel, this leaves the value byte alone for kinds 2 and 3.
void DbThumbsRating::SetKind(int32_t kind) { wordM = (wordM & ~0x30000u) | (static_cast<uint32_t>(kind) & 3) << 16; }

bool DbThumbsRating::FPlain() const {
  // Read as signed, plain words are those whose top four bits are all clear or all set, so no word
  // is both plain and packed.
  int32_t w = static_cast<int32_t>(wordM);
  return w >= -0x10000000 && w <= 0x0FFFFFFF;
}

bool DbThumbsRating::Normalize() {
  if (FPlain()) {
    int32_t level = std::clamp(static_cast<int32_t>(wordM), -3, 3);
    // For example, a plain -5 clamps to -3, whose low byte is 0xFD, giving 0x1003FDFF.
    wordM = 0x100300FF | (static_cast<uint32_t>(level) & 0xFF) << 8;
    return true;
  }
  if (!FPacked()) wordM = 0x100300FF;
  return false;
}

void DbThumbsRating::UpgradeScore() {
  if (FPlain()) {
    // The sum spans the level and value bytes: -768 is level -3 with value 0, 1023 is level 3 with
    // value 255, so FGreater ranks upgraded scores numerically.
    int32_t score = std::clamp(static_cast<int32_t>(wordM) + 23, -768, 1023);
    wordM = 0x10010000 | (static_cast<uint32_t>(score) & 0xFFFF);
  } else if (!FPacked()) {
    wordM = 0x100100FF;
  }
}

bool DbThumbsRating::FGreater(DbThumbsRating a, DbThumbsRating b) {
  if (a.GetLevel() != b.GetLevel()) return a.GetLevel() > b.GetLevel();
  if (a.GetKind() == b.GetKind()) return a.GetValue() > b.GetValue();
  return a.GetKind() > b.GetKind();
}
