// The running version and the logging permissions.
#include "pvr/recorder/runningversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/schema/dbswsystem.h"
#include "graphics/resourcemanager.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgcard.h"

namespace {

constexpr const char* kLogTag = "RunVismora";

ref<ZelString> Text(ZelMempool* pool, const char* text) { return new (pool) ZelString(text); }

void CompileDateName(ref<ZelString>* out, ZelMempool* pool) {
  char name[64];
  snprintf(name, sizeof name, "%s, %s", __DATE__, __TIME__);
  *out = Text(pool, name);
}

}  // namespace

void LogRunningVersion(ZelMempool* pool) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    ref<GetSubscriberInfo> request = new (pool) GetSubscriberInfo();
    cam->SendMessage(0, request.get());
  }
  FILE* file = fopen(KeluPath(kBuildVersionPath).c_str(), "r");
  if (!file) return;
  char line[80] = "";
  if (!fgets(line, sizeof line, file)) line[0] = '\0';
  line[sizeof line - 1] = '\0';
  size_t n = strlen(line);
  if (n > 0) line[n - 1] = '\0';
  ZelLog(0, priinfo, kLogTag, "Running version %s", line);
  fclose(file);
}

void GetRunningVersionName(ref<ZelString>* out, ZelMempool* pool) {
  ref<ZelString> fallback = RmGetString(kRmDefaultVersionName);
  ref<ZelString> name;
  GetActiveSwSystemName(&name, pool);
  const char* text = name ? name->Utf8() : nullptr;
  if (!text || !*text || (fallback && strcmp(text, fallback->Utf8()) == 0) || strcmp(text, "local") == 0) {
    GetBuildVersionName(out, pool);
    return;
  }
  *out = name;
}

void GetActiveSwSystemName(ref<ZelString>* out, ZelMempool* pool) {
  *out = nullptr;
  DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> system;
    const char* name = nullptr;
    if (DbDatabase::OpenObject(pool, "/SwSystem/ACTIVE", &system) == kZelOk)
      name = system->GetStringIfSet(DbSwSystemBaseData::kAttrName);
    *out = name ? Text(pool, name) : RmGetString(kRmDefaultVersionName);
    return ZelStatus{kZelOk};
  });
  if (!*out) *out = RmGetString(kRmDefaultVersionName);
}

void GetBuildVersionName(ref<ZelString>* out, ZelMempool* pool) {
  int fd = open(KeluPath(kBuildVersionPath).c_str(), O_RDONLY);
  if (fd < 0) {
    CompileDateName(out, pool);
    return;
  }
  char text[256];
  memset(text, 0, sizeof text);
  ssize_t got = read(fd, text, sizeof text);
  (void)got;
  close(fd);
  text[sizeof text - 1] = '\0';
  const char* words[3] = {};
  int count = 0;
  char* save = nullptr;
  for (char* w = strtok_r(text, " \n", &save); w && count < 3; w = strtok_r(nullptr, " \n", &save))
    words[count++] = w;
  if (count < 3) {
    CompileDateName(out, pool);
    return;
  }
  char name[256];
  snprintf(name, sizeof name, "%s/%s", words[0], words[2]);
  *out = Text(pool, name);
}

int32_t IsServiceFeatureOn(ZelMempool* pool, const ZelString* name) {
  if (!name || !*name->Utf8()) return 0;
  int32_t count = GetNumDataGroupListsNoRetry(pool);
  for (int32_t i = 0; i < count; i++) {
    ref<ZelString> entry;
    GetDataGroupListAt(&entry, pool, i);
    if (entry && strstr(entry->Utf8(), name->Utf8())) return 1;
  }
  return 0;
}

int32_t IsSerialLoggingFeatureOn(ZelMempool* pool) {
  return IsServiceFeatureOn(pool, Text(pool, "SF_SerialLogging").get());
}

int32_t GetBackhaulFlags(int32_t* backhaul, int32_t* personal) {
  *backhaul = 1;
  *personal = 0;
  *backhaul = FBackhaulDataOn() ? 1 : 0;
  *personal = FPersonalDataOn() ? 1 : 0;
  return *personal;
}

int32_t FPersonalBackhaulOn() { return FBackhaulDataOn() && FPersonalDataOn(); }
