#pragma once
// An upload of a log the log manager prepared, to a back-channel URL the
// service named; the answer's "Status" must begin with "ok".
#include <cstdint>

#include "comm/httprqst.h"

class BackhaulRqst : public HttpPostRqst {
 public:
  // *out stays null for a malformed URL (logged masked with maskKey).
  static void CreateFromURL(ref<BackhaulRqst>* out, ZelMempool* pool, const char* url, const char* inputFile,
                            const char* backhaulName, const char* maskKey, CommLogger* logger);

  BackhaulRqst(ZelMempool* pool, const char* host, const char* port, const char* path, const char* inputFile,
               const char* backhaulName, CommLogger* logger);
  ~BackhaulRqst() override;

  int32_t TraceWrites() override { return 0; }
  int32_t TraceReads() override { return 1; }
  int32_t ParseHeader() override { return 1; }
  // 0 without "Status" or with one beginning "ok", else 0xffff.
  int32_t parseBody() override;
  ZelStatus verify() override;
  // The private upload stores its time as the last private backhaul.
  ZelStatus evaluate() override;
  void SetPrivate(int32_t flag) { fPrivateM = flag; }

 private:
  int32_t fPrivateM = 0;
};
