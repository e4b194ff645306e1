#pragma once
// The transfer engine: empties the client's "post", "eval" and "get"
// queues, one TCP connection per request, in the daemon's event thread.
#include <cstdint>

#include "comm/commlogger.h"
#include "comm/xferrqst.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class NetAgent : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool) inside a call request (the
  // logger and queues come from the client globals).
  NetAgent();
  ~NetAgent() override;

  // Posts, evaluations, posts again and gets until a pass finds no work;
  // 0, or the first failure of a drain.
  ZelStatus Process();
  // Drops what waits in "get", "post" and "eval".
  void FlushQueues();

  // Transfers every request of the queue; *count counts those done, also a
  // failure its request accepts. Stops at the first other failure.
  ZelStatus drainGetPostQ(XferRqstQ* queue, int32_t* count);
  // Evaluates every transferred request; stops at the first failure.
  ZelStatus drainEvalQ(int32_t* count);
  // Open, connect, upload, download, close, verify.
  ZelStatus doXfer(XferRqst* request, int32_t seconds);

 private:
  struct Deadline;
  // Each wait at most seconds and within the whole transfer's deadline.
  ZelStatus Upload(XferRqst* request, int32_t fd, int32_t seconds, const Deadline& deadline);
  ZelStatus Download(XferRqst* request, int32_t fd, int32_t seconds, const Deadline& deadline);

  ref<CommLogger> loggerM;
  ref<XferRqstQ> getQM;
  ref<XferRqstQ> postQM;
  ref<XferRqstQ> evalQM;
};
