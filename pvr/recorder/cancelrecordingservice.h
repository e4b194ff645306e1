#pragma once
// The recorder's one bus service: another process asks for a recording to
// be cancelled (deleted), for example the broadcast-data client once a data
// cast has failed or expired. Protocol 0x29003: 0x29000 asks, 0x29001 says
// done, 0x29002 carries the failing status.
#include <cstdint>

#include "events/tvbusservice.h"
#include "events/tvbussession.h"
#include "runtime/zelstatus.h"

class EvtPipeControl;
class TvBusHandlerZelImpl;
class ZelMempool;

inline constexpr uint32_t kTvCancelRecordingProtocol = 0x29003;
inline constexpr uint32_t kTvCancelRecordingSignature = 0xD283FB9C;
inline constexpr uint32_t kTvCancelRecordingRequestId = 0x29000;
inline constexpr uint32_t kTvCancelRecordingDoneId = 0x29001;
inline constexpr uint32_t kTvCancelRecordingFailedId = 0x29002;
// Sent from the master element after a deletion: data changed (23), sub-code 2.
inline constexpr uint16_t kEvtDataChanged = 23;
inline constexpr uint16_t kDataChangedRecordings = 2;

struct TvCancelRecordingRequest {
  uint32_t recordingId;
  int32_t recordingSubobject;  // -1
  int32_t reason;              // the scheduler's cancel reasons
  const char* text;            // why, for the recording's error text
};
struct TvCancelRecordingFailed {
  int32_t status;
};

// The protocol and its messages for the marshaller; other ids go to next
// (may be null).
void* TvCancelRecordingTypeLookup(void* userData, uint32_t typeId, uint32_t* kind);

class TvCancelRecordingService : public TvBusServiceZelImpl {
 public:
  // graph: the process's pipe graph whose master element announces the
  // change (null: no announcement). REQUIRES: made by operator new.
  explicit TvCancelRecordingService(EvtPipeControl* graph);
  ~TvCancelRecordingService() override;
  uint32_t ProtocolId() override { return kTvCancelRecordingProtocol; }
  uint32_t Checksum() override { return kTvCancelRecordingSignature; }
  ZelStatus CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) override;

  ref<EvtPipeControl> graphM;
};

class TvCancelRecordingSession : public TvBusServiceSessionZelImpl {
 public:
  TvCancelRecordingSession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  // 0x29000 deletes the recording (a retried job) and answers done or
  // failed; any other message is ignored with 0. The answer's send status.
  // REQUIRES: the handler's lock held (its thread holds it while it hands
  // messages over).
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
};

// Adds the service to the handler when "pvr" is enabled; else answers the
// enabled test's answer and makes nothing.
int32_t RegisterCancelRecordingService(ZelMempool* pool, TvBusHandlerZelImpl* handler, EvtPipeControl* graph);
