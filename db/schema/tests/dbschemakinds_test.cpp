// The generated family over every kind and cardinality, on the schema's test
// types generated for the tests (Test1: every kind; Test2: a subobject with
// index-made lists and a hand-written handle class): the round trip of every
// field, Save's status, FetchDefault, byte lists, derived fields and the
// hand-written parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/dbthreadstate.h"
#include "db/schema/dbtest1.h"
#include "db/schema/dbtest2.h"
#include "db/schema/dbtypelayout.h"
#include "db/schema/tests/schemafixture.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/zelstring.h"

namespace {

using T1 = DbTest1BaseData;
using T2 = DbTest2BaseData;

struct KindsTest : schematest::SchemaVolume {
  void SetUp() override {
    SchemaVolume::SetUp();
    DbTest2::preSavesG = 0;
    DbTest2::refuseG = kZelOk;
  }
  // A new Test1 in the current job with every single value the schema asks
  // for (New sets IS and SS only): FS 0, OSD the object itself, OSS a new
  // Test2 subobject with I = 1.
  static ZelStatus NewTest1(int32_t is, ref<DbTest1>* out, ref<DbTest2>* sub = nullptr) {
    ref<DbTest1> t;
    if (ZelStatus e = DbTest1::New(is, Text("single"), &t)) return e;
    ref<DbTest2> s;
    if (ZelStatus e = DbTest2::New(t, 1, &s)) return e;
    t->SetFS(0);
    t->SetOSD(t);
    t->SetOSS(s);
    *out = t;
    if (sub) *sub = s;
    return kZelOk;
  }
};

std::string Utf8(const ref<ZelString>& s) { return s ? s->Utf8() : "(null)"; }

TEST_F(KindsTest, EveryKindAndCardinalityRoundTrips) {
  DbObjId other{}, id{};
  ASSERT_EQ(Commit([&] {
              ref<DbTest1> o;
              ZelStatus e = NewTest1(2, &o);
              if (e == kZelOk) other = o->GetObjectRef();
              return e;
            }),
            0);
  Vouch vouch;
  ASSERT_EQ(Commit([&] {
              ref<DbTest1> t, b;
              ref<DbTest2> s;
              if (ZelStatus e = NewTest1(3, &t, &s)) return e;
              if (ZelStatus e = DbTest1::Fetch(other, &b)) return e;
              t->SetFS(other.idFile);
              t->SetFO(other.idFile);
              t->AddFM(other.idFile);
              t->AddIM(1);
              t->AddIM(2);
              t->SetIO(8);
              t->AddSM(Text("a"));
              t->AddSM(Text("b"));
              t->SetSO(Text("o"));
              t->SetOSD(b);
              t->SetOONRef(other);
              t->AddOMD(b);
              t->AddOMNRef(other);
              t->AddOMS(s);
              t->SetOOS(s);
              id = t->GetObjectRef();
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Ints(id, T1::kAttrIO), std::vector<int32_t>{8});
  ASSERT_EQ(Job([&] {
              ref<DbTest1> t;
              if (ZelStatus e = DbTest1::Fetch(id, &t)) return e;
              EXPECT_EQ(t->GetFS(), other.idFile);
              EXPECT_TRUE(t->HasFO());
              EXPECT_EQ(t->GetFO(), other.idFile);
              EXPECT_EQ(t->GetFMCount(), 1);
              EXPECT_EQ(t->GetFM(0), other.idFile);
              EXPECT_EQ(t->GetIS(), 3);
              EXPECT_EQ(t->GetIO(), 8);
              EXPECT_EQ(t->SumOfIM(), 3);
              ref<ZelString> text;
              t->GetSS(&text);
              EXPECT_EQ(Utf8(text), "single");
              t->GetSO(&text);
              EXPECT_EQ(Utf8(text), "o");
              t->GetSM(1, &text);
              EXPECT_EQ(Utf8(text), "b");
              EXPECT_TRUE(t->GetOSD() == other);
              EXPECT_TRUE(t->HasOON() && t->GetOON() == other);
              EXPECT_FALSE(t->HasOOD());
              EXPECT_TRUE(t->HasOOS());
              EXPECT_TRUE(t->GetOMD(0) == other && t->GetOMN(0) == other);
              ref<DbTest1> target;
              if (ZelStatus e = t->GetOSDObject(&target)) return e;
              EXPECT_EQ(target->GetIS(), 2);
              ref<DbTest2> sub;
              if (ZelStatus e = t->GetOMSObject(0, &sub)) return e;
              EXPECT_EQ(sub->GetI(), 1);
              EXPECT_FALSE(sub->HasS());
              EXPECT_TRUE(sub->GetObjectRef() == t->GetOSS());
              return ZelStatus{kZelOk};
            }),
            0);
}

// The object store answers nothing from its writers and aborts the
// transaction on a failed one: Save answers the transaction's status, so
// the job's save reports the failure instead of success.
TEST_F(KindsTest, SaveAnswersTheStatusOfAFailedWrite) {
  DbObjId id{};
  ZelStatus answered = kZelOk;
  ZelStatus final = Job([&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbTest1> t;
    ZelStatus e = NewTest1(1, &t);
    if (e == kZelOk) {
      id = t->GetObjectRef();
      t->SetFO(0x00ABCDEF);  // no such file: its reference count cannot be raised
      answered = DbJobSaveObject(t);
      e = answered;
    }
    return guard.End(e);
  });
  EXPECT_NE(answered, kZelOk);
  EXPECT_EQ(final, answered);
  ASSERT_NE(id.idFile, 0u);
  EXPECT_EQ(Job([&] {
              ref<DbTest1> t;
              return DbTest1::Fetch(id, &t);
            }),
            errDbNotFound);
}

TEST_F(KindsTest, FetchDefaultLooksItsPathUpInTheTransactionAtHand) {
  ref<DbTest1> out;
  ASSERT_EQ(Job([&] {
              EXPECT_EQ(DbTest1::FetchDefault(&out), errDbNotFound);
              EXPECT_FALSE(TmTransaction::FCurrent());
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_FALSE(out);
  DbObjId id{};
  ASSERT_EQ(Commit([&] {
              ref<DbTest1> t;
              if (ZelStatus e = NewTest1(4, &t)) return e;
              id = t->GetObjectRef();
              return NmPath::Link(pool, "/Test1", id.idFile);
            }),
            0);
  ASSERT_EQ(Job([&] {
              EXPECT_EQ(DbTest1::FetchDefault(&out), 0);
              EXPECT_FALSE(TmTransaction::FCurrent());
              DbTxnGuard guard;
              TmTransaction* open = TmTransaction::Current();
              ref<DbTest1> again;
              EXPECT_EQ(DbTest1::FetchDefault(&again), 0);
              EXPECT_EQ(TmTransaction::Current(), open);
              EXPECT_EQ(again.get(), out.get());
              return guard.End(kZelOk);
            }),
            0);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->GetObjectRef() == id);
  EXPECT_EQ(out->GetIS(), 4);
}

TEST_F(KindsTest, ByteListsAndTheDefaultedOptional) {
  ref<DbTest1> t;
  DbTest1::NewDetached(&t, pool, 1, Text("s"));
  EXPECT_EQ(t->GetIO(), 7);
  ref<ZelByteString> hello = new (pool) ZelByteString();
  hello->SetSize(5);
  for (int32_t i = 0; i < 5; i++) hello->SetByte(i, "hello"[i]);
  t->SetIMBytes(hello);
  ASSERT_EQ(t->GetIMCount(), 3);
  EXPECT_EQ(t->GetIM(0), 5);
  EXPECT_EQ(static_cast<uint32_t>(t->GetIM(1)), 0x6c6c6568u);
  EXPECT_EQ(t->GetIM(2), 'o');
  ref<ZelByteString> back;
  t->GetIMBytes(&back);
  ASSERT_EQ(back->Size(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->Data()), 5), "hello");
  hello->SetSize(0);
  t->SetIMBytes(hello);
  EXPECT_EQ(t->GetIMCount(), 1);
  EXPECT_EQ(t->GetIM(0), 0);
}

// Test2's handle class is written by hand: the cache makes it, its PreSave
// runs before every save and can refuse it, and New still sets I through the
// generated setter that the class hides.
TEST_F(KindsTest, AHandWrittenHandleClassIsWhatTheCacheMakes) {
  DbObjId parent{}, sub{};
  ASSERT_EQ(Commit([&] {
              ref<DbTest1> t;
              ref<DbTest2> s;
              if (ZelStatus e = NewTest1(1, &t)) return e;
              if (ZelStatus e = DbTest2::NewIn(t, 5, &s)) return e;
              EXPECT_EQ(s->GetI(), 5);
              s->SetI("12");
              t->AddOMS(s);
              parent = t->GetObjectRef();
              sub = s->GetObjectRef();
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(DbTest2::preSavesG, 2);
  EXPECT_EQ(Ints(sub, T2::kAttrI), std::vector<int32_t>{12});
  DbTest2::refuseG = errDbCannotCreate;
  EXPECT_EQ(Commit([&] {
              ref<DbTest2> s;
              if (ZelStatus e = DbTest2::Fetch(sub, &s)) return e;
              s->SetI("3");
              return ZelStatus{kZelOk};
            }),
            errDbCannotCreate);
  EXPECT_EQ(Ints(sub, T2::kAttrI), std::vector<int32_t>{12});
  DbTest2::refuseG = kZelOk;
  // A detached Test2 stored under the parent through the creation slot's twin.
  ref<DbTest2> detached;
  DbTest2::NewDetached(&detached, pool, 8);
  ASSERT_EQ(Commit([&] {
              ref<DbTest1> t;
              ref<DbTest2> stored;
              if (ZelStatus e = DbTest1::Fetch(parent, &t)) return e;
              if (ZelStatus e = detached->CreateIn(t, &stored)) return e;
              t->AddOMS(stored);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Count(parent, T1::kAttrOMS), 2);
}

// Test2's index-made lists: loaded and cloned, never written back (a write
// of a derived attribute outside indexing would stop the process). The
// commit's indexing keeps them.
TEST_F(KindsTest, DerivedFieldsLoadButAreNeverSaved) {
  DbSetIgnoreSchema(true);  // the parent goes without its single values
  DbObjId sub{};
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> parent, s;
              if (ZelStatus e = DbDatabase::CreateObject(pool, 1, &parent)) return e;
              if (ZelStatus e = DbDatabase::CreateSubobject(pool, 2, parent, &s)) return e;
              s->SetInt(T2::kAttrI, 1);
              parent->AddObject(T1::kAttrOMS, s);
              sub = s->GetObjIdOf();
              return kZelOk;
            }),
            0);
  std::vector<int32_t> indexed = Ints(sub, T2::kAttrIndexInt);
  ASSERT_EQ(indexed.size(), 1u);
  ASSERT_EQ(Commit([&] {
              ref<DbTest2> s;
              if (ZelStatus e = DbTest2::Fetch(sub, &s)) return e;
              EXPECT_EQ(s->GetIndexIntCount(), 1);
              EXPECT_EQ(s->GetIndexInt(0), indexed[0]);
              s->AssignFrom(s);  // every dirty bit
              EXPECT_EQ(s->GetIndexInt(0), indexed[0]);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Ints(sub, T2::kAttrIndexInt), indexed);
  EXPECT_EQ(DbGetTypeLayout(2), nullptr);  // test types stay out of the box's tables
}

}  // namespace
