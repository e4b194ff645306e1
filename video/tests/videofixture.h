#pragma once
// A video manager without a media pipeline or tuners: the links record what
// the guts ask of them, a pipe element records what the proxies are sent,
// and the log socket shows the lines. The database volume is there for the
// what's-on-now records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/tests/guidefixture.h"
#include "events/evtpipe.h"
#include "input/tuningdata.h"
#include "media/clips/mediaglobals.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelthread.h"
#include "video/outputstate.h"
#include "video/videolinks.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace videotest {

// What the guts asked of the media side, one text per call.
struct MediaCalls : TvVideoMediaLink {
  std::vector<std::string> calls;
  int32_t signal = 1;
  int32_t playStatus = 0;
  int32_t positionStatus = 0;
  TvOutputPosition position{};
  int32_t speed = 100;

  void Add(const std::string& s) { calls.push_back(s); }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  int32_t Initialize(const ZelArray&, ZelTime) override { return 0; }
  void SetWideScreen(int32_t) override {}
  void StartOutputs() override {}
  void Heartbeat() override { Add("Heartbeat"); }
  void SetPriorityThread(ZelThread* thread) override {
    priorityThread = thread;
    Add(thread ? "SetPriorityThread" : "SetPriorityThread none");
  }
  ZelThread* priorityThread = nullptr;
  void ActivateInput(int32_t in) override { Add("ActivateInput " + std::to_string(in)); }
  void IdleInput(int32_t in) override { Add("IdleInput " + std::to_string(in)); }
  int32_t GetSignalState(int32_t) override { return signal; }
  int32_t StartRecording(const ZelArray&, DbObjId, int32_t in) override {
    Add("StartRecording " + std::to_string(in));
    return 0;
  }
  int32_t SwitchRecording(ref<ZelCore>*, const ZelArray&, DbObjId, int32_t) override { return 0; }
  int32_t StopRecording(ref<ZelCore>*, int32_t in) override {
    Add("StopRecording " + std::to_string(in));
    return 0;
  }
  int32_t ConvertCacheToRecording(const ZelArray&, DbObjId, int32_t) override { return 0; }
  int32_t FlushRecording(int32_t) override { return 0; }
  int32_t AddLiveFile(int32_t f, int32_t in) override {
    Add("AddLiveFile " + std::to_string(f) + " " + std::to_string(in));
    return 0;
  }
  int32_t AddRecordFile(int32_t f, int32_t in) override {
    Add("AddRecordFile " + std::to_string(f) + " " + std::to_string(in));
    return 0;
  }
  int32_t RemoveWrittenLiveFile(int32_t* f, int32_t in) override {
    Add("RemoveWrittenLiveFile " + std::to_string(in));
    *f = 0x901;
    return 0;
  }
  int32_t RemoveUnwrittenLiveFile(int32_t*, int32_t) override { return 0; }
  int32_t GetLivePosition(ZelCore*, int32_t in) override {
    Add("GetLivePosition " + std::to_string(in));
    return 0;
  }
  int32_t GetRecordPosition(ZelCore*, int32_t in) override {
    Add("GetRecordPosition " + std::to_string(in));
    return 0;
  }
  int32_t CloseOutRecordingFile(int32_t, int32_t* keptMs = nullptr) override {
    if (keptMs) *keptMs = 0;
    return 0;
  }
  void PlayLive(int32_t toLive, int32_t paused, int32_t in) override {
    Add("PlayLive " + std::to_string(toLive) + " " + std::to_string(paused) + " " + std::to_string(in));
  }
  int32_t PlayRecording(int32_t, ZelCoreArray*, DbObjId, int32_t, ZelTime, int32_t) override { return playStatus; }
  int32_t PlayRecordingLooped(ZelCoreArray*, DbObjId, int32_t, int32_t) override { return playStatus; }
  int32_t PlayClips(ZelCoreArray*, ZelCoreArray*, int32_t, int32_t) override { return playStatus; }
  void SetBlank(int32_t black, int32_t force, int32_t soundOn, int32_t out) override {
    Add("SetBlank " + std::to_string(black) + " " + std::to_string(force) + " " + std::to_string(soundOn) + " " +
        std::to_string(out));
  }
  int32_t GetPlayTimes(TvOutputPosition* out, int32_t) override {
    *out = position;
    return positionStatus;
  }
  void SetPlaySpeed(int32_t s, int32_t) override {
    speed = s;
    Add("SetPlaySpeed " + std::to_string(s));
  }
  int32_t GetPlaySpeed(int32_t) override { return speed; }
  void JumpToBeginning(int32_t) override {}
  void JumpToLive(int32_t) override {}
  void JumpToTime(ZelTime t, int32_t) override { Add("JumpToTime " + std::to_string(t.Value())); }
  void SkipBy(ZelTime, int32_t) override {}
  void StepForward(int32_t) override {}
  void StepBackward(int32_t) override {}
  void SetAspectMode(int32_t mode, int32_t out) override {
    Add("SetAspectMode " + std::to_string(mode) + " " + std::to_string(out));
  }
  void ResetTags(int32_t out) override { Add("ResetTags " + std::to_string(out)); }
  int32_t SetWindow(int32_t a, int32_t b, int32_t out) override {
    Add("SetWindow " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(out));
    return 0;
  }
  void SetOutputSwitch(int32_t) override {}
  void SetStandby(int32_t flag) override { Add("SetStandby " + std::to_string(flag)); }
  int32_t GetOutputStatusA(int32_t out) override { return 0x100 + out; }
  int32_t GetAudioMode(int32_t selector, int32_t out) override { return 0x200 + 0x10 * selector + out; }
  int32_t GetOutputStatusB(int32_t out) override { return 0x300 + out; }
  int32_t audioModeStatus = 0;
  void SetRfChannel(int32_t channel, int32_t out) override {
    Add("SetRfChannel " + std::to_string(channel) + " " + std::to_string(out));
  }
  int32_t SetAudioMode(int32_t mode, int32_t selector, int32_t out) override {
    Add("SetAudioMode " + std::to_string(mode) + " " + std::to_string(selector) + " " + std::to_string(out));
    return audioModeStatus;
  }
  void ActivateStream(int32_t value, int32_t out) override {
    Add("ActivateStream " + std::to_string(value) + " " + std::to_string(out));
  }
  void SetHook(ZelCore*) override {}
  void SetUserSource(ZelCore*) override {}
  void Dump(ZelDumper*) override {}
  EvtPipeElem* Element() override { return nullptr; }
};

struct TunerCalls : TvVideoTunerLink {
  int grabs = 0;
  int32_t grabStatus = 0;
  int32_t black = 0;
  ref<DbChannelListItem> start, fallback;
  void LoadTunersLocked() override {}
  int32_t GrabTunerLocked(TuningData*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    grabs++;
    return grabStatus;
  }
  int32_t FBlackChannelChange(TuningData*) override { return black; }
  ref<DbChannelListItem> GetStartChannel() override { return start; }
  ref<DbChannelListItem> GetDefaultChannel() override { return fallback; }
  // Where the tuner manager's heartbeat (on the guts' thread, a process
  // of its own) writes that thread's user flag: a pool word.
  volatile int32_t* heartbeatFlag = nullptr;
  void Heartbeat() override {
    ZelThread* thread = ZelThread::Current();
    if (heartbeatFlag) *heartbeatFlag = thread ? static_cast<int32_t>(thread->GetUserFlag()) : -2;
  }
  void SetIrDevice(ZelCore*) override {}
  // The channel's number plus the value, so the test sees both arrived.
  int32_t ReadOnlyTuner(DbChannelListItem* channel, int32_t value) override {
    return (channel ? static_cast<int32_t>(channel->GetNumber()) : -1000) + value;
  }
  void SetCallbacks(TunerManager::QualityFn, TunerManager::ResolutionFn, TunerManager::BitRateFn,
                    TunerManager::FilterFn) override {}
  EvtPipeElem* Element() override { return nullptr; }
};

// Every event a proxy sends lands here, in order.
std::vector<EvtEvent>& Received();

class Target : public EvtPipeElem {
 public:
  explicit Target(EvtPipeControl* control) : EvtPipeElem(control, "target") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    Received().push_back(event);
    return 3;
  }
};

struct VideoTest : schematest::GuideVolume {
  std::unique_ptr<logtest::BoundSocket> log;
  MediaCalls media;
  TunerCalls tuner;
  ref<EvtPipeControl> control;
  ref<Target> target;
  ref<TvVideoGuts> guts;
  std::vector<std::string> lines;
  ZelThread* mainThread = nullptr;

  void SetUp() override;
  void TearDown() override;
  // Guts with n inputs, all enabled; media: with the recording media link.
  void Make(int32_t inputs, bool withMedia = true);
  // A channel-list entry; in the guide unless said otherwise.
  ref<DbChannelListItem> Channel(uint32_t number, uint32_t channelFile, bool inGuide = true);
  ref<TuningData> Tuning(DbChannelListItem* item) { return new (pool) TuningData(item); }
  // Session codes sent to that session, in order.
  std::vector<int> Codes(int32_t session);
  // Binds the log socket (SetUp does unless listen is cleared first). A
  // socket nobody drains stops every logging call once its short datagram
  // queue is full, so fixtures whose tests log much and read nothing clear it.
  bool listen = true;
  void Listen();
  // Whether a drained log record holds the text (false before Listen).
  bool Logged(const std::string& text);
  InputState* In(int32_t id) { return guts->GetInputState(id); }
  OutputState* Out() { return guts->GetOutputState(0); }
};

}  // namespace videotest
