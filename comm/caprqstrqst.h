#pragma once
// The box's own capture requests sent up ("TmsId=%s Name=%s Args=%s" lines
// of "/var/tmp/caprqst.post"), and the answer's "URL=" downloads queued.
#include <cstdint>

#include "comm/httprqst.h"

class CapRqstRqst : public HttpPostRqst {
 public:
  static constexpr const char* kPostFile = "/var/tmp/caprqst.post";
  static constexpr const char* kResponseFile = "/var/tmp/caprqst.response";
  static constexpr int32_t kMaxLine = 510;
  // The answer has a line or two for each of the box's own capture
  // requests, a few dozen at most: 256 lines at the longest the reader
  // takes leave room and keep "/var" safe.
  static constexpr int32_t kMaxAnswer = 256 * (kMaxLine + 2);
  // Downloads one answer may queue: each holds buffers of the process's
  // pool, which 256 of them would overflow (a reboot). The rest are refused.
  static constexpr int32_t kMaxDownloads = 64;
  // Nor is one queued with less than this left in the pool.
  static constexpr uint32_t kPoolReserve = 256 * 1024;

  // *out stays null for a malformed URL (logged).
  static void Create(ref<CapRqstRqst>* out, ZelMempool* pool, const char* url, const char* boxId, const char* callId,
                     CommLogger* logger);
  // The post file of every capture request the box made (CreatedBy 2), from
  // "/CaptureRequest/Name" and "/CaptureRequest/Cancelled". REQUIRES: a
  // database, no job.
  static ZelStatus WritePostFile(ZelMempool* pool, CommLogger* logger);

  CapRqstRqst(ZelMempool* pool, const char* host, const char* port, const char* path, const char* boxId,
              const char* callId, CommLogger* logger);
  ~CapRqstRqst() override;

  int32_t TraceWrites() override { return 1; }
  int32_t TraceReads() override { return 1; }
  int32_t FErrorsOk() override { return 1; }
  // Any header, unless it announces more than kMaxAnswer.
  int32_t ParseHeader() override;
  // The body within kMaxAnswer, its header within the read buffer.
  int32_t MaxAnswerBytes() override { return kMaxAnswer + kBufferSize; }
  ZelStatus SendExtraHeaders() override;
  // Reads the answer: "ERR_MSG=" logged, "URL=" downloads on "get".
  ZelStatus evaluate() override;

 private:
  ref<ZelString> boxIdM;
  ref<ZelString> callIdM;
};
