#pragma once
// The phases of one call attempt over a call object of its kind: prepare,
// connect, transfer, hang up, post-process, clean up.
#include <cstdint>

#include "comm/call.h"
#include "comm/callstatusreporter.h"
#include "comm/commlogger.h"
#include "comm/dialconfig.h"
#include "comm/modem.h"
#include "comm/netagent.h"
#include "comm/pppd.h"
#include "runtime/zelstatus.h"

class ZelMempool;

struct CallService {
  ZelMempool* pool;
  int32_t subCode;
  ref<CommLogger> logger;
  ref<CallStatusReporter> reporter;
  ref<Call> pCallM;
  ref<ModemSetup> modem;
  ref<Modem> dialer;
  ref<Pppd> pppd;
  ref<NetAgent> agent;

  // REQUIRES: inside a call request with a dial configuration.
  static ZelStatus Run(ZelMempool* pool, int32_t subCode);
  ZelStatus PreCall();
  ZelStatus StartCall();
  ZelStatus InCall();
  ZelStatus EndCall(ZelStatus code);
  ZelStatus PostCall();
  ZelStatus CleanupCall();
};
