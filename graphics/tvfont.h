#pragma once
// Fonts named by URL, at a pixel size and style, shared by every process
// through the "TvFont" pool: the descriptor (one per URL: the file's bytes
// and the opened file), the font (one per URL and style word: its scaled
// instance and glyph cache) and the counted handle the rest of the system
// holds a font by.
#include <cstdint>

#include "graphics/tvfonthash.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class TtFile;
class TtMemory;
class TtScaler;
class TtStream;
class TvFontGraphics;
class TvGlyph;
class ZelMempool;

// Style word: size in bits 15-8, then these.
enum : uint16_t {
  kTvFontItalic = 0x01,
  kTvFontBold = 0x02,
  kTvFontSquare = 0x04,
};

// The size is cut to 8 bits (300 is 44).
uint16_t TvFontStyleWord(int32_t size, int32_t square, int32_t italic, int32_t bold);

// The opened file of a descriptor: one memory context and stream over its
// bytes, the regular and the bold face opened on first use.
class TvFontFile : public ZelSeed {
 public:
  static constexpr int32_t kBoldStrength = 0x16000;  // 1.375

  // REQUIRES: made by operator new (size, pool). bytes stay the descriptor's.
  TvFontFile(const uint8_t* bytes, uint32_t length);
  ~TvFontFile() override;
  // The face (bold or not), opened on first use; null when the bytes are
  // not a font the engine can open.
  TtFile* Face(bool bold);

 private:
  TtMemory* pMemoryM;
  TtStream* pStreamM;
  TtFile* pRegularM;
  TtFile* pBoldM;
};

class TvFontDescriptor : public ZelSeed, public TvHashKey {
 public:
  // REQUIRES: made by operator new (size, pool); the URL is copied.
  explicit TvFontDescriptor(const char* url);
  ~TvFontDescriptor() override;

  bool Equal(const TvHashKey* entry) const override;
  uint32_t Hash() const override { return nHashM; }
  // Frees the URL copy, the bytes and the file; nothing (false) while the
  // descriptor's lock is held.
  bool Release() override;

  // Loads an "http://" URL when no process has yet: fetches into this
  // process's own memory with no lock held (a slow server holds up its
  // caller alone) and installs the bytes and the opened file under the
  // lock unless another process did first. REQUIRES: neither this lock nor
  // a font's held by the caller.
  void Fetch();
  // Reads a "file://" URL's bytes and opens the file once; an "http://"
  // URL not fetched before opens over no bytes. REQUIRES: the lock held.
  void LoadNoLock();
  const char* Url() const { return pUrlM; }

  int32_t nCmapPreferenceM = 0;  // platform << 8 | encoding; 0: the engine's choice
  int32_t nSmoothingM = 1;
  volatile int32_t nLockM = 0;
  uint8_t* pBytesM = nullptr;
  uint32_t nLengthM = 0;
  TvFontFile* pFileM = nullptr;

 private:
  char* pUrlM = nullptr;
  uint32_t nHashM = 0;
};

// The scaled face of one font.
class TvFontInstance : public ZelSeed {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit TvFontInstance(int32_t owner) : ZelSeed(owner) {}
  // Destroys the scaler, then the memory context.
  ~TvFontInstance() override;

  TtMemory* pMemoryM = nullptr;
  TtScaler* pScalerM = nullptr;  // null when the file could not be opened
};

class TvFont : public TvHashKey, public TvLinkable {
 public:
  static constexpr int32_t kGlyphBuckets = 14;

  bool Equal(const TvHashKey* entry) const override;
  uint32_t Hash() const override;
  // Flush.
  bool Release() override { return Flush(); }
  ~TvFont() override { Flush(); }

  // Pixels of a NUL-terminated 16-bit text (no kerning).
  int32_t GetTextWidth(const uint16_t* text);
  // Ascender - descender + line gap, rounded to whole pixels.
  int32_t GetLineHeight();
  // The next piece of text from *index that fits width pixels, made in pool,
  // or null (*out) when there is none; *index moves past it. Wrap breaks at
  // spaces and hyphens; ellipsis (without wrap) ends a cut line with "...".
  void NextLine(ref<ZelString>* out, ZelMempool* pool, const uint16_t* text, int32_t width, int32_t* index,
                int32_t wrap, int32_t ellipsis);
  // NextLine without wrap from the start of text, made in no string: the
  // characters the piece takes from text (0: nothing to draw), and whether
  // "..." ends it.
  int32_t FitLine(const uint16_t* text, int32_t width, int32_t ellipsis, bool* dots);
  // Draws count characters (-1: up to the NUL) with the pen from (x, y), y
  // the baseline; the width drawn and the line height come back.
  void DrawText(TvFontGraphics* graphics, int32_t x, int32_t y, int32_t* width, int32_t* height,
                const uint16_t* text, int32_t count);
  // DrawText in passes, each into its own sink from the pen moved by its
  // offset, one pass whole before the next (a shadow, then the text over
  // it); each glyph is looked up once for all of them.
  struct Pass {
    TvFontGraphics* graphics;
    int32_t dx;
    int32_t dy;
  };
  void DrawTextPasses(const Pass* passes, int32_t n, int32_t x, int32_t y, int32_t* width, int32_t* height,
                      const uint16_t* text, int32_t count);
  // The glyph of a code, rendered on first use. REQUIRES: the font's and its
  // descriptor's locks held, and the font prepared.
  TvGlyph* GetGlyph(uint16_t code);
  // Makes the instance and glyph cache when missing. REQUIRES: the lock held.
  void Prepare();
  // Drops the glyphs and the instance; false (nothing done) while the lock
  // is held by anyone.
  bool Flush();

  TvFontDescriptor* Descriptor() const { return pDescriptorM; }
  uint16_t Style() const { return nStyleM; }
  int32_t Size() const { return nStyleM >> 8; }
  int32_t UseCount() const { return __atomic_load_n(&nUseCountM, __ATOMIC_RELAXED); }

  volatile int32_t nUseCountM = 0;
  TvFontDescriptor* pDescriptorM = nullptr;
  uint16_t nStyleM = 0;
  TvHashTable* pGlyphsM = nullptr;
  TvFontInstance* pInstanceM = nullptr;
  volatile int32_t nLockM = 0;

 private:
  bool MakeInstance();
  int32_t LineHeightNoLock() const;
  int32_t WidthNoLock(const uint16_t* text, int32_t count) const;
  bool LineNoLock(const uint16_t* text, int32_t width, int32_t* index, int32_t wrap, int32_t ellipsis,
                  int32_t* count, bool* dots) const;
  void RenderGlyph(TvGlyph* glyph);
};

// A counted reference to a font: the font's use count is the number of
// handles to it.
class TvFontHandle {
 public:
  TvFontHandle() = default;
  explicit TvFontHandle(TvFont* font);
  TvFontHandle(const TvFontHandle& other) : TvFontHandle(other.pFontM) {}
  TvFontHandle& operator=(const TvFontHandle& other);
  ~TvFontHandle();
  // Borrowed while the handle holds it.
  TvFont* Get() const { return pFontM; }
  TvFont* operator->() const { return pFontM; }

 private:
  TvFont* pFontM = nullptr;
};
