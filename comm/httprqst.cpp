#include "comm/httprqst.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "platform/kelupath.h"
#include "runtime/commlog.h"

namespace {

// The file part names one file of the package folder, nothing beside it.
// The name reaches a shell when the file is a script, and the signature
// covers the bytes, not the name: only letters, digits, '.', '_' and '-'.
bool SafeFilePart(const char* file) {
  const char* name = file + 1;  // after its '/'
  if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

void HttpGetRqst::Create(ref<HttpGetRqst>* out, ZelMempool* pool, const char* url, const char* centerId,
                         const char* callId, CommLogger* logger) {
  *out = nullptr;
  ref<ZelString> host, port, path, file;
  if (CommUtil::ParseUrl(pool, url, &host, &port, &path, &file) != 0) {
    logger->Error("HttpGetRqst: malformed URL \"%s\"", url ? url : "");
    return;
  }
  if (!SafeFilePart(file->Utf8())) {
    logger->Error("HttpGetRqst: refused file name in URL \"%s\"", url);
    return;
  }
  std::string folder = KeluPath(kPackageDir);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 && mkdir(folder.c_str(), 0700) != 0) {
    errno = errno ? errno : EIO;
    logger->ErrnoError("HttpGetRqst/mkdir");
  }
  ref<ZelString> local;
  ZelString::Format(&local, pool, "%s%s", kPackageDir, file->Utf8());
  *out = new (pool)
      HttpGetRqst(pool, host->Utf8(), port->Utf8(), path->Utf8(), local->Utf8(), centerId, callId, logger);
}

HttpGetRqst::HttpGetRqst(ZelMempool* pool, const char* host, const char* port, const char* path,
                         const char* localFile, const char* centerId, const char* callId, CommLogger* logger)
    : HttpFileRqst(pool, host, port, "", localFile, "HttpGet", localFile, logger) {
  pathM = new (pool) ZelString(path);
  centerIdM = new (pool) ZelString(centerId);
  callIdM = new (pool) ZelString(callId);
  SetSubphase("Download");
}

HttpGetRqst::~HttpGetRqst() = default;

ZelStatus HttpGetRqst::open() {
  const char* center = ZelString::Utf8(centerIdM);
  if (!AddHeaderLine("GET %s HTTP/1.0 \r\n", GetPath()) ||
      !AddHeaderLine("IDB_CENTERID: %s\r\nVRX_ID: %s\r\nCALL_ID: %s\r\n", center, center,
                     ZelString::Utf8(callIdM)) ||
      (fKeepAliveM && !AddHeaderLine("Connection: KeepAlive\r\n")) || !AddHeaderLine("\r\n"))
    return 0xffff;
  return OpenFiles();
}

int32_t HttpGetRqst::ParseHeader() {
  if (!GetHeaderInt("Content-Length", &nContentLengthM)) {
    loggerM->Error("Could not parse Content-Length");
    return 0;
  }
  // Refused before a byte is written: a length no package has would fill
  // "/var" while the transfer lasts.
  if (nContentLengthM < 0 || nContentLengthM > kMaxContentLength) {
    loggerM->Error("Content-Length %d of %s refused: more than %d bytes", nContentLengthM, GetDataname(),
                   kMaxContentLength);
    SetStatus("Content-Length refused");
    return 0;
  }
  return 1;
}

int32_t HttpGetRqst::TransferSeconds() {
  int32_t length = nContentLengthM > 0 ? nContentLengthM : 0;
  return FileRqst::TransferSeconds() + length / kSlowestBytesPerSecond;
}

int32_t HttpGetRqst::StoreBody(int32_t count) {
  // More than the header announced is a bad answer: nothing past the
  // announced length is stored and the transfer stops at once.
  if (count > nContentLengthM - FileBytesWritten()) {
    loggerM->Error("Content-Length %d exceeded by the data for %s", nContentLengthM, GetDataname());
    SetStatus("Data Length mis-match");
    return -1;
  }
  return HttpFileRqst::StoreBody(count);
}

ZelStatus HttpGetRqst::verify() {
  // A connection that closed before the header ended carries no file, even
  // when nothing at all arrived.
  if (!fHeaderDoneM) {
    loggerM->Error("HTTP header incomplete for %s", GetDataname());
    SetStatus("Bad HTTP response");
    return 0xffff;
  }
  if (nFileBytesWrittenM == nContentLengthM) {
    loggerM->Notice("Received all %d bytes for %s", nFileBytesWrittenM, GetDataname());
    return 0;
  }
  loggerM->Error("Content-Length %d does not match received data len %d", nContentLengthM, nFileBytesWrittenM);
  SetStatus("Data Length mis-match");
  return 0xffff;
}

ZelStatus HttpGetRqst::evaluate() {
  loggerM->Notice("HttpGetRqst::evaluate: outfile = \"%s\"", GetOutFileName());
  switch (nDataChangedM) {
    case 5:
      loggerM->Notice("HttpGetRqst::evaluate: event is DATA_PROGRAM_GUIDE");
      break;
    case 7:
      loggerM->Notice("HttpGetRqst::evaluate: event is DATA_HEADEND");
      break;
    case 11:
      loggerM->Notice("HttpGetRqst:evaluate event is DATA_SHOWCASE");
      break;
    case 14:
      loggerM->Notice("HttpGetRqst:evaluate event is DATA_AREACODE");
      break;
    default:
      loggerM->Notice("HttpGetRqst:evaluate event is %d", nDataChangedM);
      break;
  }
  loggerM->Notice("HttpGetRqst::evaluate: enqueuing %s for postprocessing", GetOutFileName());
  CommGlobals::GetPostProcQ()->Add(this);
  ZelServiceLog("vrclient_download", "FILE=%s STATUS=New", GetPath());
  return 0;
}

void HttpGetRqst::ReportFailure() {
  ZelServiceLog("vrclient_download", "FILE=%s STATUS=Failed", GetPath());
  // What a failed transfer stored is no package: it would only take room in
  // "/var/packages" until the next call.
  if (unlink(KeluPath(GetOutFileName()).c_str()) == 0)
    loggerM->Notice("HttpGetRqst: removed %s of the failed transfer", GetOutFileName());
}

ZelStatus HttpGetRqst::PostAfterDbLoad(int32_t* done) {
  *done = 0;
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  if (nDataChangedM != -1 && reporter)
    static_cast<CallStatusReporter*>(reporter.get())->SendDataChanged(nDataChangedM);
  return 0;
}

HttpPostRqst::HttpPostRqst(ZelMempool* pool, const char* host, const char* port, const char* path,
                           const char* inFile, const char* outFile, const char* name, const char* dataname,
                           CommLogger* logger)
    : HttpFileRqst(pool, host, port, inFile, outFile, name, dataname, logger) {
  pathM = new (pool) ZelString(path);
}

HttpPostRqst::~HttpPostRqst() = default;

ZelStatus HttpPostRqst::open() {
  if (!AddHeaderLine("POST %s HTTP/1.0\r\n", GetPath())) return 0xffff;
  ZelStatus status = SendExtraHeaders();
  if (status != 0) return status;
  struct stat st;
  if (stat(KeluPath(GetInFileName()).c_str(), &st) != 0) {
    const char* reason = strerror(errno);
    SetStatus(reason);
    loggerM->Error("couldn't stat input file, reason = %s", reason);
    CommGlobals::Dlog("HttpPostRqst:").Printf("open could not stat file %s", GetInFileName());
    return 0xffff;
  }
  if (!AddHeaderLine("Content-Length: %d\r\n\r\n", static_cast<int>(st.st_size))) return 0xffff;
  return OpenFiles();
}
