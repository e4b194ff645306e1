/*
 * Uploads the box's own capture requests and acts on the server's answer. WritePostFile has to
 * produce the post file before the request is sent, since the constructor passes that fixed path
 * to HttpPostRqst as the body. The header is then checked against a size limit, and evaluate reads
 * the stored answer line by line, turning each accepted URL into a download on the shared get
 * queue. The box and call identifiers travel as extra headers and are handed on to those
 * downloads.
 */
#include "comm/caprqstrqst.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbcapturerequestbehavior.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"

namespace {

// Gives printf-style calls an empty string where the database or a reference has none.
const char* Text(const ZelString* s) { return s ? s->Utf8() : ""; }

}  // namespace

CapRqstRqst::CapRqstRqst(ZelMempool* pool, const char* host, const char* port, const char* path, const char* boxId,
                         const char* callId, CommLogger* logger)
    : HttpPostRqst(pool, host, port, path, kPostFile, kResponseFile, "CapRqst", "CapRqstData", logger) {
  boxIdM = new (pool) ZelString(boxId);
  callIdM = new (pool) ZelString(callId);
}

CapRqstRqst::~CapRqstRqst() = default;

void CapRqstRqst::Create(ref<CapRqstRqst>* out, ZelMempool* pool, const char* url, const char* boxId,
                         const char* callId, CommLogger* logger) {
  *out = nullptr;
  ref<ZelString> host, port, path, file;
  if (CommUtil::ParseUrl(pool, url, &host, &port, &path, &file) != 0) {
    logger->Error("CapRqstRqst: malformed URL \"%s\"", url);
    return;
  }
  *out = new (pool) CapRqstRqst(pool, host->Utf8(), port->Utf8(), path->Utf8(), boxId, callId, logger);
}

// Returns 1 to accept and 0 to refuse. The limit is 256 * 512 = 131072 bytes, so a length of
// 131072 passes and 131073 is refused. A missing length, or one that GetHeaderInt cannot deliver,
// is accepted here.
int32_t CapRqstRqst::ParseHeader() {
  // An answer may come without a length; one that announces too much is
  // refused before a byte of it is stored.
  int32_t length = 0;
  if (!FindHeaderValue("Content-Length") || !GetHeaderInt("Content-Length", &length) || length <= kMaxAnswer) {
    SetStatus("");
    return 1;
  }
  char why[64];
  snprintf(why, sizeof why, "Content-Length %d over %d bytes", length, kMaxAnswer);
  RefuseAnswer("Answer too long", why);
  return 0;
}

ZelStatus CapRqstRqst::SendExtraHeaders() {
  if (!AddHeaderLine("VRX_ID: %s\r\n", Text(boxIdM))) return 0xffff;
  if (!AddHeaderLine("CALL_ID: %s\r\n", Text(callIdM))) return 0xffff;
  return 0;
}

ZelStatus CapRqstRqst::WritePostFile(ZelMempool* pool, CommLogger* logger) {
  // O_NOFOLLOW makes the open fail if the path is a symbolic link, O_TRUNC drops the previous
  // call's list, and 0600 keeps a newly created file private to its owner.
  int fd = ::open(KeluPath(kPostFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    logger->Error("CapRqst: Failed to open %s: %s", kPostFile, strerror(errno));
    // Needed only when fdopen failed, for then no stream owns the descriptor.
    if (fd >= 0) ::close(fd);
    return 0xffff;
  }
  ZelStatus status = 0;
  for (const char* dir : {"/CaptureRequest/Name", "/CaptureRequest/Cancelled"}) {
    std::vector<uint32_t> ids;
    {
      // The ids are gathered first and the scan ends with this block, before any job is opened for
      // the objects. A directory that does not exist counts as empty.
      NmScanNoTrans scan(pool, dir, nullptr, nullptr);
      for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
      if (scan.Error() != 0 && scan.Error() != errNmNameNotFound) status = scan.Error();
    }
    for (size_t i = 0; status == 0 && i < ids.size(); ++i) {
      DbObjId id{ids[i], -1};
      std::string line;
      // The job may run its body again, so the body only builds the line, starting from an empty
      // one, and the file is written after it has succeeded. A body that wrote directly could
      // leave the same request in the file twice.
      ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
        line.clear();
        ref<DbCaptureRequest> request;
        if (ZelStatus e = DbCaptureRequest::Fetch(id, &request)) return e;
        // Leaves the line empty, so the fputs further down adds nothing for this request.
        if (!request || request->GetCreatedBy() != 2) return 0;
        int32_t tuner = 0;
        if (request->HasCaptureRequestBehavior()) {
          ref<DbCaptureRequestBehavior> behavior;
          ZelStatus e = request->GetCaptureRequestBehaviorObject(&behavior);
          // A behavior object that is gone counts as no tuner preference; other errors fail the
          // job.
          if (e != 0 && e != errDbNotFound) return e;
          tuner = behavior && behavior->GetTunerBehavior() == 2;
        }
        ref<ZelString> tms, name, affiliation;
        if (request->HasTmsId()) request->GetTmsId(&tms);
        request->GetName(&name);
        if (request->HasAffiliation()) request->GetAffiliation(&affiliation);
        char args[512];
        // Eight fields joined by underscores, the affiliation first and possibly empty. No
        // affiliation, priority 50, quality 75, 5 recordings, first run 1, padding 0 and 60 and no
        // tuner flag give "_50_75_5_1_0_60_0".
        snprintf(args, sizeof args, "%s_%d_%d_%d_%d_%d_%d_%d", Text(affiliation), request->GetRecordingPriority(),
                 request->GetRecordQuality(), request->GetMaxRecordings(), request->GetFirstRun(),
                 request->GetCapturePrePadSeconds(), request->GetCapturePostPadSeconds(), tuner);
        const char* tmsText = tms && tms->Utf8Length() > 0 ? tms->Utf8() : "UNKNOWN";
        logger->Notice("CapRqst: found %s %s %s", tmsText, args, Text(name));
        line = std::string("TmsId=") + tmsText + " Name=" + Text(name) + " Args=" + args + "\n";
        return 0;
      });
      if (s != 0) {
        logger->Error("CapRqstRqst: Db Open(%ld/%ld) failed, err %s", static_cast<long>(id.idFile),
                      static_cast<long>(id.idSubobject), ZelErrorName(s));
        // A request deleted since the scan is skipped and the rest go on. Any other error ends the
        // writing, because the loops test status before each further object.
        if (s != errDbNotFound) status = s;
        continue;
      }
      fputs(line.c_str(), f);
    }
  }
  // fclose writes out what is still buffered, so a full disk may first show here. An earlier error
  // is the one returned.
  if (fclose(f) != 0 && status == 0) status = 0xffff;
  return status;
}

// Stops at the first line it cannot accept and returns 0xffff, but downloads queued before that
// line stay queued. Server error messages and unknown lines are only logged and leave the status
// at 0.
ZelStatus CapRqstRqst::evaluate() {
  FILE* f = fopen(KeluPath(kResponseFile).c_str(), "re");
  if (!f) {
    loggerM->Error("CapRqst: Failed to open %s: %s", kResponseFile, strerror(errno));
    return 0xffff;
  }
  loggerM->Notice("CapRqst: evaluating response");
  ZelStatus status = 0;
  int32_t downloads = 0;
  // Holds kMaxLine characters, the newline and the terminator: 510 + 2 = 512.
  char line[kMaxLine + 2];
  while (status == 0 && fgets(line, sizeof line, f)) {
    size_t length = strlen(line);
    // No newline means the line did not fit or the file ended in the middle of one. A line of 510
    // characters passes and one of 511 fails, as does a last line without its newline.
    if (length == 0 || line[length - 1] != '\n') {
      loggerM->Error("CapRqst: Read a line with more that %d bytes", kMaxLine + 2);
      status = 0xffff;
      break;
    }
    line[length - 1] = '\0';
    if (strncmp(line, "ERR_MSG=", 8) == 0) {
      loggerM->Error("CapRqst: Error Message from server: %s", line + 8);
    } else if (strncmp(line, "URL=", 4) == 0) {
      // Checked before the request is made, so the 65th URL is refused however much memory is
      // left, and an earlier one is refused as soon as the pool falls below the reserve.
      if (downloads == kMaxDownloads || Pool()->FreeBytes() < kPoolReserve) {
        loggerM->Error("CapRqst: No room for more downloads after %d; the rest of the answer is dropped", downloads);
        status = 0xffff;
        break;
      }
      loggerM->Notice("CapRqst: creating GetRqst from URL: %s", line + 4);
      ref<HttpGetRqst> get;
      HttpGetRqst::Create(&get, Pool(), line + 4, Text(boxIdM), Text(callIdM), loggerM);
      if (!get) {
        loggerM->Error("CapRqst: Failed to create GetRqst");
        status = 0xffff;
        break;
      }
      CommGlobals::GetGetQ()->Add(get);
      downloads++;
    } else {
      loggerM->Error("CapRqst: Unknown line: %s", line);
    }
  }
  if (status == 0) loggerM->Notice("CapRqst: EOF on response file");
  fclose(f);
  return status;
}
