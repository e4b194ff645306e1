#pragma once
// The local access number service ("411"): the box's dialling situation
// posted as a form to "/kelu-service/VRX411.cgi", and what the answer
// changes: the area-code object to fetch, the toll-free authorisation and
// the toll-free number of the phone configuration.
#include <cstdint>

#include "comm/commlogger.h"
#include "comm/filerqst.h"
#include "comm/respblock.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class Vrx411Rqst : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Every value is stored
  // already URL-escaped; null values are written empty.
  explicit Vrx411Rqst(CommLogger* logger);
  ~Vrx411Rqst() override;

  // Stores the escaped text in *field.
  void Set(ref<ZelString>* field, const char* text);
  // The whole request into the box path: 1 when written, 0 when the file
  // cannot be created or written (logged).
  int32_t WriteBody(const char* path);
  void Dump();
  // The form text, ending in "&".
  void FormText(ref<ZelString>* out);

  ref<ZelString> areaCode, prefix, curPhNum, objVer, vrxId, callId, dialPrefix, callWaitPrefix, dialToneCheck,
      offHookDetect, tonePulseDial, tollFreeAuth, dialInAreaCode, callType, swVerName;

 private:
  const char* pRequestLineM;
  ref<CommLogger> loggerM;
};

class Vrx411Resp : public RespBlock {
 public:
  explicit Vrx411Resp(CommLogger* logger);
  ~Vrx411Resp() override;

  // All four keys required; 0 or the reader's failure.
  ZelStatus Parse(const char* path);
  void Dump();
  // 0 to 5 as they are, "" as 0; anything else is 666 (logged).
  int32_t ConvertTollFreeAuth(const char* text);

  int32_t tollFreeAuth = 0;
  ref<ZelString> errMsg, areaCodeObj, tollFreeAuthText, tollFreeNum;
};

class FourOneOneRqst : public FileRqst {
 public:
  static constexpr const char* kSendFile = "/var/tmp/VRX411.send";
  static constexpr const char* kRecvFile = "/var/tmp/VRX411.recv";

  // callKind: 1 daily, 6 setup with headend, 8 the local-access-number call.
  FourOneOneRqst(ZelMempool* pool, const char* host, const char* port, int32_t callKind, CommLogger* logger);
  ~FourOneOneRqst() override;

  int32_t TraceWrites() override { return 1; }
  int32_t TraceReads() override { return 1; }
  // Reads the answer, queues the area-code download; an unreadable answer
  // is returned at once and never reaches the post-call steps.
  ZelStatus evaluate() override;
  // Applies the toll-free authorisation and number; done = 1.
  ZelStatus PostAfterRunme(int32_t* done) override;
  // The stored authorisation after answer a over stored b, and the
  // data-changed event to send (-1: none). *store 1 when a is stored.
  static int32_t DecideTollFree(int32_t a, int32_t b, int32_t callKind, int32_t* store, int32_t* event);

  ref<Vrx411Resp> response;

 private:
  ZelStatus RemoveTollFreeDialIn();
  ZelStatus SetTollFreeNumber(const char* number);

  int32_t nCallKindM;
};
