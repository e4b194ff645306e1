#pragma once
// Asks the database-maintenance process for a collection or an index build
// (event 55) and waits for its answer (event 56 carrying the request's
// requester id and time), at most a bounded time.
#include <cstdint>

#include "comm/commlogger.h"
#include "events/evtpipe.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"

class GCInitiator : public EvtPipeElem {
 public:
  static constexpr int32_t kWaitLimitSeconds = 30 * 60;
  enum : int32_t { kCollect = 0, kIndex = 1 };

  // REQUIRES: made by operator new (size, pool).
  explicit GCInitiator(EvtPipeControl* control);
  ~GCInitiator() override;

  // Edges master -> initiator -> master; master subscribed to 55 and 56,
  // the initiator to 56. Disconnect undoes all of it.
  void Connect();
  void Disconnect();
  // Sends the request of kind; 0 once sent, 0xffff without a requester id
  // or without an out-edge to carry it.
  ZelStatus startGC(int32_t kind);
  // Waits for the answer, at most limitSeconds; the answer's sub-code
  // (3 succeeded, 4 failed), or 0 when none came in time (logged).
  int32_t WaitForGC(int32_t limitSeconds = kWaitLimitSeconds);
  // The answer is taken in the delivering thread: the caller is waiting.
  int32_t Classify(EvtEvent event) override;
  int32_t HandleEvent(const EvtEvent& event);

  CommLogger* Logger() const { return pLogM.get(); }
  int32_t RequesterId() const { return idSubM; }
  int32_t RequestTime() const { return tRequestM; }

 private:
  ref<CommLogger> pLogM;
  ref<ZelSema> pSemaM;
  int32_t idSubM = 0;
  int32_t tRequestM = 0;
  volatile int32_t nStatusM = 0;
};

// Runs one request of kind on the control's graph to its end (or the wait's
// bound); results are logged only.
void GCInitiatorRun(EvtPipeControl* control, int32_t kind);
