#pragma once
// Uploads to the service: the service logs under "/var/log" (moved aside
// into a work file, appended to a pending upload file that goes only once
// the service answers "done") and the performance log.
#include <cstdint>

#include "comm/httprqst.h"

class SvcLogRqst : public HttpPostRqst {
 public:
  // Moves the log to "<log>.tmp" and appends it to "<log>.upload", the
  // file posted. Nothing new (FHasNewData 0) without a log; a failed write
  // keeps the work file, whose bytes the next request appends first.
  SvcLogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger, const char* path,
             const char* name, const char* logFile);
  ~SvcLogRqst() override;

  int32_t TraceWrites() override { return 0; }
  int32_t TraceReads() override { return 1; }
  int32_t ParseHeader() override { return 1; }
  // 1 when the body begins with "done".
  int32_t parseBody() override;
  // The upload file goes after "done"; else 0xffff and it stays.
  ZelStatus verify() override;
  int32_t FHasNewData() const { return fNewDataM; }

 private:
  // Appends the work file to the upload file and removes it: the bytes
  // copied, or -1 when a write failed (the work file then stays).
  int32_t AppendWorkFile();

  int32_t fNewDataM = 0;
  ref<ZelString> logFileM;
  ref<ZelString> workFileM;
};

class MlogRqst : public SvcLogRqst {
 public:
  MlogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger);
};

class CommerceLogRqst : public SvcLogRqst {
 public:
  CommerceLogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger);
};

class PerfLogRqst : public HttpPostRqst {
 public:
  PerfLogRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger);
  ~PerfLogRqst() override;

  int32_t TraceWrites() override { return 0; }
  int32_t TraceReads() override { return 1; }
  int32_t FErrorsOk() override { return 1; }
  int32_t ParseHeader() override { return 1; }
  // 0 without a body, else 1 when "done" occurs in it.
  int32_t parseBody() override;
  ZelStatus verify() override;
};
