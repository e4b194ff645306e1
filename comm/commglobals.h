#pragma once
// What one call request of the daemon shares between its parts: the
// transfer queues, the call's id and flags, the loggers. Created at the start
// of every call request and destroyed at its end; reached from anywhere in
// the process through CommGlobals::Get, so call kinds, requests and the
// modem code need nothing passed down to them.
#include <cstdint>

#include "broadcast/avalanchemanager.h"
#include "comm/commlogger.h"
#include "comm/xferrqst.h"
#include "runtime/formatter.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// The local owner ids of the comm pool (32 to 39).
enum CommOwner : int32_t {
  kOwnerCommMisc = 32,
  kOwnerCommGlobals = 33,
  kOwnerCommLogger = 34,
  kOwnerCommModem = 35,
  kOwnerCommCall = 36,
  kOwnerCommXferRqst = 37,
};

class CommGlobals : public ZelCore {
 public:
  // Debug lines "%s %s" (prefix, text) at level 6 through the globals'
  // logger; texts are cut at 4096 bytes. Made on the stack per line.
  class Dlog : public Formatter {
   public:
    explicit Dlog(const char* prefix);
    ~Dlog() override;
    int32_t Write(const char* text, int32_t length) override;

   private:
    const char* pPrefixM;
  };

  // Names the comm pool's local owners, creates and registers the globals.
  // REQUIRES: none registered. 0, or the failure of the resource start
  // (nothing stays registered then). A box without the dial-up group reads
  // its texts as empty.
  static ZelStatus Init(ZelMempool* pool);
  // Drops the queues and every reference in order and the registration.
  static void Destroy();
  // A new reference to the registered globals, or null outside a call.
  static ref<CommGlobals> Get();

  // Accessors of the registered globals; REQUIRES: they exist.
  static ref<CommLogger> GetLogger();
  static ref<ZelCore> GetDialConfig();
  static void SetDialConfig(ZelCore* config);
  static ref<ZelCore> GetReporter();
  static void SetReporter(ZelCore* reporter);
  static ref<ZelCore> GetSwDesc();
  static void SetSwDesc(ZelCore* desc);
  static ref<ZelCore> GetDaemon();
  static void SetDaemon(ZelCore* daemon);
  static const char* GetSerialNumber();
  static const char* GetCallId();
  static const char* GetLoadOrder();
  static void SetLoadOrder(const char* order);
  static ref<XferRqstQ> GetEvalQ();
  static ref<XferRqstQ> GetGetQ();
  static ref<XferRqstQ> GetPostQ();
  static ref<XferRqstQ> GetPostProcQ();
  static ref<XferRqstQ> GetMasterQ();
  static int32_t GetPppdPid();
  static void SetPppdPid(int32_t pid);
  // Traces "Checking net state: %d"; 1 while the connection is up.
  static int32_t GetNetState();
  static void SetNetState(int32_t state);
  static int32_t FUseEthernet();
  static void SetUseEthernet(int32_t flag);
  static int32_t FDynamicNet();
  static void SetDynamicNet(int32_t flag);
  static int32_t GetXferTimeout();
  static void SetXferTimeout(int32_t seconds);
  static int32_t FBackhaulCall();
  static void SetBackhaulCall(int32_t flag);
  // This call was a backhaul call and every log upload of it was evaluated
  // cleanly (the master queue's uploads); logs both halves.
  static int32_t FBackhaulDone();
  static int32_t FLogsDiverted();
  static void SetLogsDiverted(int32_t flag);
  static int32_t FUserRequest();
  static void SetUserRequest(int32_t flag);
  static int32_t FPal();
  static int32_t FCommerceLogQueued();
  static void SetCommerceLogQueued(int32_t flag);
  // The broadcast directories known to this call (AvalancheDirectory): the
  // list itself, which the call kinds fill and empty.
  static ZelCoreArray* GetDirectoryList();
  // The first section of type 4 named name, over the list's directories in
  // order: 0 with its directory and key, else 0xffff with none and -1.
  static ZelStatus FindDirectoryFile(const char* name, ref<AvalancheDirectory>* directory, int32_t* fileId);
  // Stores the id and writes "%s\n" to "/var/persist/lastCallId"
  // (replaced); a file that cannot be written is not reported.
  static void SaveLastCallId(const char* callId);
  // "Rqst Summary Start", each master request's Dump and DumpStatus, "Rqst Summary End".
  static void DumpRqstSummary();

  ~CommGlobals() override;

 private:
  explicit CommGlobals(ZelMempool* pool);
  static CommGlobals* Registered();

  ref<CommLogger> loggerM;
  ref<ZelCore> dialConfigM;
  ref<ZelCore> reporterM;
  ref<ZelCore> swDescM;
  ref<ZelCore> clientM;
  ref<ZelString> serialNumberM;
  ref<ZelString> callIdM;
  ref<ZelString> loadOrderM;
  ref<XferRqstQ> evalQM, getQM, postQM, postProcQM, masterQM;
  volatile int32_t nPppdPidM = 0;
  volatile int32_t nNetStateM = 0;
  int32_t fUseEthernetM = 0;
  int32_t fDynamicNetM = 0;
  int32_t nXferTimeoutM = 180;
  int32_t fBackhaulCallM = 0;
  int32_t fLogsDivertedM = 0;
  int32_t fUserRequestM = 0;
  int32_t fPalM = 0;
  int32_t fCommerceLogQueuedM = 0;
  // 1 when Init registered the process's resources (Destroy removes them).
  int32_t fOwnResourcesM = 0;
  ZelCoreArray directoriesM;
};
