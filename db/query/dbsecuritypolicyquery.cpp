// The policy data reaches a bus client only after its signature verified
// over the whole stored content; nothing unverified is unmarshalled, or
// even held whole.
#include "db/query/dbsecuritypolicyquery.h"

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbresolvepath.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbnamepath.h"
#include "db/query/dbsession.h"
#include "db/schema/dbsignedfile.h"
#include "events/tvmarshal.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "security/seccheck.h"
#include "security/sha1.h"
#include "security/tvsectypes.h"

namespace {

constexpr int32_t kCapacity = 3;
constexpr int32_t kBufferOwner = 6;
constexpr const char* kPolicyName = "TvSecPolicyData2";
// A policy is its group tables and a few authorities, each a 256-byte key
// with its revoked serials: thousands of entries fit in 256 KiB, still a
// small part of a server's pool. A larger "policy" is a download that would
// only exhaust the pool, and is refused unread.
constexpr uint32_t kMaxPolicyBytes = 256 * 1024;
constexpr uint32_t kDigestChunk = 4096;

}  // namespace

DbSecurityPolicyQueryItem::DbSecurityPolicyQueryItem(TvMarshalCallouts* callouts, ZelCore* owner,
                                                     TvSecPolicyDataRecord* record)
    : pCalloutsM(callouts), pCalloutsOwnerM(owner), pRecordM(record) {}

DbSecurityPolicyQueryItem::~DbSecurityPolicyQueryItem() {
  if (pRecordM) pCalloutsM->free(pRecordM, pCalloutsM->userData);
}

ZelStatus DbSecurityPolicyQueryItem::Fill(int32_t, int32_t* more) {
  *more = 0;
  return kZelOk;
}

DbSecurityPolicyQuery::DbSecurityPolicyQuery(TvMarshalCallouts* callouts, ZelCore* calloutsOwner, int32_t priority,
                                             int32_t urgentOrder, int32_t backgroundOrder)
    : DbQuery(nullptr, kCapacity, priority, urgentOrder, backgroundOrder, 0),
      pCalloutsM(callouts),
      pCalloutsOwnerM(calloutsOwner),
      watchM(DbDatabase::GetMempool()),
      watchingM(0) {}

DbSecurityPolicyQuery::~DbSecurityPolicyQuery() = default;

ZelStatus DbSecurityPolicyQuery::FetchNext(DbQueryItem*, int32_t, ref<DbQueryItem>* out) {
  *out = nullptr;
  return errDbNotFound;
}

int32_t DbSecurityPolicyQuery::FQueryValid() { return watchingM && watchM.FirstChanged() == kZelOk; }

ZelStatus DbSecurityPolicyQuery::DeliverItem(int32_t index) {
  ref<DbQueryItem> item = GetItem(index);
  if (!item) return errDbNotFound;
  ref<DbSession> session = GetSession();
  if (session) session->SendLocked(kTvSecPolicyDataId, static_cast<DbSecurityPolicyQueryItem*>(item.get())->GetRecord());
  return kZelOk;
}

ZelStatus DbSecurityPolicyQuery::FetchFirst(ref<DbQueryItem>* out) {
  watchingM = 0;
  watchM.Clear();
  if (!GetSession()) return errDbNotFound;
  DbReadOnlyTxnGuard guard;
  ZelMempool* pool = DbDatabase::GetMempool();
  ref<ZelString> path;
  DbSignedFilePath(&path, pool, kPolicyName);
  int32_t exact = 0;
  uint32_t fsid = 0;
  uint8_t type = 0;
  ZelStatus status = DbCacheResolvePath(pool, path->Utf8(), &exact, &fsid, &type);
  if (DbJobFRetryable(status)) return status;
  // A prefix is watched too: making the object changes that directory.
  if (fsid != 0) {
    watchM.Add(fsid);
    watchingM = 1;
  }
  if (status != kZelOk || !exact || type != FsFile::tyDb) return errDbNotFound;
  ref<DbSignedFile> file;
  status = DbSignedFile::Fetch(DbObjId{fsid, -1}, &file);
  if (DbJobFRetryable(status)) return status;
  if (status != kZelOk) return errDbNotFound;
  TvSecPolicyDataRecord* record = nullptr;
  status = ReadVerified(file.get(), &record);
  if (status != kZelOk) return status;
  *out = new (Pool()) DbSecurityPolicyQueryItem(pCalloutsM, pCalloutsOwnerM.get(), record);
  return kZelOk;
}

namespace {

// Feeds the first `size` bytes of the file to the digest in pieces, so that
// bytes not yet verified are never held whole.
ZelStatus DigestFile(TmTransaction* trans, uint32_t fsid, uint32_t size, Sha1State* digest) {
  Sha1Stream stream;
  uint8_t chunk[kDigestChunk];
  for (uint32_t offset = 0; offset < size;) {
    uint32_t got = 0, total = 0;
    ZelStatus status = FsFile::GetPart(trans, FsFile::tyFile, fsid, offset, chunk, kDigestChunk, &got, &total);
    if (status != kZelOk) return status;
    if (got == 0 || total != size) return errDbNotFound;
    stream.Update(chunk, got);
    offset += got;
  }
  if (!stream.Finish(digest)) return errDbNotFound;
  return kZelOk;
}

}  // namespace

// Checks the signature over the whole Data file, and only then reads it
// into a buffer and unmarshals it as the policy record.
ZelStatus DbSecurityPolicyQuery::ReadVerified(const DbSignedFile* file, TvSecPolicyDataRecord** record) {
  TmTransaction* trans = TmTransaction::Current();
  uint32_t dataFsid = file->GetData();
  uint32_t got = 0, size = 0;
  ZelStatus status = FsFile::GetFile(trans, dataFsid, nullptr, 0, &got, &size);
  if (status != kZelOk) return status;
  if (size == 0 || size > kMaxPolicyBytes || !file->HasSignature()) return errDbNotFound;
  Sha1State digest;
  status = DigestFile(trans, dataFsid, size, &digest);
  if (status != kZelOk) return status;
  ref<ZelByteString> bytes;
  file->GetSignatureBytes(&bytes);
  uint32_t keyLength = 0;
  const uint8_t* key = nullptr;
  TvSecGetPolicyKey(&keyLength, &key);
  if (SecCheckSignedDigest(keyLength, key, static_cast<uint32_t>(bytes->Size()), bytes->Data(), digest) != kSecOk)
    return errDbNotFound;
  // Signed, but the pool may still be short of room: no item, no reboot.
  ZelMempool* pool = Pool();
  auto* content = static_cast<uint8_t*>(pool->GetSBlock(size, kBufferOwner, 0));
  if (!content) return errDbNotFound;
  status = FsFile::GetFile(trans, dataFsid, content, size, &got, &size);
  if (status == kZelOk && got != size) status = errDbNotFound;
  if (status == kZelOk && TvStreamTypeId(content, size) != kTvSecPolicyDataId) status = errDbNotFound;
  if (status == kZelOk) {
    void* unmarshalled = nullptr;
    status = TvUnmarshal(pCalloutsM, content, size, &unmarshalled);
    if (status == kZelOk && !unmarshalled) status = errDbNotFound;
    if (status == kZelOk) *record = static_cast<TvSecPolicyDataRecord*>(unmarshalled);
  }
  pool->Free(content);
  return status;
}
