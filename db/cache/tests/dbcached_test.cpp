// Handles and records: copy-on-write, saving through the job, reference
// validation, the accessors by designator and the byte-list forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "db/cache/tests/cachefixture.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbidlist.h"
#include "mfs/fsinit.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelarray.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "testing/kelutest.h"

namespace cachetest {
namespace {

using CachedTest = CacheVolume;

// The write through second has to move that handle onto a copy of its own, while first goes on
// reading the old value from the shared record.
TEST_F(CachedTest, HandlesOfTwoJobsShareOneRecordUntilOneWrites) {
  DbObjId id = MakeAvalanche(5);
  ref<DbCached> first, second;
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &first); }), 0);
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &second); }), 0);
  ASSERT_EQ(first->Data(), second->Data());
  // The plain pointer stays valid after the write because first still holds the record.
  DbCachedData* cached = first->Data();

  As<Avalanche>(second)->SetLastStatus(9);
  EXPECT_NE(second->Data(), cached);
  EXPECT_EQ(As<Avalanche>(second)->LastStatus(), 9);
  EXPECT_EQ(As<Avalanche>(first)->LastStatus(), 5);
  // The shared record must gain neither a dirty bit nor the private flag, since other handles read
  // the same one.
  EXPECT_EQ(cached->flagsM & (kDbCachedDirtyMask | kDbCachedPrivate), 0u);
  EXPECT_EQ(second->Data()->flagsM & (kDbCachedPrivate | DbDirtyBit(1)), kDbCachedPrivate | DbDirtyBit(1));
  EXPECT_FALSE(first->IsModified());
  EXPECT_TRUE(second->IsModified());
}

TEST_F(CachedTest, AssignFromAndCloneFromKeepWhatTheyMust) {
  DbObjId a = MakeSubRec(1), b = MakeSubRec(2);
  ASSERT_EQ(Job([&] {
              ref<DbCached> ha, hb;
              if (ZelStatus s = SubRec::Fetch(a, &ha)) return s;
              if (ZelStatus s = SubRec::Fetch(b, &hb)) return s;
              // Assigning copies the fields but not the identity: ha keeps reference a while its
              // value goes from 1 to 2. All its dirty bits are set, as any field may now differ
              // from what is stored under a, and hb is left alone.
              ha->AssignFrom(hb.get());
              EXPECT_TRUE(ha->GetObjectRef() == a);
              EXPECT_EQ(As<SubRec>(ha)->D()->valueM, 2);
              EXPECT_EQ(ha->Data()->flagsM & kDbCachedDirtyMask, kDbCachedDirtyMask);
              EXPECT_EQ(As<SubRec>(hb)->D()->flagsM & kDbCachedDirtyMask, 0u);
              // The type is spelled out because the lambda's return type is deduced and must match
              // the status returned above.
              return ZelStatus{kZelOk};
            }),
            0);

  // A copy of a new record is private, not new, and keeps what is to be written.
  ref<AvalancheData> fresh = new (pool) AvalancheData();
  fresh->InitNew();
  fresh->flagsM |= DbDirtyBit(1) | kDbCachedResolve;
  ref<DbCachedData> copy;
  fresh->Clone(&copy);
  // The comparison is exact, so it also proves that the flag for a new record was not copied.
  EXPECT_EQ(copy->flagsM, kDbCachedPrivate | DbDirtyBit(1) | kDbCachedResolve);

  // Only bits 0-4 set: nothing to write.
  ref<DbCached> h = new (pool) Avalanche(copy.get(), 0);
  // The handle refers to this same record, so flags assigned after it was made are the ones
  // IsModified looks at.
  copy->flagsM = kDbCachedPrivate | kDbCachedNew | kDbCachedBits0 | kDbCachedResolve | kDbCachedBits1;
  EXPECT_FALSE(h->IsModified());
}

// Covers the whole round: fetch, change, save in a transaction, then a second fetch that must not
// be served the old record.
TEST_F(CachedTest, SavedHandleCommitsItsDirtyFieldsAndComesBackClean) {
  DbObjId id = MakeAvalanche(5);
  ref<DbCached> h;
  ASSERT_EQ(Job([&] {
              if (ZelStatus s = Avalanche::Fetch(id, &h)) return s;
              As<Avalanche>(h)->SetLastStatus(7);
              h->SetBitsFlag1(1);
              DbTxnGuard guard;
              // End takes the status of SaveAll, so a failed save becomes the result of the job.
              return guard.End(DbJob::SaveAll());
            }),
            0);
  EXPECT_EQ(StoredStatus(id), 7);
  // After the commit the dirty bits are gone. The private flag stays, and so does bit 1, which is
  // part of the object's value and not a mark of pending work.
  EXPECT_EQ(h->Data()->flagsM, kDbCachedPrivate | kDbCachedBits1);
  EXPECT_EQ(h->savedInTransactionM, 0);
  // The commit broke the cached record's watch: the next fetch reads the new value.
  ref<DbCached> again;
  // Starting at 1 makes the later 0 meaningful: Fetch must have written it.
  int32_t fromCache = 1;
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &again, &fromCache); }), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(As<Avalanche>(again)->LastStatus(), 7);
  EXPECT_TRUE(again->FBitsFlag1());
}

// The stored version attribute is read before and after the save, so an equal value shows that the
// object was left alone.
TEST_F(CachedTest, SavingAHandleThatOnlyReadWritesNothing) {
  DbObjId id = MakeAvalanche(5);
  uint32_t before = 0;
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
              if (s == kZelOk) before = static_cast<uint32_t>(o->GetInt(kDbAttrVersion));
              return s;
            }),
            0);
  ASSERT_EQ(Job([&] {
              ref<DbCached> h;
              if (ZelStatus s = Avalanche::Fetch(id, &h)) return s;
              EXPECT_EQ(DbJobSaveObject(h.get()), 0);
              // Zero here means the handle was not taken into a transaction, although the save
              // call answered 0.
              EXPECT_EQ(h->savedInTransactionM, 0);
              return ZelStatus{kZelOk};
            }),
            0);
  uint32_t after = 0;
  Tx([&]() -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
    if (s == kZelOk) after = static_cast<uint32_t>(o->GetInt(kDbAttrVersion));
    return s;
  });
  EXPECT_EQ(after, before);
}

// A record whose Save fails the way the object store fails a write: the
// transaction is aborted and its status answered.
class FailingSaveData : public AvalancheData {
 public:
  ZelStatus Save(DbObject* o) override {
    // The fields are written first, so the abort that follows has real changes to undo.
    AvalancheData::Save(o);
    TmTransaction::AbortCurrent(errDbSchemaViolation);
    return DbSaveStatus();
  }
  // Without this override a copied record would be a plain AvalancheData, whose Save would not
  // fail.
  void Clone(ref<DbCachedData>* out) const override {
    ref<FailingSaveData> copy = new (Pool()) FailingSaveData();
    copy->CloneFrom(this);
    *out = copy.get();
  }
};

// Each case saves a SubRecording first and then fails on the AvalancheState. Both must keep their
// old stored values, 1 and 5, and the single run shows that these errors are not retried.
TEST_F(CachedTest, FailedPreSaveOrSaveAbortsAndIsAnswered) {
  struct Case {
    const char* name;
    bool failSave;
    ZelStatus preSave;
    ZelStatus expected;
  } cases[] = {
      {"PreSave refuses", false, errDbCannotCreate, errDbCannotCreate},
      {"Save fails", true, kZelOk, errDbSchemaViolation},
  };
  DbObjId id = MakeAvalanche(5);
  DbObjId other = MakeSubRec(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    ZelStatus status = Job(
        [&]() -> ZelStatus {
          ref<DbCached> h, o;
          if (ZelStatus s = SubRec::Fetch(other, &o)) return s;
          As<SubRec>(o)->SetValue(11);
          ref<DbCachedData> data;
          // The record is built by hand and not fetched, which is how the failing class gets under
          // an ordinary Avalanche handle.
          if (c.failSave) {
            data = new (pool) FailingSaveData();
          } else {
            data = new (pool) AvalancheData();
          }
          Tx([&]() -> ZelStatus {
            ref<DbObject> obj;
            ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &obj);
            // Since the record does not come through the cache, it is filled here from the stored
            // object.
            if (s == kZelOk) data->Load(obj.get());
            return s;
          });
          // The flag marks the record as the handle's own, as a copy made on write would be, and
          // is set before SetLastStatus asks for a record to change.
          data->flagsM |= kDbCachedPrivate;
          h = new (pool) Avalanche(data.get(), 1);
          As<Avalanche>(h)->preSaveM = c.preSave;
          As<Avalanche>(h)->SetLastStatus(8);
          DbTxnGuard guard;
          // This save succeeds, so the transaction already holds a good write when the next one
          // fails.
          EXPECT_EQ(DbJobSaveObject(o.get()), 0);
          ZelStatus s = DbJobSaveObject(h.get());
          EXPECT_EQ(s, c.expected);
          EXPECT_EQ(h->savedInTransactionM, 0);
          // The failed save must also leave the open transaction with an error, or the first write
          // could still be committed.
          EXPECT_NE(TmTransaction::Current()->Status(), 0);
          return guard.End(s);
        },
        &runs);
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(StoredStatus(id), 5);
    // The value stays 0 if the read fails and becomes -2 if the attribute is missing, so only a
    // stored 1 passes.
    int32_t otherValue = 0;
    Tx([&]() -> ZelStatus {
      ref<DbObject> obj;
      ZelStatus s = DbDatabase::OpenObjectByObjId(pool, other, &obj);
      if (s == kZelOk) otherValue = obj->GetIntOr(kSubRecOffset, -2);
      return s;
    });
    EXPECT_EQ(otherValue, 1);  // the other write of the transaction went too
  }
}

// A reference counts as good only while an exempt owner watches its target. The steps below go
// from no job, to no watch, to a watch that vouches.
TEST_F(CachedTest, ReferencesResolveOnlyAgainstAnExemptWatch) {
  DbObjId target = MakeSubRec(1);
  FsDibs* dibs = DbWatchTable();
  ASSERT_NE(dibs, nullptr);
  EXPECT_EQ(DbCached::ResolveReference(target, kRecordingType), errDbCorruptObject);  // outside a job
  ASSERT_EQ(Job([&] {
              // A null reference is answered as corrupt, whereas a real one that no owner vouches
              // for is answered as a broken watch.
              EXPECT_EQ(DbCached::ResolveReference(DbNullObjId, kRecordingType), errDbCorruptObject);
              EXPECT_EQ(DbCached::ResolveReference(target, kRecordingType), errFsWatchBroken);

              // An optional reference whose has-value bit is clear is not validated.
              ref<SubRecData> data = new (pool) SubRecData();
              data->InitNew();
              // The id was not made by this test, so a result of 0 shows that the reference was
              // skipped and not looked up.
              data->refM = DbObjId{12345, -1};
              data->flagsM |= kDbCachedResolve;
              ref<DbCached> h = new (pool) SubRec(data.get(), 0);
              EXPECT_EQ(h->ResolveReferences(), 0);
              EXPECT_EQ(h->Data()->flagsM & kDbCachedResolve, 0u);

              // Setting the reference turns on its has-value bit and the resolve flag, so the same
              // handle that just passed now has something to check.
              h->SetRefAt(kSubRecRefField, target);
              EXPECT_EQ(h->Data()->flagsM & kDbCachedResolve, kDbCachedResolve);
              EXPECT_EQ(h->ResolveReferences(), errFsWatchBroken);
              // A failure leaves the flag set, so the next attempt checks the references again.
              EXPECT_EQ(h->Data()->flagsM & kDbCachedResolve, kDbCachedResolve);

              // An exempt owner of this process watching the target vouches for it.
              uint32_t owner = dibs->NewOwnerId();
              EXPECT_EQ(dibs->Watch(owner, target.idFile), 0);
              // The order matters: the owner needs its watch before it is pushed, resolving has to
              // happen between push and pop, and the owner is freed only once it is no longer
              // exempt.
              FsDibs::PushExempt(owner);
              EXPECT_EQ(h->ResolveReferences(), 0);
              FsDibs::PopExempt();
              dibs->FreeOwnerId(owner);
              EXPECT_EQ(h->Data()->flagsM & kDbCachedResolve, 0u);
              DbJob* job = DbJob::CurrentIfAny();
              // The target was tried three times in this job, twice without success, yet its file
              // id is kept just once.
              EXPECT_EQ(job->referenceKeysM.Count(), 1);
              EXPECT_EQ(job->referenceKeysM.Get(0), target.idFile);

              // A table of the end row alone resolves at once.
              ref<DbCached> plain;
              ref<AvalancheData> ad = new (pool) AvalancheData();
              ad->InitNew();
              ad->flagsM |= kDbCachedResolve;
              plain = new (pool) Avalanche(ad.get(), 0);
              EXPECT_EQ(plain->ResolveReferences(), 0);
              EXPECT_EQ(plain->Data()->flagsM & kDbCachedResolve, 0u);
              return ZelStatus{kZelOk};
            }),
            0);
}

// The same call is made with and without a mark on the target; only the marked one may write a
// record.
TEST_F(CachedTest, GoneReferencesAreReported) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  DbObjId target = MakeSubRec(1);
  FsDibs* dibs = DbWatchTable();
  ASSERT_EQ(Job([&] {
              ref<SubRecData> data = new (pool) SubRecData();
              data->InitNew();
              ref<DbCached> h = new (pool) SubRec(data.get(), 0);
              h->CheckGoneReference(target, kSubRecRecording, kRecordingType);  // not marked: nothing
              // Marks hold from here until ClearMarks, so the second check sees the target as
              // gone.
              dibs->BeginMarking();
              dibs->Mark(target.idFile);
              h->CheckGoneReference(target, kSubRecRecording, kRecordingType);
              dibs->ClearMarks();
              return ZelStatus{kZelOk};
            }),
            0);
  char expected[160];
  // The record is new and has no identity yet, so it is reported as 0/0.
  snprintf(expected, sizeof expected,
           "Object 0/0 of type 91 tried to point at GONE object %u/-1 in attribute 0x%x and ValidateObjectFailed so "
           "it's ok",
           target.idFile, kSubRecRecording);
  EXPECT_TRUE(log.Saw(expected));
  // A count of one proves that the call before marking was silent.
  EXPECT_EQ(log.Count("tried to point at GONE", 1), 1);
}

TEST_F(CachedTest, AccessorsByDesignator) {
  ref<AvalancheData> data = new (pool) AvalancheData();
  data->InitNew();
  data->lastStatusM = 42;  // has-value bit clear
  ref<DbCached> h = new (pool) Avalanche(data.get(), 0);
  // The stored 42 must not leak out: with the has-value bit clear, the accessor answers 0.
  EXPECT_EQ(h->GetIntAt(kLastStatusField), 0);
  EXPECT_FALSE(h->IsSetAt(1));
  h->SetIntAt(kLastStatusField, 3);
  EXPECT_EQ(h->GetIntAt(kLastStatusField), 3);
  EXPECT_TRUE(h->IsSetAt(1));
  // The generic setter marks the whole dirty mask, where the typed SetLastStatus marks only bit 1,
  // because a field index carries a has-value bit and an offset but no dirty bit.
  EXPECT_EQ(h->Data()->flagsM & kDbCachedDirtyMask, kDbCachedDirtyMask);
  EXPECT_EQ(h->Data()->flagsM & kDbCachedResolve, 0u);

  ref<SubRecData> td = new (pool) SubRecData();
  td->InitNew();
  ref<DbCached> t = new (pool) SubRec(td.get(), 0);
  t->SetRefAt(kSubRecRefField, DbObjId{7, -1});
  EXPECT_TRUE(As<SubRec>(t)->D()->refM == (DbObjId{7, -1}));
  EXPECT_TRUE(t->IsSetAt(0));
  // A reference also raises the resolve flag, which the integer setter above left clear.
  EXPECT_EQ(t->Data()->flagsM & kDbCachedDirtyWithRefs, kDbCachedDirtyWithRefs);

  // Strings read through a clear has-value bit come back empty, never null.
  ref<ZelString> s;
  // The field is really an integer, so the accessor has to answer from the clear bit alone and
  // must not read the field as a string.
  h->Data()->SetIsSet(1, false);
  h->GetStringAt(kLastStatusField, &s);
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->Utf8(), "");
}

// A record with list fields, for the list accessors.
class ListData : public AvalancheData {
 public:
  // Both lists take the record's own pool, which is available here because the base class is
  // constructed first.
  ListData() : ints(Pool(), kOwnerDatabase), refs(Pool()) {}
  ZelArray ints;
  DbIdList refs;
};

TEST_F(CachedTest, ListAccessorsAndByteForms) {
  ref<ListData> data = new (pool) ListData();
  data->InitNew();
  // An Avalanche handle will do for a ListData record, since the accessors used below find a field
  // by its offset.
  ref<DbCached> h = new (pool) Avalanche(data.get(), 0);
  // These lists have no has-value bit, and kDbNoHasBit says so in the index.
  constexpr DbFieldIndex ints = DbMakeFieldIndex(kDbNoHasBit, offsetof(ListData, ints));
  constexpr DbFieldIndex refs = DbMakeFieldIndex(kDbNoHasBit, offsetof(ListData, refs));
  h->AddIntAt(ints, 4);
  h->AddRefAt(refs, DbObjId{9, 2});
  EXPECT_EQ(data->refs.Count(), 1);
  EXPECT_EQ(data->flagsM & kDbCachedResolve, kDbCachedResolve);

  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  // The bytes replace the 4 added earlier. The list becomes the byte count and then words filled
  // from the high end: 5, 0x01020304, and 0x05000000 for the single byte left over.
  h->SetBytesAt(ints, bytes, 5);
  ASSERT_EQ(data->ints.Count(), 3);
  EXPECT_EQ(data->ints.Get(0), 5u);
  EXPECT_EQ(data->ints.Get(1), 0x01020304u);
  EXPECT_EQ(data->ints.Get(2), 0x05000000u);
  h->SetBytesAt(ints, bytes, 0);
  // With no bytes the count word still remains, so the list has one entry and is not empty.
  EXPECT_EQ(data->ints.Count(), 1);

  // This packing fills words from the low end, the opposite of SetBytesAt: 1, 2, 3 become the
  // count 3 and 0x030201. A fifth byte starts a second word, and an empty string gives the single
  // word 0.
  struct Case {
    std::vector<uint8_t> in;
    std::vector<uint32_t> words;
  } cases[] = {
      {{1, 2, 3}, {3, 0x030201}},
      {{1, 2, 3, 4, 0xFF}, {5, 0x04030201, 0xFF}},
      {{}, {0}},
  };
  for (const Case& c : cases) {
    ref<ZelByteString> b = new (pool) ZelByteString();
    b->SetSize(static_cast<int32_t>(c.in.size()));
    for (size_t i = 0; i < c.in.size(); i++) b->SetByte(static_cast<int32_t>(i), c.in[i]);
    ZelArray packed(pool, kOwnerDatabase);
    DbPackByteList(b.get(), &packed);
    ASSERT_EQ(packed.Count(), static_cast<int32_t>(c.words.size()));
    for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(packed.Get(static_cast<int32_t>(i)), c.words[i]);
    ref<ZelByteString> back = new (pool) ZelByteString();
    // Unpacking must restore the exact size, which the count word makes possible because the last
    // word may be only partly used.
    DbUnpackByteList(packed, back.get());
    ASSERT_EQ(back->Size(), static_cast<int32_t>(c.in.size()));
    for (size_t i = 0; i < c.in.size(); i++) EXPECT_EQ(back->GetByte(static_cast<int32_t>(i)), c.in[i]);
  }
  // A stored count larger than its words is cut to the words there.
  ZelArray lying(pool, kOwnerDatabase);
  // The list claims 1000 bytes but one word follows, so 4 bytes come back.
  lying.Append(1000);
  lying.Append(0x04030201);
  ref<ZelByteString> cut = new (pool) ZelByteString();
  DbUnpackByteList(lying, cut.get());
  EXPECT_EQ(cut->Size(), 4);
  ZelArray none(pool, kOwnerDatabase);
  // The string still holds 4 bytes from the step above, so size 0 shows that an array without even
  // a count word clears it.
  DbUnpackByteList(none, cut.get());
  EXPECT_EQ(cut->Size(), 0);
}

TEST_F(CachedTest, DetachedRecordBecomesAnObjectThroughItsCreationSlot) {
  ref<DbCached> made;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<AvalancheData> data = new (pool) AvalancheData();
              data->InitNew();
              // The handle is made with enlist 0 and belongs to no stored object; its value 31 has
              // to reach the store through the second handle, made.
              ref<DbCached> detached = new (pool) Avalanche(data.get(), 0);
              As<Avalanche>(detached)->SetLastStatus(31);
              DbTxnGuard guard;
              ZelStatus s = detached->CreatePrimaryObject(&made);
              // Creating the object is not enough for the test: SaveAll runs inside the same
              // transaction, and only if the creation succeeded.
              if (s == kZelOk) s = DbJob::SaveAll();
              return guard.End(s);
            }),
            0);
  ASSERT_TRUE(made);
  EXPECT_NE(made->GetObjectRef().idFile, 0u);
  EXPECT_FALSE(made->FIsNew());
  EXPECT_EQ(StoredStatus(made->GetObjectRef()), 31);
  // The base classes cannot be created detached.
  ref<SubRecData> td = new (pool) SubRecData();
  ref<DbCached> t = new (pool) SubRec(td.get(), 0);
  ref<DbCached> none;
  EXPECT_EQ(t->CreatePrimaryObject(&none), errDbCannotCreate);
  EXPECT_EQ(t->CreateSubobject(made.get(), &none), errDbCannotCreate);
  // The fields start at 1 so that the sum of 0 shows that all three were cleared even though the
  // call answers an error.
  DbFieldIndex a = 1, b = 1, c = 1;
  EXPECT_EQ(t->GetServerIdFields(&a, &b, &c), errDbNoServerIdentity);
  EXPECT_EQ(a + b + c, 0u);
}

TEST_F(CachedTest, DumperPrintsAHandlesReference) {
  std::string path = kelutest::Root() + "/dump.txt";
  ref<AvalancheData> data = new (pool) AvalancheData();
  // The identity is written straight into the record, so no stored object is needed.
  data->objectIdM = 77;
  data->subobjectIndexM = -1;
  ref<DbCached> h = new (pool) Avalanche(data.get(), 0);
  {
    // The inner block destroys the dumper before the file is read, so its output is complete by
    // then.
    ZelDumper d(path.c_str());
    d.DumpObjectRef("state", h.get());
    // A null handle prints nothing, not even its label: the expected file has the one line for
    // "state".
    d.DumpObjectRef("none", nullptr);
  }
  EXPECT_EQ(kelutest::ReadFile(path), "state {77/-1}\n");
}

}  // namespace
}  // namespace cachetest
