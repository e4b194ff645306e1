#pragma once
// A recorder for the recording actions: a video manager whose media link
// writes nothing but reports positions, a recording list on a volume, and
// a host that keeps the phase tasks in a list the test runs one by one (so
// nothing depends on the clock), the events the actions post, and a store
// that allocates real streams.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "media/xfrm/zelmulticache.h"
#include "mfs/fsstream.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellogger.h"
#include "video/medialink.h"
#include "video/tests/videofixture.h"
#include "video/tunerpolicy.h"

namespace actiontest {

// The media side reports one clip per stream it was given, written, of
// five seconds each, and keeps them as final positions at the stop.
struct RecordingMedia : videotest::MediaCalls {
  std::vector<uint32_t> files;
  int32_t positionStatus = 0;
  ZelTime begun;
  void Report(ZelCore* out) {
    auto* report = static_cast<TvClipPositions*>(out);
    report->reportM.aItemsM.Remove(0, report->reportM.aItemsM.Count());
    for (size_t i = 0; i < files.size(); i++) {
      ref<ZelMultiClipPositionInfoItem> item = new (report->Pool()) ZelMultiClipPositionInfoItem();
      item->nFsIdM = static_cast<int32_t>(files[i]);
      item->fWrittenM = 1;
      item->tMinM = begun + ZelTime(static_cast<int64_t>(5 * i) * ZelTime::kNsPerSec);
      item->tMaxM = item->tMinM + ZelTime(5 * ZelTime::kNsPerSec);
      item->tProjectedMaxM = item->tMaxM;
      item->nSizeM = 1024;
      report->reportM.aItemsM.Append(item.get());
    }
    report->reportM.iRecordClipM = static_cast<int32_t>(files.size()) - 1;
    report->reportM.recordTimeM = begun;
  }
  int32_t StartRecording(const ZelArray& f, DbObjId, int32_t in) override {
    Add("StartRecording " + std::to_string(in));
    files.clear();
    for (int32_t i = 0; i < f.Count(); i++) files.push_back(f.Get(i));
    begun.SetNow();
    return 0;
  }
  int32_t StopRecording(ref<ZelCore>* positions, int32_t in) override;
  int32_t GetRecordPosition(ZelCore* out, int32_t) override {
    Report(out);
    return positionStatus;
  }
  // What a crash left in a stream's header: the records it counts and the
  // clip's length (ms). The close-out takes the count, as a player's open
  // does, when the file system's is 0.
  std::map<uint32_t, std::pair<uint32_t, int32_t>> headers;
  int32_t CloseOutRecordingFile(int32_t fileId, int32_t* keptMs = nullptr) override {
    Add("CloseOutRecordingFile " + std::to_string(fileId));
    if (keptMs) *keptMs = 0;
    auto h = headers.find(static_cast<uint32_t>(fileId));
    if (h == headers.end()) return 0;
    const uint32_t stream = h->first;
    int32_t recorded = 0;
    if (FsStream::Record(nullptr, stream, 0x20000, 0) != 0) return kVideoErrRefused;
    if (FsStream::GetCRecRecorded(stream, &recorded) == 0 && recorded == 0)
      FsStream::SetCRecRecorded(stream, h->second.first);
    FsStream::Stop(stream);
    if (keptMs) *keptMs = h->second.second;
    return 0;
  }
};

// The recorder as the actions and their clip allocation see it.
struct Host : TvRecorderActionHost, TvRecorderSpace, TvSpaceStore {
  ZelMempool* pool = nullptr;
  ref<ZelLogger> logger;
  EvtPipeElem* element = nullptr;
  std::vector<ref<ZelDeadlineTask>> tasks;
  std::vector<EvtEvent> sent;
  int32_t freeKb = 1 << 30;

  void AddDeadlineTask(ZelDeadlineTask* task) override { tasks.push_back(task); }
  void RemoveDeadlineTask(ZelDeadlineTask* task) override {
    for (size_t i = 0; i < tasks.size(); i++)
      if (tasks[i].get() == task) {
        tasks.erase(tasks.begin() + static_cast<long>(i));
        return;
      }
  }
  ZelLogger* GetLogger() override { return logger.get(); }
  EvtPipeElem* GetPipeElem() override { return element; }
  ZelStatus SendEvent(const EvtEvent& event) override {
    sent.push_back(event);
    return 0;
  }
  TvRecorderSpace* GetRecorderSpace() override { return this; }

  ZelMempool* GetSpacePool() override { return pool; }
  ZelDeadlineScheduler* GetDeadlineScheduler() override { return nullptr; }
  TvSpaceStore* GetSpaceStore() override { return this; }
  int32_t GetFreeSpace(int32_t) override { return freeKb; }
  ZelStatus DeleteSomethingRetry(const TvPriority&, DbRecordingListItem*, int32_t, int32_t, int32_t*,
                                 ref<DbRecordingListItem>*) override {
    return 0x9000c;
  }
  void OpenLiveCacheProxy(ref<TvSpaceProxy>* out) override { *out = nullptr; }
  void SendRecorderEvent(const EvtEvent& event) override { sent.push_back(event); }
  TvLiveCacheAction* FindLiveCacheForRecording(DbObjId) override { return nullptr; }
  void ReplaceLiveCache(TvLiveCacheAction*, TvLiveCacheAction*) override {}
  int32_t FHasSatelliteTuner() override { return 0; }

  ZelStatus CreateLiveCacheRecording(int32_t, int32_t*, DbObjId*) override { return 0x9000a; }
  ZelStatus AllocateClipHelper(DbObjId recording, int32_t sizeKb, int32_t, int32_t* clipId,
                               ref<ZelCore>*) override {
    uint32_t stream = 0;
    ZelStatus s = ::AllocateClipHelper(pool, recording, sizeKb, &stream);
    *clipId = static_cast<int32_t>(stream);
    return s;
  }
  ZelStatus RemoveRecordingPart(DbObjId recording, int32_t fileId) override {
    return ::RemoveRecordingPart(pool, recording, static_cast<uint32_t>(fileId));
  }
  ZelStatus WipeOutDbObjects(DbObjId) override { return 0x9000a; }
  ZelStatus ConvertRecordingFromLive(DbObjId, DbObjId, ZelTime, ZelTime) override { return 0x9000a; }
  ZelStatus DeleteRecording(DbObjId recording, int32_t reason) override {
    return TvDbUtil::DeleteRecording(pool, recording, reason, nullptr, nullptr);
  }
  int32_t FHasTuningData(DbObjId) override { return 0; }
  ZelStatus AddAnchor(DbObjId, int32_t, int32_t, ZelTime) override { return 0; }
  ZelStatus AddClip(DbObjId, const ClipValues&) override { return 0; }

  // The pending phase tasks' names, in the order they were added.
  std::vector<std::string> Pending() const {
    std::vector<std::string> names;
    for (const auto& t : tasks) names.push_back(t->pNameM);
    return names;
  }
  bool FPending(const std::string& name) const {
    for (const auto& t : tasks)
      if (name == t->pNameM) return true;
    return false;
  }
  // Runs the first pending task of that name (as the scheduler would:
  // taken off first); its status, or -1 when none is pending.
  int32_t Run(const std::string& name) {
    for (size_t i = 0; i < tasks.size(); i++) {
      if (name != tasks[i]->pNameM) continue;
      ref<ZelDeadlineTask> task = tasks[i];
      tasks.erase(tasks.begin() + static_cast<long>(i));
      return task->Run(0);
    }
    return -1;
  }
};

struct ActionTest : videotest::VideoTest {
  RecordingMedia recordingMedia;
  Host host;
  ref<DbRecordingList> listM;

  void SetUp() override {
    listen = false;
    VideoTest::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    host.pool = pool;
    host.logger = new (pool) ZelLogger();
    host.element = target.get();
  }
  void TearDown() override {
    host.tasks.clear();
    host.logger = nullptr;
    listM = nullptr;
    VideoTest::TearDown();
  }
  // Guts with inputs, the toggle policy, the recording media, every input
  // caching channel 5 of the fixture's station.
  void Box(int32_t inputs) {
    Make(inputs);
    guts->SetLinks(&recordingMedia, &tuner);
    guts->SetPolicy(kTvPolicyToggle);
    ref<TuningData> five = Tuning(Channel(5, 0x705).get());
    TvVideoLocker hold(guts);
    for (int32_t id = 0; id < inputs; id++) In(id)->StartCaching(nullptr, five.get(), 4);
  }
  DbRecordingList* List() {
    ref<DbCacheList> list;
    EXPECT_EQ(Job([&]() { return manager->GetRecordingList(&list); }), 0);
    listM = static_cast<DbRecordingList*>(list.get());
    return listM.get();
  }
  // A State-6 recording of a showing that began `ago` seconds ago (negative:
  // in the future), duration seconds long, with the tuner behaviour.
  DbObjId Scheduled(int32_t ago, int32_t duration, int32_t tunerBehavior = 1, int32_t endPadding = 0) {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    ZelTime(now.Value() - static_cast<int64_t>(ago) * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbRecordingListUpdater> u = DbRecordingListUpdater::CreateEmpty(List());
                ref<DbRecording> r = u->GetRecording();
                r->SetState(6);
                r->SetSelectionType(3);
                r->SetEndPadding(endPadding);
                ref<DbShowing> s = u->GetShowing();
                s->SetDate(day);
                s->SetTime(second);
                s->SetDuration(duration);
                ref<DbProgram> program;
                ref<DbStation> station;
                if (ZelStatus e = DbProgramBase::Fetch(programM, &program)) return e;
                if (ZelStatus e = DbStationBase::Fetch(stationM, &station)) return e;
                s->SetProgram(program.get());
                s->SetStation(station.get());
                ref<DbRecordingBehavior> b = u->GetRecordingBehavior();
                b->SetDiskBehavior(1);
                b->SetTunerBehavior(tunerBehavior);
                ZelStatus e = u->Update();
                if (e == kZelOk) id = u->GetRecording()->GetObjectRef();
                return e;
              }),
              0);
    return id;
  }
  ref<DbRecordingListItem> Item(DbObjId id) {
    ref<DbRecordingListItem> item;
    EXPECT_EQ(Job([&] { return List()->GetRecordingById(id.idFile, &item); }), 0);
    return item;
  }
  ref<DbRecording> Stored(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  std::string ErrorText(DbObjId id) {
    ref<DbRecording> r = Stored(id);
    ref<ZelString> text;
    if (r && r->HasErrorString()) r->GetErrorString(&text);
    return text ? text->Utf8() : "";
  }
  // Gives the action every session event its proxy was sent since the last call.
  void Deliver(TvRecorderAction* action) {
    std::vector<EvtEvent> events;
    events.swap(videotest::Received());
    for (const EvtEvent& e : events)
      if (e.Type() == kEvtVideoSession && static_cast<int32_t>(e.Word(1)) == action->GetSessionId() &&
          action->GetSessionId() != 0)
        action->HandleVideoSessionEvent(e);
  }
  // Initial to Start for a recording already on the air.
  ref<TvRecorderAction> Started(DbObjId id) {
    ref<TvRecorderAction> action;
    EXPECT_EQ(CreateRecorderAction(&host, Item(id).get(), &action), 0);
    EXPECT_EQ(host.Run("Initial"), 0);
    EXPECT_EQ(host.Run("RequestTuner"), 0);
    Deliver(action.get());
    EXPECT_EQ(host.Run("Allocate"), 0);
    EXPECT_EQ(host.Run("Start"), 0);
    return action;
  }
  // Marks the stream as holding n records.
  static void Written(uint32_t stream, uint32_t n) {
    ASSERT_EQ(FsStream::Record(nullptr, stream, 0x20000, 0), 0);
    ASSERT_EQ(FsStream::SetCRecRecorded(stream, n), 0);
    ASSERT_EQ(FsStream::Stop(stream), 0);
  }
  uint32_t FirstPart(DbObjId id) {
    ref<DbRecording> r = Stored(id);
    ref<DbRecordingPart> part;
    if (!r || r->GetPartCount() == 0) return 0;
    EXPECT_EQ(Job([&] { return r->GetPartObject(0, &part); }), 0);
    return part ? part->GetFile() : 0;
  }
};

inline int32_t RecordingMedia::StopRecording(ref<ZelCore>* positions, int32_t in) {
  Add("StopRecording " + std::to_string(in));
  ZelMempool* pool = schematest::SchemaVolume::pool;
  ref<TvClipPositions> report = new (pool) TvClipPositions(pool);
  Report(report.get());
  *positions = report.get();
  return 0;
}

}  // namespace actiontest
