#include "ui/framework/channelscanner.h"

#include <cstdio>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuputil.h"
#include "events/evtevent.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/textcontrol.h"
#include "video/videoproxy.h"

namespace {

constexpr const char* kIdent = "ChannelScanner";
constexpr int32_t kSessionType = 2;
// The progress rows sit just above the text line of ChannelScannerStyle.
const Rect kScannerRect(110, 250, 622, 287);

// The resource's "%s" places get a then b; anything else is copied as
// written, so a wrong text cannot read stray arguments.
void FillFormat(const char* format, const char* a, const char* b, char* out, size_t size) {
  const char* args[2] = {a, b};
  int32_t next = 0;
  size_t n = 0;
  for (const char* p = format ? format : ""; *p && n + 1 < size; p++) {
    if (p[0] == '%' && p[1] == 's') {
      const char* arg = next < 2 ? args[next++] : "";
      for (; *arg && n + 1 < size; arg++) out[n++] = *arg;
      p++;
    } else if (p[0] == '%' && p[1] == '%') {
      out[n++] = '%';
      p++;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
}

}  // namespace

ChannelScanner::ChannelData::ChannelData(DbChannelListItem* channel)
    : ZelCore(kOwnerOsd), channelM(channel), resultM(kPending) {}

ChannelScanner::ChannelData::~ChannelData() = default;

ChannelScanner::ChannelScanner(ZelMempool* pool, BaseContext* screen)
    : ZelCore(kOwnerOsd),
      pPoolM(pool),
      pScreenM(screen),
      fRunningM(0),
      fWantedM(0),
      fStartedM(0),
      fTunedOnceM(0),
      nStateM(0),
      channelsM(pool, kOwnerOsd),
      nIndexM(-1),
      requestMsM(0),
      startStampM(0) {
  ZelCalibrateTimeBase();
  startStampM = ZelReadTimeBase();
}

ChannelScanner::~ChannelScanner() {
  if (pProxyM) CloseProxy();
  channelsM.Remove(0, channelsM.Count());
  pProxyM = nullptr;
  pArrowM = nullptr;
  pTextM = nullptr;
}

ChannelScanner::ChannelData* ChannelScanner::EntryAt(int32_t i) const {
  if (i < 0 || i >= channelsM.Count()) return nullptr;
  return static_cast<ChannelData*>(channelsM.Get(i).get());
}

// --- preparation ---

int32_t ChannelScanner::ScanEnabledSetting() { return RmGetInteger(kScanEnabledResource); }

int32_t ChannelScanner::FSetupIncomplete() { return FSetupNotComplete(1); }

int32_t ChannelScanner::SourceToScan() {
  const int32_t n = GetNumSignalSources(pPoolM);
  for (int32_t i = 0; i < n; i++)
    if (GetSignalSourceSignalType(pPoolM, i) == kSignalType) return i;
  return -1;
}

ZelStatus ChannelScanner::FetchChannelList(ref<DbChannelList>* out) {
  return DbRetryJob(pPoolM, [&]() -> ZelStatus { return DbGetChannelList(out); });
}

int32_t ChannelScanner::FNotedFlag(const DbChannelListItem* item) {
  // The list keeps no separate cached guide flag; the in-guide bit stands
  // in for it (every item here is in the guide).
  const uint32_t flags = item->GetFlags();
  return (flags & kDbEntrySurf) && (flags & kDbEntryInGuide) ? 1 : 0;
}

void ChannelScanner::MakeControls() {
  VxOsdRegion* region = pScreenM ? pScreenM->GetMainRegion() : nullptr;
  if (!region) return;
  pTextM = new (pPoolM) TextControl(region, ChannelScannerStyle);
  pArrowM = new (pPoolM) ArrowControl(kScannerRect, region, 1, 0);
  pArrowM->SetArrowState(7, 0, 0, 0, 0, 1);
  pArrowM->SetRowHeight(37);
  pArrowM->SetSelector(MenuSelectorImages);
}

ZelStatus ChannelScanner::Prepare() {
  fRunningM = 1;
  fStartedM = 0;
  fTunedOnceM = 0;
  nStateM = 0;
  pProxyM = nullptr;
  fWantedM = 0;
  if (ScanEnabledSetting() != 1) return kZelOk;
  if (FSetupIncomplete() != 1) return kZelOk;
  const int32_t source = SourceToScan();
  if (source < 0) return kZelOk;

  ref<DbChannelList> list;
  if (ZelStatus s = FetchChannelList(&list); s != kZelOk || !list) {
    if (s == kZelOk) s = errDbNotFound;
    ZelLog(0, prierr, kIdent, "ChannelScanner exiting with err = %s", ZelErrorName(s));
    return s;
  }

  channelsM.Remove(0, channelsM.Count());
  int32_t withFlag = 0, withoutFlag = 0;
  for (ref<DbChannelList::Iterator> it = list->GetInGuideItems(); it && it->FValid(); it->Next()) {
    DbChannelListItem* item = it->GetItem();
    if (item->GetSource() != source) continue;
    channelsM.Append(new (pPoolM) ChannelData(item));
    if (FNotedFlag(item))
      withFlag++;
    else
      withoutFlag++;
  }
  MakeControls();
  fWantedM = channelsM.Count() > 0 && (withFlag == 0 || withoutFlag == 0) ? 1 : 0;
  return kZelOk;
}

int32_t ChannelScanner::PrepareAndCheck() {
  Prepare();
  return fWantedM;
}

// --- the scan ---

void ChannelScanner::OpenProxy() {
  pProxyM = CreateWatchProxy(kSessionType, 0, GetContextManager());
  if (pProxyM) pProxyM->PlayLive(0);
}

void ChannelScanner::RequestTune(DbChannelListItem* channel) {
  if (pProxyM) pProxyM->RequestChannelChange(channel);
}

int32_t ChannelScanner::FSignal() { return pProxyM ? pProxyM->FInputHasVideo() : 0; }

void ChannelScanner::CloseProxy() {
  if (pProxyM) pProxyM->Close();
}

int64_t ChannelScanner::NowMs() { return ElapsedTimeSince(startStampM).Value() / 1000000; }

void ChannelScanner::StartScan() {
  fRunningM = 1;
  fStartedM = 0;
  // Preparation leaves the running flag set too; only a requested scan
  // listens for the ready report.
  nStateM = 1;
  OpenProxy();
}

void ChannelScanner::OnVideoEvent(const EvtEvent& event) {
  OnVideoCode(static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordCodeType) >> 16));
}

void ChannelScanner::OnVideoCode(int32_t code) {
  // Only the first ready report after StartScan begins the walk.
  if (!fRunningM || nStateM != 1 || fStartedM || code != kReadyCode) return;
  fStartedM = 1;
  nIndexM = 0;
  if (channelsM.Count() == 0) {
    fRunningM = 0;
    return;
  }
  RequestCurrent();
}

void ChannelScanner::FormatChannel(const DbChannelListItem* channel, char* out, uint32_t size) {
  if (!channel) {
    snprintf(out, size, "???");
    return;
  }
  DbFormatChannelNumber(channel->GetNumber(), out, size);
}

void ChannelScanner::RequestCurrent() {
  ChannelData* entry = EntryAt(nIndexM);
  if (!entry) return;
  char number[32];
  FormatChannel(entry->channelM.get(), number, sizeof number);
  if (pTextM) {
    char line[256];
    if (RmHasString(kRequestTextResource)) {
      ref<ZelString> format = RmGetString(kRequestTextResource);
      FillFormat(ZelString::Utf8(format.get()), "C", number, line, sizeof line);
    } else {
      snprintf(line, sizeof line, "C%s", number);
    }
    pTextM->SetTextCStr(line);
  }
  UpdateProgress(0, 0, 0);
  RequestTune(entry->channelM.get());
  ZelLog(0, priinfo, kIdent, "ChannelScanner requesting channel %s", number);
  requestMsM = NowMs();
}

void ChannelScanner::Poll() {
  if (!fStartedM || !fRunningM) return;
  ChannelData* entry = EntryAt(nIndexM);
  if (!entry) {
    fRunningM = 0;
    return;
  }
  const int64_t t = NowMs() - requestMsM;
  char number[32];
  FormatChannel(entry->channelM.get(), number, sizeof number);
  if (t > kSettleMs && FSignal()) {
    ZelLog(0, priinfo, kIdent, "tuned channel %s in %ld msec", number, static_cast<long>(t));
    fTunedOnceM = 1;
    Advance(kTuned);
  } else if (t > (fTunedOnceM ? kLaterTimeoutMs : kFirstTimeoutMs)) {
    ZelLog(0, priinfo, kIdent, "channel %s timed out", number);
    Advance(kTimedOut);
  }
}

void ChannelScanner::Advance(int32_t result) {
  ChannelData* tried = EntryAt(nIndexM);
  const DbObjId channel = tried->channelM->GetChannelRef();
  tried->resultM = result;
  nIndexM++;
  // Repeated entries of the same channel share the one tuning.
  while (ChannelData* next = EntryAt(nIndexM)) {
    if (!(next->channelM->GetChannelRef() == channel)) break;
    next->resultM = result;
    nIndexM++;
  }
  if (nIndexM >= channelsM.Count()) {
    fRunningM = 0;
    return;
  }
  RequestCurrent();
}

int32_t ChannelScanner::ResultFor(const DbChannelListItem* channel, int32_t def) const {
  if (!channel) return def;
  const DbObjId want = channel->GetChannelRef();
  for (int32_t i = 0; i < channelsM.Count(); i++) {
    ChannelData* entry = EntryAt(i);
    if (!(entry->channelM->GetChannelRef() == want)) continue;
    if (entry->resultM == kTimedOut) return 0;
    if (entry->resultM == kTuned) return 1;
    return def;
  }
  return def;
}

void ChannelScanner::UpdateProgress(int32_t a, int32_t b, int32_t c) {
  if (pArrowM) {
    pArrowM->SetArrowState(a, b, c, 0, 0, 1);
    pArrowM->Invalidate();
  }
  if (pTextM) pTextM->Invalidate();
  if (pScreenM && pScreenM->GetDrawingScreen()) pScreenM->GetDrawingScreen()->Update();
}
