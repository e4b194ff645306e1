/*
 * Turns text into codes of 6, 7 or 4 bits per character behind a 2-bit alphabet and an 8-bit
 * length, and back. Set checks a text with CodeOf before keeping a pool copy; Write codes that
 * copy and Read decodes through CharacterOf. The optional form and the list add presence or
 * continuation bits and leave the rest to the string's own Write and Read.
 */
#include "media/tags/gxpackedstring.h"

#include <cstring>

#include "runtime/mempool.h"

GXPackedString::GXPackedString() : nAlphabetM(-1), pTextM(nullptr) {}

GXPackedString::GXPackedString(const char* text, int32_t alphabet) : GXPackedString() {
  Set(text, alphabet);
}

GXPackedString::~GXPackedString() { FreeText(); }

void GXPackedString::FreeText() {
  if (pTextM) Pool()->Free(pTextM);
  pTextM = nullptr;
}

int32_t GXPackedString::Width(int32_t alphabet) {
  switch (alphabet) {
    case 0: return 6;
    case 1: return 7;
    case 2: return 4;
    default: return 0;
  }
}

int32_t GXPackedString::CodeOf(int32_t alphabet, uint8_t c) {
  switch (alphabet) {
    case 0:
      // Three runs share the six bits: '"' (34) to '?' (63) give 1 to 30, space gives 31, '[' (91)
      // to 'z' (122) give 32 to 63. Upper-case letters have no code, and code 0 has no character.
      if (c >= '"' && c <= '?') return c - 33;
      if (c == ' ') return 31;
      if (c >= '[' && c <= 'z') return c - 59;
      return -1;
    case 1: return c < 128 ? c : -1;
    case 2:
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    default: return -1;
  }
}

int32_t GXPackedString::CharacterOf(int32_t alphabet, uint32_t code) {
  switch (alphabet) {
    case 0:
      if (code >= 1 && code <= 30) return static_cast<int32_t>(code) + 33;
      if (code == 31) return ' ';
      if (code >= 32 && code <= 63) return static_cast<int32_t>(code) + 59;
      return -1;
    case 1: return code < 128 ? static_cast<int32_t>(code) : -1;
    case 2: return code < 10 ? '0' + static_cast<int32_t>(code) : code < 16 ? 'A' + static_cast<int32_t>(code) - 10 : -1;
    default: return -1;
  }
}

int32_t GXPackedString::Set(const char* text, int32_t alphabet) {
  // The old text goes first, so text must not point into this string's own Text().
  FreeText();
  nAlphabetM = alphabet;
  if (!text) return 0;
  // Looks at 256 characters at most, enough to tell that a text is too long for the 8-bit length.
  size_t n = strnlen(text, kMaxLength + 1);
  if (n > kMaxLength) return 1;
  for (size_t i = 0; i < n; i++)
    if (CodeOf(alphabet, static_cast<uint8_t>(text[i])) < 0) return 1;
  pTextM = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(n) + 1, kOwnerExecutive));
  memcpy(pTextM, text, n + 1);
  return 0;
}

int32_t GXPackedString::Write(GXTagBuffer* buffer) {
  size_t n = pTextM ? strlen(pTextM) : 0;
  // Only the low 2 bits go out: an unset alphabet of -1 is sent as 3. With no text the length is
  // 0, so a null text reads back as an empty one.
  if (buffer->PutValue(2, static_cast<uint32_t>(nAlphabetM))) return 1;
  if (buffer->PutValue(8, static_cast<uint32_t>(n))) return 1;
  for (size_t i = 0; i < n; i++) {
    int32_t code = CodeOf(nAlphabetM, static_cast<uint8_t>(pTextM[i]));
    // A failure here does not take back the header and characters already put.
    if (code < 0 || buffer->PutValue(Width(nAlphabetM), static_cast<uint32_t>(code))) return 1;
  }
  return 0;
}

int32_t GXPackedString::Read(GXTagBuffer* buffer) {
  uint32_t alphabet = 0, n = 0;
  buffer->GetValue(2, &alphabet);
  buffer->GetValue(8, &n);
  FreeText();
  nAlphabetM = static_cast<int32_t>(alphabet);
  char* text = static_cast<char*>(Pool()->Alloc(n + 1, kOwnerExecutive));
  for (uint32_t i = 0; i < n; i++) {
    uint32_t code = 0;
    int32_t c = -1;
    // Alphabet 3 has width 0, so c stays -1 and any text with a length above 0 is refused; length
    // 0 passes.
    if (Width(nAlphabetM)) {
      buffer->GetValue(Width(nAlphabetM), &code);
      c = CharacterOf(nAlphabetM, code);
    }
    if (c < 0) {
      Pool()->Free(text);
      return 1;
    }
    text[i] = static_cast<char>(c);
  }
  text[n] = '\0';
  pTextM = text;
  return 0;
}

int32_t GXPackedString::SizeInBits() const {
  size_t n = pTextM ? strlen(pTextM) : 0;
  // Five characters in alphabet 0 take 5 * 6 + 10 = 40 bits.
  return static_cast<int32_t>(n) * Width(nAlphabetM) + 10;
}

GXOptionalString::GXOptionalString(const char* text, int32_t alphabet)
    : pStringM(new (Pool()) GXPackedString(text, alphabet)), presentM(1, 1) {}

GXOptionalString::GXOptionalString(int32_t alphabet)
    : pStringM(new (Pool()) GXPackedString(nullptr, alphabet)), presentM(1, 0) {}

GXOptionalString::~GXOptionalString() = default;

int32_t GXOptionalString::Write(GXTagBuffer* buffer) {
  if (presentM.Write(buffer)) return 1;
  return IsPresent() ? pStringM->Write(buffer) : 0;
}

int32_t GXOptionalString::Read(GXTagBuffer* buffer) {
  presentM.Read(buffer);
  // When absent, the held string keeps its former text, which Text hides behind the presence bit.
  return IsPresent() ? pStringM->Read(buffer) : 0;
}

int32_t GXOptionalString::Set(const char* text, int32_t alphabet) {
  presentM.Set(1);
  return pStringM->Set(text, alphabet);
}

void GXOptionalString::Clear() {
  // Passing the string its own alphabet keeps Alphabet unchanged after clearing.
  pStringM->Set(nullptr, pStringM->Alphabet());
  presentM.Set(0);
}

GXMultiString::GXMultiString(ZelMempool* pool) : pPoolM(pool), stringsM(pool, kOwnerExecutive) {}

GXPackedString* GXMultiString::At(int32_t index) const {
  // The cast holds because Add and Read append nothing but GXPackedString objects.
  return static_cast<GXPackedString*>(stringsM.Get(index).get());
}

const char* GXMultiString::Text(int32_t index) const { return At(index)->Text(); }

void GXMultiString::Add(const char* text, int32_t alphabet) {
  stringsM.Append(new (pPoolM) GXPackedString(text, alphabet));
}

int32_t GXMultiString::Write(GXTagBuffer* buffer) {
  for (int32_t i = 0; i < Count(); i++) {
    if (buffer->PutValue(1, 1)) return 1;
    if (int32_t r = At(i)->Write(buffer)) return r;
  }
  return buffer->PutValue(1, 0);
}

int32_t GXMultiString::Read(GXTagBuffer* buffer) {
  // Each string takes at least 11 bits and reads stop at the capacity, where
  // the next flag bit reads as 0: the loop ends.
  for (;;) {
    uint32_t more = 0;
    buffer->GetValue(1, &more);
    if (!more) return 0;
    ref<GXPackedString> s = new (pPoolM) GXPackedString();
    // A refused string is not appended, but those read before it stay in the list.
    if (s->Read(buffer)) return 1;
    stringsM.Append(s);
  }
}

int32_t GXMultiString::SizeInBits() const {
  // Starts at 1 for the closing 0 bit. Strings of 5 and 0 characters in alphabet 0 give 1 + 41 +
  // 11 = 53.
  int32_t bits = 1;
  for (int32_t i = 0; i < Count(); i++) bits += At(i)->SizeInBits() + 1;
  return bits;
}
