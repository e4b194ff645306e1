#pragma once
// Counted strings held as UTF-8, UTF-16 or both; the missing form is built
// only when somebody asks for it. Plain null-safe helpers for 8-bit and
// 16-bit texts, the loose keyword matching of the guide and accent folding.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/zelcore.h"

class ZelMempool;

// The adopt flag of ZelString's buffer-taking constructors; a distinct type
// so that (buffer, count) never picks them by accident.
enum ZelAdopt : int32_t { kZelNoAdopt = 0, kZelAdopt = 1 };

class ZelString : public ZelCore {
 public:
  // Every constructor REQUIRES: the object was made by operator new (size,
  // pool); its buffers are taken from the same pool under owner 3.
  // A null text makes the empty string.
  explicit ZelString(const char* utf8);
  // Exactly n bytes of utf8 (REQUIRES: that many readable), then a zero;
  // n < 0 or a null text: the empty string.
  ZelString(const char* utf8, int32_t n);
  explicit ZelString(const uint16_t* utf16);
  // Copies at most n units as ZelUtf16CopyN does, then a zero.
  ZelString(const uint16_t* utf16, int32_t n);
  // Copies the other's UTF-8 form.
  explicit ZelString(const ZelString* other);
  // Takes over a buffer allocated from this object's pool; adopt must be
  // kZelAdopt (assertion ZelString).
  ZelString(char* utf8Buffer, ZelAdopt adopt);
  ZelString(uint16_t* utf16Buffer, ZelAdopt adopt);
  ~ZelString() override;

  // Slots 2 to 4. Each change keeps the object and leaves one new form.
  virtual void Append(const ZelString* other);
  virtual void Append(const char* utf8);
  virtual void Append(const uint16_t* utf16);

  // UTF-8 form, encoded from UTF-16 on first use; lives as long as the
  // string is unchanged. The static form asserts (Utf8) on a null string.
  const char* Utf8() const;
  static const char* Utf8(const ZelString* s);
  // Zero-terminated UTF-16 form, decoded on first use.
  const uint16_t* String() const;
  // UTF-16 code units.
  int32_t Length() const;
  // Bytes of the UTF-8 form, without the zero.
  int32_t Utf8Length() const;

  // 1 when equal, else 0. A null string equals only another null one.
  static int32_t Equals(const ZelString* a, const ZelString* b);
  // The text forms compare with the string's form of the same width.
  static int32_t EqualsUtf8(const ZelString* a, const char* text);
  static int32_t EqualsUtf16(const ZelString* a, const uint16_t* text);
  // ASCII letters compared without case.
  static int32_t EqualsIgnoreCase(const ZelString* a, const ZelString* b);

  // New strings handed out through out as new references.
  static void FromLatin1(ref<ZelString>* out, ZelMempool* pool, const char* latin1, int32_t n);
  // At most 4095 bytes of output; a longer text is cut and logged.
  static void Format(ref<ZelString>* out, ZelMempool* pool, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static void FormatV(ref<ZelString>* out, ZelMempool* pool, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  static void Create(ref<ZelString>* out, ZelMempool* pool, const char* utf8);

 protected:
  // For ZelStringConstUtf8: no form yet.
  struct NoForm {};
  explicit ZelString(NoForm);
  void ReplaceUtf8(char* utf8);
  void ReplaceUtf16(uint16_t* utf16);

  friend const char* ZelDumpStringText(const void* object);

  mutable uint16_t* pStringM;  // UTF-16 form or null
  mutable char* pUtf8M;        // UTF-8 form or null
};

// A string over constant UTF-8 text it does not own; appends are refused
// and logged.
class ZelStringConstUtf8 : public ZelString {
 public:
  explicit ZelStringConstUtf8(const char* utf8);
  ~ZelStringConstUtf8() override;

  void Append(const ZelString* other) override;
  void Append(const char* utf8) override;
  void Append(const uint16_t* utf16) override;

 private:
  void Refuse(const char* appended);
};

// A counted byte buffer. Indexes are the caller's to keep below Size().
class ZelByteString : public ZelCore {
 public:
  ZelByteString();
  ~ZelByteString() override;

  // n > 0: (re)allocates keeping the contents; 0 frees the buffer.
  void SetSize(int32_t n);
  int32_t Size() const { return nSizeM; }
  uint8_t* Data() const { return pDataM; }
  int32_t GetByte(int32_t i) const { return pDataM[i]; }
  void SetByte(int32_t i, int32_t v) { pDataM[i] = static_cast<uint8_t>(v); }
  // Copies n bytes from index i. REQUIRES: i + n <= Size().
  void GetBytes(int32_t i, void* destination, int32_t n) const;

 private:
  uint8_t* pDataM;
  int32_t nSizeM;
};

// A growable list of string references with a cursor.
class ZelStringList : public ZelCore {
 public:
  ZelStringList();
  ~ZelStringList() override;

  // REQUIRES: s not null (assertion Add). The list takes a reference.
  void Add(ZelString* s);
  int32_t Count() const { return nCountM; }
  // REQUIRES: 0 <= i < Count() (assertion Index).
  // *out gets a new reference.
  void Index(ref<ZelString>* out, int32_t i) const;
  // 1 when an item Equals s, else 0.
  int32_t Contains(const ZelString* s) const;
  // Drops every item equal to s, keeping the order of the rest.
  void Remove(const ZelString* s);
  // By ZelUtf16Compare of the UTF-16 forms.
  void Sort();

  // The cursor is not moved by Add or Remove.
  void First() { nCursorM = 0; }
  int32_t IsValid() const { return nCursorM >= 0 && nCursorM < nCountM; }
  // REQUIRES: IsValid() (Next: not past the end; assertions).
  void Next();
  void Current(ref<ZelString>* out) const;

 private:
  ZelString** pItemsM;
  int32_t nCountM;
  int32_t nCapacityM;
  int32_t nCursorM;
};

// Table and sort callbacks: null references sort last.
int32_t ZelStringRefCompare(const ZelString* a, const ZelString* b);
// *out = s with a new reference, which the table then owns.
void ZelStringRefCopy(ZelString** out, ZelString* s);

// For the pool dump: the UTF-8 text when object is exactly a ZelString
// (its virtual table at offset 0), else null. Never converts.
const char* ZelDumpStringText(const void* object);

// --- 8-bit texts ---
// The helpers take null texts: as "" (a null destination is left alone).
int32_t ZelStrLen(const char* s);
// Null sorts first.
int32_t ZelStrCmp(const char* a, const char* b);
void ZelStrCpy(char* dst, const char* src);
char* ZelStrCat(char* dst, const char* src);
// As strncpy: no terminator when src has n or more bytes.
void ZelStrCopy(char* dst, const char* src, int32_t n);
// From the system heap; the caller frees it.
char* ZelStrDup(const char* s);
// atoi; 0 for null or no digits.
int32_t ZelStrToInt(const char* s);

// --- 16-bit texts ---
int32_t ZelUtf16Length(const uint16_t* s);
void ZelUtf16Copy(uint16_t* dst, const uint16_t* src);
// As strncpy over units.
void ZelUtf16CopyN(uint16_t* dst, const uint16_t* src, int32_t n);
uint16_t* ZelUtf16Cat(uint16_t* dst, const uint16_t* src);
// -1, 0 or +1; null sorts first.
int32_t ZelUtf16Compare(const uint16_t* a, const uint16_t* b);
// The first unit in s (a pointer into s), or null; unit 0 is never found.
const uint16_t* ZelUtf16Find(const uint16_t* s, uint16_t unit);
int32_t ZelUtf16IsAlnum(uint16_t unit);

// --- conversions ---
// REQUIRES: dst holds strlen(src) + 1 units. Stops at the first sequence it
// does not accept (stray continuation, lead 0xF0 and above, missing
// continuation) and terminates there.
void ZelUtf8ToUtf16(uint16_t* dst, const char* src);
// REQUIRES: dst holds 3 x units + 1 bytes. Surrogates are encoded one by one.
void ZelUtf16ToUtf8(char* dst, const uint16_t* src);
// REQUIRES: dst holds 2 x strlen(src) + 1 bytes.
void ZelLatin1ToUtf8(char* dst, const char* src);
// 1 when every sequence up to the zero is one ZelUtf8ToUtf16 accepts.
int32_t ZelUtf8IsValid(const char* s);

// --- folding and loose matching ---
// Base ASCII letter of an accented Latin letter (low 16 bits of unit), else
// the unit itself.
uint16_t ZelFoldAccent(int32_t unit);
// Punctuation- and case-insensitive; 0 when equal over n pattern bytes.
int32_t ZelStrCmpLoose(const char* pattern, const char* text, int32_t n);
// As ZelStrCmpLoose, and the text's word must end there.
int32_t ZelWordMatch(const char* pattern, const char* text, int32_t n);
// 1 when a word of text matches pattern ("*" at its end: a prefix).
int32_t ZelFindWord(const char* text, const char* pattern);
