#include "comm/hserverrqst.h"

#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "comm/backhaulrqst.h"
#include "comm/callstatusreporter.h"
#include "comm/caprqstrqst.h"
#include "comm/cmdproc.h"
#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "comm/httprqst.h"
#include "comm/messageitembuilder.h"
#include "comm/partialdownload.h"
#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbdataset.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "runtime/commlog.h"
#include "runtime/zeltime.h"

HServerRqst::HServerRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger)
    : FileRqst(pool, host, port, kSendFile, kRecvFile, "HServerRqst", "HServerResp", logger) {
  pPartialM = new (Pool()) PartialDownload(logger);
  pPartialM->Find();
}

HServerRqst::~HServerRqst() = default;

void HServerRqst::ParseIdList(ref<ZelStringList>* out, ZelMempool* pool, const char* text) {
  *out = new (pool) ZelStringList();
  ref<ZelString> whole = new (pool) ZelString(text);
  for (FieldSplitter split(pool, whole, '|'); split.FHasMore(); split.Skip()) {
    ref<ZelString> item;
    split.Next(&item);
    const char* dash = strchr(item->Utf8(), '-');
    ref<ZelString> id = dash ? new (pool) ZelString(item->Utf8(), static_cast<int32_t>(dash - item->Utf8())) : item.get();
    (*out)->Add(id);
  }
}

void HServerRqst::SetLocationIds(const char* text) { ParseIdList(&locationIdsM, Pool(), text); }
void HServerRqst::SetHeadendIds(const char* text) { ParseIdList(&headendIdsM, Pool(), text); }

ZelStatus HServerRqst::evaluate() {
  loggerM->Notice("HServerRqst::evaluate starting");
  responseM = new (Pool()) SvrResp(loggerM);
  ZelStatus status = responseM->Parse(kRecvFile);
  if (status != 0) {
    loggerM->Error("HServerRqst: readBlock failed, err = %s", ZelErrorName(status));
    return status;
  }
  responseM->Dump();
  using Step = ZelStatus (HServerRqst::*)();
  static const Step kSteps[] = {&HServerRqst::ApplyTimeout,     &HServerRqst::evaluateCapRqstUrl,
                                &HServerRqst::ApplyDataCollection, &HServerRqst::ApplyBackChannels,
                                &HServerRqst::ShowSetClock,     &HServerRqst::SetClock,
                                &HServerRqst::EnqueueGlobalMessages,
                                &HServerRqst::EnqueueSoftwareList, &HServerRqst::StoreLoadOrder};
  for (Step step : kSteps) {
    status = (this->*step)();
    if (status != 0) break;
  }
  pPartialM->Purge();
  loggerM->Notice("HServerRqst::evaluate done, err = %s", ZelErrorName(status));
  CommGlobals::GetPostProcQ()->Add(this);
  return status;
}

ZelStatus HServerRqst::ApplyTimeout() {
  if (responseM->timeout > 0) CommGlobals::SetXferTimeout(responseM->timeout);
  return 0;
}

ZelStatus HServerRqst::evaluateCapRqstUrl() {
  unlink(KeluPath("/var/tmp/caprqst.response").c_str());
  loggerM->Notice("evaluateCapRqstUrl: url = %s", responseM->caprqst_url->Utf8());
  if (responseM->caprqst_url->Utf8Length() > 0 && access(KeluPath(CapRqstRqst::kPostFile).c_str(), F_OK) == 0) {
    ref<CapRqstRqst> upload;
    CapRqstRqst::Create(&upload, Pool(), responseM->caprqst_url->Utf8(), CommGlobals::GetSerialNumber(),
                        CommGlobals::GetCallId(), loggerM);
    if (upload) CommGlobals::GetPostQ()->Add(upload);
  }
  return 0;
}

ZelStatus HServerRqst::ApplyDataCollection() {
  int32_t backhaul = responseM->backhaul_data_on == 1, personal = responseM->personal_data_on == 1;
  int32_t backhaulDiffers = backhaul != FBackhaulDataOn(), personalDiffers = personal != FPersonalDataOn();
  if (!backhaulDiffers && !personalDiffers) return 0;
  ZelStatus status = backhaulDiffers ? SetBackhaulDataOn(Pool(), backhaul) : 0;
  if (status == 0 && personalDiffers) status = SetPersonalDataOn(Pool(), personal);
  if (status == 0) status = SetClientToken(Pool(), ref<ZelString>(new (Pool()) ZelString("")));
  return status;
}

ZelStatus HServerRqst::ApplyBackChannels() {
  ZelStatus status = EvaluatePrivateBackChannel();
  if (status != 0) return status;
  EvaluateThumbBackChannel();
  ApplyForceBackhaul();
  EvaluateLogBackChannel();
  return 0;
}

namespace {

constexpr const char* kPrivateLog = "/var/log/keluLog.prv.gz.bfg";
constexpr const char* kThumbsLog = "/var/persist/thumbslog.log.gz.bfg";
constexpr const char* kDebugLog = "/var/tmp/syslog.gz";

bool Readable(const char* path) { return access(KeluPath(path).c_str(), R_OK) == 0; }

}  // namespace

int32_t FCheckLastPrivBackhaul() {
  int32_t last = 0;
  GetLastPrivateBackhaul(&last);
  ZelTime now, then;
  now.SetNow();
  then.FromSecondsNs(last, 0);
  int64_t diff = (now - then).Value() / ZelTime::kNsPerSec;
  ref<CommLogger> log = CommGlobals::GetLogger();
  if (diff < 0) {
    log->Info("FCheckLastPrivBackhaul: time diff = (%d) secs: bad math?", static_cast<int>(diff));
  } else if (diff <= 86400) {
    return 0;
  }
  log->Info("OK for private backhaul");
  return 1;
}

std::string HServerRqst::ReplaceFirst(const std::string& text, const char* placeholder, const std::string& with) {
  size_t at = text.find(placeholder);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + with + text.substr(at + strlen(placeholder));
}

bool HServerRqst::getRandomHex(int32_t bits, std::string* out) {
  out->clear();
  FILE* f = fopen("/dev/urandom", "re");
  bool ok = f != nullptr;
  for (int32_t i = 0; ok && i < bits / 8; ++i) {
    unsigned char byte = 0;
    if (fread(&byte, 1, 1, f) != 1) {
      ok = false;
      break;
    }
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", byte);
    *out += hex;
  }
  if (!ok) loggerM->Error("HServerRqst::getRandomHex failed %s", strerror(errno));
  if (f) fclose(f);
  return ok;
}

ZelStatus HServerRqst::MakePrivateId(int32_t regenerate, std::string* id) {
  std::string token;
  if (CommGlobals::FCommerceLogQueued()) {
    if (!getRandomHex(128, &token)) return 0xffff;
  } else {
    ref<ZelString> stored;
    GetClientToken(Pool(), &stored);
    token = stored ? stored->Utf8() : "";
    if (token.empty() || regenerate) {
      if (!getRandomHex(128, &token)) return 0xffff;
      if (ZelStatus s = SetClientToken(Pool(), ref<ZelString>(new (Pool()) ZelString(token.c_str())))) return s;
    }
  }
  std::string nonce;
  if (!getRandomHex(32, &nonce)) nonce = "12345678";
  *id = token + "." + nonce.substr(0, 8);
  return 0;
}

ZelStatus HServerRqst::EvaluatePrivateBackChannel() {
  loggerM->Notice("Evaluate back channel prv: %s", kPrivateLog);
  std::string url = responseM->backChannelPrv ? responseM->backChannelPrv->Utf8() : "NONE";
  if (url == "NONE") {
    loggerM->Notice("No URL for backhaul (%s) for %s", url.c_str(), kPrivateLog);
    return 0;
  }
  if (!Readable(kPrivateLog)) {
    loggerM->Notice("cannot read backhaul file %s", kPrivateLog);
    return 0;
  }
  if (!FCheckLastPrivBackhaul()) {
    loggerM->Notice("Skipping prv backhaul: too soon");
    return 0;
  }
  const char* maskKey = nullptr;
  if (url.find("SPECIFY_TOKEN") != std::string::npos) {
    std::string id;
    if (ZelStatus s = MakePrivateId(responseM->regen_token != 0, &id)) return s;
    url = ReplaceFirst(url, "SPECIFY_TOKEN", id);
    // The id names the box: it never shows in a logged header.
    maskKey = "fn=";
  }
  url = ReplaceFirst(url, "SPECIFY_PP", ".gz.bfg");
  ref<BackhaulRqst> upload;
  BackhaulRqst::CreateFromURL(&upload, Pool(), url.c_str(), kPrivateLog, "private log", maskKey, loggerM);
  if (!upload) return 0;
  upload->SetPrivate(1);
  if (maskKey) upload->SetMaskKey(maskKey);
  CommGlobals::GetPostQ()->Add(upload);
  return 0;
}

ZelStatus HServerRqst::EvaluateThumbBackChannel() {
  loggerM->Notice("Evaluate back channel thumb: %s", kThumbsLog);
  std::string url = responseM->backChannelThumb && responseM->backChannelThumb->Utf8Length() > 0
                        ? responseM->backChannelThumb->Utf8()
                        : "NONE";
  bool queued = false;
  if (url == "NONE") {
    loggerM->Notice("No URL for backhaul (%s) for %s", url.c_str(), kThumbsLog);
  } else if (!Readable(kThumbsLog)) {
    loggerM->Notice("cannot read backhaul file %s", kThumbsLog);
  } else {
    ref<BackhaulRqst> upload;
    BackhaulRqst::CreateFromURL(&upload, Pool(), ReplaceFirst(url, "SPECIFY_PP", ".gz.bfg").c_str(), kThumbsLog,
                                "thumbs log", nullptr, loggerM);
    if (upload) {
      CommGlobals::GetPostQ()->Add(upload);
      queued = true;
    }
  }
  if (!queued) unlink(KeluPath(kThumbsLog).c_str());
  return 0;
}

ZelStatus HServerRqst::ApplyForceBackhaul() {
  int32_t value = responseM->forceBackhaul != 0;
  if (value != FForceBackhaul()) {
    SetForceBackhaul(Pool(), value);
    loggerM->Notice("Wrote changed value for force backhaul: %d", value);
  } else {
    loggerM->Notice("No change to force backhaul setting");
  }
  nForceBackhaulM = value;
  return 0;
}

ZelStatus HServerRqst::EvaluateLogBackChannel() {
  loggerM->Notice("Evaluate back channel log: %s", kDebugLog);
  std::string url = responseM->backChannelLog ? responseM->backChannelLog->Utf8() : "NONE";
  if (url == "NONE") {
    loggerM->Notice("No URL for backhaul (%s) for %s", url.c_str(), kDebugLog);
    return 0;
  }
  CommGlobals::SetBackhaulCall(1);
  if (!Readable(kDebugLog)) {
    loggerM->Notice("cannot read backhaul file %s", kDebugLog);
    return 0;
  }
  if (nForceBackhaulM != 1) {
    loggerM->Notice("No need to backhaul debug log, force backhaul off");
    unlink(KeluPath(kDebugLog).c_str());
    return 0;
  }
  ref<BackhaulRqst> upload;
  BackhaulRqst::CreateFromURL(&upload, Pool(), ReplaceFirst(url, "SPECIFY_PP", ".gz").c_str(), kDebugLog, "syslog",
                              nullptr, loggerM);
  if (upload) CommGlobals::GetPostQ()->Add(upload);
  return 0;
}

ZelStatus HServerRqst::ShowSetClock() {
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  return reporter ? static_cast<CallStatusReporter*>(reporter.get())->UpdateSubphase("Set_Clock") : 0;
}

ZelStatus HServerRqst::ExtractTimeServer(const char* value, std::string* run) {
  run->clear();
  const char* at = value ? strstr(value, "ntpdate -b") : nullptr;
  if (!at) return 0xffff;
  at += strlen("ntpdate -b");
  while (*at == ' ' || *at == '\t') ++at;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(at); *p; ++p) {
    unsigned char c = *p;
    bool ok = c < 128 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == ' ' || c == '\t');
    if (!ok) break;
    *run += static_cast<char>(c);
  }
  while (!run->empty() && (run->back() == ' ' || run->back() == '\t')) run->pop_back();
  return run->empty() ? 0xffff : 0;
}

ZelStatus HServerRqst::SetClock() {
  const char* value = responseM->timeService->Utf8();
  if (!*value || strcmp(value, "NONE") == 0) {
    loggerM->Notice("No timeService provided, skipping setting clock");
    return 0;
  }
  loggerM->Notice("Setting clock.  Command = \"%s\"", value);
  std::string run;
  if (ExtractTimeServer(value, &run) != 0) return 0xffff;
  std::string args = "-b";
  size_t start = 0;
  while (start < run.size()) {
    size_t end = run.find_first_of(" \t", start);
    if (end == std::string::npos) end = run.size();
    if (end > start) args += " " + CmdProc::Quote(run.substr(start, end - start).c_str());
    start = end + 1;
  }
  ref<CmdProc> cmd = new (Pool()) CmdProc(loggerM, 1, 1);
  ref<ZelString> output;
  int32_t result = cmd->Run("/bin/ntpdate", 1, &output, "%s", args.c_str());
  ZelServiceLog("vrclient_cmd", "CMD=ntp STATUS=%d", result);
  if (output && output->Utf8Length() > 0) loggerM->Notice("ntpdate said \"%s\"", output->Utf8());
  return 0;
}

ZelStatus HServerRqst::EnqueueGlobalMessages() {
  for (FieldSplitter split(Pool(), responseM->globalMessages, '|'); split.FHasMore(); split.Skip()) {
    ref<ZelString> url;
    split.Next(&url);
    loggerM->Notice("HServerRqst: enqueuing global msg URL %s", url->Utf8());
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, Pool(), url->Utf8(), CommGlobals::GetSerialNumber(), CommGlobals::GetCallId(),
                        loggerM);
    if (!get) continue;
    get->SetDataChangedCode(12);
    get->SetSubphase("Retrieve_Messages");
    CommGlobals::GetGetQ()->Add(get);
  }
  return 0;
}

ZelStatus HServerRqst::EnqueueSoftwareList() {
  if (strcmp(responseM->softwareList->Utf8(), "NONE") == 0) return 0;
  return EnqueueDownloads(responseM->softwareList->Utf8());
}

ZelStatus HServerRqst::EnqueueDownloads(const char* list) {
  ZelStatus result = 0;
  ref<ZelString> whole = new (Pool()) ZelString(list);
  for (FieldSplitter split(Pool(), whole, '|'); split.FHasMore(); split.Skip()) {
    ref<ZelString> item;
    split.Next(&item);
    std::string text = item->Utf8();
    size_t query = text.find('?');
    std::string url = text.substr(0, query);
    std::string checksum, snowball, event;
    int32_t noload = 0;
    if (query != std::string::npos) {
      std::string params = text.substr(query + 1);
      for (size_t start = 0; start <= params.size();) {
        size_t end = params.find('&', start);
        if (end == std::string::npos) end = params.size();
        std::string p = params.substr(start, end - start);
        if (p.rfind("chksum=", 0) == 0) checksum = p.substr(7);
        else if (p.rfind("snowbl=", 0) == 0) snowball = p.substr(7);
        else if (p.rfind("event=", 0) == 0) event = p.substr(6);
        else if (p.rfind("noload", 0) == 0) noload = 1;
        start = end + 1;
      }
    }
    const int32_t fetch = pPartialM->Resume(url.c_str(), checksum.c_str());
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, Pool(), url.c_str(), CommGlobals::GetSerialNumber(), CommGlobals::GetCallId(),
                        loggerM);
    if (!get) {
      loggerM->Error("Failed to create Get Rqst from HServer response");
      result = 0xffff;
      continue;
    }
    get->SetAttachment(ref<ZelString>(new (Pool()) ZelString(checksum.c_str())));
    get->SetSnowballName(ref<ZelString>(new (Pool()) ZelString(snowball.c_str())));
    get->SetLoaderFlags(noload);
    if (!event.empty()) get->SetDataChangedCode(atoi(event.c_str()));
    if (fetch == 1) {
      loggerM->Notice("HServerRqst: enqueue to GetQ, URL:%s snowbl:%s", url.c_str(), snowball.c_str());
      CommGlobals::GetGetQ()->Add(get);
    } else {
      // Already here from an earlier call: straight to the loading.
      ref<ZelString> host, port, path, file;
      const char* shown = CommUtil::ParseUrl(Pool(), url.c_str(), &host, &port, &path, &file) == 0
                              ? path->Utf8()
                              : url.c_str();
      ZelServiceLog("vrclient_download", "FILE=%s STATUS=Cached", shown);
      size_t slash = url.rfind('/');
      loggerM->Notice("HServerRqst: enqueue to PostProcQ, URL:%s snowbl:%s",
                      url.c_str() + (slash == std::string::npos ? 0 : slash + 1), snowball.c_str());
      CommGlobals::GetPostProcQ()->Add(get);
    }
    if (headendIdsM)
      for (int32_t i = 0; i < headendIdsM->Count(); ++i) {
        ref<ZelString> id;
        headendIdsM->Index(&id, i);
        if (id->Utf8Length() > 0 && strstr(get->GetOutFileName(), id->Utf8())) fProgramDataM = 1;
      }
  }
  return result;
}

ZelStatus HServerRqst::StoreLoadOrder() {
  CommGlobals::SetLoadOrder(responseM->dbLoadOrder->Utf8());
  return 0;
}

ZelStatus HServerRqst::PostAfterRunme(int32_t* done) {
  *done = 0;
  using Store = ZelStatus (HServerRqst::*)();
  static const Store kStores[] = {&HServerRqst::StoreSequenceCookie, &HServerRqst::StoreDataGroupList,
                                  &HServerRqst::StorePublicLogFilter, &HServerRqst::StoreDialConfig,
                                  &HServerRqst::ProcessVrxMessage,   &HServerRqst::StoreSwSystemName};
  // Each store writes only its own setting: one that fails keeps the
  // others, and the first failure is the answer.
  ZelStatus first = 0;
  for (Store store : kStores) {
    ZelStatus status = (this->*store)();
    if (first == 0) first = status;
  }
  return first;
}

ZelStatus HServerRqst::StoreSequenceCookie() { return SetSequenceCookie(Pool(), responseM->sequenceCookie); }

ZelStatus HServerRqst::StoreDataGroupList() {
  const char* value = responseM->dataGroupList->Utf8();
  if (!*value) {
    loggerM->Notice("ServiceConfig DataGroupList attribute was not sent by the service");
    return 0;
  }
  loggerM->Notice("Setting ServiceConfig DataGroupList attribute to %s", value);
  ZelStatus status = RemoveAllDataGroupLists(Pool());
  std::string list = value;
  for (size_t start = 0; status == 0 && start <= list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    status = AddDataGroupLists(Pool(), ref<ZelString>(new (Pool()) ZelString(list.substr(start, end - start).c_str())));
    start = end + 1;
  }
  return status;
}

ZelStatus HServerRqst::StorePublicLogFilter() { return SetPublicLogFilter(Pool(), responseM->publicLogFilter); }

ZelStatus HServerRqst::StoreDialConfig() {
  if (responseM->infoCode->Utf8Length() == 0) return 0;
  loggerM->Notice("Setting DialConfig to %s", responseM->infoCode->Utf8());
  return SetDialConfig(Pool(), responseM->infoCode);
}

ZelStatus HServerRqst::ProcessVrxMessage() {
  if (responseM->vrxMessage->Utf8Length() == 0) return 0;
  loggerM->Notice("Processing VRX Message");
  ZelStatus status = MessageItemBuilder::Build(Pool(), responseM->vrxMessage->Utf8());
  if (status != 0) loggerM->Error("HServerRqst: VRX message failed: %s", ZelErrorName(status));
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  if (reporter) static_cast<CallStatusReporter*>(reporter.get())->SendDataChanged(12);
  return status;
}

ZelStatus HServerRqst::StoreSwSystemName() {
  const char* name = responseM->swSystemName->Utf8();
  if (!*name) return 0;
  ref<ZelString> stored;
  if (GetSwSystemName(Pool(), &stored) && stored && strcmp(stored->Utf8(), name) == 0) return 0;
  return SetSwSystemName(Pool(), responseM->swSystemName);
}

ZelStatus HServerRqst::PostAfterSuccess(int32_t* done) {
  *done = 1;
  ZelStatus status = StoreInventoryFile();
  if (status == 0) status = CleanupDataSets();
  return status;
}

ZelStatus HServerRqst::StoreInventoryFile() {
  if (!fProgramDataM) {
    loggerM->Notice("No Program Data, don't write inventory file");
    return 0;
  }
  loggerM->Notice("Storing inventory file: %s", responseM->inventoryFile->Utf8());
  return SetInvetoryFile(Pool(), responseM->inventoryFile);
}

int32_t HServerRqst::FKeepDataSet(const char* name) {
  // Without a group list the service said nothing about data sets; taking
  // that as "none assigned" would erase every one of them.
  if (!responseM->fDataGroupListSent || responseM->dataGroupList->Utf8Length() == 0) return 1;
  std::string list = responseM->dataGroupList->Utf8();
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (list.compare(start, end - start, name) == 0 && strlen(name) == end - start) return 1;
    start = end + 1;
  }
  return 0;
}

ZelStatus HServerRqst::CleanupDataSets() {
  loggerM->Notice("looking for DataSets to cleanup");
  std::vector<std::string> names;
  NmScanNoTrans scan(Pool(), "/DataSet", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) names.push_back(scan.GetName());
  for (const std::string& name : names) {
    std::string path = "/DataSet/" + name;
    int32_t serverControlled = 0;
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      ref<DbDataSet> set;
      ZelStatus s = DbDataSet::FetchByPath(path.c_str(), &set);
      if (s == 0) serverControlled = set->GetExpirationPolicy() == 1;
      return s;
    });
    if (status != 0) return status;
    if (!serverControlled) continue;
    loggerM->Notice("Server controlled data set: %s", name.c_str());
    if (FKeepDataSet(name.c_str())) {
      loggerM->Notice("Keeping /DataSet/%s", name.c_str());
      continue;
    }
    loggerM->Notice("Deleting /DataSet/%s", name.c_str());
    status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      ref<DbDataSet> set;
      ZelStatus s = DbDataSet::FetchByPath(path.c_str(), &set);
      if (s != 0) return s;
      set->SetBitsFlag0();
      return DbJobSaveObject(set.get());
    });
    if (status != 0) return status;
  }
  return 0;
}
