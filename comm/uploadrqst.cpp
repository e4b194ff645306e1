/*
 * Gathers service logs into a pending upload file and judges the service's answer to it. The
 * constructor does the file work: log to work file by rename, work file to upload file by
 * appending. After the post, verify removes the upload file only if the answer is accepted, so
 * refused bytes go out again with the next request. The performance log skips all this and is
 * posted from where it lies.
 */
#include "comm/uploadrqst.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kelupath.h"

namespace {

std::string Suffixed(const char* path, const char* suffix) { return std::string(path) + suffix; }

}  // namespace

SvcLogRqst::SvcLogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger, const char* path,
                       const char* name, const char* logFile)
    : HttpPostRqst(pool, host, port, path, Suffixed(logFile, ".upload").c_str(), "", name, "", logger) {
  logFileM = new (pool) ZelString(logFile);
  workFileM = new (pool) ZelString(Suffixed(logFile, ".tmp").c_str());
  // What a failed copy left behind goes first, or the rename would lose it.
  int32_t left = access(KeluPath(workFileM->Utf8()).c_str(), F_OK) == 0 ? AppendWorkFile() : 0;
  // The work file still holds bytes that are not in the upload file, and a rename now would
  // replace it. The request then reports nothing new, and the current log stays where it is.
  if (left < 0) return;
  if (rename(KeluPath(logFile).c_str(), KeluPath(workFileM->Utf8()).c_str()) != 0) {
    loggerM->Notice("SvcLogRqst: rename failed (%s probably doesn't exist) skipping", logFile);
    // Even without a log, recovered bytes are news: 7 bytes left from an earlier failure give 1
    // here.
    fNewDataM = left > 0;
    return;
  }
  int32_t copied = AppendWorkFile();
  // An empty log counts only if older bytes were recovered; a failed copy (-1) gives 0 even then.
  fNewDataM = copied > 0 || (copied == 0 && left > 0);
}

SvcLogRqst::~SvcLogRqst() = default;

int32_t SvcLogRqst::AppendWorkFile() {
  const char* work = workFileM->Utf8();
  int tmpfd = ::open(KeluPath(work).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  loggerM->Notice("SvcLogRqst: open(%s)ed (tmpfd = %d)", work, tmpfd);
  // O_APPEND puts the bytes behind those still waiting from refused calls, and O_CREAT covers the
  // first upload. O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
  int uploadfd = ::open(KeluPath(GetInFileName()).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        0644);
  loggerM->Notice("SvcLogRqst: open(%s)ed (uploadfd = %d)", GetInFileName(), uploadfd);
  if (tmpfd < 0 || uploadfd < 0) {
    if (tmpfd >= 0) ::close(tmpfd);
    if (uploadfd >= 0) ::close(uploadfd);
    return -1;
  }
  char buffer[8192];
  int32_t sum = 0;
  ssize_t got = 0;
  bool failed = false;
  while ((got = read(tmpfd, buffer, sizeof buffer)) > 0) {
    ssize_t done = 0;
    // A write may take fewer bytes than asked: if 5000 of 8192 go out, the next round writes the
    // remaining 3192 from offset 5000. An interrupted write is simply repeated.
    while (done < got) {
      ssize_t n = write(uploadfd, buffer + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    if (done < got) {
      loggerM->Error("SvcLogRqst: write error %s", strerror(errno));
      failed = true;
      break;
    }
    sum += static_cast<int32_t>(got);
  }
  loggerM->Notice("SvcLogRqst: final (%d bytes)::read() (status = %d)", sum, static_cast<int>(got));
  ::close(tmpfd);
  // Close can be the first call to report a delayed write error, so its failure also keeps the
  // work file.
  if (::close(uploadfd) != 0) failed = true;
  // A log that did not reach the upload file stays in the work file.
  if (failed) return -1;
  int status = unlink(KeluPath(work).c_str());
  loggerM->Notice("SvcLogRqst: unlink(%s)ed (status = %d)", work, status);
  return sum;
}

int32_t SvcLogRqst::parseBody() {
  const char* body = GetBody();
  // "done\n" gives 1, "not done\n" gives 0, and so does a missing body.
  return body && strncmp(body, "done", 4) == 0;
}

ZelStatus SvcLogRqst::verify() {
  loggerM->Notice("SvcLogRqst::verify: enter");
  if (!parseBody()) return 0xffff;
  // The result of the unlink is only logged; the answer was accepted, so the status is 0 either
  // way.
  int status = unlink(KeluPath(GetInFileName()).c_str());
  loggerM->Notice("SvcLogRqst::verify: unlink(%s)ed (status = %d)", GetInFileName(), status);
  return 0;
}

MlogRqst::MlogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger)
    : SvcLogRqst(pool, host, port, logger, "/kelu-service/mlog.cgi", "modLog", "/var/log/svclog") {}

CommerceLogRqst::CommerceLogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger)
    : SvcLogRqst(pool, host, port, logger, "/kelu-service/commlog.cgi", "commerceLog", "/var/log/commlog") {}

// The file is posted under its own name with no work or upload copy, and verify does not remove
// it.
PerfLogRqst::PerfLogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger)
    : HttpPostRqst(pool, host, port, "/kelu-service/unpack-perflog.cgi", "/var/log/perflog.now", "",
                   "Performance Log", "", logger) {}

PerfLogRqst::~PerfLogRqst() = default;

int32_t PerfLogRqst::parseBody() {
  const char* body = GetBody();
  printf("PerfLogRqst: Bodybuf is '%s'\n", body ? body : "");
  if (!body) return 0;
  // A match anywhere is enough, so "all done here" passes.
  return strstr(body, "done") != nullptr;
}

ZelStatus PerfLogRqst::verify() { return parseBody() == 1 ? 0 : 0xffff; }
