#pragma once
// The main service request: carries the ident to "/kelu-service/HServer.cgi"
// and turns the answer into the rest of the call's work (downloads, the
// clock, settings), then, after the call, stores what the answer set.
#include <cstdint>
#include <string>

#include "comm/filerqst.h"
#include "comm/partialdownload.h"
#include "comm/respblock.h"

class HServerRqst : public FileRqst {
 public:
  static constexpr const char* kSendFile = "/var/tmp/HServer.send";
  static constexpr const char* kRecvFile = "/var/tmp/HServer.recv";

  HServerRqst(ZelMempool* pool, const char* host, const char* port, CommLogger* logger);
  ~HServerRqst() override;

  int32_t TraceWrites() override { return 1; }
  int32_t TraceReads() override { return 1; }
  // Reads the answer and queues its work; the request then waits in
  // "post-proc" whatever the steps answered (not when unreadable).
  ZelStatus evaluate() override;
  // The six stores; done stays 0.
  ZelStatus PostAfterRunme(int32_t* done) override;
  // Inventory file, then the data sets the service no longer assigns.
  ZelStatus PostAfterSuccess(int32_t* done) override;

  // The ident's "IDB_LOCATIONID" and "IDB_HEADEND" values: of every "|"
  // item, the part before its first "-".
  void SetLocationIds(const char* text);
  void SetHeadendIds(const char* text);
  static void ParseIdList(ref<ZelStringList>* out, ZelMempool* pool, const char* text);

  // The steps of evaluate, in their order.
  ZelStatus ApplyTimeout();
  ZelStatus evaluateCapRqstUrl();
  ZelStatus ApplyDataCollection();
  // The private, thumbs, force-backhaul and log steps in this order.
  ZelStatus ApplyBackChannels();
  // Shows "Set_Clock" while the clock is set.
  ZelStatus ShowSetClock();
  ZelStatus EvaluatePrivateBackChannel();
  ZelStatus EvaluateThumbBackChannel();
  ZelStatus ApplyForceBackhaul();
  ZelStatus EvaluateLogBackChannel();
  // "%s.%.8s" of the client token (a fresh unstored one while a commerce
  // log goes up this call) and a nonce; 0xffff without random bytes.
  ZelStatus MakePrivateId(int32_t regenerate, std::string* id);
  // Upper-case hexadecimal of bits / 8 random bytes; false on failure.
  bool getRandomHex(int32_t bits, std::string* out);
  // text with its first placeholder replaced.
  static std::string ReplaceFirst(const std::string& text, const char* placeholder, const std::string& with);
  ZelStatus SetClock();
  ZelStatus EnqueueGlobalMessages();
  ZelStatus EnqueueSoftwareList();
  ZelStatus StoreLoadOrder();
  ZelStatus EnqueueDownloads(const char* list);
  // The words after "ntpdate -b": letters, digits, '-', '.', blanks and
  // tabs up to the first other byte. 0xffff when there is none.
  static ZelStatus ExtractTimeServer(const char* value, std::string* run);

  ZelStatus StoreSequenceCookie();
  ZelStatus StoreDataGroupList();
  ZelStatus StorePublicLogFilter();
  ZelStatus StoreDialConfig();
  ZelStatus ProcessVrxMessage();
  ZelStatus StoreSwSystemName();
  ZelStatus StoreInventoryFile();
  ZelStatus CleanupDataSets();
  // Whether the server-controlled data set stays: only a group list the
  // service sent can say it goes.
  int32_t FKeepDataSet(const char* name);

  SvrResp* GetResponse() const { return responseM; }
  int32_t FProgramData() const { return fProgramDataM; }

 private:
  int32_t nForceBackhaulM = 0;
  ref<ZelStringList> locationIdsM;
  ref<ZelStringList> headendIdsM;
  int32_t fProgramDataM = 0;
  ref<SvrResp> responseM;
  ref<PartialDownload> pPartialM;
};

// 1 when the private upload is due: more than 86400 s since the last one,
// or the clock went back.
int32_t FCheckLastPrivBackhaul();
