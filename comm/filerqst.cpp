#include "comm/filerqst.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "platform/kelupath.h"

namespace {

// Output files are the box's own: never through a link, private.
FILE* OpenOutput(const char* boxPath) {
  int fd = ::open(KeluPath(boxPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

}  // namespace

FileRqst::FileRqst(ZelMempool* pool, const char* host, const char* port, const char* inFile, const char* outFile,
                   const char* name, const char* dataname, CommLogger* logger)
    : XferRqst(pool, 1, host, port, name, dataname, logger) {
  inFileNameM = new (pool) ZelString(inFile);
  outFileNameM = new (pool) ZelString(outFile);
  pBufferM = new (pool) char[kBufferSize];
  pBufferM[0] = '\0';
}

FileRqst::~FileRqst() {
  if (pInFileM) fclose(pInFileM);
  if (pOutFileM) fclose(pOutFileM);
  ZelFreeToPool(pBufferM);
}

ZelStatus FileRqst::OpenFiles() {
  CommGlobals::Dlog trace("FileRqst");
  if (FHasInFile()) {
    pInFileM = fopen(KeluPath(GetInFileName()).c_str(), "rbe");
    if (!pInFileM) {
      SetStatus(strerror(errno));
      trace.Printf("open input file %s failed, returning errFailure", GetInFileName());
      return 0xffff;
    }
    struct stat st;
    nUploadBytesM = fstat(fileno(pInFileM), &st) == 0 ? st.st_size : 0;
    trace.Printf("opened input file %s", GetInFileName());
  }
  if (FHasOutFile()) {
    pOutFileM = OpenOutput(GetOutFileName());
    if (!pOutFileM) {
      SetStatus(strerror(errno));
      trace.Printf("open output file %s failed, returning errFailure", GetOutFileName());
      return 0xffff;
    }
    trace.Printf("opened output file %s", GetOutFileName());
  }
  return 0;
}

ZelStatus FileRqst::open() { return OpenFiles(); }

ZelStatus FileRqst::close() {
  if (pInFileM) fclose(pInFileM);
  pInFileM = nullptr;
  int result = 0;
  if (pOutFileM) result = fclose(pOutFileM);
  pOutFileM = nullptr;
  return result;
}

int32_t FileRqst::ReadUpload(char** out) {
  *out = pBufferM;
  if (!pInFileM) {
    pBufferM[0] = '\0';
    return 0;
  }
  size_t n = fread(pBufferM, 1, static_cast<size_t>(nBufferSizeM - 1), pInFileM);
  if (n > 0) {
    pBufferM[n] = '\0';
    if (TraceWrites()) loggerM->Notice("read %d bytes of upload data for %s", static_cast<int>(n), GetName());
    return static_cast<int32_t>(n);
  }
  if (feof(pInFileM)) {
    pBufferM[0] = '\0';
    return 0;
  }
  loggerM->Notice("EOF on upload data for %s", GetName());
  SetStatus(strerror(errno));
  return -1;
}

int32_t FileRqst::GetReadBuffer(char** out) {
  *out = pBufferM + nBufferOffsetM;
  return nBufferSizeM - nBufferOffsetM - (TraceReads() ? 1 : 0);
}

int32_t FileRqst::WriteOutput(int32_t count) {
  size_t n = pOutFileM ? fwrite(pBufferM + nBufferOffsetM, 1, static_cast<size_t>(count), pOutFileM) : 0;
  if (n < static_cast<size_t>(count)) {
    SetStatus(pOutFileM && ferror(pOutFileM) ? strerror(errno) : "Partial write");
    return -1;
  }
  nFileBytesWrittenM += count;
  return count;
}

int32_t FileRqst::TransferSeconds() {
  int64_t seconds = kAnswerSeconds + nUploadBytesM / kSlowestBytesPerSecond;
  return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

void FileRqst::DropAnswer() {
  if (pOutFileM) fclose(pOutFileM);
  pOutFileM = nullptr;
  if (FHasOutFile()) unlink(KeluPath(GetOutFileName()).c_str());
}

void FileRqst::Dump(ref<ZelString>* out) {
  ref<ZelString> base;
  XferRqst::Dump(&base);
  ZelString::Format(out, Pool(), "%s infile=%s outfile=%s", base->Utf8(), GetInFileName(), GetOutFileName());
}

HttpFileRqst::HttpFileRqst(ZelMempool* pool, const char* host, const char* port, const char* inFile,
                           const char* outFile, const char* name, const char* dataname, CommLogger* logger)
    : FileRqst(pool, host, port, inFile, outFile, name, dataname, logger) {
  pHeaderM = new (pool) char[kHeaderSize];
  pHeaderM[0] = '\0';
}

HttpFileRqst::~HttpFileRqst() { ZelFreeToPool(pHeaderM); }

void HttpFileRqst::SetMaskKey(const char* key) { maskKeyM = new (Pool()) ZelString(key); }

int32_t HttpFileRqst::AddHeaderLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(pHeaderM + nHeaderPosM, static_cast<size_t>(nHeaderSpaceM), format, args);
  va_end(args);
  if (n < 0 || n + 1 > nHeaderSpaceM) {
    pHeaderM[nHeaderPosM] = '\0';
    SetStatus("Buffer too small");
    return 0;
  }
  nHeaderPosM += n;
  nHeaderSpaceM -= n;
  return 1;
}

int32_t HttpFileRqst::ReadUpload(char** out) {
  if (!fHeaderSentM) {
    fHeaderSentM = 1;
    ref<ZelString> masked;
    if (maskKeyM) CommUtil::MaskParam(&masked, Pool(), maskKeyM->Utf8(), pHeaderM);
    loggerM->Notice("Uploading HTTP Header for %s of %s: %s", GetName(), GetDataname(),
                    masked ? masked->Utf8() : pHeaderM);
    *out = pHeaderM;
    return nHeaderPosM;
  }
  if (FHasInFile()) return FileRqst::ReadUpload(out);
  *out = pBufferM;
  return 0;
}

int32_t HttpFileRqst::GetReadBuffer(char** out) {
  if (!fHeaderDoneM) {
    if (!pRespStartM) nRespSpaceM = FileRqst::GetReadBuffer(&pRespStartM), pRespCursorM = pRespStartM;
    *out = pRespCursorM;
    return nRespSpaceM;
  }
  if (FHasOutFile()) return FileRqst::GetReadBuffer(out);
  *out = pBodyCursorM;
  return nBodySpaceM;
}

int32_t HttpFileRqst::WriteOutput(int32_t count) { return ReadHeader(count); }

int32_t HttpFileRqst::ReadHeader(int32_t count) {
  if (fHeaderDoneM) {
    if (FHasOutFile()) return StoreBody(count);
    pBodyCursorM += count;
    nBodySpaceM -= count;
    *pBodyCursorM = '\0';
    return count;
  }
  if (!fStatusSeenM) {
    if (!memmem(pRespCursorM, static_cast<size_t>(count), "200 OK", 6)) {
      char line[FileRqst::kBufferSize];
      int n = 0;
      while (n < count && pRespCursorM[n] != '\r' && pRespCursorM[n] != '\0') line[n] = pRespCursorM[n], ++n;
      line[n] = '\0';
      loggerM->Error("Bad HTTP response: %s", line);
      SetStatus("Bad HTTP response");
      return -1;
    }
    fStatusSeenM = 1;
  }
  char* received = pRespCursorM + count;
  char* end = static_cast<char*>(memmem(pRespStartM, static_cast<size_t>(received - pRespStartM), "\r\n\r\n", 4));
  if (!end) {
    pRespCursorM = received;
    nRespSpaceM -= count;
    // A header that fills the whole buffer can never end: refuse it rather
    // than read nothing more and call the transfer clean.
    if (nRespSpaceM <= 0) {
      loggerM->Error("HTTP header of %s longer than %d bytes", GetName(), nBufferSizeM);
      SetStatus("Bad HTTP response");
      return -1;
    }
    return count;
  }
  *end = '\0';
  loggerM->Notice("read HTTP Header: %s", pRespStartM);
  char* body = end + 4;
  int32_t bodyLength = static_cast<int32_t>(received - body);
  if (FHasOutFile()) {
    // The header is judged before a byte of the body reaches the file.
    if (!ParseHeader()) return -1;
    nBufferOffsetM = static_cast<int32_t>(body - pBufferM);
    if (StoreBody(bodyLength) != bodyLength) return -1;
  } else {
    pBodyStartM = body;
    pBodyCursorM = received;
    // One byte stays for the NUL that keeps the body a text.
    nBodySpaceM = static_cast<int32_t>(pBufferM + nBufferSizeM - received) - 1;
    *pBodyCursorM = '\0';
    if (!ParseHeader()) return -1;
  }
  nBufferOffsetM = 0;
  fHeaderDoneM = 1;
  return count;
}

const char* HttpFileRqst::FindValue(const char* text, const char* key) {
  const char* at = text ? strstr(text, key) : nullptr;
  if (!at) {
    SetStatus("Value not found");
    return nullptr;
  }
  // Past ": ", never past the end of the text.
  const char* value = at + strlen(key);
  for (int i = 0; i < 2 && *value; ++i) ++value;
  return value;
}

int32_t HttpFileRqst::GetIntValue(const char* text, const char* key, int32_t* value) {
  const char* at = FindValue(text, key);
  if (!at) return 0;
  char* end = nullptr;
  errno = 0;
  long number = strtol(at, &end, 10);
  if (end == at || (*end != '\0' && *end != '\r') || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
    SetStatus("Value not an integer");
    return 0;
  }
  *value = static_cast<int32_t>(number);
  return 1;
}
