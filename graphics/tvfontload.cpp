// Loading a descriptor's bytes: "file://" paths are box paths (under
// KELU_ROOT here) and never climb out with "..", "http://" URLs are fetched;
// anything else has no bytes. A font without bytes opens over none and
// draws nothing.
#include <cstring>
#include <string>

#include "graphics/tvfont.h"
#include "graphics/tvfonthttp.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelfile.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kIdent = "TvFontManager";

bool ClimbsOut(const std::string& path) {
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(at, slash - at, "..") == 0 && slash - at == 2) return true;
    at = slash + 1;
  }
  return false;
}

bool IsHttp(const char* url) { return url && strncmp(url, "http://", 7) == 0; }

// This process's own memory, for what only it needs.
ZelMempool* OwnPool(ZelMempool* fontPool) {
  return ZelThread::CurrentPool() ? ZelThread::CurrentPool() : fontPool;
}

// A block of the font pool for a font's bytes, or null when the pool cannot
// hold them (a full face may be larger than the whole pool): the font then
// has no bytes, as a missing file. Runs once per descriptor.
uint8_t* FontBlock(ZelMempool* fontPool, const char* url, uint32_t size) {
  uint8_t* bytes = size < fontPool->Size()
                       ? static_cast<uint8_t*>(fontPool->GetSBlock(size, kOwnerFont, 0))
                       : nullptr;
  if (!bytes) ZelLog(0, priwarn, kIdent, "Font %.200s (%u bytes) does not fit the font pool: not drawn", url, size);
  return bytes;
}

// The file's bytes in the font pool, or null (and *length 0).
uint8_t* ReadFontFile(ZelMempool* fontPool, const char* url, uint32_t* length) {
  *length = 0;
  const char* boxPath = url + 7;
  if (boxPath[0] != '/' || ClimbsOut(boxPath)) return nullptr;
  std::string host = KeluPath(boxPath);
  ref<ZelFile> file = new (OwnPool(fontPool)) UnixFile(host.c_str());
  if (!file->Open()) return nullptr;
  int32_t size = file->Size();
  uint8_t* bytes = size > 0 ? FontBlock(fontPool, url, static_cast<uint32_t>(size)) : nullptr;
  if (bytes && file->Read(bytes, size) != size) {
    fontPool->Free(bytes);
    bytes = nullptr;
  } else if (bytes) {
    *length = static_cast<uint32_t>(size);
  }
  file->Close();
  return bytes;
}

}  // namespace

void TvFontDescriptor::Fetch() {
  const char* url = Url();
  if (__atomic_load_n(&pFileM, __ATOMIC_ACQUIRE) || !IsHttp(url)) return;
  ZelMempool* pool = Pool();
  ZelMempool* own = OwnPool(pool);
  uint8_t* body = nullptr;
  uint32_t length = 0;
  int32_t result = TvFontFetchHttp(url, own, &body, &length, 1);
  uint8_t* bytes = nullptr;
  if (result == kTvHttpOk && length) {
    bytes = FontBlock(pool, url, length);
    if (bytes) memcpy(bytes, body, length);
  }
  if (body) own->Free(body);
  if (!bytes) length = 0;
  auto* file = new (pool) TvFontFile(bytes, length);
  bool installed = false;
  {
    // Another process may have fetched it meanwhile: the first one stays.
    ZelSpinGuard guard(&nLockM);
    if (!pFileM) {
      pBytesM = bytes;
      nLengthM = length;
      pFileM = file;
      installed = true;
    }
  }
  if (!installed) {
    delete file;
    if (bytes) pool->Free(bytes);
  } else if (result != kTvHttpOk) {
    ZelLog(0, priwarn, kIdent, "Font %.200s not fetched (%d): not drawn", url, result);
  }
}

void TvFontDescriptor::LoadNoLock() {
  if (pFileM) return;
  ZelMempool* pool = Pool();
  const char* url = Url();
  // An "http://" font was loaded beforehand, without the locks (Fetch).
  if (url && strncmp(url, "file://", 7) == 0) pBytesM = ReadFontFile(pool, url, &nLengthM);
  pFileM = new (pool) TvFontFile(pBytesM, nLengthM);
}
