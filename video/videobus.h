#pragma once
// The television interface's video and sound services on the bus: live
// viewing, recording playback, loop-set playback, output control and the
// interface's sounds. Each video session owns one video-manager proxy; bus
// messages become proxy operations, and the proxy's events (through
// NotifyVideoBusSessions) become answers to the client.
#include <cstddef>
#include <cstdint>

#include "events/evtpipe.h"
#include "events/tvbusservice.h"
#include "events/tvbussession.h"
#include "runtime/zelstatus.h"
#include "video/videoproxy.h"

class EvtEvent;
class ZelMempool;

// Protocols and their signatures.
inline constexpr uint32_t kPlayLiveProtocol = 0x17018;
inline constexpr uint32_t kPlayLiveSignature = 0x42F1B96A;
inline constexpr uint32_t kPlayRecordingProtocol = 0x17021;
inline constexpr uint32_t kPlayRecordingSignature = 0xD3DA1AD2;
inline constexpr uint32_t kPlayLoopsetProtocol = 0x17023;
inline constexpr uint32_t kPlayLoopsetSignature = 0x835568ED;
inline constexpr uint32_t kOutputControlProtocol = 0x17034;
inline constexpr uint32_t kOutputControlSignature = 0x89F4AD60;
inline constexpr uint32_t kSoundPlayerProtocol = 0x10362;
inline constexpr uint32_t kSoundPlayerSignature = 0x2823EA68;

// Message types (events/idl/videobus.idl).
enum : uint32_t {
  kVideoDoneId = 0x10107,
  kVideoFailedId = 0x10108,
  kVideoPositionRequestId = 0x17001,
  kVideoSpeedRequestId = 0x17002,
  kVideoStepRequestId = 0x17004,
  kVideoShowingTimeQueryId = 0x17006,
  kVideoShowingTimeId = 0x17007,
  kVideoPositionQueryId = 0x17008,
  kVideoPositionId = 0x17009,
  kVideoAttachId = 0x17010,
  kVideoPlayLiveId = 0x17011,
  kVideoChangeChannelId = 0x17012,
  kVideoChannelResultId = 0x17013,
  kVideoConflictQuestionId = 0x17015,
  kVideoConflictAnswerId = 0x17017,
  kVideoPlayRecordingId = 0x17019,
  kVideoOutputNoticeId = 0x17020,
  kVideoPlayLoopsetId = 0x17022,
  kVideoShowId = 0x17024,
  kVideoHideId = 0x17025,
  kVideoShownId = 0x17026,
  kVideoHiddenId = 0x17027,
  kVideoWindowId = 0x17028,
  kVideoForceBlackId = 0x17029,
  kVideoUnforceBlackId = 0x17030,
  kVideoWindowSetId = 0x17031,
  kVideoBlackForcedId = 0x17032,
  kVideoBlackUnforcedId = 0x17033,
  kVideoObjectRefId = 0x17040,
  kSoundEffectRequestId = 0x10361,
  kSoundRequestId = 0x10363,
};

// The bus's answer for a message type no session takes.
inline constexpr ZelStatus kVideoBusNotHandled = 0x180009;
// A loop-set name that would leave "/Resource/LoopSet/".
inline constexpr ZelStatus errVideoBadLoopSetName = 0x170001;

// Records as the marshaller lays them out (optional members are pointers).
struct VideoByteRecord {
  uint8_t reserved;
};
struct VideoObjectRef {
  uint32_t objectId;
  int32_t subobject;
};
struct VideoPositionRequest {
  int32_t action;  // 0 start, 1 live end, 2 skip by, 3 seek by
  int64_t* interval;
};
struct VideoValueRequest {
  int32_t value;  // speed, step direction, refuse flag or sound effect
};
struct VideoShowingTime {
  int64_t time;
};
struct VideoPosition {
  int32_t w[9];  // the position record's words 2 to 8, then 0 and 1
};
struct VideoChannelResult {
  uint32_t objectId;
  int32_t subobject;
  int32_t completed;
  int32_t reserved;
};
struct VideoConflictQuestion {
  int32_t conflictClass;
  int32_t reserved;
  uint32_t channelId;
  int32_t channelSubobject;
  uint32_t recordingId;
  int32_t recordingSubobject;  // -1
  uint8_t secondsLeft;         // less one
  uint8_t pad1;
  uint16_t pad2;
  int32_t pad3;
};
struct VideoPlayRecording {
  uint32_t recordingId;
  int32_t recordingSubobject;
  int64_t* clipStart;
  int64_t* position;
  int64_t* third;
  int32_t* mediaValue;
  int32_t* loop;
};
struct VideoPlayLoopset {
  VideoObjectRef* loopSet;
  const char* name;
  int32_t* port;  // 5 when absent
};
struct VideoWindow {
  uint16_t x, y, width, height;
  int64_t* value;
};
struct VideoWindowSet {
  uint16_t x, y, width, height;
};
struct SoundRequest {
  const char* name;
};

inline constexpr int32_t kVideoLoopsetDefaultPort = 5;

// The first word of 0x17015 from the question's conflict kind.
int32_t VideoConflictClass(int32_t kind);
// "/Resource/LoopSet/<name>" into out. REQUIRES: size > 0. A null or empty
// name, one holding "/" or that is "..", or one too long for out answers
// errVideoBadLoopSetName: a client names a loop set, not a path.
ZelStatus VideoLoopSetPath(const char* name, char* out, size_t size);
// 0x17015 built from a type-73 question event.
VideoConflictQuestion VideoQuestionFromEvent(const EvtEvent& question);
// 0x17009 from a position record.
VideoPosition VideoPositionFromRecord(const TvOutputPosition& position);

class VideoManagerService : public TvBusServiceZelImpl {};

class VideoManagerSession : public TvBusServiceSessionZelImpl {
 public:
  // The proxy is made by the derived session's constructor.
  VideoManagerSession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  // Closes and releases the proxy.
  ~VideoManagerSession() override;

  // 0x17010 answers 0x10107; other types kVideoBusNotHandled.
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
  // A video event from the bus event target's thread.
  // REQUIRES: the handler's lock held.
  virtual void HandleVideoEvent(const EvtEvent& event) = 0;

  // Sends the record as typeId: at once from the handler's thread, queued
  // (the handler's lock held) otherwise. Answers the send's status.
  virtual ZelStatus Answer(uint32_t typeId, const void* record, bool queued);
  ZelStatus AnswerByte(uint32_t typeId, bool queued);

  TvVideoProxy* Proxy() const { return pProxyM.get(); }

 protected:
  // 0x17001 to 0x17008 on a watch proxy; 1 when taken.
  bool HandleWatchMessage(uint32_t typeId, void* message, ZelStatus* status);

  ref<TvVideoProxy> pProxyM;
};

class PlayLiveSession : public VideoManagerSession {
 public:
  PlayLiveSession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
  void HandleVideoEvent(const EvtEvent& event) override;

  int32_t nQuestionSessionM = 0;  // the last conflict question passed on
};

class PlayRecordingSession : public VideoManagerSession {
 public:
  PlayRecordingSession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
  void HandleVideoEvent(const EvtEvent& event) override;
};

class PlayLoopsetSession : public VideoManagerSession {
 public:
  PlayLoopsetSession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
  void HandleVideoEvent(const EvtEvent&) override {}
};

class OutputControlSession : public VideoManagerSession {
 public:
  OutputControlSession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
  void HandleVideoEvent(const EvtEvent&) override {}
};

class SoundPlayerSession : public TvBusServiceSessionZelImpl {
 public:
  using TvBusServiceSessionZelImpl::TvBusServiceSessionZelImpl;
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
};

template <class Session, uint32_t kProtocol, uint32_t kSignature, class Base = VideoManagerService>
class VideoBusService : public Base {
 public:
  uint32_t ProtocolId() override { return kProtocol; }
  uint32_t Checksum() override { return kSignature; }
  ZelStatus CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) override {
    auto* session = new (this->Pool()) Session(this, busSession);
    *out = static_cast<TvBusSessionZelImpl*>(ZelCore::Ref(session));
    return kZelOk;
  }
};

using PlayLiveService = VideoBusService<PlayLiveSession, kPlayLiveProtocol, kPlayLiveSignature>;
using PlayRecordingService = VideoBusService<PlayRecordingSession, kPlayRecordingProtocol, kPlayRecordingSignature>;
using PlayLoopsetService = VideoBusService<PlayLoopsetSession, kPlayLoopsetProtocol, kPlayLoopsetSignature>;
using OutputControlService = VideoBusService<OutputControlSession, kOutputControlProtocol, kOutputControlSignature>;
using SoundPlayerService =
    VideoBusService<SoundPlayerSession, kSoundPlayerProtocol, kSoundPlayerSignature, TvBusServiceZelImpl>;

// With "media" enabled: the sound service, then live, loop set, recording
// and output control, each added to the handler; the four video services
// go to MediaGlobals.
void RegisterMediaBusServices(ZelMempool* pool, TvBusHandlerZelImpl* handler);
// With "media" enabled: MediaGlobals forgets the four video services.
void UnregisterMediaBusServices(TvBusHandlerZelImpl* handler);
// Every session of the four services, in list order, under each service's
// handler lock, sees the event.
void NotifyVideoBusSessions(const EvtEvent& event);

// The proxies' event target of the bus sessions: queues every event and,
// in its own thread, hands it to NotifyVideoBusSessions.
class VideoBusEventTarget : public EvtPipeElem {
 public:
  explicit VideoBusEventTarget(EvtPipeControl* control);
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // Starts the thread and becomes MediaGlobals' proxy event target.
  ZelStatus Start();
  // Stops being the target, then ends the thread.
  void Stop();
};

// The bus handler with the video and sound services.
class VideoBusServices : public TvBusServicesHelper {
 public:
  VideoBusServices();
  int32_t AddServices(ZelMempool* pool) override;
  int32_t RemoveServices(ZelMempool* pool) override;
};
