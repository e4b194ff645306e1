// Decoded pictures: the reader's samples kept, and drawn again the way the
// reader draws them.
#include "graphics/decodedimage.h"

#include <cstring>

#include "graphics/imagecache.h"
#include "graphics/osdregion.h"
#include "graphics/pngdecoder.h"
#include "runtime/mempool.h"

DecodedImage::DecodedImage(uint32_t fileId, const FsFileStamp& stamp, uint32_t width, uint32_t height,
                           uint8_t depth, uint8_t* samples)
    : ZelCore(kOwnerOsd),
      nFileIdM(fileId),
      stampM(stamp),
      nWidthM(width),
      nHeightM(height),
      nDepthM(depth),
      pSamplesM(samples) {}

DecodedImage::~DecodedImage() {
  if (pSamplesM) Pool()->ReturnChunk(pSamplesM);
}

ref<DecodedImage> DecodedImage::Decode(ZelMempool* pool, ImageCacheItem* item, uint32_t maxBytes) {
  if (!item || !item->GetData() || !item->IsStamped() || item->GetFormat() != kImageFormatPng) return nullptr;
  ref<PngDecoder> decoder = new (pool) PngDecoder();
  ref<ImageCacheFile> file = new (pool) ImageCacheFile(item);
  if (!decoder->Open(file.get()) || !decoder->SamplesDecodable()) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(decoder->Width()) * decoder->Height();
  if (bytes > maxBytes) return nullptr;
  // A full pool is this picture's loss only: it is drawn by the reader.
  auto* samples = static_cast<uint8_t*>(pool->GetChunk(static_cast<uint32_t>(bytes), kOwnerOsd));
  if (!samples) return nullptr;
  if (!decoder->DecodeSamples(samples)) {
    pool->ReturnChunk(samples);
    return nullptr;
  }
  return new (pool) DecodedImage(item->GetFileId(), item->GetStamp(), decoder->Width(), decoder->Height(),
                                 decoder->BitDepth(), samples);
}

bool DecodedImage::DrawsLikeTheReader(OsdRegion* target) const {
  if (!target || target->GetFormat() > 2) return false;
  return nDepthM == 8 || (target->GetLineWidth() <= 1 && !target->HasExclusions());
}

void DecodedImage::Draw(OsdRegion* target, int32_t x, int32_t y, bool opaque) const {
  // The reader's clipping: what lies right of and below the region's origin
  // and within its size; an image wholly off it marks nothing.
  const int64_t width = nWidthM, height = nHeightM;
  int64_t visibleWidth = target->GetWidth() - static_cast<int64_t>(x) < width ? target->GetWidth() - static_cast<int64_t>(x) : width;
  int64_t visibleHeight =
      target->GetHeight() - static_cast<int64_t>(y) < height ? target->GetHeight() - static_cast<int64_t>(y) : height;
  int64_t skipColumns = x < 0 ? -static_cast<int64_t>(x) : 0;
  int64_t skipRows = y < 0 ? -static_cast<int64_t>(y) : 0;
  if (visibleWidth < skipColumns || visibleHeight < skipRows) return;
  const int32_t drawn = static_cast<int32_t>(visibleWidth - skipColumns);
  const int32_t left = x > 0 ? x : 0;
  Rect changed;
  changed.SetXYWH(left, y > 0 ? y : 0, drawn, static_cast<int32_t>(visibleHeight - skipRows));
  target->AddDirtyRect(changed);
  const uint8_t* first = pSamplesM + skipRows * width + skipColumns;
  const int32_t top = static_cast<int32_t>(y + skipRows);
  const int32_t rows = static_cast<int32_t>(visibleHeight - skipRows);
  // The reader leaves out a 2- or 4-bit row that is clear where it shows;
  // drawn keyed on 0, such a row changes no pixel either.
  target->DrawSpans(first, static_cast<int32_t>(width), left, top, drawn, rows, !opaque, 0);
}
