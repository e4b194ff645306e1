// The service's answer to a call, as the client reads it from the file the
// transfer wrote: the header skipped, its KEY=VALUE lines taken, the numbers
// and codes read from them, the back-channel URLs decoded and split as the
// uploads use them. A split URL never carries a control byte into a
// request's host or path.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/commlogger.h"
#include "comm/commutil.h"
#include "comm/respblock.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

constexpr char kAnswer[] = "/var/tmp/HServer.recv";

ZelMempool* poolG = nullptr;
CommLogger* loggerG = nullptr;

bool FClean(const ZelString* text) {
  if (!text) return true;
  for (const char* p = text->Utf8(); *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
  return true;
}

void SplitUrl(const ZelString* url) {
  if (!url) return;
  ref<ZelString> host, port, path, file;
  if (CommUtil::ParseUrl(poolG, url->Utf8(), &host, &port, &path, &file) != kZelOk) return;
  if (!FClean(host.get()) || !FClean(port.get()) || !FClean(path.get()) || !FClean(file.get())) __builtin_trap();
  ref<ZelString> masked;
  CommUtil::MaskParam(&masked, poolG, "token", path ? path->Utf8() : "");
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("commfuzz", 1 << 22, nullptr, &poolG) != 0) abort();
  ZelThread::CreateMainThread(poolG, "commfuzz");
  ZelThread::SetCurrentPool(poolG);
  mkdir((kelufuzz::Root() + "/var").c_str(), 0700);
  mkdir((kelufuzz::Root() + "/var/tmp").c_str(), 0700);
  loggerG = new (poolG) CommLogger("HServer", 0);
  ZelCore::Ref(loggerG);
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto seed = [](const char* name, const std::string& text) {
    return kelufuzz::Seed{name, std::vector<uint8_t>(text.begin(), text.end())};
  };
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  const std::string required =
      "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=NONE\nBACK_CH_PRV=http%3A%2F%2Fh%3A80%2Fp%3Ftoken%3Dx\n"
      "BACK_CH_PUB=NONE\nBACK_CH_LOG=http%3A%2F%2Fh%2Flog%0D%0AX-Added%3A%201\nTIME_SVC=NONE\nSEQ_COOKIE=c1\n"
      "INV_FILE=inv\nNO_PRV_BACKHAUL=0\nSW_SYSTEM_NAME=sys\n";
  return {seed("answer", header + required + "TIMEOUT=30\r\nDATA_GROUP_LIST=a,b\n"),
          seed("bare", "HTTP/1.0 200 OK\n\n" + required),
          seed("codes", header + required + "CODE=x1\nFORCE_BACKHAUL=1\nTIMEOUT=-5\nBACK_CH_THUMB=%%41%4\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = kelufuzz::Root() + kAnswer;
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  ref<SvrResp> resp = new (poolG) SvrResp(loggerG);
  if (resp->Parse(kAnswer) == kZelOk) {
    for (const ZelString* url : {resp->backChannelPrv.get(), resp->backChannelPub.get(), resp->backChannelLog.get(),
                                 resp->backChannelThumb.get(), resp->caprqst_url.get()})
      SplitUrl(url);
    resp->Dump();
  }
  return 0;
}
