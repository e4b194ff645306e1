#pragma once
// The kinds of call: what each queues for the transfers, which ident it
// posts, and the post-call sequence they share.
#include <cstdint>

#include "comm/commlogger.h"
#include "comm/dialconfig.h"
#include "comm/fouroneonerqst.h"
#include "comm/ident.h"
#include "comm/xferrqst.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class Call : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool) inside a call request with
  // a dial configuration.
  Call();
  ~Call() override;

  // The minimal software description; 0.
  virtual ZelStatus Preprocess();
  virtual ZelStatus Start() = 0;
  virtual ZelStatus Finish();
  // ExecuteRunmes.
  virtual ZelStatus Postprocess();
  virtual ZelStatus Cleanup();

  // An HServerRqst with the ident written into its send file, on "post".
  void EnqueueIdent(Ident* ident);
  // Uploads of the service log, the commerce log and the performance log.
  void EnqueueMlog();
  void EnqueueCommerceLog();
  void EnqueuePerfLog();
  // The ident of the ping call: "NONE" for software, location, cookie,
  // headend and showcases; name, serial number and call id real.
  void CreateMinimalIdentBlock(ref<Ident>* out, int32_t reasonCode);
  // The local-access-number request of the call type text ("TS_SR_..."):
  // every value of the call's dial configuration, URL-escaped.
  void CreateFourOneOneRqst(ref<Vrx411Rqst>* out, const char* callType);
  // A FourOneOneRqst of the call kind code with the request in its send
  // file, on "post".
  void Enqueue411(Vrx411Rqst* request, int32_t callKind);
  // The full ident of the reason.
  void CreateIdentBlock(ref<Ident>* out, int32_t reasonCode);
  // The three headend texts of the full ident, from the station-day
  // statistics; a failure is logged and leaves them null.
  void PrepHeadendIdList();
  // Runs the request operation over "post-proc" as the sub-phase `name`.
  ZelStatus PostSubphase(ZelStatus (XferRqst::*operation)(int32_t*), const char* name);
  // The debug archive and the private logs, before the call talks; failures
  // are only logged.
  void PrepLogsForBackhaul();
  // After a call that diverted the private logs: revert when its backhaul
  // went up whole, else merge the diverted records back first.
  void CleanupPrivateLogs();
  // The post-call sequence: sub-phases, scripts, loading, new software.
  ZelStatus ExecuteRunmes();

 protected:
  // The 411 request of the daily and setup calls ("TS_SR_ACCEPTED").
  void Ask411(int32_t callKind);

  ref<XferRqstQ> pGetQM;
  ref<XferRqstQ> pPostQM;
  ref<XferRqstQ> pPostProcQM;
  ref<XferRqstQ> pMasterQM;
  ref<CommLogger> pLogM;
  ref<DialConfig> pDialConfigM;
  ref<ZelString> headendListM;
  ref<ZelString> headendHistoM;
  ref<ZelString> headendWorstM;
};

// The kind of the call subtype (0 and 6 daily, 1 setup, 2 setup with
// headend, 3 and 13 ping, 12 local access number), or null.
void MakeCall(ref<Call>* out, ZelMempool* pool, int32_t subtype);
