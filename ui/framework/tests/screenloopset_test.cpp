// The loopset behind the screens: made and loaded before Enter from the
// registry row's resource, led into by the screen, closed on exit; the
// failure line; screens without video or without a loopset; the sync that
// follows a screen's own loopset; the first key ending the lead-in; the
// video window put back to the full screen after an entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbloopsetclip.h"
#include "graphics/osd.h"
#include "graphics/tests/resourcefixture.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "media/clips/mediaclip.h"
#include "media/clips/mediaglobals.h"
#include "mfs/tmtrans.h"
#include "platform/osddevice.h"
#include "runtime/tests/logdrain.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/screenbase.h"
#include "video/loopset.h"
#include "video/outputstate.h"
#include "video/tests/videofixture.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

// The media side: the streams of every clip list it was asked to play.
struct PlayedClips : videotest::MediaCalls {
  // Each PlayClips call adds one inner vector, so played.size() counts the requests made and
  // played[i] gives the streams of request i in playing order.
  std::vector<std::vector<uint32_t>> played;
  // Flattens the clip list to file ids, clip by clip and file by file within a clip. An empty list
  // still adds an empty vector, so a request for nothing stays visible to the tests.
  int32_t PlayClips(ZelCoreArray* clips, ZelCoreArray*, int32_t, int32_t) override {
    std::vector<uint32_t> streams;
    for (int32_t i = 0; i < clips->Count(); i++) {
      auto* clip = static_cast<MediaClip*>(clips->Get(i).get());
      for (int32_t k = 0; k < clip->GetFileCount(); k++) streams.push_back(clip->GetFile(k)->GetFsid());
    }
    played.push_back(streams);
    return 0;
  }
};

// A screen whose answers to the framework's questions are plain fields. Set them before
// GotoContext, because the entry is what asks for them; custom may also change later, and
// SyncLoopset then picks it up.
class LoopScreen : public VxContext {
 public:
  explicit LoopScreen(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t, BaseContext*) override {
    enters++;
    // This also runs for screens that have no proxy. The tests without a video manager or with
    // wants = 0 pass through here and still count the entry, so the lead-in has to cope with a
    // null proxy.
    PlayLeadIn(args);
  }
  void Exit(ContextArgs* args) override {
    // The segments are collected before the base Exit, since after it GetLoopsetProxy returns null
    // and the proxy is closed.
    FillSegmentList(args);
    VxContext::Exit(args);
  }
  int32_t FWantsLoopset() override { return wants; }
  int32_t FKeepsVideo() override { return keeps; }
  ZelStatus PrepareLoopset() override { return prepare; }
  // DbNullObjId in custom stands for "no loopset of its own" and falls back to the base class,
  // which answers with the registry row's loopset.
  DbObjId GetLoopsetId() override { return custom == DbNullObjId ? VxContext::GetLoopsetId() : custom; }

  // The defaults describe an ordinary screen: it wants a loopset, has it loaded before Enter
  // (prepare 0) and lets the entry reset the video window (keeps 0). With prepare = 1 the proxy
  // comes without a loopset.
  int32_t enters = 0, wants = 1, prepare = 0, keeps = 0;
  DbObjId custom = DbNullObjId;
};

// Has the signature of a row's factory, so the context manager can make a LoopScreen itself. The
// object is allocated in the pool and held by the ref it is assigned to.
ZelStatus MakeLoopScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) LoopScreen(row);
  return 0;
}

// Resource group 6: item 0x11 (rows 0-2, 31, ...) names a playable loopset,
// the other rows' items are missing.
struct ScreenLoopsets : rmtest::ResourceVolume {
  ref<DbCacheManager> cache;
  std::unique_ptr<logtest::LogDrain> drain;
  PlayedClips media;
  videotest::TunerCalls tuner;
  ref<EvtPipeControl> graph;
  // Stays null unless the test calls Video(); TearDown uses that to decide whether a video manager
  // has to be taken out of the media globals.
  ref<TvVideoGuts> guts;
  ref<ContextManager> manager;
  uint32_t entry = 0, state = 0, other = 0;
  DbObjId menuLoops = DbNullObjId, otherLoops = DbNullObjId;

  // Builds the layers from the bottom up: cache, resource manager, OSD, UI globals, media globals,
  // then graph and context manager. TearDown releases what it handles in the opposite order, so a
  // layer added here belongs at the mirrored place there.
  void SetUp() override {
    ResourceVolume::SetUp();
    drain = std::make_unique<logtest::LogDrain>(log.get());
    DbCacheManager::Create(pool, 0, 0, 0, &cache);
    entry = Stream(), state = Stream(), other = Stream();
    // Port 5 leads through the entry clip into state 0.
    menuLoops = Loops({5}, {{30, 35, state}}, {{5, 30, entry}});
    // This set has no transition and is not in the resource group, so a screen reaches it only
    // through custom. Playing it gives the single stream other, which tells it apart from
    // menuLoops.
    otherLoops = Loops({5}, {{5, 6, other}}, {});
    // The loopsets have to be stored before this, because Group opens each target object to link
    // it.
    std::vector<DbObjId> groups{Group(6, {{0x11, menuLoops}})};
    ASSERT_NE(MakeSystem(groups), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    ASSERT_EQ(CreateMediaGlobals(), 0);
    graph = new (pool) EvtPipeControl();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
  }
  void TearDown() override {
    // Leaving the screen must come first, while the context manager, the video manager and the
    // graph are all still there for the proxy to close against.
    manager->GotoContext(1, 0, nullptr);  // the screen left closes its proxy
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    if (guts) {
      // The ref is local to this block, so it is dropped before DestroyMediaGlobals runs. The
      // video manager is unregistered before guts lets go of it.
      ref<MediaGlobals> globals;
      GetMediaGlobals(&globals);
      if (globals) globals->SetVideoManager(nullptr);
      guts = nullptr;
    }
    graph = nullptr;
    DestroyMediaGlobals();
    // The UI globals still refer to the last screen shown, so that is cleared before the screen
    // manager and the globals go.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    cache = nullptr;
    // The drain was created from log after the base SetUp, so it ends before the base TearDown.
    drain.reset();
    ResourceVolume::TearDown();
  }

  // Kept out of SetUp so that a test can run without a video manager. Call it before the first
  // GotoContext: a screen entered without one gets no proxy.
  void Video() {
    guts = new (pool) TvVideoGuts(pool, graph.get(), 0);
    guts->SetLinks(&media, &tuner);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
  }
  // Returns the cached screen for a context id, making it at once so that a test can set its
  // fields before the first entry. The factory is replaced too, for a screen the manager makes
  // itself. The cast holds only if no other kind of screen was cached under the id, so call this
  // before going there.
  LoopScreen* Screen(int32_t id) {
    ContextStatus* status = manager->GetStatus(id);
    status->rowM.factory = MakeLoopScreen;
    if (!status->screenM) {
      ref<BaseContext> made;
      MakeLoopScreen(&made, pool, &status->rowM);
      status->screenM = made;
    }
    return static_cast<LoopScreen*>(status->screenM.get());
  }
  // Returns the bodies of the log records that contain text. Take empties the drain, so records
  // that do not match are dropped as well, and a second call sees only what was logged in between.
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& r : drain->Take())
      if (r.find(text) != std::string::npos) out.push_back(logtest::Body(r));
    return out;
  }

  // A clip runs from port entrance to port exit. Clips join where the ports match: the transition
  // {5, 30} ends at 30, where the state {30, 35} begins.
  struct Clip {
    int32_t entrance, exit;
    uint32_t stream;
  };
  // Create and Ref share one transaction, and a failed Create returns its status without reaching
  // Ref. The expectation does not stop the test, so a failure shows up as an error here and the id
  // is still returned.
  static uint32_t Stream() {
    uint32_t fsid = 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ZelStatus s = FsFile::Create(TmTransaction::Current(), FsFile::tyStream, &fsid);
                return s ? s : FsFile::Ref(TmTransaction::Current(), fsid);
              }),
              0);
    return fsid;
  }
  // Stores a loopset with its ports, state clips and transition clips. The position in states is
  // the state's number, so the first clip given is state 0.
  static DbObjId Loops(const std::vector<int32_t>& ports, const std::vector<Clip>& states,
                       const std::vector<Clip>& transitions) {
    uint32_t set = Make(DbLoopSet::kTypeCode, [&](DbObject* o) {
      // The counter is static, so each set made in the run gets a name of its own: loops1, loops2
      // and so on.
      static int32_t made = 0;
      o->SetStringUtf8(DbLoopSetData::kAttrName, ("loops" + std::to_string(++made)).c_str());
      for (int32_t p : ports) o->AddInt(DbLoopSetData::kAttrPort, p);
      // States and transitions are the same kind of subobject; only the attribute they are added
      // to differs, so pass 0 stores the states and pass 1 the transitions.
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
    // With -1 as its second half the id names the object that Make stored, not one of its
    // subobjects.
    return DbObjId{set, -1};
  }
  // A resource group whose object items name the objects given.
  static DbObjId Group(uint32_t number, const std::vector<std::pair<int32_t, DbObjId>>& items) {
    // Resource ids carry the group in the upper 16 bits and the item in the lower 16. Group 6 is
    // stored as 0x60000 and its item 0x11 as 0x60011.
    uint32_t fsid = Make(DbResourceGroupBaseData::kTypeCode, [&](DbObject* g) {
      g->SetInt(DbResourceGroupBaseData::kAttrId, static_cast<int32_t>(number << 16));
      for (const auto& [item, object] : items) {
        ref<DbObject> entry, target;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, kRmItemTypeCode, g, &entry), 0);
        entry->SetInt(kRmItemId, static_cast<int32_t>((number << 16) | static_cast<uint32_t>(item)));
        // SetObject takes an opened object, not an id, so each target must already be stored when
        // the group is made.
        ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, object, &target), 0);
        entry->SetObject(kRmItemObject, target);
        g->AddObject(kRmGroupItem, entry);
      }
    });
    EXPECT_NE(fsid, 0u);
    return DbObjId{fsid, -1};
  }
};

TEST_F(ScreenLoopsets, WithoutAVideoManagerScreensEnterWithoutAProxy) {
  LoopScreen* first = Screen(2);
  LoopScreen* second = Screen(3);
  manager->GotoContext(2, 0, nullptr);
  manager->GotoContext(3, 0, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 3);
  EXPECT_EQ(first->enters, 1);
  EXPECT_EQ(second->enters, 1);
  EXPECT_EQ(second->GetLoopsetProxy(), nullptr);
  // With no proxy to load into, LoadLoopset reports success and SyncLoopset does nothing, so
  // screens need not ask whether video exists.
  EXPECT_EQ(second->LoadLoopset(menuLoops), 0);
  second->SyncLoopset();
  EXPECT_TRUE(media.played.empty());
  // Nothing to load, so no load failure either.
  EXPECT_TRUE(Lines("BaseContext").empty());
}

TEST_F(ScreenLoopsets, EnteredScreenLoadsItsRowsLoopsetAndLeadsInAfterThePreviousSegments) {
  Video();
  LoopScreen* menu = Screen(2);
  manager->GotoContext(2, 0, nullptr);
  ASSERT_EQ(menu->enters, 1);
  ref<TvVideoLoopsetProxy> proxy = menu->GetLoopsetProxy();  // kept past its close
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->GetLoopSetRef(), menuLoops);
  EXPECT_EQ(proxy->GetCurrentState(), 0);
  ASSERT_EQ(media.played.size(), 1u);
  // The lead-in starts at port 5: the transition 5-30 plays first and ends at 30, where state 0
  // (30-35) takes over. That gives the streams entry, then state.
  EXPECT_EQ(media.played[0], (std::vector<uint32_t>{entry, state}));
  EXPECT_EQ(guts->GetOutputState(0)->GetMode(), kOutputLoopset);
  EXPECT_TRUE(Lines("Error (").empty());

  // The segments a transition carries play before the lead-in; a screen's
  // exit leaves none behind (what follows segment 0 of an unplayed list is nothing).
  ContextArgs args;
  // Stands for a segment handed over by the screen left before; PlayLeadIn has to put it in front
  // of its own clips.
  args.segments = {other};
  menu->PlayLeadIn(&args);
  ASSERT_EQ(media.played.size(), 2u);
  EXPECT_EQ(media.played[1], (std::vector<uint32_t>{other, entry, state}));
  // Exit runs FillSegmentList on the same args and then closes the proxy. The list must come back
  // empty even though it held other on the way in.
  menu->Exit(&args);
  EXPECT_TRUE(args.segments.empty());
  EXPECT_EQ(menu->GetLoopsetProxy(), nullptr);
  EXPECT_EQ(proxy->FClosed(), 1);
}

TEST_F(ScreenLoopsets, MissingLoopsetLogsWhichOneAndTheScreenIsStillEntered) {
  Video();
  LoopScreen* showcase = Screen(3);  // 0x6001D: no item
  manager->GotoContext(3, 0, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 3);
  EXPECT_EQ(showcase->enters, 1);
  ASSERT_NE(showcase->GetLoopsetProxy(), nullptr);
  // Two outcomes are accepted: no play request at all, or one with an empty clip list. Either way
  // no stream is played.
  EXPECT_TRUE(media.played.empty() || media.played[0].empty());
  const std::string error = ZelErrorName(errLoopSetEmpty);
  // All three ids are 0 because the row's item 0x6001d leads to no object and the screen has no
  // loopset of its own. Only the resource id tells a maintainer which item to look for.
  EXPECT_EQ(Lines("trying to load"),
            (std::vector<std::string>{"Error (" + error +
                                      ") in context 3, trying to load default loopset (loopset: 0; default: 0, "
                                      "0x6001d; customID: 0)."}));

  // Which loopset failed: the row's, the screen's own, or another.
  const DbObjId missing{menuLoops.idFile + 1000, -1};
  char hex[16];
  // Formats the id as the log line does, in hex with a 0x prefix, so the same string serves for
  // both places it appears in.
  snprintf(hex, sizeof hex, "%#lx", static_cast<unsigned long>(missing.idFile));
  showcase->custom = missing;
  // This id equals custom, so the line says "custom". The next one is neither custom nor the
  // row's, so it says "unknown".
  EXPECT_NE(showcase->LoadLoopset(missing), 0);
  EXPECT_NE(showcase->LoadLoopset(DbObjId{missing.idFile + 1, -1}), 0);
  std::vector<std::string> lines = Lines("trying to load");
  // Exactly two, because the earlier call to Lines already took the line about the default
  // loopset.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("load custom loopset (loopset: " + std::string(hex) + "; default: 0, 0x6001d; customID: " +
                          hex + ")."),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("load unknown loopset"), std::string::npos) << lines[1];
}

TEST_F(ScreenLoopsets, ScreensWithoutALoopsetGetNoProxy) {
  Video();
  LoopScreen* live = Screen(6);
  live->wants = 0;
  manager->GotoContext(6, 0, nullptr);
  EXPECT_EQ(live->enters, 1);
  EXPECT_EQ(live->GetLoopsetProxy(), nullptr);
  // Asking for the setup directly changes nothing either: it succeeds and still makes no proxy,
  // because FWantsLoopset answers 0.
  EXPECT_EQ(live->SetupLoopset(), 0);
  EXPECT_EQ(live->GetLoopsetProxy(), nullptr);
  EXPECT_TRUE(media.played.empty());
}

TEST_F(ScreenLoopsets, ScreenThatLoadsItsOwnGetsTheRowsLoopsetFromSync) {
  Video();
  LoopScreen* showcase = Screen(2);
  showcase->prepare = 1;  // loads in Enter: the proxy comes empty
  manager->GotoContext(2, 0, nullptr);
  TvVideoLoopsetProxy* proxy = showcase->GetLoopsetProxy();
  ASSERT_NE(proxy, nullptr);
  // Drops whatever the entry asked for with its empty proxy, so that the count below covers the
  // sync alone.
  media.played.clear();
  EXPECT_EQ(proxy->GetLoopSetRef(), DbNullObjId);
  showcase->SyncLoopset();
  EXPECT_EQ(showcase->GetLoopsetProxy(), proxy);
  EXPECT_EQ(proxy->GetLoopSetRef(), menuLoops);
  ASSERT_EQ(media.played.size(), 1u);
  // Only the state's stream: a sync shows state 0 directly, without the transition clip that an
  // entry would play first.
  EXPECT_EQ(media.played[0], (std::vector<uint32_t>{state}));
}

TEST_F(ScreenLoopsets, SyncFollowsTheScreensOwnLoopsetAndKeepsTheOldOneOnFailure) {
  Video();
  LoopScreen* menu = Screen(2);
  manager->GotoContext(2, 0, nullptr);
  ref<TvVideoLoopsetProxy> first = menu->GetLoopsetProxy();  // kept past its close
  ASSERT_NE(first, nullptr);
  // Set on the first proxy only, so that finding 4 on the second one later proves it was carried
  // over.
  first->SetAudioPriority(4);
  media.played.clear();

  // The row's own loopset already plays: nothing changes.
  menu->SyncLoopset();
  EXPECT_EQ(menu->GetLoopsetProxy(), first.get());
  EXPECT_TRUE(media.played.empty());

  // A loopset of the screen's own that cannot load: the old proxy stays.
  menu->custom = DbObjId{otherLoops.idFile + 1000, -1};
  menu->SyncLoopset();
  EXPECT_EQ(menu->GetLoopsetProxy(), first.get());
  EXPECT_EQ(first->FClosed(), 0);

  // One that loads: a new proxy with the old one's audio priority plays it.
  menu->custom = otherLoops;
  menu->SyncLoopset();
  TvVideoLoopsetProxy* second = menu->GetLoopsetProxy();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.get());
  EXPECT_EQ(first->FClosed(), 1);
  EXPECT_EQ(second->GetLoopSetRef(), otherLoops);
  EXPECT_EQ(second->GetAudioPriority(), 4);
  ASSERT_EQ(media.played.size(), 1u);
  EXPECT_EQ(media.played[0], (std::vector<uint32_t>{other}));

  // Back to the row's: the same proxy reloads it and shows state 0 again.
  menu->custom = DbNullObjId;
  menu->SyncLoopset();
  EXPECT_EQ(menu->GetLoopsetProxy(), second);
  EXPECT_EQ(second->GetLoopSetRef(), menuLoops);
  ASSERT_EQ(media.played.size(), 2u);
  EXPECT_EQ(media.played[1], (std::vector<uint32_t>{state}));
}

TEST_F(ScreenLoopsets, FirstKeyEndsTheLeadInAndLoopsInTheStateOnce) {
  Video();
  LoopScreen* menu = Screen(2);
  manager->GotoContext(2, 0, nullptr);
  TvVideoLoopsetProxy* proxy = menu->GetLoopsetProxy();
  ASSERT_NE(proxy, nullptr);
  ASSERT_EQ(media.played.size(), 1u);  // the lead-in: entry, then state
  media.played.clear();
  // The lead-in request played entry and then state. The first key replaces it with state alone,
  // which cuts the entry clip short while the current state stays 0.
  menu->OnRemoteEvent(0, kKeyDown, nullptr);
  ASSERT_EQ(media.played.size(), 1u);
  EXPECT_EQ(media.played[0], (std::vector<uint32_t>{state}));
  EXPECT_EQ(proxy->GetCurrentState(), 0);
  EXPECT_EQ(guts->GetOutputState(0)->GetMode(), kOutputLoopset);
  EXPECT_EQ(proxy->HasOutput(), 1);
  EXPECT_EQ(menu->FDisplayed(), 1);
  // The lead-in has been ended once, so neither a repeated key nor the same key with a first
  // argument of 2 sends another play request.
  menu->OnRemoteEvent(0, kKeyDown, nullptr);
  menu->OnRemoteEvent(2, kKeyDown, nullptr);
  EXPECT_EQ(media.played.size(), 1u);
}

TEST_F(ScreenLoopsets, FirstKeyLeavesAnOutputThatShowsSomethingElse) {
  Video();
  struct Case {
    const char* what;
    bool live;     // output 0 went to live television after the lead-in
    bool loaded;   // the screen's loopset loaded
  } cases[] = {
      {"live television under the screen", true, true},
      {"a loopset that never loaded", false, false},
  };
  // Each case takes a screen not entered before, 2 and then 3, since the first key counts only
  // once per entry.
  int32_t id = 2;
  for (const Case& c : cases) {
    LoopScreen* screen = Screen(id);
    if (!c.loaded) screen->custom = DbObjId{otherLoops.idFile + 1000, -1};
    manager->GotoContext(id, 0, nullptr);
    ASSERT_NE(screen->GetLoopsetProxy(), nullptr) << c.what;
    if (c.live) {
      // The output is changed under the video lock. The block ends before the key is sent, so the
      // lock is not held while the screen handles it.
      TvVideoLocker hold(guts.get());
      guts->GetOutputState(0)->PlayLive(nullptr, nullptr, 0);
    }
    // Read after the optional PlayLive, so the comparison below holds for both cases, whatever
    // mode the output happens to be in.
    const int32_t mode = guts->GetOutputState(0)->GetMode();
    media.played.clear();
    screen->OnRemoteEvent(0, kKeySelect, nullptr);
    EXPECT_TRUE(media.played.empty()) << c.what;
    EXPECT_EQ(guts->GetOutputState(0)->GetMode(), mode) << c.what;
    EXPECT_EQ(screen->FDisplayed(), 1) << c.what;
    id++;
  }
}

TEST_F(ScreenLoopsets, EntryPutsTheVideoWindowBackUnlessTheScreenKeepsIt) {
  Video();
  const TvVideoRect window{40, 30, 400, 270};
  // Both helpers take the lock only for their own call, so it is free again whenever GotoContext
  // runs.
  auto setWindow = [&] {
    TvVideoLocker hold(guts.get());
    guts->GetOutputState(0)->SetVideoRect(window, 0);
  };
  auto windowNow = [&] {
    TvVideoLocker hold(guts.get());
    return guts->GetOutputState(0)->GetVideoRect();
  };
  LoopScreen* keeper = Screen(3);
  // The keeper is entered first, so the window set by hand must survive that entry; entering
  // screen 2 afterwards, which does not keep it, resets it.
  keeper->keeps = 1;
  Screen(2);
  setWindow();
  manager->GotoContext(3, 0, nullptr);
  EXPECT_EQ(windowNow().right, window.right);
  EXPECT_EQ(windowNow().bottom, window.bottom);
  manager->GotoContext(2, 0, nullptr);
  const TvVideoRect full = windowNow();
  EXPECT_EQ(full.left, kFullScreenVideoRect.left);
  EXPECT_EQ(full.top, kFullScreenVideoRect.top);
  EXPECT_EQ(full.right, kFullScreenVideoRect.right);
  EXPECT_EQ(full.bottom, kFullScreenVideoRect.bottom);
  // The short-lived proxy it used is gone from the output.
  TvVideoLocker hold(guts.get());
  EXPECT_EQ(guts->GetOutputState(0)->FHasProxyOfType(kSessionOutputControl), 0);
}

}  // namespace
