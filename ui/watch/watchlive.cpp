// The live television screen: the session's set-up, tuning, the tuner
// switch, signal states and the way back.
#include "ui/watch/watchlive.h"

#include "db/config/dbvxchannelutil.h"
#include "db/cache/lists/dbchannellist.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/vismoraglobals.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

constexpr int64_t kForgetFromSeconds = 3 * 3600;
constexpr int32_t kScreensaverContext = 50;
constexpr uint32_t kSurfWrap = kDbChanWrap;
// The surf set of the channel list until the banner reads the guide's.
constexpr uint32_t kSurfChannelSet = kDbChanSurf;

// Sub-codes of the session's events.
constexpr int32_t kSessionSettled = 10;
constexpr int32_t kSessionChangeEnded = 11;
constexpr int32_t kSessionLiveReady = 16;
constexpr int32_t kSessionLiveFailed = 17;

}  // namespace

GoBackTarget ChooseGoBackTarget(int32_t fromId, int64_t secondsSinceEntered) {
  if (secondsSinceEntered >= kForgetFromSeconds) fromId = 0;
  switch (fromId) {
    case 0: return {kContextMainMenu, 6};
    case 81: case 118: case 121: return {kContextNowShowing, 0};
    case 107: case kContextStandby: return {kContextMainMenu, 0};
    default: return {fromId, 0};
  }
}

RmId ChooseNoSignalText(const std::vector<int32_t>& states, int32_t demoMode) {
  int32_t chosen = -1;  // 0 first, 1 later alone, 2 several
  for (size_t i = 0; i < states.size(); i++) {
    if (states[i] == 1) continue;
    chosen = i == 0 ? 0 : (chosen >= 0 ? 2 : 1);
  }
  if (chosen < 0) return 0;
  return (demoMode ? 0x1B0037 : 0x1B0034) + chosen;
}

WatchLiveContext::WatchLiveContext(const ContextRow* row)
    : WatchVideoBaseContext(row),
      nHeartbeatCountM(0),
      idFromContextM(0),
      nEntryValueM(0),
      fResumeSpeedM(0),
      fVideoStartedM(0),
      fChannelChangePendingM(0),
      nReplayRefreshM(-1),
      cInputsM(0) {}

WatchLiveContext::~WatchLiveContext() {
  pEntryChannelM = nullptr;
  pSurfChannelM = nullptr;
  pReplayControlM = nullptr;
  pSongTitleM = nullptr;
}

ZelStatus WatchLiveContext::Initialize() {
  if (ZelStatus status = WatchVideoBaseContext::Initialize(); status != 0) return status;
  if (pWidgetManagerM) {
    // Key repeat stays the input side's until the user source is reachable here.
    pReplayControlM = new (Pool()) ReplayControl(GetMainRegion(), nullptr);
    pReplayControlM->SetDemoFlag(0);
    pWidgetManagerM->AddWidget(pReplayControlM.get());
    pSongTitleM = new (Pool()) SvxSongTitleWidget(GetMainRegion());
    pWidgetManagerM->AddWidget(pSongTitleM.get());
  }
  nHeartbeatCountM = 0;
  idFromContextM = 0;
  tEnteredM = UiTime{};
  return 0;
}

void WatchLiveContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  WatchVideoBaseContext::Enter(args, previousId, previous);
  nEntryValueM = args ? args->argument : 0;
  cInputsM = CountInputs();
  signalStatesM.assign(cInputsM > 0 ? cInputsM : 0, 1);
  if (pReplayControlM) pReplayControlM->Reset();
  if (nEntryValueM != kEntryKeepViewing) {
    idFromContextM = previousId;
    tEnteredM.Now();
  }
  nReplayRefreshM = -1;
  if (nEntryValueM == kEntryIdleTimeout || idFromContextM == kScreensaverContext) idFromContextM = 0;
  pSurfChannelM = nullptr;
  pEntryChannelM = nullptr;
  OpenSession();
  if (pReplayControlM) pReplayControlM->SetVideoSession(pVideoSessionM.get());
  if (pSongTitleM) {
    pSongTitleM->SetVideoSession(pVideoSessionM.get());
    pSongTitleM->Clear();
  }
  if (pVideoSessionM) {
    pVideoSessionM->PlayLive(fResumeSpeedM);
    fResumeSpeedM = 0;
  }
  fVideoStartedM = 0;
  fChannelChangePendingM = 0;
}

void WatchLiveContext::Exit(ContextArgs* args) {
  pSurfChannelM = nullptr;
  pEntryChannelM = nullptr;
  signalStatesM.clear();
  if (pReplayControlM) {
    pReplayControlM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pReplayControlM->SetVideoSession(nullptr);
  }
  if (pSongTitleM) {
    pSongTitleM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pSongTitleM->SetVideoSession(nullptr);
  }
  WatchVideoBaseContext::Exit(args);
}

void WatchLiveContext::OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) {
  if (!fVideoStartedM) return;
  WatchVideoBaseContext::OnRemoteEvent(subCode, key, info);
}

void WatchLiveContext::OnUpDown(int32_t down) {
  if (!down) return;
  if (RotateInput() != 0) return PlayBonk();
  pSurfChannelM = nullptr;
  if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  fChannelChangePendingM = 1;
}

void WatchLiveContext::OnLeftRight(int32_t right) {
  if (!right) GoBackWhereYouCameFrom();
}

void WatchLiveContext::OnSurf(int32_t up) {
  if (!pSurfChannelM) pSurfChannelM = TunedChannel();
  if (!pSurfChannelM) {
    ZelLog(0, 4, "ContextMgr", "WARNING: WatchLiveContext::OnSurf: NULL current channel!");
    return PlayBonk();
  }
  ref<DbChannelListItem> next = NeighbourChannel(pSurfChannelM.get(), up);
  if (!next) return PlayBonk();
  ChangeChannel(next.get());
}

void WatchLiveContext::OnEnter() {
  PlaySound(7);
  ref<DbChannelListItem> previous = pVideoSessionM ? pVideoSessionM->GetPreviousChannel() : nullptr;
  if (!previous) return PlayBonk();
  ChangeChannel(previous.get());
}

void WatchLiveContext::ChangeChannel(DbChannelListItem* channel) {
  RequestChannel(channel);
  pSurfChannelM = channel;
  fChannelChangePendingM = 1;
}

void WatchLiveContext::ShowVideoFirstTime() {
  if (fVideoStartedM) return;
  fVideoStartedM = 1;
  if (pVideoSessionM) pVideoSessionM->ShowVideo(1);
  if (pContextsM) pContextsM->FlushInputEvents();
}

void WatchLiveContext::ChannelSettled() {
  fChannelChangePendingM = 0;
  nReplayRefreshM = 2;
  if (pSongTitleM && HasSatelliteTuner()) {
    pSongTitleM->Clear();
    pSongTitleM->SetActive(1);
  }
}

void WatchLiveContext::HandleVideoSessionEvent(const EvtEvent& event) {
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId()) return;
  int32_t status = static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordStatus));
  switch (event.SubCode()) {
    case kSessionSettled:
      ChannelSettled();
      if (pReplayControlM && cInputsM > 1) pReplayControlM->Show();
      break;
    case kSessionChangeEnded:
      ChannelSettled();
      break;
    case kSessionLiveReady:
      ShowVideoFirstTime();
      if (pEntryChannelM) {
        ref<DbChannelListItem> entry = pEntryChannelM;
        pEntryChannelM = nullptr;
        ChangeChannel(entry.get());
      } else {
        ChannelSettled();
      }
      if (pReplayControlM && nEntryValueM != kEntryKeepViewing) pReplayControlM->Show();
      break;
    case kSessionLiveFailed:
      ZelLog(0, 4, "ContextMgr", "WARNING: WatchLiveContext::Enter: error '%s' from SetupWatchLive()!",
             ZelErrorName(status));
      break;
    default:
      break;
  }
}

void WatchLiveContext::OnSignal(const EvtEvent& event) {
  int32_t input = event.Byte(4);
  int32_t subCode = event.SubCode();
  // The index comes from the event: one outside the inputs is no input.
  if (input >= static_cast<int32_t>(signalStatesM.size()) || subCode > 1) return;
  ZelLog(0, 5, "ContextMgr", subCode == 0 ? "WATCHTV::LOST (mode %s)" : "WATCHTV::LOCK (mode %s)",
         WatchModeName(GetWatchMode()));
  signalStatesM[input] = subCode;
}

void WatchLiveContext::OnHeartbeat() {
  if (!fVideoStartedM || fChannelChangePendingM || (pVideoSessionM && !pVideoSessionM->HasOutput())) return;
  if (nReplayRefreshM > 0) nReplayRefreshM--;
  else if (nReplayRefreshM == 0) nReplayRefreshM = -1;
  nHeartbeatCountM++;
  WatchVideoBaseContext::OnHeartbeat();
  if (FIsCurrent() && pWidgetManagerM) pWidgetManagerM->TickWidgets();
}

void WatchLiveContext::OnIdle() {
  if (fChannelChangePendingM || !fVideoStartedM) return;
  WatchVideoBaseContext::OnIdle();
}

void WatchLiveContext::GoBackWhereYouCameFrom() {
  GoBackTo(ChooseGoBackTarget(idFromContextM, SecondsSinceEntered()));
}

void WatchLiveContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpBool("videoStarted", fVideoStartedM);
  dumper->DumpBool("channelChangePending", fChannelChangePendingM);
  dumper->DumpInt("fromContext", idFromContextM);
  dumper->DumpInt("inputs", cInputsM);
}

void WatchLiveContext::OpenSession() {
  // The session's events come back through the context manager's queue.
  pVideoSessionM = CreateWatchProxy(kSessionWatchLive, 0, pContextsM);
}

int32_t WatchLiveContext::CountInputs() {
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  if (!guts) return 0;
  TvVideoLocker hold(guts);
  return guts->GetInputCount();
}

int32_t WatchLiveContext::FNearLive() { return pVideoSessionM ? pVideoSessionM->FIsNearLive(kNearLiveMs) : 0; }

ref<DbChannelListItem> WatchLiveContext::TunedChannel() {
  return pVideoSessionM ? pVideoSessionM->GetTunedChannel() : nullptr;
}

ref<DbChannelListItem> WatchLiveContext::NeighbourChannel(DbChannelListItem* base, int32_t up) {
  ref<DbChannelListItem> next;
  if (up) GetNextChannel(&next, Pool(), base, kSurfChannelSet | kSurfWrap);
  else GetPrevChannel(&next, Pool(), base, kSurfChannelSet | kSurfWrap);
  return next;
}

void WatchLiveContext::RequestChannel(DbChannelListItem* channel) {
  if (pVideoSessionM) pVideoSessionM->RequestChannelChange(channel);
}

int32_t WatchLiveContext::RotateInput() { return pVideoSessionM ? pVideoSessionM->RotateCurrentInput() : -1; }

void WatchLiveContext::GoBackTo(const GoBackTarget& target) {
  if (pContextsM) pContextsM->GotoContext(target.id, target.value, nullptr);
}

int64_t WatchLiveContext::SecondsSinceEntered() {
  UiTime now;
  now.Now();
  return static_cast<int64_t>(now.GetSeconds()) - tEnteredM.GetSeconds();
}

int32_t WatchLiveContext::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

ZelStatus MakeWatchLiveContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) WatchLiveContext(row);
  return 0;
}
