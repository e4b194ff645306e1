/*
 * Carries queued transfer requests over TCP, one at a time, and evaluates the ones that succeed.
 * Process drains the shared post, evaluation and get queues in rounds until a round finds nothing
 * to do. Each get or post goes through doXfer, which opens the request, connects, uploads,
 * downloads until the server closes and verifies the answer. A successful request then moves to
 * the evaluation queue, while a failed one ends the run unless it says errors are acceptable. Each
 * wait on a connected socket is bounded by both a per-wait time-out and one deadline for the whole
 * transfer.
 */
#include "comm/netagent.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "runtime/zelfdset.h"
#include "runtime/zelsocket.h"
#include "runtime/zelwaitcap.h"
#include "runtime/zeltime.h"

namespace {

// Between slices of a socket wait: a dropped connection ends the wait.
int32_t NetStillUp(const ZelTime&) { return CommGlobals::GetNetState() == 1; }

// 1 ready, 0 timed out (or the net went down), < 0 select failed.
int WaitFor(int fd, bool forWriting, int64_t ns) {
  // The set holds this one descriptor and is passed as either the read or the write set. As a lost
  // network also gives 0, callers cannot tell it from a time-out.
  ZelFdSet set;
  set.Set(fd);
  ZelTime timeout(ns);
  return ZelFdSet::Select(forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &timeout,
                          NetStillUp);
}

// Caps every transfer's deadline (seconds); the box never sets it.
constexpr char kDeadlineSetting[] = "COMM_XFER_DEADLINE_SECONDS";

}  // namespace

// The time a transfer has left, on the time base: a wait is the smaller
// of the read or write time-out and what is left of the whole deadline,
// so a server that sends a byte now and then still ends by the deadline.
struct NetAgent::Deadline {
  // Taken when the object is made, which doXfer does after connecting, so the time spent
  // connecting does not count.
  uint64_t start = ZelReadTimeBase();
  int32_t Seconds(XferRqst* request) const { return ZelWaitCap(kDeadlineSetting, request->TransferSeconds()); }
  // Nanoseconds to wait, at most seconds; 0 when the deadline has passed.
  int64_t Wait(XferRqst* request, int32_t seconds) const {
    // With a 60 s deadline, 50 s gone and a 30 s time-out, the wait is 10 s; at 20 s gone it is
    // the full 30 s; from 60 s on it is 0.
    int64_t left = static_cast<int64_t>(Seconds(request)) * ZelTime::kNsPerSec - ElapsedTimeSince(start).Value();
    int64_t most = static_cast<int64_t>(seconds) * ZelTime::kNsPerSec;
    return left <= 0 ? 0 : left < most ? left : most;
  }
  // Refuses the transfer when its deadline has passed: 0xffff, else 0.
  ZelStatus Check(XferRqst* request) const {
    // The 1 is only a probe: Wait gives a positive value exactly when some of the deadline is
    // left.
    if (Wait(request, 1) > 0) return 0;
    char why[64];
    snprintf(why, sizeof why, "not done in %d s", Seconds(request));
    request->RefuseAnswer("Transfer deadline passed", why);
    return 0xffff;
  }
};

NetAgent::NetAgent() : ZelCore(kOwnerCommMisc) {
  loggerM = CommGlobals::GetLogger();
  getQM = CommGlobals::GetGetQ();
  postQM = CommGlobals::GetPostQ();
  evalQM = CommGlobals::GetEvalQ();
}

NetAgent::~NetAgent() = default;

ZelStatus NetAgent::Process() {
  CommGlobals::Dlog trace("NetAgent:");
  int32_t workDone = 1;
  // Gets run last, so their evaluation falls in the next round. With a single get queued, and
  // nothing added by its evaluation, round one transfers it, round two evaluates it and round
  // three finds nothing and ends the loop.
  while (workDone) {
    int32_t count = 0;
    ZelStatus status = drainGetPostQ(postQM, &count);
    trace.Printf("Process: drainPostQ err %d", status);
    if (status != 0) {
      loggerM->Error("NetAgent: drainPostQ failed, err = %s", ZelErrorName(status));
      return status;
    }
    workDone = count > 0;
    status = drainEvalQ(&count);
    trace.Printf("Process: drainEvalQ err %d", status);
    if (status != 0) {
      loggerM->Error("NetAgent: drainEvalQ failed, err = %s", ZelErrorName(status));
      return status;
    }
    // Each drain sets count back to 0, so the work it found must be noted before the next call.
    // This step only ever raises workDone, so an empty queue does not hide earlier work.
    if (count > 0) workDone = 1;
    // Posts are drained again so that any queued during evaluation go out before the gets.
    status = drainGetPostQ(postQM, &count);
    trace.Printf("Process: drainPostQ err %d", status);
    if (status != 0) {
      loggerM->Error("NetAgent: drainPostQ failed, err = %s", ZelErrorName(status));
      return status;
    }
    if (count > 0) workDone = 1;
    status = drainGetPostQ(getQM, &count);
    trace.Printf("Process: drainGetQ err %d", status);
    if (status != 0) return status;
    if (count > 0) workDone = 1;
  }
  trace.Printf("after the work loop");
  return 0;
}

ZelStatus NetAgent::drainGetPostQ(XferRqstQ* queue, int32_t* count) {
  CommGlobals::Dlog trace("NetAgent:");
  *count = 0;
  while (ref<XferRqst> request = queue->Remove()) {
    ref<ZelString> dump;
    request->Dump(&dump);
    trace.Printf("drainGetPostQ: starting doXfer(%s)", dump->Utf8());
    // A request that names its sub-phase shows it while it transfers; one
    // that cannot be shown counts as a failed transfer.
    ZelStatus status = 0;
    ref<ZelCore> reporter = CommGlobals::GetReporter();
    if (request->GetSubphase() && reporter)
      status = static_cast<CallStatusReporter*>(reporter.get())->UpdateSubphase(request->GetSubphase());
    // Skipped when the sub-phase could not be shown; that status then takes the same failure path
    // as a transfer error.
    if (status == 0) status = doXfer(request, CommGlobals::GetXferTimeout());
    if (status != 0) {
      loggerM->Error("drainGetPostQ: doXfer failed err=%d (%s)", status, ZelErrorName(status));
      request->ReportFailure();
      // The failure is reported to the request first in either case. Returning here leaves the
      // remaining requests in the queue; a tolerated failure is counted but never evaluated.
      if (!request->FErrorsOk()) return status;
      loggerM->Notice("Xfer %s says errors are Ok!", request->GetName());
    } else {
      trace.Printf("drainGetPostQ: doXfer ok (enqueuing evalQ: %s)", request->GetName());
      // Evaluation waits for drainEvalQ, so no request is evaluated while this queue is being
      // drained.
      evalQM->Add(request);
    }
    ++*count;
  }
  return 0;
}

ZelStatus NetAgent::drainEvalQ(int32_t* count) {
  *count = 0;
  while (ref<XferRqst> request = evalQM->Remove()) {
    ZelStatus status = request->Evaluate();
    // Stops at the first failure: the failed request is already off the queue, later ones stay in
    // it.
    if (status != 0) return status;
    ++*count;
  }
  return 0;
}

ZelStatus NetAgent::Upload(XferRqst* request, int32_t fd, int32_t seconds, const Deadline& deadline) {
  CommGlobals::Dlog trace("NetAgent: doXfer:");
  const bool traced = request->TraceWrites();
  for (;;) {
    char* chunk = nullptr;
    // A negative length is a read error and 0 the end of the upload, so a request with nothing to
    // send succeeds at once.
    int32_t length = request->CountedReadUpload(&chunk);
    if (length < 0) {
      loggerM->Error("Error reading upload data: %s for %s", request->GetStatusText(), request->GetName());
      return 0xffff;
    }
    if (length == 0) return 0;
    if (traced) trace.Printf("writing %ld bytes to socket: %.*s", static_cast<long>(length), length, chunk);
    int32_t sent = 0;
    // A socket may take only part of a chunk: if 600 of 1000 bytes are written, the next write
    // starts at byte 600 with 400 left.
    while (sent < length) {
      if (deadline.Check(request) != 0) return 0xffff;
      int ready = WaitFor(fd, true, deadline.Wait(request, seconds));
      if (ready < 0) {
        loggerM->ErrnoError("select failed");
        return 0xffff;
      }
      if (ready == 0) {
        // A wait of 0 may mean that the deadline ran out or just the write time-out; the second
        // check tells them apart, so the right reason is recorded.
        if (deadline.Check(request) != 0) return 0xffff;
        loggerM->Error("timeout waiting to write for %s", request->GetName());
        return 0xffff;
      }
      if (traced) trace.Printf("socket %d ready for writing for %s", fd, request->GetName());
      ssize_t n = write(fd, chunk + sent, static_cast<size_t>(length - sent));
      // A signal before any byte was written is no failure; the retry passes the deadline check
      // again, so repeated signals cannot extend the transfer.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        loggerM->ErrnoError("error writing to socket");
        return 0xffff;
      }
      if (traced) trace.Printf("wrote %ld bytes to socket", static_cast<long>(n));
      sent += static_cast<int32_t>(n);
    }
  }
}

ZelStatus NetAgent::Download(XferRqst* request, int32_t fd, int32_t seconds, const Deadline& deadline) {
  CommGlobals::Dlog trace("NetAgent: doXfer:");
  const bool traced = request->TraceReads();
  for (;;) {
    char* place = nullptr;
    int32_t size = request->GetReadBuffer(&place);
    if (traced) trace.Printf("select-ing for download data for %s", request->GetName());
    if (deadline.Check(request) != 0) return 0xffff;
    int ready = WaitFor(fd, false, deadline.Wait(request, seconds));
    if (ready < 0) {
      loggerM->ErrnoError("select failed");
      trace.Printf("select failed!");
      return 0xffff;
    }
    if (ready == 0) {
      if (deadline.Check(request) != 0) return 0xffff;
      loggerM->Error("XferRqst timeout waiting to read");
      trace.Printf("timeout waiting to read");
      return 0xffff;
    }
    if (traced) trace.Printf("data ready on socket %d for %s", fd, request->GetName());
    // A full buffer ends the answer only when the server has closed too:
    // one byte more is an answer longer than the request keeps.
    char probe;
    // With no room left, the byte goes into probe instead of the request. An answer that exactly
    // fills the buffer thus reads 0 here and succeeds.
    ssize_t n = size > 0 ? read(fd, place, static_cast<size_t>(size)) : read(fd, &probe, 1);
    if (n < 0 && errno == EINTR) continue;
    if (size <= 0 && n > 0) {
      request->RefuseAnswer("Answer too long", "answer longer than its buffer");
      return 0xffff;
    }
    // The server closing the connection is the only successful end; no length is looked for in the
    // answer at this level.
    if (n == 0) {
      trace.Printf("EOF read on connection %d", fd);
      return 0;
    }
    if (n < 0) {
      loggerM->ErrnoError("error reading data");
      return 0xffff;
    }
    if (traced) {
      place[n] = '\0';
      trace.Printf("read %d bytes from socket: %s", static_cast<int>(n), place);
    }
    // The bytes already lie in the request's own buffer; this call tells it how many arrived, and
    // taking fewer than n is a failure.
    if (request->BoundedWriteOutput(static_cast<int32_t>(n)) != n) {
      loggerM->Error("XferRqst Failed to write all bytes: %s", request->GetStatusText());
      trace.Printf("failed to write all bytes");
      return 0xffff;
    }
  }
}

ZelStatus NetAgent::doXfer(XferRqst* request, int32_t seconds) {
  ZelStatus status = request->Open();
  if (status != 0) {
    loggerM->Error("NetAgent::doXfer: open failed on Rqst %s: %s", request->GetDataname(), request->GetStatusText());
    return status;
  }
  ref<ZelSocket> socket;
  status = CommUtil::Connect(Pool(), request->GetHost(), atoi(request->GetPort()), seconds, &socket);
  if (status != 0) {
    loggerM->ErrnoError("zel tcp connect failed");
    CommGlobals::Dlog("NetAgent: doXfer:").Printf("zel tcp socket failed %d", status);
    return status;
  }
  if (!socket) {
    CommGlobals::Dlog("NetAgent: doXfer:").Printf("NULL zelSocket!");
    return 0xffff;
  }
  // One deadline covers upload and download together, so a slow upload leaves less time for the
  // answer.
  const Deadline deadline;
  status = Upload(request, socket->GetFd(), seconds, deadline);
  if (status == 0) status = Download(request, socket->GetFd(), seconds, deadline);
  // Both are closed whether the transfer worked or not, before the status is looked at; Verify
  // therefore runs on a closed request.
  socket->Close();
  request->Close();
  if (status != 0) return status;
  status = request->Verify();
  if (status != 0)
    loggerM->Error("XferRqst of %s did not verify: %s", request->GetName(), request->GetStatusText());
  return status;
}

// Drops waiting requests without transferring or evaluating them. The queues belong to
// CommGlobals, so other users of them see them emptied too.
void NetAgent::FlushQueues() {
  CommGlobals::Dlog("NetAgent:").Printf("flushing all queues");
  getQM->Flush();
  postQM->Flush();
  evalQM->Flush();
}
