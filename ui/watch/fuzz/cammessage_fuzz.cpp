// Access-card messages as the card sends them, through the satellite
// message box: display texts (free, predefined, clearing, song-title
// lines), offers and their withdrawal, card insertion and removal. Each
// step of the input is one message: a command choice, the input flag and
// the bytes after the header, laid in a receive buffer as the card
// manager's read leaves it (the rest zero). Whatever the card says, a
// display message gets exactly one reply of 0, 1 or 3 and the box's text
// stays within its 82 bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/osd.h"
#include "graphics/osdregion.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "platform/osddevice.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgca.h"
#include "testing/fuzz/kelufuzz.h"
#include "ui/watch/osdmessagecontrol.h"
#include "ui/watch/songtitlewidget.h"

namespace {

ZelMempool* poolG = nullptr;
VxOsdRegion* regionG = nullptr;

class FuzzBox : public SvxOsdMessageControl {
 public:
  using SvxOsdMessageControl::SvxOsdMessageControl;
  std::vector<uint8_t> replies;
  int32_t nearLive = 1, completed = 0;

 protected:
  int32_t SessionType() override { return 2; }
  void BeginModal() override {}
  void EndModal() override {}
  void ShowBusyIndicator() override {}
  void ShowInfoDialog(RmId, RmId) override {}
  void PostCatchUpKey() override {}
  void HandTask(int32_t) override {}
  int32_t FHasCam() override { return 1; }
  int32_t FCardPresent() override { return 1; }
  int32_t FInputReady(int32_t) override { return 1; }
  int32_t InputStateValue(int32_t) override { return 1; }
  void SendReply(int32_t, uint16_t command, uint8_t code) override {
    if (command == kCamDisplayMessageResponse) replies.push_back(code);
  }
  int32_t FNearLive(int32_t) override { return nearLive; }
  int32_t FCompletedRecording() override { return completed; }
};

class QuietSongTitle : public SvxSongTitleWidget {
 public:
  using SvxSongTitleWidget::SvxSongTitleWidget;

 protected:
  int32_t WatchMode() override { return 0; }
  int32_t ShowMinutes() override { return 1; }
};

constexpr uint16_t kCommands[] = {kCamDisplayMessage, kCamHandlePurchaseOffer, kCamPurchaseAbort,
                                  kCamUICamInserted,  kCamUICamRemoved,        0x0123};

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("camfuzz", 16u << 20, nullptr, &poolG) != 0) abort();
  ZelSetLogMin(-1);
  ZelThread::CreateMainThread(poolG, "cam_fuzz");
  if (!KeluOsdDeviceCreate(256 * 1024) || Osd::Create(poolG) != 0) abort();
  OsdManager::Create(poolG);
  if (CreateUiLibGlobals() != 0) abort();
  VxOsdManager::Create(poolG);
  ref<VxOsdScreen> screen = new (poolG) VxOsdScreen();
  ref<VxOsdRegion> region = screen->CreateRegion(0, 0, 720, 480);
  regionG = region.get();
  ZelCore::Ref(regionG);  // held for the process's life
  ZelCore::Ref(screen.get());
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto display = [](std::vector<uint8_t>* in, uint8_t kind, const char* text) {
    size_t n = strlen(text);
    in->insert(in->end(), {0, 0, static_cast<uint8_t>(3 + n)});
    in->insert(in->end(), {0, kind, static_cast<uint8_t>(n)});
    in->insert(in->end(), text, text + n);
  };
  std::vector<uint8_t> texts, song, offer;
  display(&texts, 0xFF, "Please call your provider\r\nabout ~ now");
  display(&texts, 28, "");
  display(&texts, 0, "");
  display(&song, 0xFF, "\x81  A song title that is longer than sixty-one characters, truly");
  display(&song, 0xFF, "\xC2Next page");
  offer.insert(offer.end(), {1, 0, 2, 0, 0, 2, 1, 0, 0, 4, 1, 0});
  display(&offer, 0xFF, "\x7f\x01\x02");
  return {{"texts", texts}, {"song", song}, {"offer", offer}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ref<QuietSongTitle> song = new (poolG) QuietSongTitle(regionG);
  ref<FuzzBox> box = new (poolG) FuzzBox(regionG, song.get());
  std::vector<uint8_t> received(kCamReceiveBufferBytes + kCamHeaderBytes);
  size_t i = 0;
  while (size - i >= 3) {
    uint16_t command = kCommands[data[i] % 6];
    uint8_t flags = data[i + 1];
    size_t n = data[i + 2];
    i += 3;
    if (n > size - i) n = size - i;
    std::fill(received.begin(), received.end(), 0);
    // The card's length word may claim more than it sent.
    uint16_t length = static_cast<uint16_t>(kCamHeaderBytes + n + (flags & 0x80 ? flags & 0x3F : 0));
    ZelPutBe16(received.data(), length);
    ZelPutBe16(received.data() + 2, static_cast<uint16_t>(command | (flags & 1 ? 0x8000 : 0)));
    memcpy(received.data() + kCamHeaderBytes, data + i, n);
    i += n;
    box->nearLive = (flags >> 1) & 1;
    box->completed = (flags >> 2) & 1;
    ref<CamMsg> message = command == kCamDisplayMessage ? ref<CamMsg>(new (poolG) DisplayMessage(received.data()))
                                                        : ref<CamMsg>(new (poolG) CamMsg(received.data()));
    box->replies.clear();
    box->OnCamMessage(message.get());
    if (command == kCamDisplayMessage && !box->completed) {
      if (box->replies.size() != 1) abort();
      uint8_t code = box->replies[0];
      if (code != kCamReplyShown && code != kCamReplyError && code != kCamReplyNotShown) abort();
    }
    if (strlen(box->GetTextUtf8()) > static_cast<size_t>(kCamTextMax)) abort();
    box->OnPeriodicCheck(1000);
  }
  return 0;
}
