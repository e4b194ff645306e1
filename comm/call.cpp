#include "comm/call.h"

#include <cstdlib>
#include <string>

#include "broadcast/avalanchemanager.h"
#include "comm/callstatusreporter.h"
#include "comm/caprqstrqst.h"
#include "comm/commglobals.h"
#include "comm/hserverrqst.h"
#include "comm/identsources.h"
#include "comm/logmgr.h"
#include "comm/newsoftware.h"
#include "comm/programdatautil.h"
#include "comm/softwareloader.h"
#include "comm/tidiness.h"
#include "comm/uploadrqst.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbvxstateutil.h"
#include "runtime/zelstatus.h"

namespace {

// The call kind code of the local-access-number call.
constexpr int32_t kCallKindVrx411 = 8;

const char* OrEmpty(const ZelString* s) { return s ? s->Utf8() : ""; }

// The broadcast recordings no saved directory holds go, then the saved
// directories that are no longer active; the call's directory list is
// refilled from disk on the way.
void CleanUpBroadcastData(ZelMempool* pool, CommLogger* log) {
  NukeOrphanedRecordings(pool);
  ZelCoreArray* saved = CommGlobals::GetDirectoryList();
  ZelStatus status = LoadDirectoriesFromDisk(saved, pool);
  if (status != 0) {
    log->Info("Cleanup: GetAddDiskBasedDirectories returned <%lx> \"%s\"...skipping cleanup",
              static_cast<unsigned long>(static_cast<uint32_t>(status)), ZelErrorName(status));
    return;
  }
  ZelCoreArray inactive(pool, kOwnerAvalCore);
  for (int32_t i = 0; i < saved->Count(); ++i) {
    ref<ZelCore> core = saved->Get(i);
    if (static_cast<AvalancheDirectory*>(core.get())->active == 0) inactive.Append(core.get());
  }
  if (inactive.Count() > 0) NukeDirectories(&inactive, pool);
}

ZelStatus Report(const char* subphase) {
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  if (!reporter) return 0;
  return static_cast<CallStatusReporter*>(reporter.get())->UpdateSubphase(subphase);
}

class DailyCall : public Call {
 public:
  ZelStatus Preprocess() override {
    PrepLogsForBackhaul();
    CommGlobals::SetSwDesc(ref<SoftwareDesc>(new (Pool()) SoftwareDesc(1)));
    PrepHeadendIdList();
    ZelStatus status = Report("Cleanup");
    if (status == 0) Tidiness(Pool()).TidyUp();
    return status;
  }
  ZelStatus Start() override {
    EnqueueMlog();
    EnqueueCommerceLog();
    EnqueuePerfLog();
    Ask411(kReasonDaily);
    ref<Ident> ident;
    CreateIdentBlock(&ident, kReasonDaily);
    ident->Dump();
    EnqueueIdent(ident);
    return CapRqstRqst::WritePostFile(Pool(), pLogM);
  }
  ZelStatus Finish() override {
    EnqueueMlog();
    return 0;
  }
  ZelStatus Cleanup() override {
    CleanupPrivateLogs();
    CleanUpBroadcastData(Pool(), pLogM);
    return 0;
  }
};

class SetupCall : public Call {
 public:
  explicit SetupCall(int32_t reason) : nReasonM(reason) {}
  ZelStatus Preprocess() override {
    PrepLogsForBackhaul();
    CommGlobals::SetSwDesc(ref<SoftwareDesc>(new (Pool()) SoftwareDesc(1)));
    if (nReasonM == kReasonSetupHeadend) return 0;
    PrepHeadendIdList();
    ZelStatus status = Report("Cleanup");
    if (status == 0) Tidiness(Pool()).GarbageCollect();
    return status;
  }
  ZelStatus Start() override {
    EnqueueMlog();
    EnqueueCommerceLog();
    if (nReasonM == kReasonSetupHeadend) Ask411(kReasonSetupHeadend);
    ref<Ident> ident;
    CreateIdentBlock(&ident, nReasonM);
    ident->Dump();
    EnqueueIdent(ident);
    return nReasonM == kReasonSetupHeadend ? 0 : CapRqstRqst::WritePostFile(Pool(), pLogM);
  }
  ZelStatus Finish() override {
    EnqueueMlog();
    return 0;
  }
  ZelStatus Postprocess() override {
    ZelStatus status = ExecuteRunmes();
    if (status != 0 || nReasonM == kReasonSetupHeadend) return status;
    status = Report("Index_Shows");
    if (status != 0) return status;
    Tidiness(Pool()).Index();
    return 0;
  }
  ZelStatus Cleanup() override {
    CleanupPrivateLogs();
    return 0;
  }

 private:
  int32_t nReasonM;
};

// The setup call that also fetches the headend: a setup call of reason 6.
class SetupHeadCall : public SetupCall {
 public:
  SetupHeadCall() : SetupCall(kReasonSetupHeadend) {}
  ZelStatus Preprocess() override {
    CommGlobals::Dlog("SetupHeadCall:").Printf("preprocess start");
    LocationId::EraseAllDbsPostalCodes(Pool());
    return SetupCall::Preprocess();
  }
  ZelStatus Start() override {
    CommGlobals::Dlog("SetupHeadCall:").Printf("start start");
    return SetupCall::Start();
  }
};

class PingCall : public Call {
 public:
  ZelStatus Start() override {
    EnqueueMlog();
    ref<Ident> ident;
    CreateMinimalIdentBlock(&ident, kReasonPing);
    ident->Dump();
    EnqueueIdent(ident);
    return 0;
  }
  ZelStatus Finish() override {
    EnqueueMlog();
    return 0;
  }
};

class Vrx411Call : public Call {
 public:
  ZelStatus Start() override {
    EnqueueMlog();
    ref<Vrx411Rqst> request;
    CreateFourOneOneRqst(&request, "TS_SR_VRX411");
    request->Dump();
    Enqueue411(request, kCallKindVrx411);
    return 0;
  }
  ZelStatus Finish() override {
    EnqueueMlog();
    return 0;
  }
};

}  // namespace

Call::Call() : ZelCore(kOwnerCommCall) {
  pGetQM = CommGlobals::GetGetQ();
  pPostQM = CommGlobals::GetPostQ();
  pPostProcQM = CommGlobals::GetPostProcQ();
  pMasterQM = CommGlobals::GetMasterQ();
  pLogM = CommGlobals::GetLogger();
  ref<ZelCore> config = CommGlobals::GetDialConfig();
  pDialConfigM = static_cast<DialConfig*>(config.get());
}

Call::~Call() = default;

ZelStatus Call::Preprocess() {
  CommGlobals::SetSwDesc(ref<SoftwareDesc>(new (Pool()) SoftwareDesc(0)));
  return 0;
}

namespace {

// The full software description of the call kinds that send a full ident.
SoftwareDesc* Description() {
  ref<ZelCore> desc = CommGlobals::GetSwDesc();
  return static_cast<SoftwareDesc*>(desc.get());
}

}  // namespace
ZelStatus Call::Finish() { return 0; }
ZelStatus Call::Postprocess() { return ExecuteRunmes(); }
ZelStatus Call::Cleanup() { return 0; }

void Call::EnqueueIdent(Ident* ident) {
  CommGlobals::Dlog("Call:").Printf("Enqueue Ident");
  ref<HServerRqst> request =
      new (Pool()) HServerRqst(Pool(), pDialConfigM->host->Utf8(), pDialConfigM->port->Utf8(), pLogM);
  ident->WriteBody(HServerRqst::kSendFile);
  request->SetLocationIds(ident->locationID ? ident->locationID->Utf8() : "");
  request->SetHeadendIds(ident->headendID ? ident->headendID->Utf8() : "");
  pPostQM->Add(request);
}

void Call::EnqueueMlog() {
  ZelString* host = pDialConfigM ? pDialConfigM->host.get() : nullptr;
  ZelString* port = pDialConfigM ? pDialConfigM->port.get() : nullptr;
  ref<MlogRqst> request = new (Pool()) MlogRqst(Pool(), OrEmpty(host), OrEmpty(port), pLogM);
  if (request->FHasNewData()) pPostQM->Add(request);
}

void Call::EnqueueCommerceLog() {
  ZelString* host = pDialConfigM ? pDialConfigM->host.get() : nullptr;
  ZelString* port = pDialConfigM ? pDialConfigM->port.get() : nullptr;
  ref<CommerceLogRqst> request = new (Pool()) CommerceLogRqst(Pool(), OrEmpty(host), OrEmpty(port), pLogM);
  if (!request->FHasNewData()) return;
  pPostQM->Add(request);
  CommGlobals::SetCommerceLogQueued(1);
}

void Call::EnqueuePerfLog() {
  std::string host = pDialConfigM ? OrEmpty(pDialConfigM->host) : "";
  std::string port = pDialConfigM ? OrEmpty(pDialConfigM->port) : "";
  if (const char* server = getenv("ZEL_PERF_SERVER")) {
    host = server;
    port = "80";
  }
  if (host.empty() || port.empty()) return;
  pPostQM->Add(ref<PerfLogRqst>(new (Pool()) PerfLogRqst(Pool(), host.c_str(), port.c_str(), pLogM)));
}

void Call::CreateMinimalIdentBlock(ref<Ident>* out, int32_t reasonCode) {
  CommGlobals::Dlog("Call:").Printf("create minimal ident block");
  ref<Ident> ident = new (Pool()) Ident(pLogM);
  ident->reasonCode = reasonCode;
  for (ref<ZelString>* field : {&ident->softwareDesc, &ident->locationID, &ident->sequenceCookie,
                                &ident->headendID, &ident->showcaseDesc})
    ident->Set(field, "NONE");
  SoftwareDesc* desc = Description();
  ident->Set(&ident->swVerName, desc ? desc->GetSwVerName(1) : "mainline");
  ident->Set(&ident->vrxId, CommGlobals::GetSerialNumber());
  ident->Set(&ident->callId, CommGlobals::GetCallId());
  *out = ident;
}

void Call::Ask411(int32_t callKind) {
  ref<Vrx411Rqst> request;
  CreateFourOneOneRqst(&request, "TS_SR_ACCEPTED");
  request->Dump();
  Enqueue411(request, callKind);
}

void Call::CreateFourOneOneRqst(ref<Vrx411Rqst>* out, const char* callType) {
  CommGlobals::Dlog("Call:").Printf("create 411 rqst");
  ref<Vrx411Rqst> request = new (Pool()) Vrx411Rqst(pLogM);
  DialConfig* c = pDialConfigM.get();
  request->Set(&request->vrxId, CommGlobals::GetSerialNumber());
  request->Set(&request->callId, CommGlobals::GetCallId());
  if (c) {
    request->Set(&request->areaCode, OrEmpty(c->localAreaCode));
    request->Set(&request->prefix, OrEmpty(c->dialPrefix2));
    request->Set(&request->curPhNum, OrEmpty(c->localAccessNumber));
    request->Set(&request->objVer, OrEmpty(c->areaCodeVersion));
    request->Set(&request->dialPrefix, OrEmpty(c->dialPrefix));
    request->Set(&request->callWaitPrefix, OrEmpty(c->callWaitingPrefix));
    request->Set(&request->dialToneCheck, OrEmpty(c->toneCheck));
    request->Set(&request->offHookDetect, OrEmpty(c->hookCheck));
    request->Set(&request->tonePulseDial, OrEmpty(c->dialMethod));
    request->Set(&request->tollFreeAuth, OrEmpty(c->tollFreeAuth));
    request->Set(&request->dialInAreaCode, OrEmpty(c->dialInAreaCode));
  }
  SoftwareDesc* desc = Description();
  request->Set(&request->swVerName, desc ? desc->GetSwVerName(1) : "mainline");
  request->Set(&request->callType, callType);
  *out = request;
}

void Call::Enqueue411(Vrx411Rqst* request, int32_t callKind) {
  ZelString* host = pDialConfigM ? pDialConfigM->host.get() : nullptr;
  ZelString* port = pDialConfigM ? pDialConfigM->port.get() : nullptr;
  ref<FourOneOneRqst> transfer =
      new (Pool()) FourOneOneRqst(Pool(), OrEmpty(host), OrEmpty(port), callKind, pLogM);
  request->WriteBody(FourOneOneRqst::kSendFile);
  pPostQM->Add(transfer);
}

void Call::PrepHeadendIdList() {
  CommGlobals::Dlog("Call:").Printf("prep headend id list");
  ref<ProgramDataUtil> util;
  ProgramDataUtil::Create(Pool(), &util);
  if (!util) {
    pLogM->Error("Call: can't get ProgramDataUtil: %s", ZelErrorName(0xffff));
    return;
  }
  ZelStatus status = util->AccumulateStats();
  if (status != 0) {
    pLogM->Error("Call: can't collect station day statistics: %s", ZelErrorName(status));
    return;
  }
  headendListM = util->headendList;
  headendHistoM = util->histogramText;
  headendWorstM = util->worstText;
}

void Call::CreateIdentBlock(ref<Ident>* out, int32_t reasonCode) {
  CommGlobals::Dlog("Call:").Printf("create ident block");
  ref<Ident> ident = new (Pool()) Ident(pLogM);
  ident->reasonCode = reasonCode;
  ref<ZelString> text;
  GetInventoryFile(Pool(), &text);
  ident->inventoryFile = text;
  GetDialConfig(Pool(), &text);
  ident->dialConfig = text;
  ident->Set(&ident->userInitiated, CommGlobals::FUserRequest() ? "1" : "0");
  WaitingCount waiting(Pool());
  waiting.Format(&ident->waitingCount);
  if (getenv("DONT_USE_APG")) ident->Set(&ident->apgOnly, "false");
  ident->Set(&ident->headendID, headendListM ? headendListM->Utf8() : "");
  ident->Set(&ident->headendHisto, headendHistoM ? headendHistoM->Utf8() : "");
  ident->Set(&ident->headendWorst, headendWorstM ? headendWorstM->Utf8() : "");
  ident->Set(&ident->sequenceCookie, "12345678");
  ident->Set(&ident->showcaseDesc, "showcase0-0");
  Ident::MaskConfInfo(&ident->confInfo, Pool(), pDialConfigM ? pDialConfigM->configLine->Utf8() : "");
  SoftwareDesc* desc = Description();
  if (desc) {
    ident->Set(&ident->softwareDesc, desc->GetDescription());
    ident->Set(&ident->rbBackgrounds, desc->GetBackgrounds());
  }
  ident->Set(&ident->swVerName, desc ? desc->GetSwVerName(1) : "mainline");
  ident->Set(&ident->useChksums, "TRUE");
  BuildDataGroupList(&ident->dataGroupList, Pool());
  LocationId location(Pool());
  ident->locationID = location.locationId;
  DataSetIndex sets(Pool());
  ident->irdbVersion = sets.irdbVersion;
  ident->genreVersion = sets.genreVersion;
  ident->logoVersion = sets.logoVersion;
  ident->affiliationVersion = sets.affiliationVersion;
  ident->showcaseVersion = sets.showcaseVersion;
  ident->premiumShowcases = sets.premiumShowcases;
  ident->captureRequests = sets.captureRequests;
  ident->menuItems = sets.menuItems;
  ident->collabData = sets.collabData;
  ident->signedFiles = sets.signedFiles;
  ident->otherDatasets = sets.otherDatasets;
  MessageIndex messages(Pool());
  ident->messageDesc = messages.messageList;
  MfsSpace space(Pool());
  space.AppTotal(&ident->mfsTotalApp);
  space.AppAvailable(&ident->mfsAvailApp);
  space.MediaTotal(&ident->mfsTotalMedia);
  space.MediaAvailable(&ident->mfsAvailMedia);
  space.ClipsTotal(&ident->clipsTotalSize);
  space.ClipsAvailable(&ident->clipsAvailSize);
  space.BackgroundsTotal(&ident->rbTotalSize);
  space.BackgroundsAvailable(&ident->rbAvailSize);
  SourceParameters parameters(Pool());
  ident->sourceParameterList = parameters.sourceList;
  ident->configParameterList = parameters.configLine;
  if (GetDemoMode(Pool(), 0)) ident->Set(&ident->demoMode, "1");
  BuildLastDownload(&ident->lastAvalDownload, Pool());
  BuildIceboxInfo(&ident->iceboxinfo, Pool());
  ident->Set(&ident->vrxId, CommGlobals::GetSerialNumber());
  ident->Set(&ident->callId, CommGlobals::GetCallId());
  *out = ident;
}

ZelStatus Call::PostSubphase(ZelStatus (XferRqst::*operation)(int32_t*), const char* name) {
  pLogM->Info("Post Subphase started: %s", name);
  if (pPostProcQM->FIsEmpty()) return 0;
  ref<XferRqstQ> temp = new (Pool()) XferRqstQ("temp post proc");
  ZelStatus status = 0;
  while (ref<XferRqst> request = pPostProcQM->Remove()) {
    int32_t done = 0;
    status = (request.get()->*operation)(&done);
    if (!done) temp->Add(request);
    pLogM->Info("%s %s in %s, got %s", done ? "Finished" : "Ran", request->GetName(), name, ZelErrorName(status));
    if (status != 0) break;
  }
  while (ref<XferRqst> request = temp->Remove()) pPostProcQM->Add(request);
  return status;
}

void Call::PrepLogsForBackhaul() {
  CommGlobals::Dlog("Call:").Printf("prep logs for backhaul");
  ref<LogMgr> logs = new (Pool()) LogMgr(pLogM);
  ZelStatus status = logs->WriteLogs();
  if (status != 0) pLogM->Error("Call: processDebugLogs failed, status %s", ZelErrorName(status));
  status = logs->RecoverPrivateLogs();
  if (status != 0) pLogM->Error("Call: processPrivLogs failed, status %s", ZelErrorName(status));
}

void Call::CleanupPrivateLogs() {
  if (!CommGlobals::FLogsDiverted()) return;
  ref<LogMgr> logs = new (Pool()) LogMgr(pLogM);
  if (CommGlobals::FBackhaulDone())
    logs->Revert();
  else
    logs->RestorePrivateLogs();
}

ZelStatus Call::ExecuteRunmes() {
  ZelStatus status = Report("Prepare_Data");
  if (status != 0) {
    pLogM->Error("Call: reporter failed, status %s", ZelErrorName(status));
    return status;
  }
  if (pPostProcQM->FIsEmpty()) return 0;
  status = PostSubphase(&XferRqst::PostBegin, "begin");
  if (status == 0) {
    pLogM->Info("Checking for and executing runmes");
    ZelCoreArray results(Pool(), kOwnerCommMisc);
    SoftwareLoader::ExecuteRunme(Pool(), pLogM, &results, pPostProcQM);
    status = PostSubphase(&XferRqst::PostAfterRunme, "after runme");
  }
  if (status == 0) {
    pLogM->Info("Starting DB Loading");
    SoftwareLoader loader(Pool(), pLogM);
    loader.SetLoadOrder(CommGlobals::GetLoadOrder());
    int32_t held = 0;
    status = loader.Hold(pPostProcQM, &held);
    if (status != 0) {
      pLogM->Error("Call: LoadQueue failed, status %s", ZelErrorName(status));
    } else if (held == 0) {
      pLogM->Info("No items to load...skipping");
    } else {
      status = loader.HandOffPhoneDirectory();
      if (status != 0) pLogM->Error("Call: ProcessQueue failed, status %s", ZelErrorName(status));
    }
  }
  if (status == 0) {
    status = PostSubphase(&XferRqst::PostAfterDbLoad, "after DB Load");
    if (status == 0) status = PostSubphase(&XferRqst::PostAfterSuccess, "after Success");
  }
  pLogM->Info("checking for new software");
  NewSoftware::CheckAndInstall(Pool());
  return status;
}

void MakeCall(ref<Call>* out, ZelMempool* pool, int32_t subtype) {
  CommGlobals::Dlog("Call:").Printf("MakeCall, subtype %d", subtype);
  switch (subtype) {
    case 0:
    case 6:
      *out = new (pool) DailyCall();
      break;
    case 1:
      *out = new (pool) SetupCall(kReasonSetup);
      break;
    case 2:
      *out = new (pool) SetupHeadCall();
      break;
    case 3:
    case 13:
      *out = new (pool) PingCall();
      break;
    case 12:
      *out = new (pool) Vrx411Call();
      break;
    default:
      *out = nullptr;
      break;
  }
}
