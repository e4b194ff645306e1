/*
 * Keeps small named settings of clients as database objects below one directory and holds each
 * client to a number of values and bytes. A write runs in a transaction from Set through FindValue
 * to StoreValue while the client's TvDbRegistryUsage counts along, and EndUpdate then keeps or
 * puts back the counts by the outcome. An entry name ends in a space and the value's size, so
 * LoadUsage can count without opening an object. The public operations work under one lock, which
 * helpers such as Usage, DeleteDir and CountDir expect to be held. At start the registry is made
 * first and its usage loaded after that; otherwise the limits would miss values already stored.
 */
#include "db/config/tvdbregistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint16_t kRegistryType = 125;
// kClient and kPath say whose value it is and where it belongs. The value itself stands in kData
// when shorter than kInlineLimit, else in the file of kFile.
constexpr DbAttrId kClient = 0x7D0010, kPath = 0x7D0011, kData = 0x7D0012, kFile = 0x7D0013;
constexpr const char* kRoot = "/State/Registry";

// The name space's checks let the last component run long and the client
// be empty (the indexer still names such objects); the registry does not.
bool FValid(const char* client, const char* path) {
  if (!client || !path || !*client || !DbRegistryFValidClient(client) || !DbRegistryFValidPath(path)) return false;
  // The path has passed its check by now, so there is a slash for strrchr to find. An empty last
  // component, as in "/" or "/a/", has length 0 and passes.
  return strlen(strrchr(path, '/') + 1) <= 32;
}

// The directory a path names: the client's own for "/".
std::string DirectoryOf(const char* client, const char* path) {
  std::string dir = std::string(kRoot) + "/" + client;
  // "/a" and "/a/" come out as the same directory, once the ending slashes are cut below, although
  // as values they are different.
  if (strcmp(path, "/") != 0) dir += path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Inside the current transaction: the value's object, errDbNotFound when none.
ZelStatus FindValue(ZelMempool* pool, const char* client, const char* path, ref<DbObject>* out) {
  // DbRegistrySplit's cut, made in place on the entry for size 0, put
  // together by hand (a formatted print cost more than the look-up's name
  // handling). The leaf keeps its space, so "/a" never finds "/ab 5".
  char entry[600];
  constexpr size_t kRootBytes = std::char_traits<char>::length(kRoot);
  size_t clientBytes = strlen(client), pathBytes = strlen(path);
  const char* dirPath = entry;
  const char* leafName = nullptr;
  // Declared out here because dirPath and leafName may point into them until the scan is done.
  ref<ZelString> dir, leaf;
  // The 1 is the slash after the root and the 2 the " 0" at the end; the "less than" keeps a byte
  // for the closing zero. For "app" and "/a/b" that is 15 + 1 + 3 + 4 + 2 = 25 characters in 26
  // bytes. Longer names take the slower way below.
  if (kRootBytes + 1 + clientBytes + pathBytes + 2 < sizeof entry) {
    char* at = entry;
    memcpy(at, kRoot, kRootBytes);
    at += kRootBytes;
    *at++ = '/';
    memcpy(at, client, clientBytes);
    at += clientBytes;
    memcpy(at, path, pathBytes);
    at += pathBytes;
    // Three bytes: the space, the 0 and the zero that ends the string.
    memcpy(at, " 0", 3);
    // Cuts "/State/Registry/app/a/b 0" into the directory "/State/Registry/app/a" and the leaf "b
    // 0".
    char* slash = strrchr(entry, '/');
    *slash = '\0';
    leafName = slash + 1;
    // Shortens "b 0" to "b ", so that the prefix fits the entry whatever its size. Valid paths
    // hold no space, so the first one is the one added above.
    if (char* blank = strchr(slash + 1, ' ')) blank[1] = '\0';
  } else {
    DbRegistrySplit(pool, client, path, &dir, &leaf);
    dirPath = dir->Utf8();
    leafName = leaf->Utf8();
  }
  // A scan placed at the leaf, its prefix checked here: NmPrefixScan would
  // copy the leaf into the pool first.
  size_t leafBytes = strlen(leafName);
  uint32_t fsid = 0;
  {
    NmScan scan(pool, dirPath, leafName);
    // The scan may stand on a later entry when there is no such value, so only a matching prefix
    // counts as found. A missing directory means no value as well; other errors are handed on.
    if (scan.FValid() && strncmp(scan.GetName(), leafName, leafBytes) == 0) {
      fsid = scan.GetFsId();
    } else if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound) {
      return scan.Error();
    }
  }
  if (fsid == 0) return errDbNotFound;
  return DbDatabase::OpenPrimaryObject(pool, fsid, out);
}

// Looks for inline words first and for a file only when there are none, so StoreValue must not
// leave both behind. The result is handed out only on success.
ZelStatus ReadValue(ZelMempool* pool, DbObject* o, ref<ZelByteString>* out) {
  ref<ZelByteString> bytes = new (pool) ZelByteString();
  // The record is found once and its words read in place: a look-up per
  // word cost more than the four bytes it gave.
  const DbAttr* record = o->Header()->FindAttribute(kData);
  int32_t words = record ? record->Count() : 0;
  if (words > 0) {
    ZelRtAssert(record->Kind() == kDbKindInt, "PrepareGet");
    int32_t n = DbGetIntValue(record->PValue(0));
    // A stored count that its words cannot hold is not a value.
    if (n < 0 || n >= TvDbRegistry::kInlineLimit || words < 1 + (n + 3) / 4) return errRegistryBadName;
    if (n > 0) bytes->SetSize(n);
    uint8_t* data = bytes->Data();
    for (int32_t i = 0; i < n; i += 4) {
      uint32_t word = static_cast<uint32_t>(DbGetIntValue(record->PValue(1 + i / 4)));
      // The reverse of the packing in StoreValue, low byte first: 0x64636261 gives "abcd". The
      // second bound leaves out the unused bytes of the last word.
      for (int32_t k = 0; k < 4 && i + k < n; k++) data[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
  } else if (o->GetCount(kFile) > 0) {
    ZelStatus s = FsFile::GetFileBytes(TmTransaction::Current(), o->GetFileAt(kFile, 0), bytes.get());
    if (s != kZelOk) return s;
  } else {
    return errRegistryBadName;
  }
  *out = bytes;
  return kZelOk;
}

// Writes one of the two forms and removes the other. The file is made before any attribute
// changes, so a failed Put leaves the object as it was.
ZelStatus StoreValue(DbObject* o, const uint8_t* bytes, int32_t size) {
  if (size >= TvDbRegistry::kInlineLimit) {
    uint32_t fsid = 0;
    ZelStatus s = FsFile::Put(TmTransaction::Current(), bytes, static_cast<uint32_t>(size), &fsid);
    if (s != kZelOk) return s;
    o->RemoveAttribute(kData);
    o->SetFile(kFile, fsid);
    return kZelOk;
  }
  o->RemoveAttribute(kFile);
  o->RemoveAttribute(kData);
  // The size goes in even when it is 0. ReadValue needs at least this one word to tell an empty
  // value from an object without a value.
  o->AddInt(kData, size);
  for (int32_t i = 0; i < size; i += 4) {
    uint32_t word = 0;
    // The cast comes before the shift: a byte would otherwise widen to a signed int, and one of
    // 0x80 or more would run into its sign bit at 24.
    for (int32_t k = 0; k < 4 && i + k < size; k++) word |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
    o->AddInt(kData, static_cast<int32_t>(word));
  }
  return kZelOk;
}

// The size written after the space of an entry name (0 without one).
int32_t SizeOfEntry(const char* name) {
  const char* blank = strchr(name, ' ');
  // "b 100" gives 100. This number is what the counts are loaded from, so it must agree with the
  // size in the object.
  return blank ? static_cast<int32_t>(strtol(blank + 1, nullptr, 10)) : 0;
}

// Takes the value's size off the counts and marks the object removed.
ZelStatus RemoveValue(TvDbRegistryUsage* usage, DbObject* o) {
  int32_t size = 0;
  // The size comes from the object itself, because DeleteDir knows only an fsid. If it cannot be
  // read, neither the counts nor the object change.
  ZelStatus s = DbRegistryValue(o, &size);
  if (s != kZelOk) return s;
  usage->Remove(size);
  o->SetBit(kDbAttrBits, 0, true);
  return kZelOk;
}

// A scoped hold of the registry's lock.
class Hold {
 public:
  explicit Hold(ZelLockUnshared* lock) : pLockM(lock) { pLockM->Lock(); }
  ~Hold() { pLockM->Unlock(); }
  // A copy would unlock a second time when it goes.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  // Not owned: the lock has to outlive the hold.
  ZelLockUnshared* pLockM;
};

}  // namespace

// countM and bytesM are the working counts, changed while a transaction runs; the committed pair
// is what the last successful one left. A new client starts with both at zero.
TvDbRegistryUsage::TvDbRegistryUsage(ZelMempool* pool, const char* client)
    : ZelCore(kOwnerDatabase), countM(0), bytesM(0), committedCountM(0), committedBytesM(0) {
  ZelString::Create(&clientM, pool, client);
}

TvDbRegistryUsage::~TvDbRegistryUsage() = default;

// Checks no limit itself: SetInTransaction compares the sums after adding.
void TvDbRegistryUsage::Add(int32_t size) {
  countM++;
  bytesM += size;
}

void TvDbRegistryUsage::Remove(int32_t size) {
  countM--;
  bytesM -= size;
}

// Has to follow every run of a transaction that touched the counts, a failed one included.
// Otherwise a repeated run would count the same change twice, and a refused write would stay
// counted.
void TvDbRegistryUsage::EndUpdate(ZelStatus status) {
  if (status == kZelOk) {
    committedCountM = countM;
    committedBytesM = bytesM;
  } else {
    countM = committedCountM;
    bytesM = committedBytesM;
  }
}

TvDbRegistry::TvDbRegistry(ZelMempool* pool) : ZelCore(kOwnerDatabase), pPoolM(pool), usageM(pool, kOwnerDatabase) {
  loggerM = new (pool) ZelLogger();
  ZelString::Create(&loggerM->pNameM, pool, "TvDbRegistry");
  lockM = new (pool) ZelLockUnshared();
}

TvDbRegistry::~TvDbRegistry() = default;

// Finds the client's record or makes an empty one. The caller holds the lock, since the list may
// grow here.
TvDbRegistryUsage* TvDbRegistry::Usage(const char* client) {
  for (int32_t i = 0; i < usageM.Count(); i++) {
    auto* u = static_cast<TvDbRegistryUsage*>(usageM.Get(i).get());
    if (strcmp(u->clientM->Utf8(), client) == 0) return u;
  }
  ref<TvDbRegistryUsage> u = new (pPoolM) TvDbRegistryUsage(pPoolM, client);
  usageM.Append(u.get());
  // The list keeps its own reference, so the plain pointer stays good after u goes.
  return u.get();
}

// Searches by itself and does not call Usage, so that a question about an unknown client answers
// zeros without adding a record.
void TvDbRegistry::Counts(const char* client, int32_t* count, int32_t* bytes) {
  Hold hold(lockM.get());
  *count = *bytes = 0;
  for (int32_t i = 0; i < usageM.Count(); i++) {
    auto* u = static_cast<TvDbRegistryUsage*>(usageM.Get(i).get());
    if (strcmp(u->clientM->Utf8(), client) != 0) continue;
    *count = u->countM;
    *bytes = u->bytesM;
  }
}

ZelStatus TvDbRegistry::Get(const char* client, const char* path, ref<ZelByteString>* out) {
  *out = nullptr;
  // The name is checked before the lock is taken and a transaction begun, so a bad one does no
  // database work.
  if (!FValid(client, path)) return errRegistryBadName;
  Hold hold(lockM.get());
  // A pure read: its transaction is never committed, which spares the
  // commit's checks.
  return DbRetryJob(pPoolM, [&]() -> ZelStatus {
    DbReadOnlyTxnGuard guard;
    ref<DbObject> o;
    ZelStatus s = FindValue(pPoolM, client, path, &o);
    if (s == kZelOk) s = ReadValue(pPoolM, o.get(), out);
    return s;
  });
}

void TvDbRegistry::GetString(ZelMempool* pool, const char* client, const char* path, ref<ZelString>* out) {
  *out = nullptr;
  ref<ZelByteString> bytes;
  if (Get(client, path, &bytes) != kZelOk) return;
  // The stored bytes need not end in a zero, so they are copied with their length into a string
  // that does.
  std::string text(reinterpret_cast<const char*>(bytes->Data()), static_cast<size_t>(bytes->Size()));
  ZelString::Create(out, pool, text.c_str());  // up to the first 0
}

// Finds or makes the object, corrects the counts, checks the limits and stores, in that order. It
// runs inside the caller's transaction and leaves the counts changed on failure; Set must follow
// with EndUpdate.
ZelStatus TvDbRegistry::SetInTransaction(TvDbRegistryUsage* usage, const char* client, const char* path,
                                         const uint8_t* bytes, int32_t size) {
  ref<DbObject> o;
  bool fresh = false;
  ZelStatus s = FindValue(pPoolM, client, path, &o);
  if (s == errDbNotFound) {
    s = DbDatabase::CreateObject(pPoolM, kRegistryType, &o);
    if (s != kZelOk) return s;
    o->SetStringUtf8(kClient, client);
    o->SetStringUtf8(kPath, path);
    // Gives the new object a valid empty value until StoreValue replaces it.
    o->AddInt(kData, 0);
    fresh = true;
  }
  if (s != kZelOk) return s;
  if (!fresh) {
    int32_t old = 0;
    s = DbRegistryValue(o.get(), &old);
    if (s != kZelOk) return s;
    // The old size goes off before the new one is added, so a replacement leaves the number of
    // values alone and moves the bytes by the difference.
    usage->Remove(old);
  }
  usage->Add(size);
  // The number is checked for new values only, so a client with all its values in use can still
  // change one. By now a new object may already exist, so the caller must end the transaction with
  // this status.
  if ((fresh && usage->countM > kMaxValues) || usage->bytesM > kMaxBytes || size > kMaxValueSize)
    return errRegistryLimit;
  return StoreValue(o.get(), bytes, size);
}

ZelStatus TvDbRegistry::Set(const char* client, const char* path, const uint8_t* bytes, int32_t size) {
  if (!FValid(client, path)) return errRegistryBadName;
  if (size < 0) return errRegistryLimit;
  Hold hold(lockM.get());
  TvDbRegistryUsage* usage = Usage(client);
  return DbRetryJob(pPoolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    // End gives the outcome of the commit as well. The counts must follow that status, not the one
    // from SetInTransaction, because a commit can fail after a good write.
    ZelStatus s = guard.End(SetInTransaction(usage, client, path, bytes, size));
    usage->EndUpdate(s);
    return s;
  });
}

ZelStatus TvDbRegistry::SetString(ZelMempool*, const char* client, const char* path, const ZelString* text) {
  const char* utf8 = text ? text->Utf8() : "";
  // The ending zero is stored and counted: "last" takes 5 bytes. A null text is stored as that
  // single zero and does not delete the value.
  return Set(client, path, reinterpret_cast<const uint8_t*>(utf8), static_cast<int32_t>(strlen(utf8)) + 1);
}

ZelStatus TvDbRegistry::Delete(const char* client, const char* path) {
  if (!FValid(client, path)) return errRegistryBadName;
  Hold hold(lockM.get());
  TvDbRegistryUsage* usage = Usage(client);
  return DbRetryJob(pPoolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ZelStatus s;
    {
      // The block lets go of the object before the transaction is ended.
      ref<DbObject> o;
      s = FindValue(pPoolM, client, path, &o);
      if (s == kZelOk) s = RemoveValue(usage, o.get());
    }
    s = guard.End(s);
    usage->EndUpdate(s);
    return s;
  });
}

// Removes what lies below the path but not the value at the path, which is an entry beside the
// directory. For "/" the client's whole directory goes, with the value of "/" in it. A directory
// that does not exist is a success.
ZelStatus TvDbRegistry::DeleteTree(const char* client, const char* path) {
  if (!FValid(client, path)) return errRegistryBadName;
  Hold hold(lockM.get());
  ZelStatus s = DeleteDir(client, DirectoryOf(client, path).c_str());
  return s == errNmNameNotFound ? kZelOk : s;
}

// Removes the values, then the subdirectories by calling itself, and the directory last, when it
// should be empty. The names are gathered first, so that nothing is deleted under a running scan.
ZelStatus TvDbRegistry::DeleteDir(const char* client, const char* dirPath) {
  std::vector<uint32_t> values;
  std::vector<std::string> dirs;
  {
    NmScanNoTrans scan(pPoolM, dirPath, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) {
      if (scan.GetType() == FsFile::tyDb) values.push_back(scan.GetFsId());
      if (scan.GetType() == FsFile::tyDir) dirs.push_back(scan.GetName());
    }
    if (scan.Error() != kZelOk) return scan.Error();
  }
  TvDbRegistryUsage* usage = Usage(client);
  for (uint32_t fsid : values) {
    // Each value has its own transaction. If one fails, those before it stay deleted, and the
    // counts agree with what is left.
    ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus {
      DbTxnGuard guard;
      ZelStatus r;
      {
        ref<DbObject> o;
        r = DbDatabase::OpenPrimaryObject(pPoolM, fsid, &o);
        if (r == kZelOk) r = RemoveValue(usage, o.get());
      }
      r = guard.End(r);
      usage->EndUpdate(r);
      return r;
    });
    if (s != kZelOk) return s;
  }
  for (const std::string& d : dirs) {
    ZelStatus s = DeleteDir(client, (std::string(dirPath) + "/" + d).c_str());
    if (s != kZelOk) return s;
  }
  return DbRetryJob(pPoolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    return guard.End(NmPath::Rmdir(pPoolM, dirPath));
  });
}

ZelStatus TvDbRegistry::List(const char* client, const char* path, ZelCoreArray* values, ZelCoreArray* keys) {
  if (!FValid(client, path)) return errRegistryBadName;
  Hold hold(lockM.get());
  std::string dir = DirectoryOf(client, path);
  // The caller's lists may already hold something; only what stands after these positions belongs
  // to this call.
  int32_t valuesAtStart = values->Count(), keysAtStart = keys->Count();
  return DbRetryJob(pPoolM, [&]() -> ZelStatus {
    // A repeated run starts the lists again.
    values->Remove(valuesAtStart, values->Count() - valuesAtStart);
    keys->Remove(keysAtStart, keys->Count() - keysAtStart);
    DbTxnGuard guard;
    ZelStatus s;
    {
      NmScan scan(pPoolM, dir.c_str(), nullptr);
      for (; scan.FValid(); scan.Next()) {
        std::string name = scan.GetName();
        ref<ZelString> text;
        if (scan.GetType() == FsFile::tyDir) {
          ZelString::Create(&text, pPoolM, name.c_str());
          keys->Append(text.get());
        } else if (scan.GetType() == FsFile::tyDb) {
          // Cuts the size off: "b 99" becomes "b", and the value of "/" becomes the empty name. A
          // name without a space is taken whole.
          ZelString::Create(&text, pPoolM, name.substr(0, name.find(' ')).c_str());
          values->Append(text.get());
        }
      }
      s = scan.Error();
    }
    return guard.End(s);
  });
}

// Adds up one directory from its entry names and appends its subdirectories for LoadUsage to visit
// later, so there is no recursion.
ZelStatus TvDbRegistry::CountDir(TvDbRegistryUsage* usage, const char* dirPath, ZelCoreArray* subdirs) {
  int32_t subdirsAtStart = subdirs->Count();
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    subdirs->Remove(subdirsAtStart, subdirs->Count() - subdirsAtStart);
    DbTxnGuard guard;
    ZelStatus s;
    {
      NmScan scan(pPoolM, dirPath, nullptr);
      for (; scan.FValid(); scan.Next()) {
        if (scan.GetType() == FsFile::tyDb) usage->Add(SizeOfEntry(scan.GetName()));
        if (scan.GetType() != FsFile::tyDir) continue;
        ref<ZelString> sub;
        ZelString::Create(&sub, pPoolM, (std::string(dirPath) + "/" + scan.GetName()).c_str());
        subdirs->Append(sub.get());
      }
      s = scan.Error();
    }
    s = guard.End(s);
    // A failed run puts the counts back, so a repeat does not count its entries twice, just as the
    // list of subdirectories is cut back above.
    usage->EndUpdate(s);
    return s;
  });
  return status;
}

// Adds to the counts and does not set them, so it has to run once on a new registry, before any
// write.
void TvDbRegistry::LoadUsage() {
  Hold hold(lockM.get());
  std::vector<std::string> clients;
  {
    NmScanNoTrans scan(pPoolM, kRoot, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) clients.push_back(scan.GetName());
    // A root that does not exist yet only means that nothing has been stored, so it is not logged.
    if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound)
      loggerM->Log(3, "error scanning users: %s", ZelErrorName(scan.Error()));
  }
  for (const std::string& client : clients) {
    TvDbRegistryUsage* usage = Usage(client.c_str());
    ZelCoreArray dirs(pPoolM, kOwnerDatabase);
    ref<ZelString> top;
    ZelString::Create(&top, pPoolM, (std::string(kRoot) + "/" + client).c_str());
    dirs.Append(top.get());
    // CountDir appends to dirs while this loop runs, and Count is read again each time round. The
    // loop therefore ends when the whole tree has been visited, level by level.
    for (int32_t i = 0; i < dirs.Count(); i++) {
      // Holds its own reference, since the list may be rebuilt when CountDir makes it grow.
      ref<ZelCore> dir = dirs.Get(i);
      CountDir(usage, static_cast<ZelString*>(dir.get())->Utf8(), &dirs);
    }
  }
}

// The slot holds a plain ZelCore, so whatever is put there must be a TvDbRegistry for this cast to
// be right. An empty slot gives null.
void DbGetRegistry(ref<TvDbRegistry>* out) {
  ref<ZelCore> registry;
  DbGetSettingsRegistry(&registry);
  *out = static_cast<TvDbRegistry*>(registry.get());
}

namespace {

ZelStatus RegistryInit1(ZelMempool* pool) {
  ref<TvDbRegistry> registry = new (pool) TvDbRegistry(pool);
  DbSetSettingsRegistry(registry.get());
  return kZelOk;
}

// The second step counts what is stored; the registry itself was published by the first. With the
// slot empty there is nothing to load, and that is no error.
ZelStatus RegistryInit2(ZelMempool*) {
  ref<TvDbRegistry> registry;
  DbGetRegistry(&registry);
  if (registry) registry->LoadUsage();
  return kZelOk;
}

void RegistryFini2() { DbSetSettingsRegistry(nullptr); }

// The file system has to be started before this module, since loading the usage scans its
// directories.
ZelInitInfo* const kRegistryDependencies[] = {&mfsInitInfoG};

}  // namespace

ZelInitInfo tvDbRegistryInitInfoG("TvDbRegistry", RegistryInit1, RegistryInit2, nullptr, RegistryFini2, 1,
                                  kRegistryDependencies);
