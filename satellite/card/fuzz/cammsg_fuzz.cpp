// Access-card messages from outside (the card and the receiver send them)
// through the card interface's parser: the receive buffer as the card
// manager's read leaves it, parsed into its command's class, the card state
// updated from it, cached, answered by default and taken again. The Cam runs
// without a receiver, so nothing it sends leaves the process.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/core/fuzz/dbfuzzvolume.h"
#include "events/evtpipe.h"
#include "runtime/hwcap.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammanager.h"
#include "satellite/card/cammsg.h"
#include "testing/cardpeer.h"

namespace {

// Held for the process's life and never destroyed: stopping the Cam joins
// its services' thread, which a fuzzer's exit must not wait for.
ZelMempool* mainPoolG = nullptr;
DbCacheManager* cacheG = nullptr;
EvtPipeControl* controlG = nullptr;
Cam* camG = nullptr;

}  // namespace

void KeluFuzzSetUp() {
  // The main thread first, in a pool of its own, so the database state and
  // the card's globals belong to its thread group.
  if (ZelMempool::CreatePrivate("cardmain", 1 << 20, nullptr, &mainPoolG) != 0) abort();
  ZelThread::CreateMainThread(mainPoolG, "camfuzz");
  dbfuzz::SetUp();
  ref<DbCacheManager> cache;
  DbCacheManager::Create(dbfuzz::pool, 0, 0, 0, &cache);
  cacheG = cache.get();
  ZelCore::Ref(cacheG);
  FILE* cap = fopen((kelufuzz::Root() + "/dev/mswitch0").c_str(), "w");
  if (!cap) abort();
  fputs("kind=2 digital=2 analog=1\n", cap);
  fclose(cap);
  ZelHwCap::ResetProbeForTesting();
  controlG = new (dbfuzz::pool) EvtPipeControl();
  ZelCore::Ref(controlG);
  timeval quick = {0, 50000};
  CamManagerSetReadTimeout(quick);
  camG = new (dbfuzz::pool) Cam(controlG);
  ZelCore::Ref(camG);
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  using kelutest::CardMessage;
  kelutest::Bytes pattern;
  for (int i = 0; i < 48; i++) pattern.push_back(static_cast<uint8_t>(i % 5 == 4 ? 0 : 'a' + i % 26));
  std::vector<kelufuzz::Seed> seeds = {
      {"display-text", CardMessage(kCamDisplayMessage, 12 + 3 + 20, 1, {0xFF, 0, 5, 'h', 'e', 'l', 'l', 'o'})},
      {"copy-status", CardMessage(kCamCopyStatus, 32, 5, {1})},
      {"write-file-input1", CardMessage(kCamWriteFile | kCamInputFlag, 32, 7, {0, 0, 0, 1, 1, 9})},
      {"purchase-abort", CardMessage(kCamPurchaseAbort, 40, 2)},
  };
  const uint16_t commands[] = {kCamSetControlWord, kCamChannelChange, kCamTuneToChannel, kCamCaDisplayMenu,
                               kCamDisplayCaDialogBox, kCamDisplayCaTextEntry, kCamDefineCaMenu, kCamNewEmail,
                               kCamEmailAvailable, kCamHandlePurchaseOffer, kCamRetrievePurchasesResponse,
                               kCamSetCamConfig, kCamUICamInserted, kCamExecuteTestResponse,
                               kCamGetSubscriberInfoResponse, kCamGetUserLimitsResponse, kCamSetMarketId};
  for (uint16_t c : commands) {
    char name[32];
    snprintf(name, sizeof name, "command-%04x", c);
    seeds.push_back({name, CardMessage(c, 12 + 200, 100 + c, pattern)});
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A read never fills more than the receive buffer; what it leaves behind
  // is an earlier message's bytes.
  if (size < 4 || size > kCamReceiveBufferBytes) return 0;
  static uint8_t buffer[kCamReceiveBufferBytes];
  memset(buffer + size, 0xAA, sizeof buffer - size);
  memcpy(buffer, data, size);
  camG->HandleIncomingMessage(buffer);
  uint32_t cookie = (uint32_t{buffer[8]} << 24) | (uint32_t{buffer[9]} << 16) | (uint32_t{buffer[10]} << 8) | buffer[11];
  if (ref<CamMsg> m = camG->TakeCachedMessage(cookie)) {
    camG->AnswerCamEvent(m.get());
    // A received message copied over a sender's buffer, as a response is.
    ref<CamMsg> response = new (dbfuzz::pool) CamMsg(m->GetCommand(), 64);
    response->CopyFrom(m.get());
  }
  return 0;
}
