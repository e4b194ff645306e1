// Table readers of the guide indexes and the fsid watch lists.
#include "db/cache/dbtablereader.h"

#include <cstdio>

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"

namespace {

// Serves lookups from in-memory copies of the channel and genre tables. Each public lookup takes
// the reader's lock and calls Read, which keeps the present copy while its watch is unbroken and
// otherwise drops it and loads the file through ReadFile. A new copy is accepted after the
// subclass's FSized has matched its record count against its size, and the lookups rely on that
// when they compute offsets. DbFsidWatchList holds the watches that tell when a copy is stale.
constexpr uint32_t kChannelRecord = 8;
constexpr uint32_t kGenreRecord = 48;

// Held from before Read until the values are copied out, because a Read on another thread may free
// the table.
class ReaderLock {
 public:
  explicit ReaderLock(ZelLockUnshared* lock) : pLockM(lock) { pLockM->Lock(); }
  ~ReaderLock() { pLockM->Unlock(); }

 private:
  ZelLockUnshared* pLockM;
};

// Records of recordSize after a header of first bytes: the count must be
// non-negative and every record inside the file.
bool FCountFits(int32_t n, uint32_t first, uint32_t recordSize, uint32_t size) {
  // The size test comes first so that the subtraction cannot wrap, and the product is taken in 64
  // bits: 0x20000000 records of 8 bytes would come to 0 in 32 bits. With a header of 4, a file of
  // 20 bytes holds 2 such records but not 3.
  return size >= first && n >= 0 && static_cast<uint64_t>(n) * recordSize <= size - first;
}

}  // namespace

// --- DbFsidWatchList ---

DbFsidWatchList::DbFsidWatchList(ZelMempool* pool) : ownerM(0), fsidsM(pool, kOwnerDatabase), ownOwnerM(1) {
  // Without a watch table the owner number stays 0 and no watches are placed.
  if (FsDibs* dibs = DbWatchTable()) ownerM = dibs->NewOwnerId();
}

DbFsidWatchList::DbFsidWatchList(ZelMempool* pool, uint32_t owner)
    : ownerM(owner), fsidsM(pool, kOwnerDatabase), ownOwnerM(0) {}

DbFsidWatchList::~DbFsidWatchList() {
  // The watches go before the owner number they are registered under is freed.
  Clear();
  FsDibs* dibs = DbWatchTable();
  if (dibs && ownOwnerM) dibs->FreeOwnerId(ownerM);
}

void DbFsidWatchList::Add(uint32_t fsid) {
  if (FsDibs* dibs = DbWatchTable()) dibs->Watch(ownerM, fsid);
  // Duplicates are not filtered: an fsid added twice is listed twice, and Clear unwatches it
  // twice.
  fsidsM.Append(fsid);
}

void DbFsidWatchList::AddObject(const DbCached* handle) { Add(handle->GetObjectRef().idFile); }

ZelStatus DbFsidWatchList::FirstChanged() {
  FsDibs* dibs = DbWatchTable();
  for (int32_t i = 0; dibs && i < fsidsM.Count(); i++)
    if (ZelStatus status = dibs->CheckWatch(ownerM, fsidsM.Get(i))) return status;
  return kZelOk;
}

void DbFsidWatchList::Clear() {
  FsDibs* dibs = DbWatchTable();
  for (int32_t i = 0; dibs && i < fsidsM.Count(); i++) dibs->Unwatch(ownerM, fsidsM.Get(i));
  fsidsM.Remove(0, fsidsM.Count());
}

// --- DbTableReader ---

DbTableReader::DbTableReader(const char* directory, const char* fileName)
    : ZelCore(kOwnerExecutive),
      pLockM(static_cast<ZelLockUnshared*>(ZelSeed::RefSeed(new (Pool()) ZelLockUnshared()))),
      pTableM(nullptr),
      tableSizeM(0),
      directoryM(new (Pool()) ZelString(directory)),
      watchesM(Pool()),
      readCountM(0) {
  char path[256];
  snprintf(path, sizeof path, "%s/%s", directory, fileName);
  tablePathM = new (Pool()) ZelString(path);
}

DbTableReader::~DbTableReader() {
  pLockM->Lock();
  if (pTableM) Pool()->ReturnChunk(pTableM);
  pTableM = nullptr;
  watchesM.Clear();
  pLockM->Unlock();
  // Drops the reference taken in the constructor; pLockM is a plain pointer, so nothing else
  // would. It has to follow the Unlock, since the lock may go with it.
  ZelSeed::UnrefSeed(pLockM);
}

// Does no range check: callers stay inside through FSized and Count. The bytes 00 00 01 02 give
// 258.
uint32_t DbTableReader::Word(uint32_t offset) const {
  const uint8_t* p = pTableM + offset;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

ZelStatus DbTableReader::Read() {
  if (pTableM && watchesM.FirstChanged() == kZelOk) return kZelOk;
  if (pTableM) Pool()->ReturnChunk(pTableM);
  // The old copy and its watches are gone before the load starts, so after a failure the null
  // pointer makes the next call try again.
  pTableM = nullptr;
  tableSizeM = 0;
  watchesM.Clear();
  // Counts attempts to load, while readCountM counts the loads that succeeded.
  ZelPerformance::Count(0x20012, 1);
  ZelStatus status = ReadFile();
  return status == errNmNameNotFound ? ZelStatus{errDbNotFound} : status;
}

ZelStatus DbTableReader::ReadFile() {
  DbTxnGuard guard;
  uint32_t fileFsid = 0, dirFsid = 0, size = 0, got = 0;
  uint8_t type = 0;
  uint8_t* chunk = nullptr;
  ZelStatus status = NmPath::Lookup(Pool(), tablePathM->Utf8(), &fileFsid, &type);
  // This fsid is needed for the watch placed at the end; the type is not used.
  if (status == kZelOk) status = NmPath::Lookup(Pool(), directoryM->Utf8(), &dirFsid, &type);
  TmTransaction* trans = TmTransaction::Current();
  // The first call has no buffer and just learns the size; the second fetches the bytes in the
  // same transaction.
  if (status == kZelOk) status = FsFile::GetFile(trans, fileFsid, nullptr, 0, &got, &size);
  if (status == kZelOk) {
    chunk = static_cast<uint8_t*>(Pool()->GetChunk(size ? size : 1, kOwnerExecutive));
    if (!chunk) status = errDbNoMemory;
  }
  if (status == kZelOk) status = FsFile::GetFile(trans, fileFsid, chunk, size, &got, &size);
  // The count comes from the file: a short file is refused, not read past.
  if (status == kZelOk) {
    // FSized reads the count through Word, which reads pTableM, so the chunk is lent to it for the
    // check. The pointer is null again until the transaction has ended well.
    pTableM = chunk;
    tableSizeM = got;
    if (!FSized(got)) status = errDbNotFound;
    pTableM = nullptr;
  }
  // Ending the transaction can itself fail, so the chunk is kept as the table only after this
  // status is 0.
  status = guard.End(status);
  if (status != kZelOk) {
    ZelLog(0, 6, "DbTableReader", "Error reading table %s: %s", tablePathM->Utf8(), ZelErrorName(status));
    if (chunk) Pool()->ReturnChunk(chunk);
    tableSizeM = 0;
    return status;
  }
  pTableM = chunk;
  watchesM.Add(dirFsid);
  readCountM++;
  return kZelOk;
}

// --- the two tables ---

DbChannelTableReader::DbChannelTableReader() : DbTableReader(kDbPaths.guideIndex, "ChannelTable") {}

// Needs a table in pTableM: either Read has returned 0, or ReadFile has lent its chunk to FSized.
int32_t DbChannelTableReader::Count() const { return static_cast<int32_t>(Word(0)); }

bool DbChannelTableReader::FSized(uint32_t size) const {
  // The length test must stay first, as Count reads the first four bytes.
  return size >= 4 && FCountFits(Count(), 4, kChannelRecord, size);
}

ZelStatus DbChannelTableReader::GetStation(int32_t index, DbObjId* station) {
  int32_t number = 0;
  return GetStationAndNumber(index, station, &number);
}

ZelStatus DbChannelTableReader::GetStationAndNumber(int32_t index, DbObjId* station, int32_t* number) {
  ReaderLock hold(pLockM);
  if (ZelStatus status = Read()) return status;
  if (index < 0 || index >= Count()) return errDbNotFound;
  // Index 2 starts at byte 20, with the station id there and the number at byte 24.
  uint32_t at = 4 + kChannelRecord * static_cast<uint32_t>(index);
  *station = DbObjId{Word(at), -1};
  *number = static_cast<int32_t>(Word(at + 4));
  return kZelOk;
}

// Searches in table order and compares just the idFile of the station. Without a match, index is
// left as it was.
ZelStatus DbChannelTableReader::FindStationAndNumber(const DbObjId& station, int32_t number, int32_t* index) {
  ReaderLock hold(pLockM);
  if (ZelStatus status = Read()) return status;
  for (int32_t i = 0; i < Count(); i++) {
    uint32_t at = 4 + kChannelRecord * static_cast<uint32_t>(i);
    if (Word(at) == station.idFile && static_cast<int32_t>(Word(at + 4)) == number) {
      *index = i;
      return kZelOk;
    }
  }
  return errDbNotFound;
}

// A station listed under several numbers is answered with its lowest index.
ZelStatus DbChannelTableReader::FindStation(uint32_t stationId, int32_t* index) {
  ReaderLock hold(pLockM);
  if (ZelStatus status = Read()) return status;
  for (int32_t i = 0; i < Count(); i++) {
    if (Word(4 + kChannelRecord * static_cast<uint32_t>(i)) == stationId) {
      *index = i;
      return kZelOk;
    }
  }
  return errDbNotFound;
}

DbGenreTableReader::DbGenreTableReader() : DbTableReader(kDbPaths.guideIndex, "GenreTable") {}

// The count is the second word here; the first one is not read by this class.
int32_t DbGenreTableReader::Count() const { return static_cast<int32_t>(Word(4)); }

bool DbGenreTableReader::FSized(uint32_t size) const {
  // Two records need 8 + 2 * 48 = 104 bytes.
  return size >= 8 && FCountFits(Count(), 8, kGenreRecord, size);
}

ZelStatus DbGenreTableReader::GetValue(int32_t index, int32_t* value) {
  ReaderLock hold(pLockM);
  if (ZelStatus status = Read()) return status;
  if (index < 0 || index >= Count()) return errDbNotFound;
  *value = static_cast<int32_t>(Word(8 + kGenreRecord * static_cast<uint32_t>(index)));
  return kZelOk;
}

// Compares the first word of each 48-byte record and answers the first match.
ZelStatus DbGenreTableReader::FindValue(int32_t value, int32_t* index) {
  ReaderLock hold(pLockM);
  if (ZelStatus status = Read()) return status;
  for (int32_t i = 0; i < Count(); i++) {
    if (static_cast<int32_t>(Word(8 + kGenreRecord * static_cast<uint32_t>(i))) == value) {
      *index = i;
      return kZelOk;
    }
  }
  return errDbNotFound;
}
