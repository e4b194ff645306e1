#pragma once
// A picture decoded once and kept: its samples one byte a pixel, drawn again
// with the very spans the PNG reader hands a region, for as long as the file
// it came from keeps the stamp it was read under.
#include <cstdint>

#include "mfs/fsfile.h"
#include "runtime/zelcore.h"

class ImageCacheItem;
class OsdRegion;
class ZelMempool;

class DecodedImage : public ZelCore {
 public:
  // The samples of item's PNG bytes in pool, or null when the picture is
  // not kept: an item without bytes or stamp, a picture that is interlaced,
  // not 2-, 4- or 8-bit greyscale or palette, of more than maxBytes
  // samples, or one the reader reports anything about.
  static ref<DecodedImage> Decode(ZelMempool* pool, ImageCacheItem* item, uint32_t maxBytes);
  // Returns the samples.
  ~DecodedImage() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Whether Draw gives target the pixels the reader would: a palette
  // region; 2- and 4-bit pictures also need one-pixel lines and no
  // exclusions (the reader draws their runs as lines otherwise).
  bool DrawsLikeTheReader(OsdRegion* target) const;
  // Draws with the top-left corner at (x, y), clipped and marked changed as
  // the reader draws without applying its palette (opaque: index 0 too).
  // REQUIRES: DrawsLikeTheReader(target).
  void Draw(OsdRegion* target, int32_t x, int32_t y, bool opaque) const;

  uint32_t GetFileId() const { return nFileIdM; }
  const FsFileStamp& GetStamp() const { return stampM; }
  int32_t Width() const { return static_cast<int32_t>(nWidthM); }
  int32_t Height() const { return static_cast<int32_t>(nHeightM); }
  // The samples' bytes, what the picture costs its pool.
  uint32_t Bytes() const { return nWidthM * nHeightM; }

 private:
  // REQUIRES: made by operator new (size, pool); samples a chunk of that
  // pool, now the picture's.
  DecodedImage(uint32_t fileId, const FsFileStamp& stamp, uint32_t width, uint32_t height, uint8_t depth,
               uint8_t* samples);

  uint32_t nFileIdM;
  FsFileStamp stampM;
  uint32_t nWidthM;
  uint32_t nHeightM;
  uint8_t nDepthM;
  uint8_t* pSamplesM;
};
