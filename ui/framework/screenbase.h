#pragma once
// The screens of the television interface: every screen is a context made
// on its first visit from a row of the context registry and kept until the
// process ends. BaseContext gives each screen key translation with its
// sounds, registered key sequences and the loopset behind menus; VxContext
// adds the idle time-out to live television, the guide-status notice and
// the global menu keys.
#include <cstdint>
#include <string>
#include <vector>

#include "events/evtevent.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"
#include "ui/framework/videoconflict.h"

class BaseContext;
class CamMsg;
class ContextManager;
class DialogManager;
class NavigationMgr;
class VxOsdRegion;
class VxOsdScreen;
class ZelDumper;
class TvVideoLoopsetProxy;
class ZelMempool;

// Creates the screen of a registry row in pool. REQUIRES: row outlives it.
using ContextFactory = ZelStatus (*)(ref<BaseContext>* out, ZelMempool* pool, const struct ContextRow* row);

struct ContextRow {
  int32_t id;
  RmId loopset;         // group 6: the object reference of the screen's loopset
  int32_t displayMode;  // 2 in every row
  ContextFactory factory;
};

constexpr int32_t kContextCount = 123;
constexpr int32_t kContextMainMenu = 2;
constexpr int32_t kContextLiveTv = 6;
constexpr int32_t kContextNowShowing = 7;
constexpr int32_t kContextError = 31;
constexpr int32_t kContextScreensaver = 50;
constexpr int32_t kContextStandby = 109;
constexpr int32_t kContextGuide = 116;

// The 123 rows, in id order.
const ContextRow* ContextRegistryRows(int32_t* count);
// The row of id by a linear search, or null.
const ContextRow* FindContextRow(int32_t id);
// The class name the row's screen has ("none" for ids 0 and 1, "" outside).
const char* ContextClassName(int32_t id);

// The transition record handed to CheckEnter, Enter and Exit.
struct ContextArgs {
  int32_t argument = 0;
  ref<ZelCore> object;
  ref<BaseContext> newScreen;
  // Clip ids the screen left plays before the next screen's lead-in.
  std::vector<uint32_t> segments;
};

// Remote key codes the key table knows.
enum RemoteKey : int32_t {
  kKeyUp = 0, kKeyDown = 1, kKeyLeft = 2, kKeyRight = 3, kKeySelect = 4, kKeyKelu = 5, kKeyLiveTv = 6,
  kKeyThumbsUp = 7, kKeyThumbsDown = 8, kKeySurfUp = 9, kKeySurfDown = 10, kKeyRecord = 11, kKeyDisplay = 12,
  kKeyStelvix = 13, kKeyNum0 = 16, kKeyNum9 = 25, kKeyEnter = 26, kKeyClear = 27, kKeyPlay = 28, kKeyPause = 29,
  kKeySlow = 30, kKeyForward = 31, kKeyReverse = 32, kKeyStandby = 33, kKeyNowShowing = 34, kKeyReplay = 35,
  kKeyCatchup = 36, kKeyDelimiter = 37, kKeyGuide = 38, kKeyAuxBypass = 39, kKeyVcrBypass = 40,
  kKeyTvStandby = 41, kKeyDisplayLeft = 42, kKeyDisplayUp = 45, kKeyPower = 46, kKeyVolumeUp = 47,
  kKeyVolumeDown = 48, kKeyMute = 49,
};

// The remote info a key event carries: when the key was seen.
struct RemoteInfo {
  ZelTime when;  // when the source posted the key (the event's words 5 and 6); 0 unknown
};

// The process-wide values only the event thread writes.
int32_t GetForwardMark();
void SetForwardMark(int32_t mark);
int32_t GetClearOnExit();
void SetClearOnExit(int32_t flag);
// How many times the main menu has been entered (it adds one per visit).
int32_t GetKeluCentralEntryCount();
void CountKeluCentralEntry();

class BaseContext : public ZelCore {
 public:
  static constexpr int32_t kDefaultIdleTimeout = 1500;
  static constexpr int32_t kDefaultDemoTimeout = 90;
  static constexpr RmId kIdleTimeoutResource = 0x180012;
  static constexpr RmId kDemoTimeoutResource = 0x230020;
  static constexpr int32_t kServiceTextMax = 28;
  static constexpr int32_t kCallTextMax = 18;
  static constexpr uint32_t kKeyLatencyKey = 0x80000;

  // Takes the managers from the graphics globals. REQUIRES: made by
  // operator new (size, pool); row outlives the screen.
  explicit BaseContext(const ContextRow* row);
  ~BaseContext() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Makes the drawing screen and the regions the flags ask for; 0.
  virtual ZelStatus Initialize();
  virtual int32_t FAllowStandby() { return 1; }
  virtual int32_t FAllowLiveTvTimeout() { return 1; }
  virtual int32_t FAllowScreensaver() { return 1; }
  virtual int32_t FWantsLoopset() { return 1; }
  virtual int32_t FKeepsVideo() { return 0; }
  virtual ZelStatus PrepareLoopset() { return 0; }
  // May change *id to send the viewer elsewhere.
  virtual void CheckEnter(int32_t* id, ContextArgs* args) { (void)id, (void)args; }
  virtual void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
    (void)args, (void)previousId, (void)previous;
  }
  virtual void Exit(ContextArgs* args);
  virtual int32_t RemapContextId(int32_t id) { return id; }
  // Makes the screen's loopset proxy and loads its loopset before Enter; a
  // non-zero status is why not (the screen is entered all the same).
  virtual ZelStatus SetupLoopset();
  virtual void OnPlayEvent(int32_t code) { OnPlayStatus(code); }
  virtual void OnKey(int32_t key);
  // Sub-codes 0 (press) and 2 (repeat) reach OnKey; 1 (release) does not.
  virtual void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info);
  virtual void OnUpDown(int32_t down);
  virtual void OnLeftRight(int32_t) { PlayBonk(); }
  virtual void OnMainMenuKey() {}
  virtual void OnStelvixKey() {}
  virtual void OnNowShowingKey() {}
  virtual void OnRecord() { PlayBonk(); }
  virtual void OnLiveTvKey() {}
  virtual void OnGuideKey() {}
  virtual void OnSelect() { PlayBonk(); }
  virtual void OnThumbs(int32_t) { PlayBonk(); }
  virtual void OnSurf(int32_t up);
  virtual void OnNumber(int32_t) {}
  virtual void OnClear() {}
  virtual void OnEnter() {}
  virtual void OnPause() {}
  virtual void OnPlay() {}
  virtual void OnSlow() {}
  virtual void OnPlayDirection(int32_t) {}
  virtual void OnReplay() {}
  virtual void OnCatchup() {}
  virtual void OnDelimiter() {}
  virtual void OnDisplay() {}
  virtual void OnDisplayAndArrow(int32_t) {}
  virtual void OnStandby() {}
  virtual void OnAuxBypass() {}
  virtual void OnVcrBypass() {}
  virtual void OnVolumeUp() {}
  virtual void OnVolumeDown() {}
  virtual void OnMute() {}
  virtual void OnPower() {}
  virtual void OnPlayStatus(int32_t code);
  virtual int32_t FShowsGuideStatus() { return 0; }
  virtual void OnEnterStandby() {}
  virtual void Refresh();
  virtual void OnHeartbeat() {}
  // Answers whether a sub-screen is running.
  virtual int32_t OnTimeout();
  virtual void OnIdle() {}
  virtual void Redraw();
  // 1 when the sequence's action consumed the key.
  virtual int32_t OnBackDoor(int32_t action) { (void)action; return 0; }
  // Sub-codes 7 to 9 carry the call status text of the service connection.
  virtual void OnConnectionEvent(int32_t subCode, const char* text, int32_t length);
  // Sub-code 8 stores the text (at most 28 bytes) in the graphics globals.
  virtual void OnServiceEvent(int32_t subCode, const char* text, int32_t length);
  virtual void BeforeFirstKey();
  virtual void UpdateData() {}
  virtual void DisplayEverything(int32_t redraw, int32_t a, int32_t b) { (void)redraw, (void)a, (void)b; }
  // Into the loopset proxy; a failure is logged and returned. 0 without a proxy.
  virtual ZelStatus LoadLoopset(DbObjId loopset);
  // ReconcileBackgroundVideo, then SwitchBackgroundVideo.
  virtual void SyncLoopset();
  // Moves the proxy to the lead-in state when it shows another.
  virtual void SwitchBackgroundVideo();
  // Reloads when the proxy plays a loopset other than GetLoopsetId's (the
  // row's and the default one count as the same).
  virtual void ReconcileBackgroundVideo();
  // The object reference under the row's loopset resource.
  virtual DbObjId GetLoopsetId();
  virtual DbObjId GetDefaultLoopsetId() { return DbObjId{}; }
  // The state SwitchBackgroundVideo moves to.
  virtual int32_t GetLoopsetLeadIn() { return 0; }
  virtual void GetViewingReport(int32_t* kind, int32_t* showing, int32_t* duration) {
    *kind = 3, *showing = 0, *duration = 0;
  }
  virtual int32_t FSpareFlag() { return 0; }
  // The state dump's fields: "id" with the context id.
  virtual void DumpState(ZelDumper* dumper);
  virtual void OnDialogOpening() {}
  virtual void OnDialogClosed() {}
  // The heading the program-actions screen shows when opened from here.
  virtual ZelStatus GetActionsTitle(ref<ZelString>* out);
  // The highlighted item's FindActionsInfo; 0x30001 when there is none.
  virtual ZelStatus GetFindActionsInfo(ref<ZelCore>* out);
  // Moves the selection to the next (forward 1) or previous item; 1 when it moved.
  virtual int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) { (void)forward, (void)region; return 0; }
  // The events the context manager hands on by type; the event as it came.
  virtual void OnSignal(const EvtEvent& event) { (void)event; }                 // 32
  virtual void OnQuery(int32_t subCode, const EvtEvent& event) { (void)subCode, (void)event; }  // 38
  virtual void OnEvent44(const EvtEvent& event) { (void)event; }                // 44, sub-code 1
  // A card message (event 49) the context manager took from the card's
  // cache and nobody before the screen handled; 1 when handled here.
  virtual int32_t OnCamMessage(CamMsg* message) { (void)message; return 0; }
  virtual void OnRecorderEvent(const EvtEvent& event) { (void)event; }          // 51, sub-code 0
  virtual void OnApgStatusFilter(const EvtEvent& event) { (void)event; }        // 57
  virtual void OnEvent61(const EvtEvent& event) { (void)event; }
  // byte 5 of the event, then the bytes from 6 (26 of them).
  virtual void OnEvent62(int32_t code, const uint8_t* data, int32_t length) { (void)code, (void)data, (void)length; }
  virtual void HandleVideoSessionEvent(const EvtEvent& event) { (void)event; }  // 71
  virtual void OnEvent73(const EvtEvent& event) { (void)event; }
  // Type 73 while a modal loop runs.
  virtual void OnModalEvent73(const EvtEvent& event) { (void)event; }
  virtual void OnEvent82(const EvtEvent& event) { (void)event; }
  // Entering a screen that shows the guide status; event is the type-50
  // record posted on a satellite unit (type 0 otherwise).
  virtual void ShowGuideStatus(const EvtEvent& event) { (void)event; }

  // Event 49: the message with the event's cookie out of the card's cache,
  // offered to the guide machine, the video manager, the user broker and
  // the current screen in turn; the card's default answer when nobody took it.
  static void HandleCamMessage(ContextManager* contexts, const EvtEvent& event);
  // The screen's own turn of event 49: the cached message to OnCamMessage,
  // the default answer when it was not handled.
  void OnCardMessage(const EvtEvent& event);

  void AddKeySequence(const std::u16string& keys, int32_t action);
  void SetGosubResult(ZelCore* object);
  int32_t FInGosub() const;
  void BonkIfSounds();

  const ContextRow* GetRow() const { return pRowM; }
  int32_t GetContextId() const { return pRowM->id; }
  VxOsdScreen* GetDrawingScreen() const { return drawingM.get(); }
  VxOsdRegion* GetMainRegion() const { return mainM.get(); }
  VxOsdRegion* GetBackgroundRegion() const { return backgroundM.get(); }
  // Where a menu screen's heading stands: the band above the main region,
  // or the main region of a one-region screen.
  VxOsdRegion* TitleRegion() const { return backgroundM ? backgroundM.get() : mainM.get(); }
  int32_t FDisplayed() const { return fDisplayedM; }
  int32_t GetIdleTimeout() const { return nIdleTimeoutM; }
  int32_t GetDemoTimeout() const { return nDemoTimeoutM; }
  void SetKeySounds(int32_t on) { fKeySoundsM = on; }
  void SetKeyTableEnabled(int32_t on) { fKeyTableM = on; }
  void SetGuideStatusNotices(int32_t on) { fGuideNoticesM = on; }
  void SetSingleRegion(int32_t on) { fSingleRegionM = on; }
  void SetNoRegion(int32_t on) { fNoRegionM = on; }
  void ReleasePassThrough() { passThroughM = nullptr; }
  // Null without a video manager, outside entry, or for FWantsLoopset 0.
  TvVideoLoopsetProxy* GetLoopsetProxy() const;

  // The lead-ins of the loopset proxy: short on entry, long for the
  // main menu's interstitial.
  static constexpr int32_t kLeadInShort = 5;
  static constexpr int32_t kLeadInLong = 106;
  // The loopset's lead-in of that kind into state 0, after the segments
  // the previous screen left in args. Nothing without a proxy.
  // True when a lead-in plays: its end comes as play status 4.
  bool PlayLeadIn(const ContextArgs* args, int32_t kind = kLeadInShort);
  // On exit: args' segments become what follows segment 0 of this screen's loopset.
  void FillSegmentList(ContextArgs* args);

 protected:
  // The sound and refusal seams; a test screen records them.
  virtual void PlaySound(int32_t effect);
  virtual void PlayBonk();
  // The unit has a digital satellite tuner.
  virtual int32_t FSatelliteUnit();

  ContextManager* pContextsM;
  DialogManager* pDialogsM;
  NavigationMgr* pNavigationM;
  const ContextRow* pRowM;
  ref<VxOsdScreen> drawingM;
  ref<ZelCore> loopsetProxyM;
  ref<ZelCore> spareM;
  ref<ZelCore> listBehaviorM;
  int32_t fDisplayedM;
  int32_t nIdleTimeoutM;
  int32_t nDemoTimeoutM;
  ref<VxOsdRegion> backgroundM;
  ref<VxOsdRegion> mainM;
  int32_t fSingleRegionM;
  int32_t fNoRegionM;
  int32_t nRegionOptionM;
  int32_t fKeySoundsM;
  int32_t fGuideNoticesM;
  int32_t fKeyTableM;
  struct KeySequence {
    std::u16string keys;
    int32_t progress;
    int32_t action;
  };
  std::vector<KeySequence> sequencesM;
  ref<ZelCore> passThroughM;

 private:
  // 1 when a sequence completed and its action consumed the key.
  int32_t RunKeySequences(int32_t key);
  void RunKeyTable(int32_t key);
  void CloseLoopsetProxy();
};

class VxContext : public BaseContext {
 public:
  explicit VxContext(const ContextRow* row) : BaseContext(row) {}

  void Exit(ContextArgs* args) override;
  void OnMainMenuKey() override;
  void OnStelvixKey() override;
  void OnNowShowingKey() override;
  void OnLiveTvKey() override;
  void OnGuideKey() override;
  void OnStandby() override;
  // Returns to live television once per idle period.
  void OnHeartbeat() override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  int32_t MoveToNeighbor(int32_t, VxOsdRegion*) override { return 0; }
  // A question during a modal loop is answered at once by the handler.
  void OnModalEvent73(const EvtEvent& event) override;
  // The notice of how current the guide data are, drawn over the screen's
  // background at each update until the screen exits.
  void ShowGuideStatus(const EvtEvent& event) override;
  // Demo mode after the card's configuration or insertion, card-initiated
  // chaining (menu item 25) and the subscriber text (event 69).
  int32_t OnCamMessage(CamMsg* message) override;

  VideoConflictHandler* GetConflictHandler() const { return conflictHandlerM.get(); }
  // The notice's text resource (0: none) for the status of the guide data,
  // and the text or number its placeholder takes (none: empty).
  static RmId GuideStatusNotice(int32_t satellite, int32_t booting, int32_t result, int32_t first,
                                int32_t percent, int32_t current, int32_t daysLeft, int32_t setupBit2,
                                std::string* argument);

 protected:
  // A new handler of that kind (none where no factory is linked).
  void InstallConflictHandler(int32_t mode);
  void DropConflictHandler() { conflictHandlerM = nullptr; }
  // The handler's heartbeat: 1 when it acted and the screen is to redraw.
  int32_t ConflictHandlerHeartbeat();

  // 1 when the satellite guide boots and the viewer went to its
  // acquisition screen instead (LIVE TV, GUIDE).
  int32_t ShowGuideBootInstead();
  // Demo mode and seconds since the viewer last acted; seams for tests.
  virtual int32_t FDemoMode();
  virtual int32_t IdleSeconds();
  virtual int32_t FStandbyEnabled();

  ref<VideoConflictHandler> conflictHandlerM;
};

// The idle time seen at the previous heartbeat (one process-wide value).
int32_t GetRememberedIdleTime();
void SetRememberedIdleTime(int32_t seconds);

class ContextStatus : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit ContextStatus(const ContextRow& row) : ZelCore(kOwnerOsd), nStateM(0), rowM(row) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  ref<BaseContext> screenM;
  int32_t nStateM;  // 0 new, 1 initialised
  ContextRow rowM;
};
