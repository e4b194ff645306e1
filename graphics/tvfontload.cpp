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
#include "runtime/zelassert.h"
#include "runtime/zelfile.h"
#include "runtime/zelthread.h"

namespace {

bool ClimbsOut(const std::string& path) {
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(at, slash - at, "..") == 0 && slash - at == 2) return true;
    at = slash + 1;
  }
  return false;
}

// The file's bytes in the font pool, or null (and *length 0).
uint8_t* ReadFontFile(ZelMempool* fontPool, const char* boxPath, uint32_t* length) {
  *length = 0;
  if (boxPath[0] != '/' || ClimbsOut(boxPath)) return nullptr;
  std::string host = KeluPath(boxPath);
  ZelMempool* pool = ZelThread::CurrentPool() ? ZelThread::CurrentPool() : fontPool;
  ref<ZelFile> file = new (pool) UnixFile(host.c_str());
  if (!file->Open()) return nullptr;
  int32_t size = file->Size();
  uint8_t* bytes = nullptr;
  if (size > 0) {
    bytes = static_cast<uint8_t*>(fontPool->GetSBlock(static_cast<uint32_t>(size), kOwnerFont, 0));
    if (!bytes) ZelAssertionFailure("", "", 161, "LoadNoLock");
    if (file->Read(bytes, size) != size) {
      fontPool->Free(bytes);
      bytes = nullptr;
    } else {
      *length = static_cast<uint32_t>(size);
    }
  }
  file->Close();
  return bytes;
}

}  // namespace

void TvFontDescriptor::LoadNoLock() {
  if (pFileM) return;
  ZelMempool* pool = Pool();
  const char* url = Url();
  if (url && strncmp(url, "file://", 7) == 0) {
    pBytesM = ReadFontFile(pool, url + 7, &nLengthM);
  } else if (url && strncmp(url, "http://", 7) == 0) {
    if (TvFontFetchHttp(url, pool, &pBytesM, &nLengthM, 1) != kTvHttpOk) {
      pBytesM = nullptr;
      nLengthM = 0;
    }
  }
  pFileM = new (pool) TvFontFile(pBytesM, nLengthM);
}
