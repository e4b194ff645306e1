// The cancel-recording service and its sessions.
#include "pvr/recorder/cancelrecordingservice.h"

#include "db/core/dbobjid.h"
#include "events/TvBusTransport.h"
#include "events/evtevent.h"
#include "events/evtpipe.h"
#include "events/tvbushandler.h"
#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "events/tvtypefile.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"

namespace {

uint32_t wLong[] = {kTvTypeLong};
uint32_t wULong[] = {kTvTypeUnsignedLong};
uint32_t wString[] = {kTvTypeString};

template <size_t N>
TvBusSequence<uint32_t> Words(uint32_t (&w)[N]) {
  return {static_cast<uint32_t>(N), w};
}
template <class T, size_t N>
TvBusSequence<T> Seq(T (&m)[N]) {
  return {static_cast<uint32_t>(N), m};
}

TvBusStructMember mRequest[] = {{"recordingId", Words(wULong)},
                                {"recordingSubobject", Words(wLong)},
                                {"reason", Words(wLong)},
                                {"text", Words(wString)}};
TvBusStructMember mFailed[] = {{"status", Words(wLong)}};

TvBusStruct* Structs(int32_t* count) {
  static TvBusStruct defs[] = {
      {kTvCancelRecordingRequestId, "TvCancelRecording", 0, Seq(mRequest)},
      {kTvCancelRecordingDoneId, "TvCancelRecordingDone", 0, {0, nullptr}},
      {kTvCancelRecordingFailedId, "TvCancelRecordingFailed", 0, Seq(mFailed)},
  };
  static const bool summed = [] {
    for (TvBusStruct& d : defs) d.checksum = TvIdlChecksumOf(kTvKindStruct, &d);
    return true;
  }();
  (void)summed;
  *count = static_cast<int32_t>(sizeof defs / sizeof defs[0]);
  return defs;
}

// A client may ask again after every answer.
TvBusProtocolTransition tOpen[] = {{kTvBusDirReceive, kTvCancelRecordingRequestId, 0, 0},
                                   {kTvBusDirSend, kTvCancelRecordingDoneId, 0, 0},
                                   {kTvBusDirSend, kTvCancelRecordingFailedId, 0, 0}};
TvBusProtocolState sOpen[] = {{"Open", Seq(tOpen)}};
// Named apart from its request: one registry holds both, by name as by id.
TvBusProtocol pCancel = {kTvCancelRecordingProtocol, "TvCancelRecordingProtocol", kTvCancelRecordingSignature, Seq(sOpen)};

}  // namespace

void* TvCancelRecordingTypeLookup(void*, uint32_t typeId, uint32_t* kind) {
  if (typeId == kTvCancelRecordingProtocol) {
    *kind = kTvKindProtocol;
    return &pCancel;
  }
  int32_t count = 0;
  TvBusStruct* defs = Structs(&count);
  for (int32_t i = 0; i < count; i++) {
    if (defs[i].id == typeId) {
      *kind = kTvKindStruct;
      return &defs[i];
    }
  }
  return nullptr;
}

TvCancelRecordingService::TvCancelRecordingService(EvtPipeControl* graph) : graphM(graph) {}

TvCancelRecordingService::~TvCancelRecordingService() { sessionsM.Remove(0, sessionsM.Count()); }

ZelStatus TvCancelRecordingService::CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) {
  auto* session = new (Pool()) TvCancelRecordingSession(this, busSession);
  *out = static_cast<TvBusSessionZelImpl*>(ZelCore::Ref(session));
  return kZelOk;
}

TvCancelRecordingSession::TvCancelRecordingSession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : TvBusServiceSessionZelImpl(service, busSession) {}

ZelStatus TvCancelRecordingSession::HandleMessage(uint32_t typeId, void* message) {
  if (typeId != kTvCancelRecordingRequestId || !message) return kZelOk;
  const auto* request = static_cast<const TvCancelRecordingRequest*>(message);
  DbObjId recording{request->recordingId, request->recordingSubobject};
  ref<ZelString> text = new (Pool()) ZelString(request->text ? request->text : "");
  ZelStatus deleted = TvDbUtil::DeleteRecording(Pool(), recording, request->reason, nullptr, text->Utf8());
  if (deleted == kZelOk) {
    auto* service = static_cast<TvCancelRecordingService*>(Service());
    if (service && service->graphM) {
      ref<EvtPipeElem> master = service->graphM->Master();
      if (master) master->Send(EvtEvent::Make(kEvtDataChanged, kDataChangedRecordings));
    }
  }
  TvBusHandlerZelImpl* handler = nullptr;
  GetHandler(&handler);
  if (!handler) return kZelOk;
  TvCancelRecordingFailed failed = {static_cast<int32_t>(deleted)};
  // The answer goes through the handler's queue, as every session's does;
  // the handler's thread holds its lock while it hands a message over.
  return deleted == kZelOk ? handler->MarshalAndQueueLocked(this, kTvCancelRecordingDoneId, nullptr)
                           : handler->MarshalAndQueueLocked(this, kTvCancelRecordingFailedId, &failed);
}

int32_t RegisterCancelRecordingService(ZelMempool* pool, TvBusHandlerZelImpl* handler, EvtPipeControl* graph) {
  int32_t enabled = TvBusServiceEnabled("pvr");
  if (enabled != 1) return enabled;
  ref<TvCancelRecordingService> service = new (pool) TvCancelRecordingService(graph);
  handler->AddService(service);
  return enabled;
}
