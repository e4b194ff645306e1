#include "comm/backhaulrqst.h"

#include <cstring>

#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "db/config/dbarmconfigutil.h"
#include "runtime/zeltime.h"

BackhaulRqst::BackhaulRqst(ZelMempool* pool, const char* host, const char* port, const char* path,
                           const char* inputFile, const char* backhaulName, CommLogger* logger)
    : HttpPostRqst(pool, host, port, path, inputFile, "", "BackHaul", backhaulName, logger) {
  SetSubphase("Backhaul");
}

BackhaulRqst::~BackhaulRqst() = default;

void BackhaulRqst::CreateFromURL(ref<BackhaulRqst>* out, ZelMempool* pool, const char* url, const char* inputFile,
                                 const char* backhaulName, const char* maskKey, CommLogger* logger) {
  *out = nullptr;
  ref<ZelString> masked;
  CommUtil::MaskParam(&masked, pool, maskKey ? maskKey : "", url);
  const char* shown = masked ? masked->Utf8() : url;
  logger->Notice("CreateFromURL: url=%s inputFile=%s backhaulName=%s", shown, inputFile, backhaulName);
  ref<ZelString> host, port, path, file;
  if (CommUtil::ParseUrl(pool, url, &host, &port, &path, &file) != 0) {
    logger->Error("BackhaulRqst: malformed URL \"%s\"", shown);
    return;
  }
  *out = new (pool) BackhaulRqst(pool, host->Utf8(), port->Utf8(), path->Utf8(), inputFile, backhaulName, logger);
}

ZelStatus BackhaulRqst::evaluate() {
  CommGlobals::Dlog("BackhaulRqst").Printf("evaluate start");
  if (!fPrivateM) return 0;
  ZelTime now;
  now.SetNow();
  int32_t seconds = 0, ns = 0;
  now.ToSecondsNs(&seconds, &ns);
  SetLastPrivateBackaul(Pool(), seconds);
  return 0;
}

ZelStatus BackhaulRqst::verify() {
  CommGlobals::Dlog("BackhaulRqst").Printf("verify start");
  return parseBody();
}

int32_t BackhaulRqst::parseBody() {
  CommGlobals::Dlog("BackhaulRqst").Printf("parseBody");
  const char* body = GetBody();
  const char* at = body ? strstr(body, "Status") : nullptr;
  if (!at) return 0;
  const char* value = FindBodyValue("Status");
  if (!value) return 0;
  loggerM->Notice("Status: %s", value);
  if (strncmp(value, "ok", 2) == 0) return 0;
  SetStatus("'Status' is not 'ok'");
  return 0xffff;
}
