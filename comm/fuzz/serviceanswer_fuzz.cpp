// The service's answer to a call, as the client reads it from the file the
// transfer wrote: the header skipped, its KEY=VALUE lines taken, the numbers
// and codes read from them, the back-channel URLs decoded and split as the
// uploads use them, the download and message lists cut at '|' and each URL
// split as the requests take it. A split URL never carries a control byte
// into a request's host or path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/commlogger.h"
#include "comm/commutil.h"
#include "comm/respblock.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

constexpr char kAnswer[] = "/var/tmp/HServer.recv";

ZelMempool* poolG = nullptr;
CommLogger* loggerG = nullptr;
int answerG = -1;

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

void SplitList(ZelString* list) {
  if (!list || strcmp(list->Utf8(), "NONE") == 0) return;
  for (FieldSplitter split(poolG, list, '|'); split.FHasMore(); split.Skip()) {
    ref<ZelString> item;
    split.Next(&item);
    SplitUrl(item.get());
  }
}

std::string Repeat(const std::string& piece, int times, const char* separator) {
  std::string text;
  for (int i = 0; i < times; i++) text += (i ? separator : "") + piece + std::to_string(i);
  return text;
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("commfuzz", 1 << 22, nullptr, &poolG) != 0) abort();
  ZelThread::CreateMainThread(poolG, "commfuzz");
  ZelThread::SetCurrentPool(poolG);
  mkdir((kelufuzz::Root() + "/var").c_str(), 0700);
  mkdir((kelufuzz::Root() + "/var/tmp").c_str(), 0700);
  answerG = open((kelufuzz::Root() + kAnswer).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (answerG < 0) abort();
  loggerG = new (poolG) CommLogger("HServer", 0);
  ZelCore::Ref(loggerG);
  // The client's own records are formatted, then dropped before the log
  // sink: without one each would try four socket connections, most of an
  // input's time.
  ZelSetLogMin(-1);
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
  // A whole day's answer: every key, long lists of downloads and messages,
  // a header of many lines, CR LF endings.
  const std::string downloads =
      Repeat("http://10.0.0.1:8080/pkg/guide-HE12.slice.gz?chksum=0123456789abcdef0123456789abcdef01234567&"
             "snowbl=snow&event=5&noload&n=",
             30, "|");
  const std::string messages = Repeat("http%3A%2F%2Fmsg.example%2Fm%3Fid%3D", 20, "|");
  std::string full = "HTTP/1.0 200 OK\r\n" + Repeat("X-Header-", 12, ": v\r\n") + ": v\r\nContent-Length: 9999\r\n\r\n";
  for (const char* key : {"ERR_MSG=none", "VERSION=3", "CODE=5", "BACK_CH_PRV=http%3A%2F%2Fh%3A80%2Fp%3Ftoken%3Dsecret%26a%3Db",
                          "BACK_CH_PUB=http%3A%2F%2Fpub%2Fup", "BACK_CH_LOG=http%3A%2F%2Flog%3A81%2Fl",
                          "BACK_CH_THUMB=http%3A%2F%2Fthumb%2Ft", "TIME_SVC=ntp -b 10.0.0.2 10.0.0.3", "SEQ_COOKIE=cookie-77",
                          "INV_FILE=inventory", "NO_PRV_BACKHAUL=1", "SW_SYSTEM_NAME=release-4.0.1", "INFO_CODE=12",
                          "VRX_MESSAGE=Your box will restart tonight.", "FORCE_BACKHAUL=1",
                          "PUBLIC_LOG_FILTER=^(tvlog|messages)$", "DB_LOAD_ORDER=.*slice$|.*gz$|.*runme$",
                          "REGEN_TOKEN=1", "BACKHAUL_DATA_ON=1", "PERSONAL_DATA_ON=0", "CAPRQST_URL=http://cap/rq?x=1",
                          "TIMEOUT=240"})
    full += std::string(key) + "\r\n";
  full += "SW_LIST=" + downloads + "\r\nGLOBAL_MESSAGES=" + messages + "\r\nDATA_GROUP_LIST=" +
          Repeat("group", 40, ",") + "\r\n";
  // The same keys again (the first one counts), unknown keys, lines without '='.
  std::string repeated = header + required + required + Repeat("UNKNOWN_KEY_", 30, "=x\n") + "=x\nno equals sign\n\n=\n";
  // A value that just fits the line buffer, and one line that does not.
  std::string fits = header + required + "VRX_MESSAGE=" + std::string(4094 - 13, 'm') + "\n";
  std::string over = header + required + "VRX_MESSAGE=" + std::string(4200, 'm') + "\n";
  return {seed("answer", header + required + "TIMEOUT=30\r\nDATA_GROUP_LIST=a,b\n"),
          seed("bare", "HTTP/1.0 200 OK\n\n" + required),
          seed("codes", header + required + "CODE=x1\nFORCE_BACKHAUL=1\nTIMEOUT=-5\nBACK_CH_THUMB=%%41%4\n"),
          seed("full", full),
          seed("repeated", repeated),
          seed("fits", fits),
          seed("over", over)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Rewritten in place: a file cut to nothing and written again is flushed
  // to the disk when it is closed, a wait longer than the parse.
  if (pwrite(answerG, data, size, 0) != static_cast<ssize_t>(size) || ftruncate(answerG, static_cast<off_t>(size)) != 0)
    abort();
  ref<SvrResp> resp = new (poolG) SvrResp(loggerG);
  if (resp->Parse(kAnswer) == kZelOk) {
    for (const ZelString* url : {resp->backChannelPrv.get(), resp->backChannelPub.get(), resp->backChannelLog.get(),
                                 resp->backChannelThumb.get(), resp->caprqst_url.get()})
      SplitUrl(url);
    SplitList(resp->softwareList.get());
    SplitList(resp->globalMessages.get());
    resp->Dump();
  }
  return 0;
}
