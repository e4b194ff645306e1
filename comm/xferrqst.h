#pragma once
// Transfer requests and their queues. A request is one exchange with one
// server over its own TCP connection: what is uploaded, where the answer
// goes, and what is done with it afterwards. NetAgent drives every request
// through the virtual steps below; the concrete classes say what they do.
#include <cstdint>

#include "comm/commlogger.h"
#include "runtime/zelcore.h"
#include "runtime/zellist.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;
class ZelLockUnshared;

class XferRqst : public ZelCore {
 public:
  // The service's answers (the main one, the local access numbers', the
  // capture requests') run to a few KB. 128 KiB holds every key the
  // answer's reader knows at the longest line it reads (4 KiB) with room
  // beside, and keeps what a stranger can put into "/var" small.
  static constexpr int32_t kMaxAnswerBytes = 128 * 1024;
  // A few KB take seconds even over the modem: a minute leaves a slow
  // service its room, and a server that drips its answer no more.
  static constexpr int32_t kAnswerSeconds = 60;
  // What a transfer's deadline allows per byte it carries beyond the
  // answer: a modem line trained down to 9600 bit/s still moves 1 KB/s.
  static constexpr int32_t kSlowestBytesPerSecond = 1000;

  // REQUIRES: made by operator new (size, pool) and the client globals
  // exist (the id counts their "master" queue, which takes the request).
  XferRqst(ZelMempool* pool, int32_t type, const char* host, const char* port, const char* name,
           const char* dataname, CommLogger* logger);
  ~XferRqst() override;

  // --- the steps every class supplies or inherits ---
  // Non-zero: trace the upload (TraceWrites) or download side (TraceReads;
  // read buffers then keep a byte for the NUL).
  virtual int32_t TraceWrites() = 0;
  virtual int32_t TraceReads() = 0;
  // Where the next received bytes go (*out); answers how many fit.
  virtual int32_t GetReadBuffer(char** out) = 0;
  virtual void ReportFailure() {}
  // 1: a failed transfer of this request does not stop its queue.
  virtual int32_t FErrorsOk() { return 0; }
  // 1: a download the post-call loader may take.
  virtual int32_t FLoadable() { return 0; }
  // Post-call hooks: *done = 1 takes the request out of "post-proc".
  virtual ZelStatus PostBegin(int32_t* done);
  virtual ZelStatus PostAfterRunme(int32_t* done);
  virtual ZelStatus PostAfterDbLoad(int32_t* done);
  virtual ZelStatus PostAfterSuccess(int32_t* done);
  // "#%d type=%d ipaddr=%s port=%s name=%s dataname=%s"
  virtual void Dump(ref<ZelString>* out);
  // The flags, statuses and counters in one line.
  virtual void DumpStatus(ref<ZelString>* out);
  virtual ZelStatus close() = 0;
  virtual ZelStatus evaluate() { return 0; }
  // The next chunk to send in *out: its length, 0 at the end, < 0 failed.
  virtual int32_t ReadUpload(char** out) = 0;
  virtual ZelStatus open() = 0;
  virtual ZelStatus verify() { return 0; }
  // Takes count bytes from the read buffer: the count taken, < 0 failed.
  virtual int32_t WriteOutput(int32_t count) = 0;
  // The most answer bytes (header included) the request takes.
  virtual int32_t MaxAnswerBytes() { return kMaxAnswerBytes; }
  // Seconds the whole exchange may take once connected.
  virtual int32_t TransferSeconds() { return kAnswerSeconds; }
  // Removes whatever the request stored of an answer that was refused.
  virtual void DropAnswer() {}

  // --- once-each wrappers; a second call traces and runs the step again ---
  ZelStatus Open();
  void Close();
  ZelStatus Verify();
  ZelStatus Evaluate();
  // ReadUpload and WriteOutput keeping the byte and failure counters.
  int32_t CountedReadUpload(char** out);
  int32_t CountedWriteOutput(int32_t count);
  // CountedWriteOutput while the answer stays within MaxAnswerBytes; a
  // count that would pass it is refused whole (RefuseAnswer): -1.
  int32_t BoundedWriteOutput(int32_t count);
  // Fails the transfer: status text, one log line "XferRqst of %s refused:
  // %s" (the name and why), then DropAnswer.
  void RefuseAnswer(const char* status, const char* why);
  int32_t FEvalOk() const { return fEvalDoneM && nEvalStatusM == 0; }

  // --- accessors ---
  int32_t GetId() const { return nIdM; }
  int32_t GetType() const { return nTypeM; }
  const char* GetName() const { return ZelString::Utf8(nameM); }
  const char* GetDataname() const { return ZelString::Utf8(datanameM); }
  const char* GetHost() const { return ZelString::Utf8(ipaddrM); }
  const char* GetPort() const { return ZelString::Utf8(portM); }
  const char* GetStatusText() const { return statusM ? statusM->Utf8() : ""; }
  int32_t FHasStatus() const { return statusM && statusM->Utf8Length() > 0; }
  void SetStatus(const char* text);
  ZelString* GetAttachment() const { return attachmentM; }
  void SetAttachment(ZelString* text) { attachmentM = text; }
  // The sub-phase shown while this request transfers, or null.
  const char* GetSubphase() const { return pSubphaseM; }
  void SetSubphase(const char* subphase) { pSubphaseM = subphase; }
  CommLogger* GetLogger() const { return loggerM; }
  int32_t BytesRead() const { return nBytesReadM; }
  int32_t BytesWritten() const { return nBytesWrittenM; }

 protected:
  ref<ZelString> statusM;
  ref<CommLogger> loggerM;
  int32_t nTypeM;
  ref<ZelString> ipaddrM;
  ref<ZelString> portM;
  ref<ZelString> nameM;
  ref<ZelString> datanameM;
  ref<ZelString> attachmentM;
  int32_t fOpenDoneM = 0, fCloseDoneM = 0, fEvalDoneM = 0, fVerifyDoneM = 0;
  int32_t nOpenStatusM = 0, nEvalStatusM = 0, nVerifyStatusM = 0;
  int32_t nBytesReadM = 0, nBytesWrittenM = 0, nReadFailuresM = 0, nWriteFailuresM = 0;
  int32_t nIdM;
  const char* pSubphaseM = nullptr;
};

// A test over the requests of a queue; Match may count or collect as it goes.
class PostProcFilter {
 public:
  virtual ~PostProcFilter() = default;
  virtual int32_t Match(XferRqst* request) = 0;
};

// Accepts nothing, counts everything it sees.
class Counter : public PostProcFilter {
 public:
  int32_t Match(XferRqst*) override {
    ++nCountM;
    return 0;
  }
  int32_t Count() const { return nCountM; }

 private:
  int32_t nCountM = 0;
};

// Accepts the downloads the post-call loader may take.
class LoadableFilter : public PostProcFilter {
 public:
  int32_t Match(XferRqst* request) override { return request->FLoadable(); }
};

// First in, first out; every operation holds the queue's lock throughout.
class XferRqstQ : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool); name is copied.
  explicit XferRqstQ(const char* name);
  ~XferRqstQ() override;

  // Appends (one reference); traces "XferRqstQ(%s) adding (%s)" when tracing.
  void Add(XferRqst* request);
  // The oldest request, taken out, or null.
  ref<XferRqst> Remove();
  // The first request the filter accepts, taken out, or null; a filter
  // that never accepts sees every request.
  ref<XferRqst> RemoveFirstMatch(PostProcFilter* filter);
  int32_t FIsEmpty();
  // Takes out and drops every request.
  void Flush();
  void SetTrace(int32_t flag) { fTraceM = flag; }
  const char* GetName() const { return ZelString::Utf8(nameM); }

 private:
  ZelList listM;
  ref<ZelLockUnshared> lockM;
  ref<ZelString> nameM;
  int32_t fTraceM = 1;
};
