// Clip space during loads, over the real partition figures: streams in a
// slice make room by expiring the clips of expired loop sets, earliest
// first, and are refused when that is not enough.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "db/config/dbdiskspaceallocation.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbschema.h"
#include "db/core/dbsliceformat.h"
#include "db/core/dbsliceloader.h"
#include "db/core/keluclipinfo.h"
#include "db/core/tests/dbfixture.h"
#include "mfs/fsstream.h"
#include "runtime/packer.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr DbAttrId kVcName = DbMakeAttrId(60, 16), kVcFile = DbMakeAttrId(60, 17);
constexpr DbAttrId kLsName = DbMakeAttrId(10, 16), kLsState = DbMakeAttrId(10, 18);
constexpr DbAttrId kLscEntrance = DbMakeAttrId(11, 16), kLscExit = DbMakeAttrId(11, 17),
                   kLscVideoClip = DbMakeAttrId(11, 19), kLscSubRecording = DbMakeAttrId(11, 20);
constexpr DbAttrId kSubRecRecording = DbMakeAttrId(91, 16);
constexpr DbAttrId kRecState = DbMakeAttrId(14, 16), kRecShowing = DbMakeAttrId(14, 17),
                   kRecCancelReason = DbMakeAttrId(14, 29), kRecCancelDate = DbMakeAttrId(14, 30),
                   kRecPart = DbMakeAttrId(14, 34), kRecProgramSource = DbMakeAttrId(14, 42),
                   kPartFile = DbMakeAttrId(39, 18);
constexpr DbAttrId kShowProgram = DbMakeAttrId(7, 16), kShowStation = DbMakeAttrId(7, 17);
constexpr DbAttrId kProgTitle = DbMakeAttrId(3, 17), kStaName = DbMakeAttrId(5, 17), kStaCallSign = DbMakeAttrId(5, 18);
constexpr DbAttrId kSwName = DbMakeAttrId(12, 16), kSwActive = DbMakeAttrId(12, 17),
                   kSwGroup = DbMakeAttrId(12, 19), kGroupId = DbMakeAttrId(25, 16),
                   kGroupItem = DbMakeAttrId(25, 17), kItemId = DbMakeAttrId(26, 16),
                   kItemObject = DbMakeAttrId(26, 18);

int32_t Today() {
  ZelTime now;
  now.SetNow();
  int32_t day = 0, seconds = 0;
  now.ToDaySeconds(&day, &seconds);
  return day;
}

struct ClipSpace : dbtest::DbVolume {
  void SetUp() override {
    DbVolume::SetUp();
    setenv("HOSTNAME", "s1-test", 1);
    ZelLogToStdout(0);  // schema checks stay on: every expiry must commit under them
  }
  void TearDown() override {
    for (const char* v : {"HOSTNAME", "KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE", "DBLOAD_HANDCRAFT"}) unsetenv(v);
    DbVolume::TearDown();
  }
  // The partition leaves free kilobytes after the reserve.
  static void Free(int32_t kb) {
    setenv("KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE", std::to_string(20480 + kb).c_str(), 1);
  }
  // A stream of kb kilobytes in the current transaction; streams come in
  // whole megabytes.
  static uint32_t Stream(uint32_t kb) {
    uint32_t cRec = kb, fsid = 0, got = 0;
    EXPECT_EQ(FsStream::Create(TmTransaction::Current(), 1024, &cRec, &fsid), 0);
    EXPECT_EQ(FsStream::GetSizeKb(fsid, &got), 0);
    EXPECT_EQ(got, kb);
    return fsid;
  }
  static ref<DbObject> Sub(DbObject* parent, uint16_t type, DbAttrId list) {
    ref<DbObject> s;
    EXPECT_EQ(DbDatabase::CreateSubobject(pool, type, parent, &s), 0);
    parent->AddObject(list, s.get());
    return s;
  }
  // A loop set expiring on day that plays a video clip of kb kilobytes; the
  // clip's fsid. The loop set's fsid in *player.
  static uint32_t VideoClip(const std::string& name, int32_t day, uint32_t kb, uint32_t* player = nullptr) {
    uint32_t clip = Make(60, [&](DbObject* o) {
      o->SetStringUtf8(kVcName, name.c_str());
      o->SetStringUtf8(kDbAttrServerId, name.c_str());
      o->SetFile(kVcFile, Stream(kb));
    });
    uint32_t set = Make(10, [&](DbObject* o) {
      o->SetStringUtf8(kLsName, ("ls" + name).c_str());
      o->SetInt(kDbAttrExpiration, day);
      ref<DbObject> target;
      ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, clip, &target), 0);
      Clip(o)->AddObject(kLscVideoClip, target.get());
    });
    EXPECT_NE(set, 0u);
    if (player) *player = set;
    return clip;
  }
  // A loop-set clip in the loop set's State.
  static ref<DbObject> Clip(DbObject* loopSet) {
    ref<DbObject> c = Sub(loopSet, 11, kLsState);
    c->SetInt(kLscEntrance, 0);
    c->SetInt(kLscExit, 0);
    return c;
  }
  // A recording of a showing whose parts are streams of these sizes.
  static uint32_t Recording(const std::vector<uint32_t>& partsKb) {
    uint32_t program = Make(3, [](DbObject* o) { o->SetStringUtf8(kProgTitle, "Looped"); });
    uint32_t station = Make(5, [](DbObject* o) {
      o->SetStringUtf8(kStaName, "Promo");
      o->SetStringUtf8(kStaCallSign, "PRM");
    });
    return Make(14, [&](DbObject* o) {
      for (DbAttrId id : {kRecState, DbMakeAttrId(14, 18), DbMakeAttrId(14, 19), DbMakeAttrId(14, 20),
                          DbMakeAttrId(14, 21), DbMakeAttrId(14, 22)})
        o->SetInt(id, 4);
      ref<DbObject> showing = Sub(o, 7, kRecShowing), p, st;
      ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, program, &p), 0);
      ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, station, &st), 0);
      showing->SetObject(kShowProgram, p.get());
      showing->SetObject(kShowStation, st.get());
      for (DbAttrId id : {DbMakeAttrId(7, 18), DbMakeAttrId(7, 19), DbMakeAttrId(7, 20)}) showing->SetInt(id, 1);
      for (uint32_t kb : partsKb) Sub(o, 39, kRecPart)->SetFile(kPartFile, Stream(kb));
    });
  }
  // The running system uses the loop set.
  static void Activate(uint32_t loopSet) {
    uint32_t group = Make(25, [&](DbObject* o) {
      o->SetInt(kGroupId, 1);
      ref<DbObject> target;
      ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, loopSet, &target), 0);
      ref<DbObject> item = Sub(o, 26, kGroupItem);
      item->SetInt(kItemId, 1);
      item->AddObject(kItemObject, target.get());
    });
    ASSERT_NE(Make(12, [&](DbObject* o) {
                o->SetStringUtf8(kSwName, "sys");
                o->SetInt(kSwActive, 1);
                ref<DbObject> target;
                ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, group, &target), 0);
                o->AddObject(kSwGroup, target.get());
              }),
              0u);
  }
  template <class Fn>
  static void Look(uint32_t fsid, Fn fn) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
                if (!err) fn(o.get());
                return err;
              }),
              0);
  }
  static bool HasFile(uint32_t clip) {
    bool has = false;
    Look(clip, [&](DbObject* o) { has = o->GetFile(kVcFile) != 0; });
    return has;
  }
  // A slice of one video clip with a stream of nRec records of sRec bytes,
  // then an attribute the type does not have when bad.
  static Bytes Slice(int32_t id, int32_t nRec, int32_t sRec, bool bad = false) {
    Bytes block(static_cast<size_t>(nRec) * sRec + 4096);
    BlockPacker p(block.data(), static_cast<uint32_t>(block.size()));
    p.PutByte(tyPktGroup);
    uint32_t mark = DbSliceBeginItem(&p);
    p.PutByte(tyPktGeneric);
    DbSlicePackMain(&p, 60, id, 1);
    DbSlicePackAttr(&p, 16, kDbSliceString);
    DbSlicePackString(&p, "new", 3);
    DbSlicePackAttr(&p, 17, kDbSliceFile);
    DbSlicePackStreamHeader(&p, sRec, nRec);
    Bytes record(static_cast<size_t>(sRec), 0x5a);
    for (int32_t i = 0; i < nRec; i++) p.PutBytes(record.data(), static_cast<uint32_t>(sRec));
    if (bad) {
      DbSlicePackAttr(&p, 40, kDbSliceInt);
      p.PackVarInt(1);
    }
    DbSlicePackEndAttrs(&p);
    DbSliceEndItem(&p, mark);
    EXPECT_EQ(p.Failed(), 0);
    return Bytes(block.begin(), block.begin() + p.Size());
  }
  static ref<DbSliceLoader> Loader() {
    ZelStatus status = -1;
    ref<DbSliceLoader> loader = new (pool) DbSliceLoader(tyLoadPlain, &status);
    EXPECT_EQ(status, 0);
    return loader;
  }
  static ZelStatus Load(DbSliceLoader* loader, const Bytes& b) {
    BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
    return loader->ProcessUnpacker(&u, "test");
  }
  static bool Loaded(int32_t id) { return Named(("/Server/" + std::to_string(id)).c_str()) != 0; }
};

// With 1 MB free a 3 MB stream expires the two earliest expired clips of
// 1 MB and spares the later, the unexpired and the active loop set's.
TEST_F(ClipSpace, ExpiresEarliestExpiredClipsFirst) {
  int32_t today = Today();
  Free(1024);
  uint32_t activeSet = 0;
  uint32_t active = VideoClip("active", today - 9, 1024, &activeSet);
  Activate(activeSet);
  uint32_t second = VideoClip("second", today - 4, 1024);
  uint32_t first = VideoClip("first", today - 5, 1024);
  uint32_t firstStream = 0;
  Look(first, [&](DbObject* o) { firstStream = o->GetFile(kVcFile); });
  uint32_t third = VideoClip("third", today - 3, 1024);
  uint32_t future = VideoClip("future", today + 5, 8192);
  logtest::LogCollector log;
  ref<DbSliceLoader> loader = Loader();
  EXPECT_EQ(Load(loader.get(), Slice(900001, 3072, 1024)), 0);
  EXPECT_TRUE(Loaded(900001));
  EXPECT_FALSE(HasFile(first));
  ZelStatus gone = 0;
  Tx([&]() -> ZelStatus {
    uint32_t kb = 0;
    gone = FsStream::GetSizeKb(firstStream, &kb);
    return kZelOk;
  });
  EXPECT_NE(gone, 0);  // the expired clip's stream went with its reference
  EXPECT_FALSE(HasFile(second));
  for (uint32_t kept : {active, third, future}) EXPECT_TRUE(HasFile(kept)) << kept;
  EXPECT_TRUE(log.Saw("KeluClip: Expire VideoClip: vc server id: first, size: 1024, new free space estimate: 2048"));
  EXPECT_TRUE(log.Saw("KeluClip: Expire VideoClip: vc server id: second, size: 1024, new free space estimate: 3072"));
  EXPECT_TRUE(log.Saw("DbLoader: KeluClip: Loaded file: server id: 900001, size: 3072, new free space estimate: 0"));
  EXPECT_EQ(loader->ClipInfos().Count(), 2);  // third and future; the active set's is never listed

  // Only third is left to expire: 3 MB more is refused, the object skipped.
  EXPECT_EQ(Load(loader.get(), Slice(900002, 3072, 1024)), 0);
  EXPECT_FALSE(Loaded(900002));
  EXPECT_TRUE(HasFile(third));
  EXPECT_TRUE(log.Saw("KeluClip: ERROR make space failed: server id: 900002, err: 0x30028"));
}

// An expired recording is cancelled as expired and loses its parts.
TEST_F(ClipSpace, ExpiredRecordingIsCancelled) {
  int32_t today = Today();
  Free(0);
  uint32_t rec = Recording({1024, 1024});
  uint32_t sub = Make(91, [&](DbObject* o) {
    ref<DbObject> target;
    ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, rec, &target), 0);
    o->AddObject(kSubRecRecording, target.get());
  });
  ASSERT_NE(Make(10, [&](DbObject* o) {
              o->SetStringUtf8(kLsName, "lsrec");
              o->SetInt(kDbAttrExpiration, today - 1);
              ref<DbObject> target;
              ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, sub, &target), 0);
              Clip(o)->AddObject(kLscSubRecording, target.get());
            }),
            0u);
  logtest::LogCollector log;
  EXPECT_EQ(Load(Loader().get(), Slice(900003, 1500, 1024)), 0);
  EXPECT_TRUE(Loaded(900003));
  Look(rec, [&](DbObject* o) {
    EXPECT_EQ(o->GetIntOr(kRecState, -1), 2);
    EXPECT_EQ(o->GetIntOr(kRecCancelReason, -1), 6);
    EXPECT_EQ(o->GetIntOr(kRecCancelDate, -1), today);
    EXPECT_EQ(o->GetCount(kRecPart), 0);
  });
  EXPECT_TRUE(log.Saw("KeluClip: Expire Recording: rec server id: none, size: 2048, new free space estimate: 2048"));
}

// A stream's size rounds up to whole kilobytes, and a partition at or below
// the reserve has no room.
TEST_F(ClipSpace, StreamSizeAndReserve) {
  struct Case {
    int32_t partition, nRec, sRec;
    bool loads;
  } cases[] = {
      {20480 + 49, 100, 512, false},  // 50 KB, not 0 KB of 512-byte records
      {20480 + 50, 100, 512, true},
      {20479, 1, 512, false},
  };
  int32_t id = 900100;
  for (const Case& c : cases) {
    setenv("KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE", std::to_string(c.partition).c_str(), 1);
    EXPECT_EQ(Load(Loader().get(), Slice(++id, c.nRec, c.sRec)), 0);
    EXPECT_EQ(Loaded(id), c.loads) << id;
  }
}

// "DBLOAD_HANDCRAFT" loads a stream with no room, expires nothing and
// leaves the estimate alone.
TEST_F(ClipSpace, HandcraftBypassesTheChecks) {
  uint32_t clip = VideoClip("old", Today() - 2, 1024);
  setenv("KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE", "20479", 1);
  setenv("DBLOAD_HANDCRAFT", "1", 1);
  ref<DbSliceLoader> loader = Loader();
  EXPECT_EQ(Load(loader.get(), Slice(900150, 1024, 1024)), 0);
  EXPECT_TRUE(Loaded(900150));
  EXPECT_TRUE(HasFile(clip));
  EXPECT_EQ(loader->FreeEstimateKb(), 0);
}

// Expiries of a transaction that aborts come back: a later attempt that
// loads the stream must really free the space again.
TEST_F(ClipSpace, AbortedObjectGivesItsExpiriesBack) {
  int32_t today = Today();
  Free(0);
  uint32_t clip = VideoClip("old", today - 2, 1024);
  ref<DbSliceLoader> loader = Loader();
  Load(loader.get(), Slice(900200, 400, 1024, true));
  // The batch with the bad value aborts; the stream commits in a batch of its own.
  bool streamKept = false;
  uint32_t copy = Named("/Server/900200");
  ASSERT_NE(copy, 0u);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              if (DbActive::OpenObject(pool, copy, kDbIdSecondary, &o) == 0) streamKept = o->GetCount(kVcFile) > 0;
              return kZelOk;
            }),
            0);
  ASSERT_TRUE(streamKept);
  EXPECT_FALSE(HasFile(clip));
  EXPECT_EQ(loader->ClipInfos().Count(), 0);
}

}  // namespace
