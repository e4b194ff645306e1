// Descriptors, fonts and handles. Lock order: a font's lock, then its
// descriptor's; the manager's lock is never held while the pool is asked
// for memory, because the pool's out-of-space handler takes it.
#include "graphics/tvfont.h"

#include <cstring>
#include <vector>

#include "graphics/glyphcache.h"
#include "graphics/ttfontfile.h"
#include "graphics/ttfontscaler.h"
#include "graphics/tvfontmanager.h"
#include "runtime/hash.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"

// Builds a font's scaler and glyph table on demand, then measures and breaks text with them. A
// measuring call fetches the descriptor, locks the font and runs Prepare; it then locks the
// descriptor if it reads glyph data, since fonts with the same descriptor share its opened faces.
// Flush drops what Prepare built, and the next call builds it again. Handles only count a font's
// users.
uint16_t TvFontStyleWord(int32_t size, int32_t square, int32_t italic, int32_t bold) {
  // The size takes the high byte and the flags the low one, so only sizes up to 255 survive: 24
  // gives 0x1800 plus flags.
  return static_cast<uint16_t>((size & 0xFF) << 8 | (square ? kTvFontSquare : 0) | (bold ? kTvFontBold : 0) |
                               (italic ? kTvFontItalic : 0));
}

// --- the opened file ---

TvFontFile::TvFontFile(const uint8_t* bytes, uint32_t length) : ZelSeed(kOwnerFont) {
  pMemoryM = TtMemory::Create(Pool(), nullptr);
  pStreamM = pMemoryM ? TtStream::Create(pMemoryM, bytes, length) : nullptr;
  pRegularM = pBoldM = nullptr;
}

TvFontFile::~TvFontFile() {
  // The faces and the stream were created from pMemoryM, so they go before it.
  TtFile::Destroy(pRegularM);
  TtFile::Destroy(pBoldM);
  if (pMemoryM) {
    pMemoryM->Free(pStreamM);
    TtMemory::Destroy(pMemoryM);
  }
}

TtFile* TvFontFile::Face(bool bold) {
  // A reference to the chosen slot, so the face opened below is kept for later calls. Bold has a
  // face of its own because emboldening is set on the face and would otherwise change regular text
  // too. After a failure the slot stays null and the next call tries again.
  TtFile*& face = bold ? pBoldM : pRegularM;
  if (!face && pStreamM && pStreamM->Size() > 0) {
    face = TtFile::Create(pMemoryM, 0, pStreamM, nullptr);
    if (face && bold) face->SetEmbolden(1, kBoldStrength);
  }
  return face;
}

// --- descriptors ---

TvFontDescriptor::TvFontDescriptor(const char* url) : ZelSeed(kOwnerFont) {
  size_t n = strlen(url);
  pUrlM = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(n + 1), kOwnerFont));
  memcpy(pUrlM, url, n + 1);
  // Release leaves the hash in place but clears the URL, and without a URL Equal never matches.
  nHashM = ZelHashString(pUrlM);
}

TvFontDescriptor::~TvFontDescriptor() { Release(); }

bool TvFontDescriptor::Equal(const TvHashKey* entry) const {
  auto* other = static_cast<const TvFontDescriptor*>(entry);
  return pUrlM && other->pUrlM && strcmp(pUrlM, other->pUrlM) == 0;
}

bool TvFontDescriptor::Release() {
  // A locked descriptor is left whole. False can also mean that nothing was left to free.
  if (nLockM) return false;
  bool any = pUrlM || pBytesM || pFileM;
  // The opened file goes before the bytes it was opened over.
  if (pFileM) delete pFileM;
  if (pBytesM) Pool()->Free(pBytesM);
  if (pUrlM) Pool()->Free(pUrlM);
  pFileM = nullptr;
  pBytesM = nullptr;
  pUrlM = nullptr;
  nLengthM = 0;
  return any;
}

// --- instances ---

TvFontInstance::~TvFontInstance() {
  // The scaler lives in this memory context, so it has to go first.
  TtScaler::Destroy(pScalerM);
  TtMemory::Destroy(pMemoryM);
}

// --- fonts ---

bool TvFont::Equal(const TvHashKey* entry) const {
  auto* other = static_cast<const TvFont*>(entry);
  // Descriptors are compared by address, so two fonts match only if they share one descriptor
  // object. Hash mixes the same two fields, which keeps equal fonts at equal hashes.
  return other->pDescriptorM == pDescriptorM && other->nStyleM == nStyleM;
}

uint32_t TvFont::Hash() const { return (pDescriptorM ? pDescriptorM->Hash() : 0) ^ nStyleM; }

bool TvFont::MakeInstance() {
  ZelMempool* pool = TvFontManager::Get()->Pool();
  TtMemory* memory = TtMemory::Create(pool, nullptr);
  if (!memory) return false;
  auto* instance = new (pool) TvFontInstance(kOwnerFont);
  ZelSeed::RefSeed(instance);
  instance->pMemoryM = memory;
  TvFontDescriptor* d = pDescriptorM;
  {
    // Loading the bytes and opening a face change state shared by fonts on this descriptor.
    ZelSpinGuard guard(&d->nLockM);
    d->LoadNoLock();
    TtFile* face = d->pFileM ? d->pFileM->Face(nStyleM & kTvFontBold) : nullptr;
    if (face) instance->pScalerM = TtScaler::Create(memory, face, nullptr);
    if (TtScaler* s = instance->pScalerM) {
      int32_t size = Size();
      // At 72 dots per inch the size is the pixel height. Without the square flag the width is
      // 81/72 of it: size 24 is 27 pixels wide. Italic shears by 13626/65536, about 0.208, so a
      // point 24 pixels up moves about 5 sideways.
      s->SetTransform((nStyleM & kTvFontSquare) ? 72 : 81, 72, size << 16,
                      (nStyleM & kTvFontItalic) ? size * 13626 : 0, 0, size << 16);
      // Comes after Create, which resets the face's preference. The two bytes are passed
      // separately: 0x0301 becomes 3 and 1.
      if (d->nCmapPreferenceM)
        face->SetPreference(static_cast<uint16_t>((d->nCmapPreferenceM >> 8) & 0xFF),
                            static_cast<uint16_t>(d->nCmapPreferenceM & 0xFF));
    }
  }
  // Stored even without a scaler. Measuring then answers 0, and no new attempt is made until Flush
  // drops the instance.
  pInstanceM = instance;
  return true;
}

// Call with the font's lock held and the descriptor's free, because MakeInstance takes that one
// itself. The instance may still be null afterwards, which callers must allow for.
void TvFont::Prepare() {
  TvFontManager::Get()->Touch(this);
  if (pInstanceM) return;
  ZelMempool* pool = TvFontManager::Get()->Pool();
  if (!pGlyphsM) {
    pGlyphsM = new (pool) TvHashTable(kGlyphBuckets, kOwnerFont);
    ZelSeed::RefSeed(pGlyphsM);
  }
  MakeInstance();
}

namespace {
void ReleaseGlyphEntry(TvHashKey* entry) { entry->Release(); }
}  // namespace

bool TvFont::Flush() {
  // Gives up instead of waiting. Prepare allocates from the pool with this lock held, so a Flush
  // reached from such an allocation would wait for itself.
  if (!ZelSpinLock::TryLock(&nLockM)) return false;
  bool freed = false;
  if (pGlyphsM) {
    pGlyphsM->ReleaseAll(ReleaseGlyphEntry);
    ZelSeed::UnrefSeed(pGlyphsM);
    pGlyphsM = nullptr;
    freed = true;
  }
  if (pInstanceM) {
    ZelSeed::UnrefSeed(pInstanceM);
    pInstanceM = nullptr;
    freed = true;
  }
  ZelSpinLock::Unlock(&nLockM);
  return freed;
}

int32_t TvFont::LineHeightNoLock() const {
  TtScaler* s = pInstanceM ? pInstanceM->pScalerM : nullptr;
  if (!s) return 0;
  // The descender is normally negative, so subtracting it adds its depth. The sum is 16.16 and a
  // half rounds up: 11 + 3 + 0.5 = 14.5 gives 15.
  int32_t v = s->Ascender().y - s->Descender().y + s->LineGap().y;
  return (v >> 16) + ((v >> 15) & 1);
}

int32_t TvFont::WidthNoLock(const uint16_t* text, int32_t count) const {
  TtScaler* s = pInstanceM ? pInstanceM->pScalerM : nullptr;
  return s ? s->AdvanceSum(text, count) : 0;
}

int32_t TvFont::GetTextWidth(const uint16_t* text) {
  pDescriptorM->Fetch();
  ZelSpinGuard font(&nLockM);
  Prepare();
  // Advances are looked up through the shared face, hence this second lock. GetLineHeight does
  // without it because it reads only metrics the scaler already stored.
  ZelSpinGuard descriptor(&pDescriptorM->nLockM);
  return text ? WidthNoLock(text, ZelUtf16Length(text)) : 0;
}

int32_t TvFont::GetLineHeight() {
  pDescriptorM->Fetch();
  ZelSpinGuard font(&nLockM);
  Prepare();
  return LineHeightNoLock();
}

namespace {

const uint16_t kDots[] = {'.', '.', '.', 0};

// Walks back from the first character that does not fit to a space or a
// hyphen; spaces stay on the ending line. Answers start when there is none.
int32_t WrapPoint(const uint16_t* text, int32_t start, int32_t k) {
  // In "ab cd ef" with k on the d, the walk stops at the first space and answers 3, so the next
  // line starts at c. A hyphen stays on the ending line, but one that follows a space starts the
  // next.
  while (text[k] != ' ' && k > start) {
    if (text[k - 1] == '-') return k;
    if (text[k] == '-' && text[k - 1] == ' ') return k;
    k--;
  }
  if (k == start) return start;
  while (text[k] == ' ') k++;
  return k;
}

}  // namespace

bool TvFont::LineNoLock(const uint16_t* text, int32_t width, int32_t* index, int32_t wrap, int32_t ellipsis,
                        int32_t* count, bool* withDots) const {
  int32_t start = *index;
  *count = 0;
  *withDots = false;
  // At the end of the text the index stays put, so a loop over lines ends here.
  if (!text || !text[start]) return false;
  TtScaler* scaler = pInstanceM ? pInstanceM->pScalerM : nullptr;
  bool dots = ellipsis && !wrap;
  int32_t room = width;
  if (dots) {
    // Dots wider than the line are dropped, and the text may then use the full width.
    int32_t dotsWidth = WidthNoLock(kDots, 3);
    if (dotsWidth > width) dots = false;
    else room -= dotsWidth;
  }
  // One walk of the line, ended by the first character past the width: a
  // long paragraph costs its length, not its length per line. fit is the
  // longest prefix within room.
  int32_t at = start, sum = 0, fit = 0;
  bool over = false;
  while (text[at] && text[at] != '\n') {
    sum += scaler ? scaler->AdvanceOf(text[at]) : 0;
    at++;
    if (sum > width) {
      over = true;
      break;
    }
    // Text that fits the full width gets no dots; only an overrun is cut back to room. With width
    // 50, dots 12 and characters 8 wide, six characters stay whole, while seven are cut to four
    // plus dots.
    if (sum <= room) fit = at - start;
  }
  int32_t n = at - start;
  if (!over) {
    dots = false;
    *index = at;
  } else {
    // Without wrap the rest of the line is passed over.
    int32_t end = at;
    if (!wrap || fit == 0)
      while (text[end] && text[end] != '\n') end++;
    *index = end;
    n = fit;
    // Not even one character fits. The index has already moved to the newline or the end of the
    // text.
    if (n == 0) return false;
    if (wrap) {
      // A word longer than the line has no break point and is cut after the last character that
      // fits. Otherwise the count includes the spaces at the break, even those past the width.
      int32_t k = WrapPoint(text, start, start + n);
      *index = k == start ? start + n : k;
      n = *index - start;
    }
  }
  // The newline is consumed but not counted, also when it directly follows a wrapped line's
  // spaces, so no extra empty line appears.
  if (text[*index] == '\n') (*index)++;
  *count = n;
  *withDots = dots;
  return true;
}

void TvFont::NextLine(ref<ZelString>* out, ZelMempool* pool, const uint16_t* text, int32_t width, int32_t* index,
                      int32_t wrap, int32_t ellipsis) {
  *out = nullptr;
  pDescriptorM->Fetch();
  ZelSpinGuard font(&nLockM);
  Prepare();
  ZelSpinGuard descriptor(&pDescriptorM->nLockM);
  int32_t start = *index, count = 0;
  bool dots = false;
  if (!LineNoLock(text, width, index, wrap, ellipsis, &count, &dots)) return;
  // Copies from the saved start, since LineNoLock has already moved the index to the next line.
  std::vector<uint16_t> piece(text + start, text + start + count);
  if (dots) piece.insert(piece.end(), kDots, kDots + 3);
  out->Adopt(nullptr);
  *out = new (pool) ZelString(piece.data(), static_cast<int32_t>(piece.size()));
}

int32_t TvFont::FitLine(const uint16_t* text, int32_t width, int32_t ellipsis, bool* dots) {
  pDescriptorM->Fetch();
  ZelSpinGuard font(&nLockM);
  Prepare();
  ZelSpinGuard descriptor(&pDescriptorM->nLockM);
  int32_t index = 0, count = 0;
  // The result can be ignored because count and dots are cleared before any early return. The
  // count leaves out the dots themselves.
  LineNoLock(text, width, &index, 0, ellipsis, &count, dots);
  return count;
}

// --- handles ---

TvFontHandle::TvFontHandle(TvFont* font) : pFontM(font) {
  if (font) ZelAtomicAdd(&font->nUseCountM, 1);
}

TvFontHandle& TvFontHandle::operator=(const TvFontHandle& other) {
  TvFont* old = pFontM;
  // The new font is counted before the old one is let go, so assigning a handle to itself takes a
  // count of 1 to 2 and back, never through 0.
  if (other.pFontM) ZelAtomicAdd(&other.pFontM->nUseCountM, 1);
  pFontM = other.pFontM;
  if (old) ZelAtomicAdd(&old->nUseCountM, -1);
  return *this;
}

TvFontHandle::~TvFontHandle() {
  // Only lowers the count; the font is not deleted here.
  if (pFontM) ZelAtomicAdd(&pFontM->nUseCountM, -1);
}
