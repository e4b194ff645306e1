#pragma once
// The table of open fonts every process shares, kept in the "TvFont" pool's
// registry under key 0; the module start-up that attaches (or creates) the
// pool and the shutdown that deletes it when the last program leaves; and
// the reclaiming of fonts when the pool runs out.
#include <cstdint>

#include "graphics/tvfont.h"
#include "runtime/zelstatus.h"

class ZelMempool;

class TvFontManager : public ZelSeed {
 public:
  static constexpr uint32_t kMagic = 0x10EB8;
  static constexpr int32_t kFontsPerChunk = 64;
  static constexpr int32_t kFontBuckets = 7;
  // FreeSpace stops once this much more is free.
  static constexpr uint32_t kReclaimBytes = 51200;
  static constexpr int32_t kBuiltInPreference = 0x301;

  // REQUIRES: made by operator new (size, pool) in the shared pool.
  TvFontManager();
  // Releases every font and descriptor and returns every chunk.
  ~TvFontManager() override;

  // The process's manager (thread context); a wrong magic is an assertion.
  static TvFontManager* Get();

  // A handle to the font of that URL and style (flags non-zero: set); the
  // font is prepared by its first text operation.
  void GetFont(TvFontHandle* out, const char* url, int32_t size, int32_t square, int32_t italic, int32_t bold);
  // The URL's descriptor, made on first use; owned by the manager.
  TvFontDescriptor* GetDescriptor(const char* url);
  // Moves the font to the head of the in-use list.
  void Touch(TvFont* font);
  // The pool's out-of-space handler: flushes least recently used fonts until
  // 51,200 bytes more are free; non-zero when something was freed.
  static int32_t FreeSpace(ZelMempool* pool);
  // Adds a chunk of 64 free font entries (no chunk is an assertion).
  void GrowFontTable();

  int32_t AttachCount() const { return nAttachCountM; }
  int32_t ChunkCount() const { return nChunkCountM; }

 private:
  friend ZelStatus TvFontManagerInit(ZelMempool* pool);
  friend void TvFontManagerShutdown();
  int32_t Reclaim();

  TvHashTable* pDescriptorsM;
  TvHashTable* pFontsM;
  TvList* pInUseM;
  TvList* pFreeM;
  TvFont** ppChunksM;
  TvFont* pScratchM;
  uint8_t nChunkCountM;
  uint8_t nAttachCountM;
  uint32_t nMagicM;
  volatile int32_t nLockM;
};

// Module start-up: attaches the shared pool "TvFont" (creating it at the
// "tvfont" table's size and place when there is none), installs FreeSpace
// and finds or makes the manager. Always 0.
ZelStatus TvFontManagerInit(ZelMempool* pool);
// Module shutdown: the last program out destroys the manager and deletes
// the pool.
void TvFontManagerShutdown();
// The module record ("TvFontManager") a program names among its needs.
struct ZelInitInfo;
extern ZelInitInfo tvFontManagerInfoG;

// The built-in font URLs.
extern const char* const kTvBuiltInFonts[4];
