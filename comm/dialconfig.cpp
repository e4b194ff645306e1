#include "comm/dialconfig.h"

#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/commglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/schema/dbareacode.h"
#include "graphics/resourcemanager.h"
#include "platform/kelupath.h"

namespace {

struct DialName {
  const char* name;
  RmId id;
};

// "DefPppDomain" is this code's name for the domain's text.
constexpr DialName kDialNames[] = {
    {"BakPhone", kRmBakPhone},         {"DefHost", kRmDefHost},           {"DefPhone", kRmDefPhone},
    {"DefPort", kRmDefPort},           {"DefPppPasswd", kRmDefPppPasswd}, {"DefPppUser", kRmDefPppUser},
    {"DefPppDomain", kRmDefPppDomain}, {"EmgHost", kRmEmgHost},           {"EmgPhone", kRmEmgPhone},
    {"EmgPort", kRmEmgPort},           {"EmgPppPasswd", kRmEmgPppPasswd}, {"EmgPppUser", kRmEmgPppUser}};

}  // namespace

RmId CommDialResourceId(const char* name) {
  for (const DialName& n : kDialNames)
    if (name && strcmp(n.name, name) == 0) return n.id;
  return 0;
}

int32_t CommFDialSecret(const char* name) {
  RmId id = CommDialResourceId(name);
  return id == kRmDefPppPasswd || id == kRmEmgPppPasswd;
}

void CommDialResource(ref<ZelString>* out, ZelMempool* pool, const char* name) {
  // The passwords are box settings; the resource only gives their default.
  const char* setting = CommFDialSecret(name) ? getenv(name) : nullptr;
  if (setting) {
    *out = new (pool) ZelString(setting);
    return;
  }
  RmId id = CommDialResourceId(name);
  if (id && RmHasString(id)) {
    *out = new (pool) ZelString(RmGetString(id)->Utf8());
    return;
  }
  *out = new (pool) ZelString("");
}

namespace {

ref<ZelString> Text(ZelMempool* pool, const char* text) { return new (pool) ZelString(text); }

ref<ZelString> Resource(ZelMempool* pool, const char* name) {
  ref<ZelString> out;
  CommDialResource(&out, pool, name);
  return out;
}

bool Empty(const ZelString* s) { return !s || s->Utf8Length() == 0; }

}  // namespace

DialConfig::DialConfig(ZelMempool* pool) : ZelCore(kOwnerCommCall) {
  for (ref<ZelString>* field : {&number, &localAccessNumber, &localAreaCode, &areaCodeVersion, &host, &port,
                                &pppUser, &pppPassword, &pppDomain, &dialPrefix, &dialPrefix2, &dialInAreaCode,
                                &callWaitingPrefix, &dialConfigCode, &dialMethod, &hookCheck, &toneCheck,
                                &tollFreeAuth, &configLine})
    *field = Text(pool, "");
  GetDialPrefix(pool, &dialPrefix);
  GetCallWaitingPrefix(pool, &callWaitingPrefix);
  dialMethod = Text(pool, GetDialMethod() == 1 ? "P" : "T");
  hookCheck = Text(pool, FDialHookCheck() ? "1" : "0");
  toneCheck = Text(pool, FDialToneCheck() ? "1" : "0");
}

DialConfig::~DialConfig() = default;

ZelStatus DialConfig::ReadConfigFile(const char* code) {
  ref<CommGlobals> globals = CommGlobals::Get();
  const char* name = globals && CommGlobals::FPal() ? "/etc/vrclientUK.conf" : "/etc/vrclient.conf";
  FILE* f = fopen(KeluPath(name).c_str(), "re");
  if (!f) return 0xffff;
  char line[257];
  ZelStatus status = 0xffff;
  while (fgets(line, sizeof line, f)) {
    if (strlen(line) < 4 || strncmp(line, code, 3) != 0 || line[3] != ':') continue;
    size_t length = strlen(line);
    if (line[length - 1] != '\n') break;
    line[length - 1] = ':';
    configLine = Text(Pool(), line + 4);
    std::vector<std::string> fields;
    std::string rest(line + 4);
    for (size_t start = 0, end; (end = rest.find(':', start)) != std::string::npos; start = end + 1)
      fields.push_back(rest.substr(start, end - start));
    if (fields.size() < 6) break;
    ref<ZelString>* targets[] = {&number, &host, &port, &pppUser, &pppPassword, &pppDomain};
    for (int i = 0; i < 6; ++i)
      if (!fields[static_cast<size_t>(i)].empty()) *targets[i] = Text(Pool(), fields[static_cast<size_t>(i)].c_str());
    status = 0;
    break;
  }
  fclose(f);
  return status;
}

ZelStatus MakeDialConfig(ZelMempool* pool, int32_t useBackupTollFree, int32_t forceTollFree, ref<DialConfig>* out) {
  *out = nullptr;
  ref<DialConfig> config = new (pool) DialConfig(pool);
  config->host = Resource(pool, "DefHost");
  config->port = Resource(pool, "DefPort");
  config->pppPassword = Resource(pool, "DefPppPasswd");
  config->pppDomain = Resource(pool, "DefPppDomain");
  ref<ZelString> code;
  GetDialConfig(pool, &code);
  config->dialConfigCode = Empty(code) ? Text(pool, "000") : code;
  ref<ZelString> dialInNum;
  if (GetDialInNum(pool, &dialInNum) && !Empty(dialInNum)) GetFullDialInNumber(&config->localAccessNumber, pool);
  const char* codeText = config->dialConfigCode->Utf8();
  auto tollFree = [&] {
    if (useBackupTollFree) return Resource(pool, "BakPhone");
    ref<ZelString> number;
    if (GetTollFreeNum(pool, &number) && !Empty(number)) return number;
    return Resource(pool, "DefPhone");
  };
  if (forceTollFree) {
    config->number = tollFree();
  } else if (strcmp(codeText, "911") == 0) {
    config->number = Resource(pool, "EmgPhone");
    config->host = Resource(pool, "EmgHost");
    config->port = Resource(pool, "EmgPort");
    config->pppUser = Resource(pool, "EmgPppUser");
    config->pppPassword = Resource(pool, "EmgPppPasswd");
  } else if (!Empty(config->localAccessNumber)) {
    config->number = config->localAccessNumber;
  } else if (FAuthTollFree()) {
    config->number = tollFree();
  }
  ZelStatus status = 0;
  if (strcmp(codeText, "000") != 0 && strcmp(codeText, "911") != 0) status = config->ReadConfigFile(codeText);
  if (Empty(config->number) && !CommGlobals::FUseEthernet()) {
    CommGlobals::GetLogger()->Error("No valid phone number to use!");
    status = 0xffff;
  }
  if (Empty(config->pppUser))
    ZelString::Format(&config->pppUser, pool, "%s.%s@%s", CommGlobals::GetSerialNumber(), CommGlobals::GetCallId(),
                      config->pppDomain->Utf8());
  if (status != 0) return status;
  GetDialPrefix(pool, &config->dialPrefix2);
  GetDialInAreaCode(pool, &config->dialInAreaCode);
  GetLocalAreaCode(pool, &config->localAreaCode);
  // The version of the area code's data the box holds, for the local
  // access number service; unknown stays empty.
  if (!Empty(config->localAreaCode)) {
    std::string path = std::string("/AreaCode/") + config->localAreaCode->Utf8();
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbAreaCode> area;
      ZelStatus s = DbAreaCode::FetchByPath(path.c_str(), &area);
      if (s != 0) return s;
      if (area->HasServerVersion())
        ZelString::Format(&config->areaCodeVersion, pool, "%ld", static_cast<long>(area->GetServerVersion()));
      return 0;
    });
  }
  ZelString::Format(&config->tollFreeAuth, pool, "%ld", static_cast<long>(GetAuthTollFree()));
  *out = config;
  return 0;
}

ModemSetup::ModemSetup() : ZelCore(kOwnerCommModem) {}
ModemSetup::~ModemSetup() = default;

namespace {

// 0 for a code outside the table.
int32_t PortSpeed(int32_t code) {
  switch (code) {
    case 96: return 9600;
    case 19: return 19200;
    case 38: return 38400;
    case 57: return 57600;
    case 11: return 115200;
    case 23: return 230400;
    default: return 0;
  }
}

}  // namespace

void ParseDialCodeFrom(ref<ModemSetup>* out, ZelMempool* pool, DialConfig* config, int32_t pal) {
  ref<ModemSetup> setup = new (pool) ModemSetup();
  setup->number = config->number;
  setup->pppUser = config->pppUser;
  setup->pppPassword = config->pppPassword;
  setup->callWaitingPrefix = config->callWaitingPrefix;
  setup->fPulseDial = strcmp(config->dialMethod->Utf8(), "P") == 0;
  setup->fPhoneAvailDetect = strcmp(config->hookCheck->Utf8(), "0") != 0;
  setup->fDialToneDetect = strcmp(config->toneCheck->Utf8(), "0") != 0;
  setup->fUkCountry = pal;
  ref<CommLogger> logger = CommGlobals::GetLogger();
  std::string prefix = std::string(config->dialPrefix->Utf8()).substr(0, 255);
  regex_t re;
  regmatch_t m[4];
  regcomp(&re, ",#([0-9])([0-9][0-9])(.*)", REG_EXTENDED);
  bool matched = regexec(&re, prefix.c_str(), 4, m, 0) == 0;
  regfree(&re);
  if (!matched) {
    setup->dialPrefix = config->dialPrefix;
    *out = setup;
    return;
  }
  setup->dialPrefix = Text(pool, prefix.substr(static_cast<size_t>(m[3].rm_so)).c_str());
  int32_t code = prefix[static_cast<size_t>(m[1].rm_so)] - '0';
  int32_t value = atoi(prefix.substr(static_cast<size_t>(m[2].rm_so), 2).c_str());
  switch (code) {
    case 0:
      logger->Notice("Backdoor code 0, set modem speed");
      if (value == 34) setup->nModemMode = 0;
      else if (value == 90) setup->nModemMode = 1;
      else logger->Notice("Unknown modem speed = %d", value);
      break;
    case 1:
      logger->Notice("Backdoor code 1, set detection hundredthsOfVolt");
      setup->nDetectThreshold = value * 10;
      break;
    case 2:
    case 3:
      if (code == 2) {
        logger->Notice("Backdoor code 2, enable PPP over serial port");
        setup->fPppOverSerial = 1;
      } else {
        logger->Notice("Backdoor code 3, generic modem on serial port");
      }
      setup->fExternalPort = 1;
      if (int32_t speed = PortSpeed(value)) {
        setup->nPortSpeed = speed;
      } else {
        logger->Notice("Unknown port speed code = %d", value);
        setup->fExternalPort = 0;
      }
      break;
    case 4:
      logger->Notice("Backdoor code 4, %sable calls via broadband", value ? "en" : "dis");
      setup->fBroadband = value != 0;
      break;
    default:
      logger->Notice("Unknown backdoor code = %d", code);
      break;
  }
  *out = setup;
}

void ParseDialCode(ref<ModemSetup>* out, ZelMempool* pool) {
  ref<ZelCore> config = CommGlobals::GetDialConfig();
  ParseDialCodeFrom(out, pool, static_cast<DialConfig*>(config.get()), CommGlobals::FPal());
}
