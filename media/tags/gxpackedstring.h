#pragma once
// Text fields of the tags: a packed string in one of three alphabets, its
// optional form, and an ordered list of strings.
#include <cstdint>

#include "media/tags/gxfields.h"
#include "runtime/zelarray.h"

// 2 bits of alphabet, 8 bits of length, then one code per character:
// alphabet 0 six bits ('"'..'?', space, '['..'z'), 1 seven bits (ASCII),
// 2 four bits ('0'..'9', 'A'..'F').
class GXPackedString : public GXDataType {
 public:
  static constexpr int32_t kMaxLength = 255;

  // No text, alphabet -1. Make with operator new(size, pool).
  GXPackedString();
  GXPackedString(const char* text, int32_t alphabet);
  ~GXPackedString() override;

  int32_t Write(GXTagBuffer* buffer) override;
  // On an undecodable character: 1 and no text.
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXPackedString; }
  int32_t SizeInBits() const override;

  // Copies text (null stays null); 1 and no text for a text longer than 255
  // characters or with a character the alphabet cannot code.
  int32_t Set(const char* text, int32_t alphabet);
  // Borrowed; null when none.
  const char* Text() const { return pTextM; }
  int32_t Alphabet() const { return nAlphabetM; }

  // The code of a character, or -1 when the alphabet has none.
  static int32_t CodeOf(int32_t alphabet, uint8_t character);
  // The character of a code, or -1 when the code is invalid.
  static int32_t CharacterOf(int32_t alphabet, uint32_t code);
  // Bits per character: 6, 7, 4, or 0 for another alphabet.
  static int32_t Width(int32_t alphabet);

 private:
  void FreeText();

  int32_t nAlphabetM;
  char* pTextM;
};

class GXOptionalString : public GXDataType {
 public:
  // Present, holding text (even when the string refuses it).
  GXOptionalString(const char* text, int32_t alphabet);
  // Absent, with that alphabet.
  explicit GXOptionalString(int32_t alphabet);
  ~GXOptionalString() override;

  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXOptionalString; }
  int32_t SizeInBits() const override { return pStringM->SizeInBits() + 1; }

  // Marks present, even when the string refuses the text; answers its result.
  int32_t Set(const char* text, int32_t alphabet);
  void Clear();
  // The text when present, else null (borrowed).
  const char* Text() const { return IsPresent() ? pStringM->Text() : nullptr; }
  int32_t Alphabet() const { return pStringM->Alphabet(); }
  void SetPresent(int32_t present) { presentM.Set(present ? 1 : 0); }
  int32_t IsPresent() const { return static_cast<int32_t>(presentM.Get()); }

 private:
  ref<GXPackedString> pStringM;
  GXInt presentM;
};

// Each string as a 1 bit and the string, then a 0 bit.
class GXMultiString : public GXBaseType {
 public:
  explicit GXMultiString(ZelMempool* pool);

  int32_t Write(GXTagBuffer* buffer) override;
  // Appends to the strings held.
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXMultiString; }
  int32_t SizeInBits() const override;

  // A text the alphabet refuses is added as a string without text.
  void Add(const char* text, int32_t alphabet = 0);
  int32_t Count() const { return stringsM.Count(); }
  // Borrowed. REQUIRES: 0 <= index < Count().
  const char* Text(int32_t index) const;
  // REQUIRES: 0 <= index < Count().
  void Remove(int32_t index) { stringsM.Remove(index, 1); }
  void Clear() { stringsM.Remove(0, stringsM.Count()); }

 private:
  GXPackedString* At(int32_t index) const;

  ZelMempool* pPoolM;
  ZelCoreArray stringsM;
};
