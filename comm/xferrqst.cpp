/*
 * Carries the bookkeeping common to transfer requests, and the locked queues that hold them. Open,
 * Close, Verify and Evaluate each run the lower-case method of the same name, such as the verify()
 * a subclass overrides, then set a done flag and trace the state. The counted reads and writes
 * keep the totals that DumpStatus prints and that the answer limit is checked against. A new
 * request numbers itself from the master queue and joins it while still being constructed.
 */
#include "comm/xferrqst.h"

#include <cstdio>

#include "comm/commglobals.h"
#include "runtime/mempool.h"
#include "runtime/zelsema.h"

namespace {

// "<what> (<DumpStatus>)"
void Trace(XferRqst* request, const char* what) {
  // The text is built afresh for each trace, so it shows the flags as they stand at that moment;
  // callers set their flag first.
  ref<ZelString> status;
  request->DumpStatus(&status);
  CommGlobals::Dlog("XferRqst").Printf("%s (%s)", what, status->Utf8());
}

char Flag(int32_t value) { return value ? 'T' : 'F'; }

}  // namespace

XferRqst::XferRqst(ZelMempool* pool, int32_t type, const char* host, const char* port, const char* name,
                   const char* dataname, CommLogger* logger)
    : ZelCore(kOwnerCommXferRqst), loggerM(logger), nTypeM(type) {
  ipaddrM = new (pool) ZelString(host);
  portM = new (pool) ZelString(port);
  nameM = new (pool) ZelString(name);
  datanameM = new (pool) ZelString(dataname);
  statusM = new (pool) ZelString("");
  ref<XferRqstQ> master = CommGlobals::GetMasterQ();
  Counter counter;
  // The filter is used for its side effect: it is shown the queued requests and read back
  // afterwards. A count of 4 makes this request number 5.
  master->RemoveFirstMatch(&counter);
  nIdM = counter.Count() + 1;
  // The master queue's reference keeps this request alive past the caller's.
  master->Add(this);
}

XferRqst::~XferRqst() = default;

// The first three hooks report not done, and PostAfterSuccess reports done. All four return 0, so
// a subclass overrides just the stage where it has work.
ZelStatus XferRqst::PostBegin(int32_t* done) {
  *done = 0;
  return 0;
}
ZelStatus XferRqst::PostAfterRunme(int32_t* done) {
  *done = 0;
  return 0;
}
ZelStatus XferRqst::PostAfterDbLoad(int32_t* done) {
  *done = 0;
  return 0;
}
ZelStatus XferRqst::PostAfterSuccess(int32_t* done) {
  *done = 1;
  return 0;
}

// The old string object is replaced, not changed, so a reference taken earlier keeps the old text.
void XferRqst::SetStatus(const char* text) { statusM = new (Pool()) ZelString(text); }

void XferRqst::Dump(ref<ZelString>* out) {
  ZelString::Format(out, Pool(), "#%d type=%d ipaddr=%s port=%s name=%s dataname=%s", nIdM, nTypeM, GetHost(),
                    GetPort(), GetName(), GetDataname());
}

void XferRqst::DumpStatus(ref<ZelString>* out) {
  ZelString::Format(out, Pool(),
                    "#%d fopen=%c fclose=%c fverify=%c feval=%c fopenstatus=%c verifystatus=%c evalstatus=0x%x "
                    "nread=%d nwrite=%d nreaderr=%d nwriteerr=%d",
                    nIdM, Flag(fOpenDoneM), Flag(fCloseDoneM), Flag(fVerifyDoneM), Flag(fEvalDoneM),
                    Flag(nOpenStatusM), Flag(nVerifyStatusM), static_cast<unsigned>(nEvalStatusM), nBytesReadM,
                    nBytesWrittenM, nReadFailuresM, nWriteFailuresM);
}

ZelStatus XferRqst::Open() {
  // A repeated call is traced but not stopped: open() runs again and its result replaces the
  // first. The other three steps treat repetition the same way.
  if (fOpenDoneM) Trace(this, "ERROR: Open called twice on");
  nOpenStatusM = open();
  fOpenDoneM = 1;
  Trace(this, "Open() done:");
  return nOpenStatusM;
}

void XferRqst::Close() {
  if (fCloseDoneM) Trace(this, "ERROR: Close called twice on");
  close();
  fCloseDoneM = 1;
  Trace(this, "Close() done:");
}

ZelStatus XferRqst::Verify() {
  if (fVerifyDoneM) Trace(this, "ERROR: Verify called twice on");
  nVerifyStatusM = verify();
  fVerifyDoneM = 1;
  Trace(this, "Verify() done:");
  return nVerifyStatusM;
}

ZelStatus XferRqst::Evaluate() {
  if (fEvalDoneM) Trace(this, "ERROR: Eval called twice on");
  nEvalStatusM = evaluate();
  fEvalDoneM = 1;
  Trace(this, "Evaluate() done:");
  return nEvalStatusM;
}

int32_t XferRqst::CountedReadUpload(char** out) {
  int32_t n = ReadUpload(out);
  // A negative result counts as one failure and leaves the byte total alone, so the total never
  // shrinks.
  if (n < 0)
    ++nReadFailuresM;
  else
    nBytesReadM += n;
  return n;
}

int32_t XferRqst::CountedWriteOutput(int32_t count) {
  int32_t n = WriteOutput(count);
  if (n < 0)
    ++nWriteFailuresM;
  else
    nBytesWrittenM += n;
  return n;
}

int32_t XferRqst::BoundedWriteOutput(int32_t count) {
  // The sum is made in 64 bits so that a large count cannot overflow it past the check. With a
  // limit of 100 and 90 bytes written, 10 more are accepted and 11 are refused.
  if (static_cast<int64_t>(nBytesWrittenM) + count > MaxAnswerBytes()) {
    char why[64];
    snprintf(why, sizeof why, "answer longer than %d bytes", MaxAnswerBytes());
    RefuseAnswer("Answer too long", why);
    // Nothing was passed to WriteOutput, so CountedWriteOutput did not see this failure and it is
    // counted here.
    ++nWriteFailuresM;
    return -1;
  }
  return CountedWriteOutput(count);
}

// The status text is set before the answer is dropped, and the reason goes to the log only.
void XferRqst::RefuseAnswer(const char* status, const char* why) {
  SetStatus(status);
  loggerM->Error("XferRqst of %s refused: %s", GetName(), why);
  DropAnswer();
}

XferRqstQ::XferRqstQ(const char* name) : ZelCore(kOwnerCommXferRqst), listM(kOwnerCommXferRqst) {
  lockM = new (Pool()) ZelLockUnshared();
  nameM = new (Pool()) ZelString(name);
}

XferRqstQ::~XferRqstQ() { listM.RemoveAll(); }

void XferRqstQ::Add(XferRqst* request) {
  lockM->Lock();
  if (fTraceM) {
    ref<ZelString> dump;
    request->Dump(&dump);
    CommGlobals::Dlog("XferRqst").Printf("XferRqstQ(%s) adding (%s)", GetName(), dump->Utf8());
  }
  listM.Append(request);
  lockM->Unlock();
}

ref<XferRqst> XferRqstQ::Remove() {
  lockM->Lock();
  // The local reference is taken before the list gives up its own; otherwise removing the request
  // could destroy it before it is returned. An empty queue yields a null reference.
  ref<XferRqst> head(static_cast<XferRqst*>(listM.GetHead().get()));
  if (head) listM.Remove(head);
  lockM->Unlock();
  return head;
}

ref<XferRqst> XferRqstQ::RemoveFirstMatch(PostProcFilter* filter) {
  lockM->Lock();
  ref<XferRqst> found;
  // The walk uses the list's own cursor, so even a search that removes nothing needs the lock.
  // Match therefore runs with the lock held.
  for (listM.First(); listM.IsValid(); listM.Next()) {
    XferRqst* request = static_cast<XferRqst*>(listM.Current().get());
    if (filter->Match(request)) {
      found = request;
      break;
    }
  }
  // Removal waits until the walk has ended, and found already keeps the request alive. Without a
  // match the queue is unchanged and the result is null.
  if (found) listM.Remove(found);
  lockM->Unlock();
  return found;
}

// The answer holds only while the lock does: another thread may add or remove before the caller
// acts on it. To take a request, call Remove and test the result.
int32_t XferRqstQ::FIsEmpty() {
  lockM->Lock();
  int32_t empty = listM.IsEmpty();
  lockM->Unlock();
  return empty;
}

// Only this queue's references go; a request that is also in the master queue lives on there.
void XferRqstQ::Flush() {
  lockM->Lock();
  listM.RemoveAll();
  lockM->Unlock();
}
