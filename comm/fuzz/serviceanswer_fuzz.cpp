// The service's answer to a call, as the transfer takes it and the client
// then reads it: the bytes handed to the main request in reads of varying
// size, within the answer's bound (an input repeated past it is refused and
// its file removed); the file's header skipped, its KEY=VALUE lines taken,
// the numbers and codes read from them, the back-channel URLs decoded and
// split as the uploads use them, the download and message lists cut at '|'
// and each URL split as the requests take it. A split URL never carries a
// control byte into a request's host or path. The same bytes also go in as
// the answer of a capture request: its header judged, its bound kept, its
// lines read into downloads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/caprqstrqst.h"
#include "comm/commglobals.h"
#include "comm/commlogger.h"
#include "comm/hserverrqst.h"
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
  // The client's globals before the thread group: without one they go
  // without the dial texts, which would need the database.
  ZelThread::SetCurrentPool(poolG);
  if (CommGlobals::Init(poolG) != 0) abort();
  ZelThread::CreateMainThread(poolG, "commfuzz");
  ZelThread::SetCurrentPool(poolG);
  mkdir((kelufuzz::Root() + "/var").c_str(), 0700);
  mkdir((kelufuzz::Root() + "/var/tmp").c_str(), 0700);
  // The requests' upload files: empty, they are only opened.
  for (const char* upload : {HServerRqst::kSendFile, CapRqstRqst::kPostFile}) {
    int fd = open((kelufuzz::Root() + upload).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    close(fd);
  }
  loggerG = new (poolG) CommLogger("HServer", 0);
  ZelCore::Ref(loggerG);
  // The client's own records are formatted, then dropped before the log
  // sink: without one each would try four socket connections, most of an
  // input's time.
  ZelSetLogMin(-1);
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  // Sent once, in reads as large as the buffer; "times" above 0xef repeats.
  auto seed = [](const char* name, const std::string& text, uint8_t times = 0, uint8_t step = 0xdb) {
    std::string bytes = std::string(1, static_cast<char>(times)) + static_cast<char>(step) + text;
    return kelufuzz::Seed{name, std::vector<uint8_t>(bytes.begin(), bytes.end())};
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
          seed("over", over),
          // Comment lines sent 257 times over: past the bound, in small reads.
          seed("flood", header + required + Repeat("# filler ", 100, "\n") + "\n", 0xff, 0x20),
          seed("caprqst", "HTTP/1.0 200 OK\r\nContent-Length: 60\r\n\r\nURL=http://10.0.0.1/cap/a.gz\nERR_MSG=later\n\n"
                          "URL=http://10.0.0.1/cap/..\n", 0, 3),
          seed("caplength", "HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\nURL=http://10.0.0.1/cap/a.gz\n")};
}

namespace {

// The answer as the engine hands it over: into the request's read buffer,
// at most step bytes a read, through the bound. 1 when all was taken; a
// refused answer leaves no file behind, and none ever held more than the
// bound.
int32_t Transfer(XferRqst* request, const uint8_t* data, size_t size, int32_t times, int32_t step) {
  if (request->Open() != 0) abort();
  int32_t taken = 1;
  for (int32_t round = 0; taken && round < times; round++)
    for (size_t at = 0; at < size;) {
      char* place = nullptr;
      int32_t room = request->GetReadBuffer(&place);
      int32_t n = static_cast<int32_t>(std::min<size_t>({size - at, static_cast<size_t>(step),
                                                         static_cast<size_t>(room > 0 ? room : 0)}));
      if (n == 0) break;  // a full in-memory buffer: the engine refuses what follows
      memcpy(place, data + at, static_cast<size_t>(n));
      if (request->BoundedWriteOutput(n) != n) {
        taken = 0;
        break;
      }
      at += static_cast<size_t>(n);
    }
  request->Close();
  if (request->BytesWritten() > request->MaxAnswerBytes()) __builtin_trap();
  return taken;
}

// A refused answer leaves no file; other failures keep what they stored.
void Refused(const XferRqst* request, const char* file) {
  if (strcmp(request->GetStatusText(), "Answer too long") == 0 && access((kelufuzz::Root() + file).c_str(), F_OK) == 0)
    __builtin_trap();
}

}  // namespace

// The first byte: above 0xef, how many times over the rest is sent (to pass
// the bound); the second, the size of each read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t times = data[0] > 0xef ? 16 * (data[0] - 0xef) + 1 : 1;
  const int32_t step = 1 + data[1] * 37;
  data += 2;
  size -= 2;
  ref<HServerRqst> main = new (poolG) HServerRqst(poolG, "127.0.0.1", "80", loggerG);
  if (!Transfer(main.get(), data, size, times, step)) {
    Refused(main.get(), kAnswer);
  } else {
    ref<SvrResp> resp = new (poolG) SvrResp(loggerG);
    if (resp->Parse(kAnswer) == kZelOk) {
      for (const ZelString* url : {resp->backChannelPrv.get(), resp->backChannelPub.get(), resp->backChannelLog.get(),
                                   resp->backChannelThumb.get(), resp->caprqst_url.get()})
        SplitUrl(url);
      SplitList(resp->softwareList.get());
      SplitList(resp->globalMessages.get());
      resp->Dump();
    }
  }
  ref<CapRqstRqst> cap = new (poolG) CapRqstRqst(poolG, "127.0.0.1", "80", "/caprqst.cgi", "SN", "C", loggerG);
  if (!Transfer(cap.get(), data, size, times, step)) Refused(cap.get(), CapRqstRqst::kResponseFile);
  else if (cap->FHeaderDone()) cap->evaluate();
  CommGlobals::GetGetQ()->Flush();
  CommGlobals::GetMasterQ()->Flush();
  return 0;
}
