#include "comm/fouroneonerqst.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "comm/httprqst.h"
#include "db/config/dbsetupphoneconfig.h"
#include "platform/kelupath.h"
#include "runtime/zeltime.h"

namespace {

const char* Text(const ZelString* s) { return s ? s->Utf8() : ""; }

constexpr int32_t kUnrecognizedAuth = 666;

}  // namespace

Vrx411Rqst::Vrx411Rqst(CommLogger* logger)
    : ZelCore(kOwnerCommCall), pRequestLineM("POST /kelu-service/VRX411.cgi HTTP/1.0\n"), loggerM(logger) {
  objVer = new (Pool()) ZelString("0");
}

Vrx411Rqst::~Vrx411Rqst() = default;

void Vrx411Rqst::Set(ref<ZelString>* field, const char* text) { CommUtil::EscapeUrl(field, Pool(), text ? text : ""); }

void Vrx411Rqst::FormText(ref<ZelString>* out) {
  ZelString::Format(out, Pool(),
                    "AreaCode=%s&Prefix=%s&DialInAreaCode=%s&CurPh=%s&ObjVer=%s&VrxId=%s&DialPrefix=%s&"
                    "CallWaitPrefix=%s&DialToneCheck=%s&OffHookDetect=%s&TonePulseDial=%s&TollFreeAuth=%s&"
                    "CallType=%s&SwVerName=%s&",
                    Text(areaCode), Text(prefix), Text(dialInAreaCode), Text(curPhNum), Text(objVer), Text(vrxId),
                    Text(dialPrefix), Text(callWaitPrefix), Text(dialToneCheck), Text(offHookDetect),
                    Text(tonePulseDial), Text(tollFreeAuth), Text(callType), Text(swVerName));
}

int32_t Vrx411Rqst::WriteBody(const char* path) {
  int fd = ::open(KeluPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    loggerM->Error("Error opening %s, reason %s", path, strerror(errno));
    if (fd >= 0) ::close(fd);
    return 0;
  }
  ref<ZelString> form;
  FormText(&form);
  fputs(pRequestLineM, f);
  // The length covers the form and the first of the two closing line feeds.
  fprintf(f, "Content-Length: %d\n", form->Utf8Length() + 1);
  fprintf(f, "Content-Type: application/x-www-form-urlencoded\n");
  fprintf(f, "VRX_ID: %s\n", Text(vrxId));
  fprintf(f, "CALL_ID: %s\n\n", Text(callId));
  fprintf(f, "%s\n\n", form->Utf8());
  bool failed = ferror(f) != 0;
  if (fclose(f) != 0) failed = true;
  if (failed) {
    loggerM->Error("Error writing %s, reason %s", path, strerror(errno));
    return 0;
  }
  return 1;
}

void Vrx411Rqst::Dump() {
  loggerM->Info(" Start VRX411 Request ==================");
  struct Field {
    const char* label;
    const ZelString* value;
  } fields[] = {{"areaCode", areaCode},         {"prefix", prefix},
                {"curPhNum", curPhNum},         {"objVer", objVer},
                {"vrxId", vrxId},               {"callId", callId},
                {"dialPrefix", dialPrefix},     {"callWaitPrefix", callWaitPrefix},
                {"dialToneCheck", dialToneCheck}, {"offHookDetect", offHookDetect},
                {"tonePulseDial", tonePulseDial}, {"tollFreeAuth", tollFreeAuth},
                {"dialInAreaCode", dialInAreaCode}, {"callType", callType},
                {"swVerName", swVerName}};
  for (const Field& f : fields) loggerM->Info("%20s: %s", f.label, Text(f.value));
  loggerM->Info(" End VRX411 Request ==================");
}

Vrx411Resp::Vrx411Resp(CommLogger* logger) : RespBlock(logger) {
  for (ref<ZelString>* field : {&errMsg, &areaCodeObj, &tollFreeAuthText, &tollFreeNum})
    *field = new (Pool()) ZelString("");
}

Vrx411Resp::~Vrx411Resp() = default;

ZelStatus Vrx411Resp::Parse(const char* path) {
  RespKey required[] = {
      {"ERR_MSG", 0, &errMsg},
      {"AREA_CODE_OBJ", 0, &areaCodeObj},
      {"TOLL_FREE_AUTH", 0, &tollFreeAuthText},
      {"TOLL_FREE_NUM", 0, &tollFreeNum},
      {nullptr, 0, nullptr},
  };
  RespKey optional[] = {{nullptr, 0, nullptr}};
  ZelStatus status = ReadHttpParams(path, required, optional);
  if (status != 0) return status;
  tollFreeAuth = ConvertTollFreeAuth(tollFreeAuthText->Utf8());
  return 0;
}

int32_t Vrx411Resp::ConvertTollFreeAuth(const char* text) {
  int32_t value = GetInt(text, -1);
  if (value >= 0 && value <= 5) return value;
  loggerM->Info("Unrecognized TollFreeAuth value: %s", text);
  return kUnrecognizedAuth;
}

void Vrx411Resp::Dump() {
  loggerM->Info("   Start VRX411Resp =====================");
  loggerM->Info("              errMsg: %s", errMsg->Utf8());
  loggerM->Info("         areaCodeObj: %s", areaCodeObj->Utf8());
  loggerM->Info("        tollFreeAuth: %d", tollFreeAuth);
  loggerM->Info("         tollFreeNum: %s", tollFreeNum->Utf8());
  loggerM->Info("     End VRX411Resp =====================");
}

FourOneOneRqst::FourOneOneRqst(ZelMempool* pool, const char* host, const char* port, int32_t callKind,
                               CommLogger* logger)
    : FileRqst(pool, host, port, kSendFile, kRecvFile, "FourOneOneRqst", "FourOneOneResp", logger),
      nCallKindM(callKind) {}

FourOneOneRqst::~FourOneOneRqst() = default;

ZelStatus FourOneOneRqst::evaluate() {
  response = new (Pool()) Vrx411Resp(loggerM);
  ZelStatus status = response->Parse(kRecvFile);
  if (status != 0) return status;
  response->Dump();
  ZelStatus result = 0;
  const char* object = response->areaCodeObj->Utf8();
  if (response->errMsg->Utf8Length() > 0) {
    loggerM->Error("Got error response from 411 service: %s", response->errMsg->Utf8());
    result = strcmp(object, "NONE") == 0 ? 0 : 0xffff;
  } else if (strcmp(object, "OK") == 0) {
    loggerM->Info("current AreaCode object is OK");
  } else if (strcmp(object, "NONE") == 0) {
    loggerM->Info("didn't find an AreaCode object!");
  } else {
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, Pool(), object, CommGlobals::GetSerialNumber(), CommGlobals::GetCallId(), loggerM);
    if (!get) {
      loggerM->Error("Failed to create Get Rqst from 411 response");
      result = 0xffff;
    } else {
      get->SetDataChangedCode(14);
      CommGlobals::GetGetQ()->Add(get);
    }
  }
  CommGlobals::GetPostProcQ()->Add(this);
  return result;
}

int32_t FourOneOneRqst::DecideTollFree(int32_t a, int32_t b, int32_t callKind, int32_t* store, int32_t* event) {
  *store = 0;
  *event = -1;
  if (a == 3 && b >= 0 && b <= 2) {
    *store = 1;
    *event = 16;
    return 3;
  }
  if (a == 4 && b >= 1 && b <= 3) {
    *store = 1;
    if (b != 1) *event = 15;
    return 0;
  }
  if (a == 5 && b == 1 && callKind != 6) {
    *store = 1;
    return 0;
  }
  return b >= 0 && b <= 5 ? b : kUnrecognizedAuth;
}

ZelStatus FourOneOneRqst::RemoveTollFreeDialIn() {
  ref<ZelString> dialIn, tollFree;
  GetFullDialInNumber(&dialIn, Pool());
  GetTollFreeNum(Pool(), &tollFree);
  if (dialIn->Utf8Length() > 0 && strcmp(dialIn->Utf8(), tollFree->Utf8()) != 0) return 0;
  loggerM->Info("removed toll free num from DB");
  ref<ZelString> empty = new (Pool()) ZelString("");
  ZelStatus status = SetDialInPrefix(Pool(), empty);
  if (status == 0) status = SetDialInAreaCode(Pool(), empty);
  if (status == 0) status = SetDialInNum(Pool(), empty);
  return status;
}

ZelStatus FourOneOneRqst::SetTollFreeNumber(const char* number) {
  ref<ZelString> old, dialIn;
  GetTollFreeNum(Pool(), &old);
  if (strcmp(old->Utf8(), number) == 0) return 0;
  ref<ZelString> text = new (Pool()) ZelString(number);
  ZelStatus status = SetTollFreeNum(Pool(), text);
  if (status != 0) return status;
  loggerM->Info("Set tollFreeNum to %s", number);
  GetFullDialInNumber(&dialIn, Pool());
  if (strcmp(dialIn->Utf8(), old->Utf8()) != 0) return 0;
  ref<ZelString> empty = new (Pool()) ZelString("");
  status = SetDialInPrefix(Pool(), empty);
  if (status == 0) status = SetDialInAreaCode(Pool(), empty);
  if (status == 0) status = SetDialInNum(Pool(), text);
  if (status == 0) loggerM->Info("Changed old toll free dial in %s to %s", dialIn->Utf8(), number);
  return status;
}

ZelStatus FourOneOneRqst::PostAfterRunme(int32_t* done) {
  *done = 1;
  int32_t a = response ? response->tollFreeAuth : kUnrecognizedAuth;
  int32_t b = GetAuthTollFree();
  loggerM->Info("TFA is %d", a);
  int32_t store = 0, event = -1;
  int32_t effective = DecideTollFree(a, b, nCallKindM, &store, &event);
  ZelStatus status = 0;
  if (store) {
    loggerM->Info("Setting tollFreeAuth to %d", effective);
    status = SetTollFreeAuth(Pool(), effective);
  } else {
    loggerM->Info("Not overwriting %ld with %d", static_cast<long>(b), a);
  }
  if (status == 0 && effective == 0) {
    loggerM->Info("toll free auth is off");
    status = RemoveTollFreeDialIn();
  }
  if (status == 0) status = SetTollFreeNumber(response ? response->tollFreeNum->Utf8() : "");
  if (status == 0) {
    ZelTime now;
    now.SetNow();
    int32_t today = 0, seconds = 0;
    now.ToDaySeconds(&today, &seconds);
    status = SetLastDialInUpdateDate(Pool(), today);
  }
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  if (event >= 0 && reporter) static_cast<CallStatusReporter*>(reporter.get())->SendDataChanged(event);
  return status;
}
