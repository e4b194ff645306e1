// The video and sound bus services.
#include "video/videobus.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbloopset.h"
#include "events/TvBusTransport.h"
#include "events/evtevent.h"
#include "events/evtpipe.h"
#include "events/tvbushandler.h"
#include "media/clips/mediaglobals.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/zellog.h"
#include "video/loopset.h"
#include "video/tunerpolicy.h"

namespace {

// Turns bus messages into calls on video proxies and reports what those proxies do back to the bus
// clients. Each video session makes a proxy in its constructor and closes it in its destructor;
// HandleMessage drives the proxy, while outcomes that take time come back as events. Those go into
// VideoBusEventTarget's queue, whose thread calls NotifyVideoBusSessions, and that passes them to
// the video sessions' HandleVideoEvent under the handler's lock. A proxy is given the target
// registered in MediaGlobals when its session is made, so the target has to be started first.
constexpr const char* kServiceName = "media";
constexpr int32_t kEvtOutput = 80;

// Gives null until VideoBusEventTarget::Start has registered a target, and again after Stop has
// taken it down.
EvtPipeElem* BusEventTarget() {
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  return globals ? globals->GetProxyEventTarget() : nullptr;
}

// Messages that carry a record: without one (nothing a well-formed peer
// sends) they are not taken.
bool NeedsRecord(uint32_t typeId, const void* message) {
  // A message that is present passes at once; its content is not looked at. The ids listed are
  // those whose handlers read the record without a null check, so a new handler that does the same
  // needs its id here.
  if (message) return false;
  switch (typeId) {
    case kVideoPositionRequestId:
    case kVideoSpeedRequestId:
    case kVideoStepRequestId:
    case kVideoChangeChannelId:
    case kVideoConflictAnswerId:
    case kVideoPlayRecordingId:
    case kVideoPlayLoopsetId:
    case kVideoWindowId:
    case kSoundEffectRequestId:
    case kSoundRequestId:
      return true;
    default:
      return false;
  }
}

int64_t Optional(const int64_t* value) { return value ? *value : 0; }
int32_t Optional(const int32_t* value, int32_t absent = 0) { return value ? *value : absent; }

}  // namespace

// Folds the conflict kind from the tuner policy's question into a coarser class: kind 12 gives 5.
// Kinds 7 and 8, and those above 15, share class 0 with kind 1, and no kind gives 4.
int32_t VideoConflictClass(int32_t kind) {
  if (kind == 1) return 0;
  if (kind == 2) return 1;
  if (kind >= 3 && kind <= 6) return 2;
  if (kind == 9 || kind == 10) return 3;
  if (kind >= 11 && kind <= 15) return 5;
  return 0;
}

// The buffer must hold at least one byte, as it is emptied before the name is looked at. Slashes
// and dot names are refused so that the result names an entry directly under the loop set
// directory.
ZelStatus VideoLoopSetPath(const char* name, char* out, size_t size) {
  out[0] = '\0';
  if (!name || !*name || strchr(name, '/') || strcmp(name, "..") == 0 || strcmp(name, ".") == 0)
    return errVideoBadLoopSetName;
  int n = snprintf(out, size, "/Resource/LoopSet/%s", name);
  // snprintf returns the length it wanted, so n at or past size means the path was cut. The prefix
  // takes 18 characters, which leaves 237 for the name in a 256-byte buffer. A cut path is
  // emptied, since it could name a different loop set.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return errVideoBadLoopSetName;
  }
  return kZelOk;
}

// Reads the layout that TvVideoPolicy::AskViewer writes, so the two must change together. The
// event carries no subobject for the recording, hence the -1. Byte 25 is passed on as it is: 49
// for a question with 50 seconds to go.
VideoConflictQuestion VideoQuestionFromEvent(const EvtEvent& question) {
  VideoConflictQuestion q = {};
  q.conflictClass = VideoConflictClass(static_cast<int32_t>(question.Word(0) >> 16));
  q.channelId = question.Word(2);
  q.channelSubobject = static_cast<int32_t>(question.Word(3));
  q.recordingId = question.Word(5);
  q.recordingSubobject = -1;
  q.secondsLeft = question.Byte(25);
  return q;
}

VideoPosition VideoPositionFromRecord(const TvOutputPosition& p) {
  // Casting to unsigned first makes the shift bring in zeros. 5,000,000,000 splits into high 1 and
  // low 705,032,704; whoever joins the halves again must take the low one as unsigned.
  auto high = [](int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) >> 32); };
  auto low = [](int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); };
  VideoPosition out = {{high(p.position), low(p.position), high(p.begin), low(p.begin), high(p.end), low(p.end),
                        p.live, static_cast<int32_t>(p.recording.idFile), p.recording.idSubobject}};
  return out;
}

// ---- VideoManagerSession

VideoManagerSession::VideoManagerSession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : TvBusServiceSessionZelImpl(service, busSession) {}

VideoManagerSession::~VideoManagerSession() {
  // Releasing the reference would not be enough: a pending tuner request holds its own, and the
  // policy drops that request once it sees the proxy closed.
  if (pProxyM) pProxyM->Close();
  pProxyM = nullptr;
}

// Queued answers go through the handler and serve the event callbacks, which run with the
// handler's lock held; direct ones go out on the bus session at once. A missing handler or bus
// session gives kVideoBusNotHandled.
ZelStatus VideoManagerSession::Answer(uint32_t typeId, const void* record, bool queued) {
  if (queued) {
    TvBusHandlerZelImpl* handler = nullptr;
    GetHandler(&handler);
    return handler ? handler->MarshalAndQueueLocked(this, typeId, record) : kVideoBusNotHandled;
  }
  return GetBusSession() ? TvBusSendMessage(GetBusSession(), typeId, record) : kVideoBusNotHandled;
}

ZelStatus VideoManagerSession::AnswerByte(uint32_t typeId, bool queued) {
  VideoByteRecord zero = {0};
  return Answer(typeId, &zero, queued);
}

ZelStatus VideoManagerSession::HandleMessage(uint32_t typeId, void*) {
  if (typeId == kVideoAttachId) return AnswerByte(kVideoDoneId, false);
  return kVideoBusNotHandled;
}

// Returns true when the message was taken, and *status is then kZelOk whatever the proxy did.
// Callers run NeedsRecord first, because the position, speed and step cases read the message
// unchecked. Without a proxy the commands do nothing, while the two queries still answer, with
// zeros.
bool VideoManagerSession::HandleWatchMessage(uint32_t typeId, void* message, ZelStatus* status) {
  *status = kZelOk;
  TvVideoProxy* proxy = pProxyM.get();
  switch (typeId) {
    case kVideoPositionRequestId: {
      auto* m = static_cast<VideoPositionRequest*>(message);
      ZelTime interval(Optional(m->interval));
      if (!proxy) return true;
      if (m->action == 0) proxy->JumpToStart();
      else if (m->action == 1) proxy->JumpToLive();
      else if (m->action == 2) proxy->SkipBy(interval);
      else if (m->action == 3) proxy->SeekBy(interval);
      return true;
    }
    case kVideoSpeedRequestId:
      if (proxy) proxy->ChangePlaySpeed(static_cast<VideoValueRequest*>(message)->value);
      return true;
    case kVideoStepRequestId: {
      int32_t direction = static_cast<VideoValueRequest*>(message)->value;
      if (proxy && direction == 0) proxy->StepForward();
      if (proxy && direction == 1) proxy->StepBackward();
      return true;
    }
    case kVideoShowingTimeQueryId: {
      VideoShowingTime answer = {proxy ? proxy->GetShowingTime().Value() : 0};
      Answer(kVideoShowingTimeId, &answer, false);
      return true;
    }
    case kVideoPositionQueryId: {
      // Zeroed first: a failed query answers zeros.
      TvOutputPosition position{};
      if (proxy) proxy->GetPosition(&position);
      VideoPosition answer = VideoPositionFromRecord(position);
      Answer(kVideoPositionId, &answer, false);
      return true;
    }
    default:
      return false;
  }
}

// ---- PlayLiveSession

PlayLiveSession::PlayLiveSession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : VideoManagerSession(service, busSession) {
  pProxyM = CreateWatchProxy(kSessionWatchLive, 0, BusEventTarget()).get();
}

ZelStatus PlayLiveSession::HandleMessage(uint32_t typeId, void* message) {
  if (NeedsRecord(typeId, message)) return kVideoBusNotHandled;
  ZelStatus status;
  if (HandleWatchMessage(typeId, message, &status)) return status;
  switch (typeId) {
    case kVideoPlayLiveId:
      if (pProxyM) pProxyM->PlayLive(0);
      return kZelOk;
    case kVideoChangeChannelId: {
      auto* m = static_cast<VideoObjectRef*>(message);
      DbObjId wanted{m->objectId, m->subobject};
      ref<DbChannelListItem> item;
      ZelStatus found = DbRetryJob(Pool(), [&]() -> ZelStatus {
        // The job may run more than once, so each attempt starts clean; an item found by an
        // abandoned attempt must not survive it.
        item = nullptr;
        ref<DbChannelList> list;
        if (ZelStatus s = DbGetChannelList(&list)) return s;
        // No list yet (no cache manager) finds no channel.
        return list ? list->GetChannelById(wanted, &item) : errDbNotFound;
      });
      // Failure is answered here. Once a change has been requested, its outcome arrives as a tune
      // event and HandleVideoEvent sends kVideoChannelResultId.
      if (found != kZelOk || !item || !pProxyM) return AnswerByte(kVideoFailedId, true);
      pProxyM->RequestChannelChange(item.get());
      return kZelOk;
    }
    case kVideoConflictAnswerId: {
      int32_t refuse = static_cast<VideoValueRequest*>(message)->value;
      ref<TvVideoManager> manager = GetVideoManager();
      if (!manager) return kZelOk;
      // The client sends just a yes or no, where any value but 0 refuses. Word 1 carries the
      // session id kept from the latest question, the key under which the policy looks up the
      // pending request.
      EvtEvent answer(EvtEvent::Make(kTvQuestionEvent, refuse ? kTvAnswerRefuse : kTvAnswerAllow));
      answer.SetWord(1, static_cast<uint32_t>(nQuestionSessionM));
      EvtPipeGraph::SendTo(manager->Control(), manager.get(), answer);
      return kZelOk;
    }
    default:
      return VideoManagerSession::HandleMessage(typeId, message);
  }
}

void PlayLiveSession::HandleVideoEvent(const EvtEvent& event) {
  // Questions are not matched against this session's own proxy, since another session, such as a
  // recording, may have caused the conflict. Its id is kept for the answer.
  if (event.Type() == kTvQuestionEvent) {
    nQuestionSessionM = static_cast<int32_t>(event.Word(1));
    VideoConflictQuestion question = VideoQuestionFromEvent(event);
    Answer(kVideoConflictQuestionId, &question, true);
    return;
  }
  // The sessions' proxies share one event target, so events that belong to another session are
  // dropped by session id.
  if (event.Type() != kEvtVideoSession || !pProxyM ||
      static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != pProxyM->GetSessionId())
    return;
  int32_t code = static_cast<int32_t>(event.Word(0) >> 16);
  // A finished and a failed tune both give a result record, told apart by its 1 or 0. Codes
  // without a branch below send nothing.
  if (code == kCodeTuneEnd || code == kCodeTuneFailed) {
    VideoChannelResult result = {event.Word(3), static_cast<int32_t>(event.Word(4)),
                                 code == kCodeTuneEnd ? 1 : 0, 0};
    Answer(kVideoChannelResultId, &result, true);
  } else if (code == kCodeLiveGrantedAsked) {
    AnswerByte(kVideoDoneId, true);
  } else if (code == kCodeLiveRefused || code == kCodeLiveRefusedAsked) {
    AnswerByte(kVideoFailedId, true);
  }
}

// ---- PlayRecordingSession

PlayRecordingSession::PlayRecordingSession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : VideoManagerSession(service, busSession) {
  pProxyM = CreateWatchProxy(kSessionPlayRecording, 0, BusEventTarget()).get();
}

ZelStatus PlayRecordingSession::HandleMessage(uint32_t typeId, void* message) {
  if (NeedsRecord(typeId, message)) return kVideoBusNotHandled;
  ZelStatus status;
  if (HandleWatchMessage(typeId, message, &status)) return status;
  if (typeId != kVideoPlayRecordingId) return VideoManagerSession::HandleMessage(typeId, message);
  auto* m = static_cast<VideoPlayRecording*>(message);
  DbObjId recording{m->recordingId, m->recordingSubobject};
  int64_t clipStart = Optional(m->clipStart);
  ZelTime position(Optional(m->position)), third(Optional(m->third));
  int32_t loop = Optional(m->loop);
  if (!pProxyM) return kZelOk;
  // A start above 0 selects a clip; an absent one reads as 0 and plays the recording instead.
  // Success or failure is answered later, by HandleVideoEvent.
  if (clipStart > 0)
    pProxyM->PlayClip(recording, ZelTime(clipStart), third, position, loop);
  else
    pProxyM->PlayRecording(recording, position, Optional(m->mediaValue), loop);
  return kZelOk;
}

void PlayRecordingSession::HandleVideoEvent(const EvtEvent& event) {
  if (event.Type() == kEvtOutput) {
    if (event.Word(1) == 2) AnswerByte(kVideoOutputNoticeId, true);
    return;
  }
  if (event.Type() != kEvtVideoSession || !pProxyM ||
      static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != pProxyM->GetSessionId())
    return;
  int32_t code = static_cast<int32_t>(event.Word(0) >> 16);
  if (code == kCodePlayRecordingStarted) AnswerByte(kVideoDoneId, true);
  if (code == kCodePlayRecordingFailed) AnswerByte(kVideoFailedId, true);
}

// ---- PlayLoopsetSession

PlayLoopsetSession::PlayLoopsetSession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : VideoManagerSession(service, busSession) {
  ref<TvVideoLoopsetProxy> proxy = CreateLoopsetProxy(BusEventTarget());
  pProxyM = proxy.get();
}

ZelStatus PlayLoopsetSession::HandleMessage(uint32_t typeId, void* message) {
  if (NeedsRecord(typeId, message)) return kVideoBusNotHandled;
  if (typeId != kVideoPlayLoopsetId) return VideoManagerSession::HandleMessage(typeId, message);
  auto* m = static_cast<VideoPlayLoopset*>(message);
  DbObjId loopSet = DbNullObjId;
  // Starts as a failure, which stands if the message has neither an object nor a name. When both
  // are present the object wins.
  ZelStatus status = 1;
  if (m->loopSet) {
    loopSet = DbObjId{m->loopSet->objectId, m->loopSet->subobject};
    status = kZelOk;
  } else if (m->name) {
    char path[256];
    status = VideoLoopSetPath(m->name, path, sizeof path);
    if (status == kZelOk)
      status = DbRetryJob(Pool(), [&]() -> ZelStatus {
        ref<DbLoopSet> object;
        if (ZelStatus s = DbLoopSet::FetchByPath(path, &object)) return s;
        loopSet = object->GetObjectId();
        return kZelOk;
      });
  }
  // The cast holds because the constructor stores a loopset proxy in pProxyM, and nothing else may
  // be put there.
  auto* proxy = static_cast<TvVideoLoopsetProxy*>(pProxyM.get());
  if (status == kZelOk && !proxy) status = 1;
  if (status != kZelOk) {
    AnswerByte(kVideoFailedId, false);
    return status;
  }
  proxy->LoadLoopSet(loopSet);
  proxy->LeadIn(nullptr, Optional(m->port, kVideoLoopsetDefaultPort), 0);
  AnswerByte(kVideoDoneId, false);
  return kZelOk;
}

// ---- OutputControlSession

OutputControlSession::OutputControlSession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : VideoManagerSession(service, busSession) {
  pProxyM = CreateWatchProxy(kSessionOutputControl, 0, BusEventTarget()).get();
}

ZelStatus OutputControlSession::HandleMessage(uint32_t typeId, void* message) {
  if (NeedsRecord(typeId, message)) return kVideoBusNotHandled;
  TvVideoProxy* proxy = pProxyM.get();
  switch (typeId) {
    case kVideoAttachId:
      // Replaces the base session's plain attach answer: done needs a proxy whose attach
      // succeeded.
      return AnswerByte(proxy && proxy->AttachToOutput() ? kVideoDoneId : kVideoFailedId, false);
    case kVideoShowId:
    case kVideoHideId:
      if (proxy) proxy->ShowVideo(typeId == kVideoShowId ? 1 : 0);
      return AnswerByte(typeId == kVideoShowId ? kVideoShownId : kVideoHiddenId, false);
    case kVideoWindowId: {
      auto* m = static_cast<VideoWindow*>(message);
      VideoWindowSet rect = {m->x, m->y, m->width, m->height};
      if (proxy) proxy->SetVideoWindow(rect.width, rect.height);
      return Answer(kVideoWindowSetId, &rect, false);
    }
    case kVideoForceBlackId:
      if (proxy) proxy->ForceBlack();
      return AnswerByte(kVideoBlackForcedId, false);
    case kVideoUnforceBlackId:
      if (proxy) proxy->UnforceBlack();
      return AnswerByte(kVideoBlackUnforcedId, false);
    default:
      return VideoManagerSession::HandleMessage(typeId, message);
  }
}

// ---- SoundPlayerSession

ZelStatus SoundPlayerSession::HandleMessage(uint32_t typeId, void* message) {
  // Sound requests get no answer message, and the status is kZelOk in each case, unknown ids and a
  // missing record included.
  if (NeedsRecord(typeId, message)) return kZelOk;
  if (typeId == kSoundEffectRequestId) {
    PlaySoundEffect(static_cast<VideoValueRequest*>(message)->value);
  } else if (typeId == kSoundRequestId) {
    // The player checks the name against its own sounds.
    ref<TvSoundPlayer> player;
    GetSoundPlayer(&player);
    const char* name = static_cast<SoundRequest*>(message)->name;
    if (player && name) player->PlaySound(name);
  }
  return kZelOk;
}

// ---- registration

void RegisterMediaBusServices(ZelMempool* pool, TvBusHandlerZelImpl* handler) {
  if (TvBusServiceEnabled(kServiceName) != 1 || !handler) return;
  ref<TvBusServiceZelImpl> sound = new (pool) SoundPlayerService();
  handler->AddService(sound.get());
  ref<TvBusServiceZelImpl> live = new (pool) PlayLiveService();
  handler->AddService(live.get());
  ref<TvBusServiceZelImpl> loopset = new (pool) PlayLoopsetService();
  handler->AddService(loopset.get());
  ref<TvBusServiceZelImpl> recording = new (pool) PlayRecordingService();
  handler->AddService(recording.get());
  ref<TvBusServiceZelImpl> output = new (pool) OutputControlService();
  handler->AddService(output.get());
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  // NotifyVideoBusSessions casts the sessions of the services stored here to VideoManagerSession,
  // so a service with other sessions must not be added. The sound service is left out and gets no
  // events.
  if (globals) globals->SetVideoServices(live.get(), loopset.get(), recording.get(), output.get());
}

void UnregisterMediaBusServices(TvBusHandlerZelImpl*) {
  if (TvBusServiceEnabled(kServiceName) != 1) return;
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (globals) globals->SetVideoServices(nullptr, nullptr, nullptr, nullptr);
}

void NotifyVideoBusSessions(const EvtEvent& event) {
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (!globals) return;
  // These references keep the services alive through the loop even if the slots in MediaGlobals
  // are cleared meanwhile.
  ref<ZelCore> services[4];
  globals->GetVideoServices(&services[0], &services[1], &services[2], &services[3]);
  for (const ref<ZelCore>& held : services) {
    auto* service = static_cast<TvBusServiceZelImpl*>(held.get());
    if (!service || !service->Handler()) continue;
    ZelLockUnshared* lock = service->Handler()->GetLock();
    // Keeps sessionsM steady during the walk. The callbacks run inside the lock, which is why they
    // queue their answers instead of sending them directly.
    lock->Down();
    for (int32_t i = 0; i < service->sessionsM.Count(); i++)
      static_cast<VideoManagerSession*>(service->sessionsM.Get(i).get())->HandleVideoEvent(event);
    lock->Up();
  }
}

// ---- the running box's side

VideoBusEventTarget::VideoBusEventTarget(EvtPipeControl* control) : EvtPipeElem(control, "video bus") {
  SubscribeAll();
}

// Proxies send under the guts lock: only queue here.
int32_t VideoBusEventTarget::Classify(EvtEvent) { return QEVENT; }

int32_t VideoBusEventTarget::Handle(EvtEvent event) {
  // Once Stop has set the done flag, events still in the queue are consumed without reaching a
  // session.
  if (!IsDone()) NotifyVideoBusSessions(event);
  return CONSUMED;
}

ZelStatus VideoBusEventTarget::Start() {
  ZelStatus status = StartSecondaryThread("video bus events", 0);
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (globals) globals->SetProxyEventTarget(this);
  return status;
}

void VideoBusEventTarget::Stop() {
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  // Taken down before the thread stops, so that new proxies no longer get this target. The
  // comparison leaves alone another target registered since.
  if (globals && globals->GetProxyEventTarget() == this) globals->SetProxyEventTarget(nullptr);
  SetDone(1);
  // Wakes the thread's wait; the done flag keeps the event from the sessions.
  Enqueue(EvtEvent(0));
  StopSecondaryThread();
}

VideoBusServices::VideoBusServices() : TvBusServicesHelper(kOwnerMom) {}

int32_t VideoBusServices::AddServices(ZelMempool* pool) {
  RegisterMediaBusServices(pool, pHandlerM.get());
  // Reports the service's enabled setting, not a count or a status of what was added.
  return TvBusServiceEnabled(kServiceName);
}

int32_t VideoBusServices::RemoveServices(ZelMempool*) {
  UnregisterMediaBusServices(pHandlerM.get());
  return TvBusServiceEnabled(kServiceName);
}
