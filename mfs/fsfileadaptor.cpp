#include "mfs/fsfileadaptor.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelstatus.h"
#include "runtime/zelthread.h"

namespace {

// A short read of a whole file: the copy would not be what the file holds.
constexpr ZelStatus kShortRead = -1;

std::string FsIdName(uint32_t fsid) {
  char name[32];
  snprintf(name, sizeof name, "FsId:%ld", static_cast<long>(fsid));
  return name;
}

// One read in a transaction of its own: a transient conflict is answered
// for a retry; any other commit failure ends the process.
ZelStatus GetOnce(uint32_t fsid, void* buffer, uint32_t length, uint32_t* size) {
  TmTransaction t;
  uint32_t got = 0;
  ZelStatus err = FsFile::Get(&t, FsFile::tyAny, fsid, buffer, length, &got, size);
  if (err == kZelOk && buffer && got != *size) err = kShortRead;
  if (err != kZelOk) {
    if (t.State() == TmTransaction::tyActive) t.Abort(err);
    return err;
  }
  ZelStatus c = t.Commit();
  if (c == errTmActiveLockConflict) return c;
  ZelRtAssert(c == kZelOk, "Open");
  return kZelOk;
}

ZelStatus GetRetried(uint32_t fsid, void* buffer, uint32_t length, uint32_t* size) {
  return TmRetried([&] { return GetOnce(fsid, buffer, length, size); });
}

}  // namespace

MfsFile::MfsFile(uint32_t fsid)
    : ZelFile(FsIdName(fsid).c_str(), kOwnerFile), pChunkM(nullptr), fsidM(fsid) {}

MfsFile::~MfsFile() {
  if (nOpenM) Close();
  nameM = nullptr;
}

int32_t MfsFile::Open() {
  if (nOpenM) return 0;
  uint32_t size = 0;
  if (GetRetried(fsidM, nullptr, 0, &size) != kZelOk) return 0;
  if (size > static_cast<uint32_t>(INT32_MAX)) return 0;
  uint8_t* chunk = nullptr;
  if (size != 0) {
    chunk = static_cast<uint8_t*>(Pool()->Alloc(size, kOwnerFile));
    if (!chunk) return 0;
    uint32_t now = 0;
    // The file may have changed size between the transactions: the copy
    // must be exactly what the file holds now.
    if (GetRetried(fsidM, chunk, size, &now) != kZelOk || now != size) {
      Pool()->Free(chunk);
      return 0;
    }
  }
  pChunkM = chunk;
  pDataM = chunk;
  nSizeM = static_cast<int32_t>(size);
  nPositionM = 0;
  nOpenM = 1;
  return 1;
}

void MfsFile::Close() {
  if (pChunkM) Pool()->Free(pChunkM);
  pChunkM = nullptr;
  pDataM = nullptr;
  nOpenM = 0;
}

int32_t MfsFile::Compare(ZelFile* other) {
  MfsFile* o = dynamic_cast<MfsFile*>(other);
  ZelRtAssert(o != nullptr, "Compare");
  return static_cast<int32_t>(fsidM - o->fsidM);
}

namespace {

// The fsid a path names, in a transaction of its own.
ZelStatus LookupOnce(const char* path, uint32_t* fsid) {
  TmTransaction t;
  uint8_t type = 0;
  ZelStatus err = NmPath::Lookup(FsHeap(), path, fsid, &type);
  if (!err && type == FsFile::tyDir) err = errNmIsDirectory;  // not a file to read
  if (err) {
    if (t.State() == TmTransaction::tyActive) t.Abort(err);
    return err;
  }
  ZelStatus c = t.Commit();
  if (c == errTmActiveLockConflict) return c;
  ZelRtAssert(c == kZelOk, "Open");
  return kZelOk;
}

}  // namespace

ref<MfsFile> MfsFile::OpenByPath(const char* path) {
  if (!path || path[0] != '/') return nullptr;
  ZelMempool* pool = ZelThread::CurrentPool();
  if (!pool) return nullptr;
  uint32_t fsid = 0;
  if (TmRetried([&] { return LookupOnce(path, &fsid); }) != kZelOk) return nullptr;
  ref<MfsFile> file = new (pool) MfsFile(fsid);
  if (!file->Open()) return nullptr;
  return file;
}
