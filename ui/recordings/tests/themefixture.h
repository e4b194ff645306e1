#pragma once
// The standing-search screens' box: the recording screens' box with the
// cached list of standing searches, a real scheduler, a small genre tree
// and probe screens on every context the standing-search screens go to,
// so that a test sees where a screen went and with what.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbtheme.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/themepass.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/recordings/themestate.h"

namespace themetest {

// A genre of the fake tree.
class TreeGenre : public UniversalGenre {
 public:
  TreeGenre(int32_t code, std::string name, std::vector<int32_t> children)
      : codeM(code), nameM(std::move(name)), childrenM(std::move(children)) {}
  void GetName(ref<ZelString>* out) override { *out = new (Pool()) ZelString(nameM.c_str()); }
  ZelStatus GetNameNoRetry(ref<ZelString>* out) override {
    GetName(out);
    return kZelOk;
  }
  int32_t GetCode() override { return codeM; }
  int32_t GetChildCount() override { return static_cast<int32_t>(childrenM.size()); }
  int32_t GetChildCode(int32_t index) override { return childrenM[static_cast<size_t>(index)]; }
  int32_t FIsValid() override { return 1; }

 private:
  int32_t codeM;
  std::string nameM;
  std::vector<int32_t> childrenM;
};

// Top: Movies (10: Action 11, Comedy 12), an empty entry, Sports (20, no
// subgenres), an unknown 99, News (30: Local 31).
class TreeMapper : public GenreMapper {
 public:
  struct Node {
    std::string name;
    std::vector<int32_t> children;
  };
  std::map<int32_t, Node> nodes = {
      {0, {"", {10, 0, 20, 99, 30}}}, {10, {"Movies", {11, 12}}}, {11, {"Action", {}}},
      {12, {"Comedy", {}}},           {20, {"Sports", {}}},       {30, {"News", {31}}},
      {31, {"Local", {}}},
  };
  void GetTopGenres(ref<UniversalGenre>* out) override { GetGenre(out, 0); }
  void GetGenre(ref<UniversalGenre>* out, int32_t code) override {
    auto it = nodes.find(code);
    *out = it == nodes.end() ? nullptr : new (Pool()) TreeGenre(code, it->second.name, it->second.children);
  }
  ZelStatus CreateGenre(int32_t code, ref<UniversalGenre>* out) override {
    GetGenre(out, code);
    return *out ? kZelOk : ZelStatus{0x30020};
  }
  int32_t GetSpecialGenreCode(int32_t) override { return -1; }
};

// A screen the standing-search screens go to: what it was given, and from where.
class ArrivalScreen : public VxContext {
 public:
  explicit ArrivalScreen(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t previousId, BaseContext*) override {
    object = args ? args->object : nullptr;
    from = previousId;
    visits++;
  }
  ref<ZelCore> object;
  int32_t from = -1, visits = 0;
};

inline ZelStatus MakeArrivalScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ArrivalScreen(row);
  return 0;
}

struct ThemeBox : rectest::RecBox {
  // Where the standing-search screens may go; each is a probe.
  static constexpr int32_t kProbes[] = {61, 62, 65, 66, 69, 70, 71, 86, 108, 110};

  void SetUp() override {
    setenv("TUNER_COUNT", "1", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    RecBox::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheEpisodiaList | kDbCacheRecordingList | kDbCachePendingList | kDbCacheChannelList |
                               kDbCacheThemeList,
                           0, 0, &manager);
    controller = new (pool) SchedulerController(nullptr);
    scheduler = TvScheduler::Get();
    ASSERT_TRUE(scheduler);
    scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
    scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    mapper = new (pool) TreeMapper();
    PVRGlobals::SetGenreMapper(mapper.get());
    for (int32_t id : kProbes) contexts->FindContextStatus(id)->rowM.factory = MakeArrivalScreen;
  }
  void TearDown() override {
    PVRGlobals::SetGenreMapper(nullptr);
    mapper = nullptr;
    scheduler = nullptr;
    PVRGlobals::SetScheduler(nullptr);
    controller = nullptr;
    RecBox::TearDown();
    unsetenv("TUNER_COUNT");
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("KELU_SCHED_ABORT_PAUSE_TICKS");
  }

  struct Criteria {
    int32_t kind = 1;
    const char* name = nullptr;
    std::vector<int32_t> path;
    std::vector<const char*> actors, directors, keywords;
  };
  // A stored standing search.
  DbObjId NewTheme(const Criteria& c) {
    DbObjId out = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbTheme> t;
                if (ZelStatus s = DbTheme::New(&t)) return s;
                Fill(t.get(), c);
                out = t->GetObjectRef();
                return kZelOk;
              }),
              0);
    out.idSubobject = -1;
    return out;
  }
  // A search in memory only, as the kind screen makes one.
  ref<DbTheme> DetachedTheme(const Criteria& c) {
    ref<DbTheme> t;
    DbTheme::NewDetached(&t, pool);
    Fill(t.get(), c);
    return t;
  }
  static void Fill(DbTheme* t, const Criteria& c) {
    t->SetThemeType(c.kind);
    if (c.name) t->SetName(Text(c.name).get());
    for (int32_t g : c.path) t->AddGenreFilterPath(g);
    for (const char* a : c.actors) t->AddActor(Text(a).get());
    for (const char* d : c.directors) t->AddDirector(Text(d).get());
    for (const char* k : c.keywords) t->AddKeywordPhrase(Text(k).get()), t->AddKeywordPhraseOp(2);
  }
  ref<DbTheme> Fetch(const DbObjId& id) {
    ref<DbTheme> t;
    EXPECT_EQ(InJob([&]() { return DbTheme::Fetch(id, &t); }), 0);
    return t;
  }
  // The stored search's Bits mark (bit 0), read outside the cache.
  bool Marked(const DbObjId& id) {
    ref<DbTheme> t = Fetch(id);
    return t && t->FBitsFlag0();
  }
  // An auto-record pass of the search, as the scheduler saves one.
  DbObjId NewPass(const DbObjId& theme) {
    ref<TvThemePass> pass;
    EXPECT_EQ(TvThemePass::CreateAndSave(pool, 0, 5000, 172800, 3, theme, kSourceThemePass, &pass), 0);
    return pass ? pass->GetId() : DbNullObjId;
  }
  ref<ThemeState> State(DbTheme* theme, uint8_t flags) {
    ref<ThemeState> s = new (pool) ThemeState(theme);
    s->nThemeOriginM = flags;
    return s;
  }
  // The probe screen of id once it was visited, else null.
  ArrivalScreen* Arrived(int32_t id) {
    ContextStatus* status = contexts->FindContextStatus(id);
    return status ? dynamic_cast<ArrivalScreen*>(status->screenM.get()) : nullptr;
  }
  // Installs factory on id (a probe of the screen under test).
  void Use(int32_t id, ContextFactory factory) { contexts->FindContextStatus(id)->rowM.factory = factory; }

  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  ref<TreeMapper> mapper;
};

}  // namespace themetest
