#include "comm/respblock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "platform/kelupath.h"

RespBlock::RespBlock(CommLogger* logger) : ZelCore(kOwnerCommCall), loggerM(logger) {}

RespBlock::~RespBlock() = default;

namespace {

RespKey* Lookup(RespKey* table, const char* key) {
  for (RespKey* entry = table; entry && entry->key; ++entry)
    if (!entry->found && strcmp(entry->key, key) == 0) return entry;
  return nullptr;
}

}  // namespace

ZelStatus RespBlock::ReadHttpParams(const char* path, RespKey* required, RespKey* optional) {
  FILE* f = fopen(KeluPath(path).c_str(), "re");
  if (!f) {
    loggerM->Error("Error opening %s, reason %s", path, strerror(errno));
    return 0xffff;
  }
  ZelStatus status = 0;
  char line[kLineBuffer];
  int32_t inHeader = 1;
  while (fgets(line, sizeof line, f)) {
    size_t length = strlen(line);
    if (length >= static_cast<size_t>(kLineBuffer - 1)) {
      loggerM->Error("Header buffer too small!");
      status = 0xffff;
      break;
    }
    if (inHeader) {
      loggerM->Info("HTTP header: %s", line);
      if (line[0] == '\r') inHeader = 0;
      continue;
    }
    char* equals = strchr(line, '=');
    const char* value = "";
    if (equals) {
      *equals = '\0';
      value = equals + 1;
      size_t n = strlen(value);
      while (n > 0 && (value[n - 1] == '\n' || value[n - 1] == '\r')) equals[n--] = '\0';
    }
    RespKey* entry = Lookup(required, line);
    if (!entry) entry = Lookup(optional, line);
    if (!entry) continue;
    entry->found = 1;
    if (*value && entry->target) *entry->target = new (Pool()) ZelString(value);
  }
  fclose(f);
  if (status != 0) return status;
  for (RespKey* entry = required; entry && entry->key; ++entry) {
    if (entry->found) continue;
    loggerM->Error("Required Parameter %s not present", entry->key);
    status = 0xffff;
  }
  return status;
}

int32_t RespBlock::GetInt(const char* text, int32_t defaultValue) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    loggerM->Error("Could not convert %s to an int, defaulting to %d", text, defaultValue);
    return defaultValue;
  }
  return static_cast<int32_t>(value);
}

SvrResp::SvrResp(CommLogger* logger) : RespBlock(logger) {
  for (ref<ZelString>* field :
       {&version, &codeText, &softwareList, &backChannelPrv, &backChannelPub, &backChannelLog, &timeService,
        &sequenceCookie, &inventoryFile, &noPrivBackhaulText, &swSystemName, &infoCode, &errMessage, &vrxMessage,
        &globalMessages, &dataGroupList, &backChannelThumb, &forceBackhaulText, &publicLogFilter, &dbLoadOrder,
        &regenTokenText, &backhaulDataOnText, &personalDataOnText, &caprqst_url, &timeoutText})
    *field = new (Pool()) ZelString("");
}

SvrResp::~SvrResp() = default;

int32_t SvrResp::ResponseCode(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0') {
    loggerM->Error("Could not convert %s to a ResponseCode", text);
    return 0;
  }
  switch (value) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 8:
      return static_cast<int32_t>(value);
    default:
      return 0;
  }
}

ZelStatus SvrResp::Parse(const char* path) {
  RespKey required[] = {
      {"ERR_MSG", 0, &errMessage},          {"VERSION", 0, &version},
      {"CODE", 0, &codeText},               {"SW_LIST", 0, &softwareList},
      {"BACK_CH_PRV", 0, &backChannelPrv},  {"BACK_CH_PUB", 0, &backChannelPub},
      {"BACK_CH_LOG", 0, &backChannelLog},  {"TIME_SVC", 0, &timeService},
      {"SEQ_COOKIE", 0, &sequenceCookie},   {"INV_FILE", 0, &inventoryFile},
      {"NO_PRV_BACKHAUL", 0, &noPrivBackhaulText}, {"SW_SYSTEM_NAME", 0, &swSystemName},
      {nullptr, 0, nullptr},
  };
  RespKey optional[] = {
      {"INFO_CODE", 0, &infoCode},
      {"VRX_MESSAGE", 0, &vrxMessage},
      {"GLOBAL_MESSAGES", 0, &globalMessages},
      {"BACK_CH_THUMB", 0, &backChannelThumb},
      {"FORCE_BACKHAUL", 0, &forceBackhaulText},
      {"PUBLIC_LOG_FILTER", 0, &publicLogFilter},
      {"DB_LOAD_ORDER", 0, &dbLoadOrder},
      {"REGEN_TOKEN", 0, &regenTokenText},
      {"BACKHAUL_DATA_ON", 0, &backhaulDataOnText},
      {"PERSONAL_DATA_ON", 0, &personalDataOnText},
      {"DATA_GROUP_LIST", 0, &dataGroupList},
      {"CAPRQST_URL", 0, &caprqst_url},
      {"TIMEOUT", 0, &timeoutText},
      {nullptr, 0, nullptr},
  };
  ZelStatus status = ReadHttpParams(path, required, optional);
  if (status != 0) return status;
  fDataGroupListSent = optional[10].found;
  code = ResponseCode(codeText->Utf8());
  noPrivBackhaul = GetInt(noPrivBackhaulText->Utf8(), -1);
  forceBackhaul = GetInt(forceBackhaulText->Utf8(), 0);
  backhaul_data_on = GetInt(backhaulDataOnText->Utf8(), 0);
  personal_data_on = GetInt(personalDataOnText->Utf8(), 0);
  regen_token = GetInt(regenTokenText->Utf8(), 0);
  timeout = GetInt(timeoutText->Utf8(), -1);
  for (ref<ZelString>* url : {&backChannelPrv, &backChannelPub, &backChannelLog, &backChannelThumb}) {
    ref<ZelString> decoded;
    CommUtil::UnescapeUrl(&decoded, Pool(), (*url)->Utf8());
    *url = decoded;
  }
  return 0;
}

void SvrResp::Dump() {
  auto Text = [this](const char* label, const ZelString* value) { loggerM->Info("%17s: %s", label, value->Utf8()); };
  loggerM->Info("     Start SvrResp =====================");
  Text("errMessage", errMessage);
  Text("version", version);
  loggerM->Info("%17s: %d", "code", code);
  Text("softwareList", softwareList);
  Text("backChannelPrv", backChannelPrv);
  Text("backChannelPub", backChannelPub);
  Text("backChannelLog", backChannelLog);
  Text("timeService", timeService);
  Text("sequenceCookie", sequenceCookie);
  Text("inventoryFile", inventoryFile);
  loggerM->Info("%17s: %d", "noPrivBackhaul", noPrivBackhaul);
  Text("swSystemName", swSystemName);
  Text("infoCode", infoCode);
  Text("vrxMessage", vrxMessage);
  Text("globalMessages", globalMessages);
  Text("backChannelThumb", backChannelThumb);
  loggerM->Info("%17s: %d", "forceBackhaul", forceBackhaul);
  Text("publicLogFilter", publicLogFilter);
  Text("dbLoadOrder", dbLoadOrder);
  Text("regen_token", regenTokenText);
  Text("backhaul_data_on", backhaulDataOnText);
  Text("personal_data_on", personalDataOnText);
  Text("dataGroupList", dataGroupList);
  Text("caprqst_url", caprqst_url);
  Text("timeout", timeoutText);
}

FieldSplitter::FieldSplitter(ZelMempool* pool, ZelString* text, char separator)
    : pPoolM(pool), textM(text), cSeparatorM(separator) {}

int32_t FieldSplitter::FHasMore() const { return textM && nPositionM < textM->Utf8Length(); }

void FieldSplitter::Next(ref<ZelString>* out) const {
  *out = nullptr;
  if (!FHasMore()) return;
  const char* start = textM->Utf8() + nPositionM;
  const char* end = strchr(start, cSeparatorM);
  int32_t n = end ? static_cast<int32_t>(end - start) : static_cast<int32_t>(strlen(start));
  *out = new (pPoolM) ZelString(start, n);
}

void FieldSplitter::Skip() {
  if (!textM) return;
  const char* start = textM->Utf8() + nPositionM;
  const char* end = strchr(start, cSeparatorM);
  nPositionM = end ? static_cast<int32_t>(end - textM->Utf8()) + 1 : textM->Utf8Length() + 1;
}
