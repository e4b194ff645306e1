/*
 * Sets up a mounted volume with a cache manager and two small typed classes, each split into a
 * record that holds the fields and a handle that refers to it. A typed setter asks PrepareSet for
 * the record to write, which also takes the field's dirty bit, and Save later writes the fields
 * whose bits are set. MakeData and MakeHandle are handed to the manager so that it can build both
 * halves. StoredStatus and ChangeInChild work on the stored object directly, which lets a test
 * compare the cache with the store. The manager has to exist before a Fetch, which looks it up for
 * the process.
 */
#pragma once
// A mounted volume with the process's cache manager, and two typed classes
// written by hand the way the generated ones are: AvalancheState (119, a
// singleton primary with optional ints) and SubRecording (91, a primary with
// an optional int and an optional reference to a Recording).
#include <gtest/gtest.h>

#include <cstddef>

#include "db/cache/dbcached.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "db/core/tests/dbfixture.h"

// Designators are byte positions in records with virtual functions, as the
// generated classes compute them.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace cachetest {

constexpr uint16_t kAvalanche = 119;
constexpr DbAttrId kLastSuccessDate = DbMakeAttrId(kAvalanche, 16);
constexpr DbAttrId kLastStatus = DbMakeAttrId(kAvalanche, 20);
constexpr uint16_t kSubRec = 91;
constexpr uint16_t kRecordingType = 14;
constexpr DbAttrId kSubRecRecording = DbMakeAttrId(kSubRec, 16);  // optional reference to a Recording
constexpr DbAttrId kSubRecOffset = DbMakeAttrId(kSubRec, 17);     // OffsetSeconds, optional int

// One number serves each field in three places: its bit in hasM, its dirty bit and the first part
// of its field index. It is 0 for lastSuccessDateM and 1 for lastStatusM, and the three must stay
// in step.
class AvalancheData : public DbCachedData {
 public:
  uint16_t GetTypeCode() const override { return kAvalanche; }
  bool IsSet(uint32_t bit) const override { return hasM & (1u << bit); }
  void SetIsSet(uint32_t bit, bool on) override {
    if (on) {
      hasM |= 1u << bit;
    } else {
      hasM &= ~(1u << bit);
    }
  }
  void Load(DbObject* o) override {
    DbCachedData::Load(o);
    bool set = false;
    // GetIntIfSet reports through set whether the attribute has a value. The answer goes into hasM
    // before the next read reuses the variable.
    lastSuccessDateM = o->GetIntIfSet(kLastSuccessDate, &set);
    SetIsSet(0, set);
    lastStatusM = o->GetIntIfSet(kLastStatus, &set);
    SetIsSet(1, set);
  }
  ZelStatus Save(DbObject* o) override {
    // Bit 0 is only switched on here, never off. Bit 1 is compared with the stored one first and
    // written in either direction, so an unchanged bit causes no write.
    if (flagsM & kDbCachedBits0) o->SetBit(kDbAttrBits, 0, true);
    if (o->GetBit(kDbAttrBits, 1) != FBits1()) o->SetBit(kDbAttrBits, 1, FBits1());
    // The has-value bit travels with the value, so a dirty field can also be saved as having none.
    if (flagsM & DbDirtyBit(0)) o->SetOptionalInt(kLastSuccessDate, IsSet(0), lastSuccessDateM);
    if (flagsM & DbDirtyBit(1)) o->SetOptionalInt(kLastStatus, IsSet(1), lastStatusM);
    // The setters above are not checked one by one; a failed write shows up in the status read
    // here.
    return DbSaveStatus();
  }
  // This decides the type of the copy. A subclass with its own Save needs its own Clone too, or a
  // copied record would fall back to the Save above.
  void Clone(ref<DbCachedData>* out) const override {
    ref<AvalancheData> copy = new (Pool()) AvalancheData();
    copy->CloneFrom(this);
    *out = copy.get();
  }
  void CloneFrom(const DbCachedData* other) override {
    DbCachedData::CloneFrom(other);
    // The cast is unchecked, so other must be an AvalancheData or derived from it.
    auto* o = static_cast<const AvalancheData*>(other);
    lastSuccessDateM = o->lastSuccessDateM;
    lastStatusM = o->lastStatusM;
    hasM = o->hasM;
  }
  bool FBits1() const { return flagsM & kDbCachedBits1; }

  int32_t lastSuccessDateM = 0;
  int32_t lastStatusM = 0;
  uint32_t hasM = 0;
};

// A field index joins the has-value bit number with the field's byte offset, which lets a handle's
// generic accessors reach the field without knowing the class.
constexpr DbFieldIndex kLastSuccessDateField = DbMakeFieldIndex(0, offsetof(AvalancheData, lastSuccessDateM));
constexpr DbFieldIndex kLastStatusField = DbMakeFieldIndex(1, offsetof(AvalancheData, lastStatusM));

class Avalanche : public DbCached {
 public:
  Avalanche(DbCachedData* data, int32_t enlist) : DbCached(data, enlist) {}
  bool IsPrimary() const override { return true; }
  // The all-zero row ends the table, and with no references it is the only one. The array is
  // static because the caller gets a pointer to it.
  const DbReferenceRow* GetReferenceTable() const override {
    static const DbReferenceRow rows[] = {{0, {0, 0, 0}, 0, 0}};
    return rows;
  }
  // A test picks the answer through preSaveM to make a save be refused.
  ZelStatus PreSave() override { return preSaveM; }
  // Overriding this lets a detached handle become a stored object. SubRec leaves it out, and the
  // call then answers errDbCannotCreate.
  ZelStatus CreatePrimaryObject(ref<DbCached>* out) override {
    return CreatePrimaryOfType(kAvalanche, this, MakeHandle, out);
  }

  AvalancheData* D() const { return static_cast<AvalancheData*>(Data()); }
  int32_t LastStatus() const { return D()->lastStatusM; }
  void SetLastStatus(int32_t v) {
    // PrepareSet may swap in a private copy, so the value and its has-value bit go into the record
    // it returns, not into one taken from D() beforehand.
    auto* d = static_cast<AvalancheData*>(PrepareSet(DbDirtyBit(1)));
    d->lastStatusM = v;
    d->SetIsSet(1, true);
  }

  static void MakeData(ref<DbCachedData>* out, ZelMempool* pool) { *out = new (pool) AvalancheData(); }
  static void MakeHandle(ref<DbCached>* out, ZelMempool* pool, DbCachedData* data, int32_t enlist) {
    *out = new (pool) Avalanche(data, enlist);
  }
  // What a generated Fetch does: through the process's manager.
  static ZelStatus Fetch(const DbObjId& id, ref<DbCached>* out, int32_t* fromCache = nullptr) {
    ref<DbCacheManager> m;
    DbGetCacheManager(&m);
    int32_t dummy = 0;
    return m->Fetch(id, MakeData, MakeHandle, kAvalanche, out, fromCache ? fromCache : &dummy);
  }
  // Default arguments do not carry over to function pointers; this form has just the two
  // parameters.
  static ZelStatus FetchAny(const DbObjId& id, ref<DbCached>* out) { return Fetch(id, out); }
  static ZelStatus New(ref<DbCached>* out) { return DbCacheManager::NewPrimary(kAvalanche, MakeData, MakeHandle, out); }

  ZelStatus preSaveM = kZelOk;
};

class SubRecData : public DbCachedData {
 public:
  uint16_t GetTypeCode() const override { return kSubRec; }
  // Bit 0 stands for refM, the one optional field tracked. Other bits read as clear, and setting
  // them does nothing.
  bool IsSet(uint32_t bit) const override { return bit == 0 && hasRefM; }
  void SetIsSet(uint32_t bit, bool on) override {
    if (bit == 0) hasRefM = on;
  }
  void Load(DbObject* o) override {
    DbCachedData::Load(o);
    // A missing attribute loads as 0, so it cannot be told from a stored 0.
    valueM = o->GetIntOr(kSubRecOffset, 0);
    bool set = false;
    refM = o->GetObjIdIfSet(kSubRecRecording, &set);
    hasRefM = set;
  }
  // Dirty bits are numbered apart from has-value bits here: dirty bit 0 is valueM and dirty bit 1
  // is refM, although refM's has-value bit is 0.
  ZelStatus Save(DbObject* o) override {
    if (flagsM & DbDirtyBit(0)) o->SetInt(kSubRecOffset, valueM);
    if (flagsM & DbDirtyBit(1)) o->SetOptionalObjId(kSubRecRecording, hasRefM, refM);
    return DbSaveStatus();
  }
  void Clone(ref<DbCachedData>* out) const override {
    ref<SubRecData> copy = new (Pool()) SubRecData();
    copy->CloneFrom(this);
    *out = copy.get();
  }
  void CloneFrom(const DbCachedData* other) override {
    DbCachedData::CloneFrom(other);
    auto* o = static_cast<const SubRecData*>(other);
    valueM = o->valueM;
    refM = o->refM;
    hasRefM = o->hasRefM;
  }

  int32_t valueM = 0;
  DbObjId refM = DbNullObjId;
  bool hasRefM = false;
};

constexpr DbFieldIndex kSubRecRefField = DbMakeFieldIndex(0, offsetof(SubRecData, refM));

class SubRec : public DbCached {
 public:
  SubRec(DbCachedData* data, int32_t enlist) : DbCached(data, enlist) {}
  bool IsPrimary() const override { return true; }
  const DbReferenceRow* GetReferenceTable() const override {
    // The optional mark means the reference is checked only while its has-value bit, bit 0 in
    // kSubRecRefField, is set.
    static const DbReferenceRow rows[] = {{kDbRefOptional, {0, 0, 0}, kSubRecRefField, kRecordingType},
                                          {0, {0, 0, 0}, 0, 0}};
    return rows;
  }
  SubRecData* D() const { return static_cast<SubRecData*>(Data()); }
  void SetValue(int32_t v) { static_cast<SubRecData*>(PrepareSet(DbDirtyBit(0)))->valueM = v; }

  static void MakeData(ref<DbCachedData>* out, ZelMempool* pool) { *out = new (pool) SubRecData(); }
  static void MakeHandle(ref<DbCached>* out, ZelMempool* pool, DbCachedData* data, int32_t enlist) {
    *out = new (pool) SubRec(data, enlist);
  }
  static ZelStatus Fetch(const DbObjId& id, ref<DbCached>* out) {
    ref<DbCacheManager> m;
    DbGetCacheManager(&m);
    int32_t fromCache = 0;
    return m->Fetch(id, MakeData, MakeHandle, kSubRec, out, &fromCache);
  }
};

// The cast is unchecked: the handle must really be a T. An empty handle gives null.
template <class T>
T* As(const ref<DbCached>& h) {
  return static_cast<T*>(h.get());
}

struct CacheVolume : dbtest::DbVolume {
  ref<DbCacheManager> manager;

  void SetUp() override {
    dbtest::DbVolume::SetUp();
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use manager
    // without checking it.
    ASSERT_TRUE(manager);
  }
  void TearDown() override {
    // The fixture's own reference goes first, then the manager and the globals, all while the
    // volume is still mounted.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbForgetGlobals();
    dbtest::DbVolume::TearDown();
  }
  // An AvalancheState with LastStatus status, committed: its reference.
  static DbObjId MakeAvalanche(int32_t status) {
    uint32_t fsid = Make(kAvalanche, [&](DbObject* o) { o->SetInt(kLastStatus, status); });
    // Subobject index -1 refers to the primary object itself.
    return DbObjId{fsid, -1};
  }
  // A SubRecording with OffsetSeconds value, committed: its reference.
  static DbObjId MakeSubRec(int32_t value) {
    uint32_t fsid = Make(kSubRec, [&](DbObject* o) { o->SetInt(kSubRecOffset, value); });
    EXPECT_NE(fsid, 0u);
    return DbObjId{fsid, -1};
  }
  // LastStatus as stored, read without the cache.
  static int32_t StoredStatus(DbObjId id) {
    // The result tells failures apart: -1 means the object was not opened, -2 that it was opened
    // but has no LastStatus.
    int32_t v = -1;
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
      if (s == kZelOk) v = o->GetIntOr(kLastStatus, -2);
      return s;
    });
    return v;
  }
  // Another process of the box sets LastStatus and commits: 0 when it did.
  static int ChangeInChild(DbObjId id, int32_t value) {
    pid_t child = ForkMounted();
    if (child == 0) {
      // The pool is shared with the parent, which waits: the child uses the
      // thread state as it stands and releases nothing of it.
      ZelStatus err = Tx([&]() -> ZelStatus {
        ref<DbObject> o;
        ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
        if (s == kZelOk) o->SetInt(kLastStatus, value);
        return s;
      });
      // _exit runs no destructors or exit handlers, so the child leaves the test without touching
      // state it shares with the parent. Code 4 reports a failed transaction.
      _exit(err == 0 ? 0 : 4);
    }
    return ExitCode(child);
  }
  // body() -> ZelStatus in a retried job; counts the runs.
  template <class Body>
  static ZelStatus Job(Body body, int* runs = nullptr) {
    return DbRetryJob(pool, [&]() {
      // Counting comes before the body, so the first run already sees 1. The counter is not reset
      // here; the caller starts it at 0.
      if (runs) ++*runs;
      return body();
    });
  }
};

}  // namespace cachetest
