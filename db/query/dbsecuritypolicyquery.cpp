// The policy data reaches a bus client only after its signature verified
// over the whole stored content; nothing unverified is unmarshalled.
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
#include "security/tvsectypes.h"

namespace {

constexpr int32_t kCapacity = 3;
constexpr int32_t kBufferOwner = 6;
constexpr const char* kPolicyName = "TvSecPolicyData2";

}  // namespace

DbSecurityPolicyQueryItem::DbSecurityPolicyQueryItem(TvMarshalCallouts* callouts, TvSecPolicyDataRecord* record)
    : pCalloutsM(callouts), pRecordM(record) {}

DbSecurityPolicyQueryItem::~DbSecurityPolicyQueryItem() {
  if (pRecordM) pCalloutsM->free(pRecordM, pCalloutsM->userData);
}

ZelStatus DbSecurityPolicyQueryItem::Fill(int32_t, int32_t* more) {
  *more = 0;
  return kZelOk;
}

DbSecurityPolicyQuery::DbSecurityPolicyQuery(TvMarshalCallouts* callouts, int32_t priority, int32_t urgentOrder,
                                             int32_t backgroundOrder)
    : DbQuery(nullptr, kCapacity, priority, urgentOrder, backgroundOrder, 0),
      pCalloutsM(callouts),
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
  *out = new (Pool()) DbSecurityPolicyQueryItem(pCalloutsM, record);
  return kZelOk;
}

// Reads the Data file, checks the signature over all of it, and only then
// unmarshals it as the policy record.
ZelStatus DbSecurityPolicyQuery::ReadVerified(const DbSignedFile* file, TvSecPolicyDataRecord** record) {
  TmTransaction* trans = TmTransaction::Current();
  uint32_t dataFsid = file->GetData();
  uint32_t got = 0, size = 0;
  ZelStatus status = FsFile::GetFile(trans, dataFsid, nullptr, 0, &got, &size);
  if (status != kZelOk) return status;
  if (size == 0) return errDbNotFound;
  ZelMempool* pool = Pool();
  auto* content = static_cast<uint8_t*>(pool->Alloc(size, kBufferOwner));
  if (!content) return errDbNotFound;
  status = FsFile::GetFile(trans, dataFsid, content, size, &got, &size);
  if (status == kZelOk && got != size) status = errDbNotFound;
  if (status == kZelOk) {
    ref<ZelByteString> bytes;
    file->GetSignatureBytes(&bytes);
    uint32_t keyLength = 0;
    const uint8_t* key = nullptr;
    TvSecGetPolicyKey(&keyLength, &key);
    if (!file->HasSignature() ||
        SecCheckSignedData(keyLength, key, static_cast<uint32_t>(bytes->Size()), bytes->Data(), size, content) != kSecOk)
      status = errDbNotFound;
  }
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
