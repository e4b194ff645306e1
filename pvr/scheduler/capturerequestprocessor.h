#pragma once
// Turns the capture requests that reach the box into what the scheduler
// understands: a series request becomes a series pass marked with the
// request's key, any other accepted request a Type-5 pass; passes whose
// request went or expired are removed; each handled request is announced,
// and the viewer gets a mail listing the new passes. Only the scheduler's
// thread calls it.
#include <cstdint>
#include <string>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbCaptureRequest;
class EvtPipeElem;
class TvProgramSource;
class ZelLogger;
class ZelMempool;
class ZelString;

// The request key "%s:%08x": the Name with every byte outside printable
// ASCII, and every '\\' and '/', replaced by '_', then the object id.
std::string TvCaptureRequestKey(const char* name, uint32_t objectId);

// Classification of a request (now: for the expiry test).
bool TvFCaptureRequestSingleBroadcast(const DbCaptureRequest* request);
// REQUIRES: a job (the behaviour object is fetched).
bool TvFCaptureRequestSeries(const DbCaptureRequest* request);
bool TvFCaptureRequestExpired(const DbCaptureRequest* request, const ZelTime& now);

// What the scheduler lends the processor. The scheduler installs them when
// it makes the processor; without them no abort is seen, sources are not
// cancelled before their removal, and immediate requests record nothing.
struct TvCaptureRequestHooks {
  // *abort non-zero while the scheduler reports an abort reason.
  ZelStatus (*checkAbort)(int32_t* abort) = nullptr;
  // Cancels the source's scheduled recordings (inside the caller's job).
  ZelStatus (*cancelSource)(TvProgramSource* source, int32_t reason, const char* text) = nullptr;
  // Proposes and, unless refused (*refused 1), creates an explicit
  // recording of a detached showing on station at start (UTC) for duration
  // seconds with title, the quality, AST set, no padding, expiring at
  // expiration.
  ZelStatus (*recordExplicit)(ZelMempool* pool, const DbObjId& station, const ZelTime& start, int32_t duration,
                              ZelString* title, int32_t quality, const ZelTime& expiration,
                              int32_t* refused) = nullptr;
};

class TvCaptureRequestProcessor : public ZelCore {
 public:
  // Make with operator new (size, pool). element (not counted) receives
  // the processor's events; may be null.
  TvCaptureRequestProcessor(EvtPipeElem* element, const TvCaptureRequestHooks& hooks);
  ~TvCaptureRequestProcessor() override;

  // The data-changed entry: purges orphaned passes, then, when a capture
  // request changed (the watch on -109 broke) or *flags has 0x100, updates
  // and creates passes and posts the summary (*flags becomes 2). The first
  // failing step's status.
  ZelStatus DataChanged(uint32_t* flags);
  // Records a single-broadcast request now; 0 also when nothing could be
  // recorded (the caller then withdraws the request).
  ZelStatus RecordImmediateRequest(DbCaptureRequest* request);
  // Records every immediate, acceptable request still unprocessed that no
  // series pass carries, and marks it processed; an expired one is marked
  // processed without a recording. The first failure ends the scan.
  ZelStatus ScanUnprocessed();
  // Event 0x0010002D with kind (0 updated, 1 made a pass, 2 withdrawn) in
  // byte 4 and the request's object id in word 2.
  void PostRequestEvent(int32_t kind, uint32_t objectId);
  // Adds a name to the pending summary (nothing for null).
  void AppendPassName(const char* name);
  ZelString* GetNewPasses() const { return pNewPassesM.get(); }

  ZelStatus PurgeOrphanedPasses();
  ZelStatus UpdatePassesFromRequests(int32_t* waiting);
  ZelStatus CreatePassesFromRequests(int32_t* waiting);
  ZelStatus PostSummaryMessage();

 private:
  // The abort check, then body in a retried job, its failure logged.
  template <class Body>
  ZelStatus Step(int32_t line, Body body);
  ZelStatus CreatePassFromRequest(DbCaptureRequest* request, int32_t* waiting, ref<TvProgramSource>* out);
  ZelStatus CopyOptionsAndOrder(DbCaptureRequest* request, TvProgramSource* source);

  // Fields in order.
  ref<ZelLogger> pLogM;
  ref<ZelString> pNewPassesM;
  uint32_t idWatchOwnerM;
  EvtPipeElem* pSchedulerElemM;
  TvCaptureRequestHooks hooksM;
};

// Resources of the summary mail.
constexpr uint32_t kRmCaptureNameSeparator = 0x202AD;
constexpr uint32_t kRmCaptureMailFrom = 0x202AE;
constexpr uint32_t kRmCaptureMailBody = 0x202AF;
constexpr uint32_t kRmCaptureMailSubject = 0x202B0;
