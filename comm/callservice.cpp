/*
 * Drives one call attempt from start to end on a CallService that lives on the stack of Run. Run
 * makes the phases follow each other and lets a non-zero status skip the later ones, except that a
 * connected call still passes through EndCall and CleanupCall always comes last. The phases share
 * the call object, the reporter and the modem, pppd and agent references, which stay null until
 * the phase that makes them. The network state in CommGlobals is raised by StartCall and lowered
 * by EndCall.
 */
#include "comm/callservice.h"

#include <cstdlib>

#include "comm/commglobals.h"
#include "runtime/commlog.h"

namespace {

void Debug(const char* line, ZelStatus status) {
  CommGlobals::Dlog("CallService:").Printf("%s %d", line, status);
}

// Makes an agent of its own because PreCall, EndCall and PostCall can fail when the call's agent
// was never created; InCall flushes through the agent it already holds.
void Flush() {
  ref<NetAgent> agent = new (CommGlobals::Get()->Pool()) NetAgent();
  agent->FlushQueues();
}

}  // namespace

// Returns the first failure, or 0 when all phases passed. If InCall gives 5, EndCall still runs,
// hands 5 back, and PostCall is skipped.
ZelStatus CallService::Run(ZelMempool* pool, int32_t subCode) {
  CallService call{pool, subCode, CommGlobals::GetLogger(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  call.reporter = static_cast<CallStatusReporter*>(reporter.get());
  ZelStatus r = call.PreCall();
  Debug("PreCall: err", r);
  // Stays non-zero unless StartCall succeeds, so the test before EndCall means "the line is up".
  // It is kept apart from r, which InCall overwrites.
  ZelStatus s = 0xffff;
  if (r == 0) {
    s = call.StartCall();
    Debug("StartCall: err", s);
    r = s;
    if (s == 0) {
      r = call.InCall();
      Debug("InCall: err", r);
    }
  }
  if (s == 0) {
    r = call.EndCall(r);
    Debug("EndCall: err", r);
  }
  if (r == 0) {
    r = call.PostCall();
    Debug("PostCall: err", r);
  }
  // Runs on every path, even when no call object was made, and its result does not alter the
  // status returned.
  call.CleanupCall();
  return r;
}

// Must come first: it creates pCallM, which the later phases use without a null check. Its own
// failures need no hang-up, since nothing has been dialled yet.
ZelStatus CallService::PreCall() {
  MakeCall(&pCallM, pool, subCode);
  if (!pCallM) {
    logger->Error("CallService: MakeCall (subtype %d) returned NULL", subCode);
    return 0xffff;
  }
  logger->Info("CallService: preprocessing call.");
  ZelStatus status = reporter->UpdateSubphase("Prepare_Call");
  if (status != 0) {
    logger->Error("CallService: reporter failed, status %s", ZelErrorName(status));
    return status;
  }
  status = pCallM->Preprocess();
  if (status != 0) {
    logger->Error("Call preprocessing failed, status %s", ZelErrorName(status));
    return status;
  }
  status = pCallM->Start();
  logger->Info("CallService: Start err %d", status);
  // Dumped before the status is tested, so the summary appears for a failed Start too.
  CommGlobals::DumpRqstSummary();
  if (status != 0) {
    logger->Error("CallService: pCallM->Start fail, status %s", ZelErrorName(status));
    Flush();
  }
  return status;
}

// Brings up the network by one of two ways: an Ethernet or dynamic device needs only the network
// state set, otherwise the modem connects and pppd runs over it. Run skips EndCall when this
// fails, so the failing paths after the LED goes on must turn it off themselves.
ZelStatus CallService::StartCall() {
  const char* cam = getenv("CAM_ID");
  if (cam) ZelServiceLog("cam_id", "ID=%s", cam);
  else logger->Info("CAM_ID not found.");
  const char* ird = getenv("IrdSerialNumber");
  if (ird) ZelServiceLog("ird_id", "ID=%s", ird);
  else logger->Info("IrdSerialNumber not found.");
  const char* hda = getenv("HDA_ID");
  const char* hdb = getenv("HDB_ID");
  // printf-style %s must not get a null pointer, hence "Unset" for a variable that is missing.
  ZelServiceLog("vrx_driveid", "HDA=%s HDB=%s", hda ? hda : "Unset", hdb ? hdb : "Unset");
  ZelStatus status = reporter->UpdateSubphase("Dial");
  if (status != 0) {
    logger->Error("CallService: reporter failed, status %s", ZelErrorName(status));
    return status;
  }
  ParseDialCode(&modem, pool);
  // A dynamic device needs all three: no Ethernet, the environment variable set (its value is not
  // looked at), and a broadband dial setup. The result is stored because EndCall asks for it again
  // to decide whether there is a pppd to stop.
  int32_t dynamic = !CommGlobals::FUseEthernet() && getenv("DYNAMIC_NET_DEV") && modem->fBroadband;
  CommGlobals::SetDynamicNet(dynamic);
  if (CommGlobals::FUseEthernet() || dynamic) {
    logger->Info("Using Ethernet.  Not starting modem/pppd.");
    CommGlobals::SetNetState(1);
    return 0;
  }
  reporter->SetOffHookLed(1);
  dialer = new (pool) Modem(modem);
  pppd = new (pool) Pppd();
  // With PPP over serial there is no number to dial, so Connect is skipped and pppd starts
  // straight on the port.
  if (!dialer->FPppOverSerial()) {
    int32_t code = 0;
    status = dialer->Connect(&code);
    logger->Info("Modem dialcode is %d", code);
    if (status != 0) {
      // Parks the modem's code in the reporter, where the next failed status report sends it
      // instead of the sub-phase's own failure value.
      reporter->SetFailureCode(code);
      reporter->SetOffHookLed(0);
      return 0xffff;
    }
  }
  status = reporter->UpdateSubphase("Calling");
  // Each step runs only if the one before gave 0, so a reporter failure keeps pppd from starting
  // and drops to the common exit below.
  if (status == 0) status = reporter->UpdateSubphase("Start_PPP");
  if (status == 0) {
    logger->Info("Going to start pppd.");
    status = pppd->Start(dialer->FSerialPort(), dialer->GetPortSpeed(), nullptr);
    if (status == 0) {
      dialer->EnableLineStatusInterrupt();
      CommGlobals::SetNetState(1);
      return 0;
    }
  }
  reporter->SetOffHookLed(0);
  return 0xffff;
}

// Transfers in two rounds with Finish between them; the second round runs only if the first round
// and Finish both succeeded. Each failure after the agent exists flushes its queues before
// returning.
ZelStatus CallService::InCall() {
  CommGlobals::Dlog("CallService:").Printf("InCall start");
  ZelStatus status = reporter->UpdateSubphase("Start_Auth");
  CommGlobals::Dlog("CallService:").Printf("InCall updatesubphase SP_START_AUTH err %d", status);
  if (status != 0) {
    logger->Error("CallService: reporter failed, status %s", ZelErrorName(status));
    return status;
  }
  agent = new (pool) NetAgent();
  status = agent->Process();
  logger->Info("CallService: NetAgent Process err %d", status);
  if (status == 0) {
    status = pCallM->Finish();
    logger->Info("CallService: Finishing err %d", status);
    if (status != 0) {
      logger->Error("CallService: pCallM->Finish fail, status %s", ZelErrorName(status));
      agent->FlushQueues();
      return status;
    }
    status = agent->Process();
    logger->Info("CallService: NetAgent Process (2nd) err %d", status);
  }
  if (status != 0) {
    logger->Error("CallService: NetAgent failed, status %s", ZelErrorName(status));
    agent->FlushQueues();
  }
  return status;
}

// Takes the transfer's status and returns it unchanged if non-zero; only with 0 can the Hangup
// report decide the result. So 0 with a failed report returns that error and Run skips PostCall,
// while the network is taken down in both cases.
ZelStatus CallService::EndCall(ZelStatus code) {
  logger->Info("CallService: EndCall start");
  ZelStatus hangup = 0;
  if (code == 0) {
    hangup = reporter->UpdateSubphase("Hangup");
    CommGlobals::Dlog("CallService:").Printf("EndCall: UpdateSubphase returns %d", hangup);
    if (hangup != 0) {
      logger->Error("CallService: reporter failed, status %s", ZelErrorName(hangup));
      Flush();
    }
  }
  CommGlobals::SetNetState(0);
  // Must mirror the choice made in StartCall: only the modem path started pppd and lit the LED.
  if (!CommGlobals::FUseEthernet() && !CommGlobals::FDynamicNet()) {
    logger->Info("Stopping pppd.");
    if (pppd) pppd->Stop();
    reporter->SetOffHookLed(0);
  }
  dialer = nullptr;
  modem = nullptr;
  ZelStatus result = code != 0 ? code : hangup;
  ZelServiceLog("vrclient_hangup", "CODE=%d", result);
  CommGlobals::Dlog("CallService:").Printf("EndCall returns %d", result);
  return result;
}

ZelStatus CallService::PostCall() {
  ZelStatus status = pCallM->Postprocess();
  CommGlobals::Dlog("CallService:").Printf("PostCall: postprocess err %d", status);
  if (status != 0) {
    logger->Error("CallService: Postprocessing failed, status %s", ZelErrorName(status));
    Flush();
  }
  return status;
}

// The null test covers a PreCall whose MakeCall returned nothing. A failed Cleanup is only logged,
// and the answer stays 0.
ZelStatus CallService::CleanupCall() {
  if (pCallM) {
    ZelStatus status = pCallM->Cleanup();
    CommGlobals::Dlog("CallService:").Printf("CleanupCall: Cleanup err %d", status);
  }
  return 0;
}
