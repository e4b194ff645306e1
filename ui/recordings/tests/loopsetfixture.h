#pragma once
// A playable loopset on the test volume, a screen that keeps the segments
// it was entered with, and what a screen's loopset proxy answers for the
// segments that follow segment 0: for the tests of what a screen hands on
// when it is left.
#include <gtest/gtest.h>

#include <vector>

#include "db/core/tests/dbfixture.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbloopsetclip.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "ui/framework/screenbase.h"
#include "video/videoproxy.h"

namespace looptest {

// Where the screens under test go.
class ArrivalScreen : public VxContext {
 public:
  explicit ArrivalScreen(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t, BaseContext*) override { segments = args->segments; }
  std::vector<uint32_t> segments;
};

inline ZelStatus MakeArrival(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ArrivalScreen(row);
  return 0;
}

// A fresh stream file, referenced so it stays.
inline uint32_t Stream() {
  uint32_t fsid = 0;
  EXPECT_EQ(dbtest::DbVolume::Tx([&]() -> ZelStatus {
              ZelStatus s = FsFile::Create(TmTransaction::Current(), FsFile::tyStream, &fsid);
              return s ? s : FsFile::Ref(TmTransaction::Current(), fsid);
            }),
            0);
  return fsid;
}

struct Clip {
  int32_t entrance, exit;
  uint32_t stream;
};

// A loopset with the ports, state clips and transition clips.
inline DbObjId Loops(const std::vector<int32_t>& ports, const std::vector<Clip>& states,
                     const std::vector<Clip>& transitions) {
  ZelMempool* pool = dbtest::DbVolume::pool;
  uint32_t set = dbtest::DbVolume::Make(DbLoopSet::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbLoopSetData::kAttrName, "exit loops");
    for (int32_t p : ports) o->AddInt(DbLoopSetData::kAttrPort, p);
    for (int list = 0; list < 2; list++) {
      for (const Clip& c : list == 0 ? states : transitions) {
        ref<DbObject> clip;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbLoopSetClip::kTypeCode, o, &clip), 0);
        clip->SetInt(DbLoopSetClipData::kAttrEntrance, c.entrance);
        clip->SetInt(DbLoopSetClipData::kAttrExit, c.exit);
        clip->SetFile(DbLoopSetClipData::kAttrVideo, c.stream);
        o->AddObject(list == 0 ? DbLoopSetData::kAttrState : DbLoopSetData::kAttrTrans, clip.get());
      }
    }
  });
  EXPECT_NE(set, 0u);
  return DbObjId{set, -1};
}

// A loopset whose state 0 leaves through the stream *out to port 0.
inline DbObjId LeavingLoops(uint32_t* out) {
  const uint32_t entry = Stream(), loop = Stream();
  *out = Stream();
  return Loops({5, 0}, {{30, 35, loop}}, {{5, 30, entry}, {35, 0, *out}});
}

// The screen's proxy, playing loops in state 0; null without a proxy.
inline TvVideoLoopsetProxy* Playing(BaseContext* screen, const DbObjId& loops) {
  TvVideoLoopsetProxy* proxy = screen->GetLoopsetProxy();
  if (!proxy) return nullptr;
  EXPECT_EQ(proxy->LoadLoopSet(loops), 0);
  proxy->GotoState(0);
  EXPECT_EQ(proxy->GetCurrentState(), 0);
  return proxy;
}

// What the proxy answers for the segments after segment 0 of an emptied list.
inline std::vector<uint32_t> FollowOn(TvVideoLoopsetProxy* proxy) {
  ZelArray list(dbtest::DbVolume::pool, kOwnerOsd);
  proxy->FillSegmentList(0, &list);
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < list.Count(); i++) out.push_back(list.Get(i));
  return out;
}

}  // namespace looptest
