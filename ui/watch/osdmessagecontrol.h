#pragma once
// The message boxes over video: the lost-signal help, the one-message box
// near the bottom of the picture whose SELECT may carry an action, and the
// satellite form that also shows the access card's texts, offers and
// song-title lines, with a compact form behind the live point.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "runtime/zeltime.h"
#include "ui/framework/messagecontrol.h"

class CamMsg;
class DisplayMessage;
class SelectorControl;
class SvxSongTitleWidget;
class TvVideoWatchProxy;
class ZelMempool;

class LostSignalControl : public MessageControl {
 public:
  static constexpr RmId kText = 0x20123;
  static constexpr RmId kPicture = 0x2A0017;

  // REQUIRES: made by operator new (size, pool); region not null.
  explicit LostSignalControl(VxOsdRegion* region);
  ~LostSignalControl() override;
  // The help on its background colour, then the picture at (95, 110).
  void Draw() override;
  // Back to a transparent background, then marked and erased.
  void Erase() override;
  // Nothing when already asked for or on a satellite unit.
  void Show();
  void Hide();
  uint32_t GetColorIndex() const { return nColorIndexM; }

 protected:
  // A seam for tests: 1 on a satellite unit.
  virtual int32_t FSatellite();

 private:
  uint32_t nColorIndexM;
};

// Message numbers: a larger one takes precedence.
constexpr int32_t kOsdMsgNone = 10;
constexpr int32_t kOsdMsgRecordingProgress = 15;
constexpr int32_t kOsdMsgCamText = 20;
constexpr int32_t kOsdMsgPpvOffer = 30;
constexpr int32_t kOsdMsgLocks = 40;
// Given to DismissMessage, dismisses whatever is shown.
constexpr int32_t kOsdMsgAny = 70;

// What SELECT does while the box is shown.
constexpr int32_t kOsdSelectNone = 0;
constexpr int32_t kOsdSelectBuyPpv = 1;
constexpr int32_t kOsdSelectOverrideLocks = 2;
constexpr int32_t kOsdSelectJumpToLive = 3;
constexpr int32_t kOsdSelectRecheckRecording = 4;

// Box styles.
constexpr int32_t kOsdStyleNormal = 0;
constexpr int32_t kOsdStyleCompact = 1;
constexpr int32_t kOsdStyleAltIcon = 2;

// The card's reply codes to a display message.
constexpr uint8_t kCamReplyShown = 0;
constexpr uint8_t kCamReplyError = 1;
constexpr uint8_t kCamReplyNotShown = 3;
// A card free text: at most this many bytes, formatted into as many.
constexpr int32_t kCamTextMax = 82;

// The progress text of a recording started elapsed seconds ago lasting
// length seconds into out (size bytes); 0 when it is over (out empty). A
// length of 0 reads 100 %.
int32_t FormatRecordingProgress(char* out, size_t size, int64_t elapsed, int32_t length);
// The string of predefined card text kind (1 to 28), else 0.
RmId CamPredefinedText(int32_t kind);

class OsdMessageControl : public MessageControl {
 public:
  static constexpr RmId kProgressMinutes = 0x10009A;
  static constexpr RmId kProgressSeconds = 0x10009B;

  using TaskCallback = void (*)(int32_t task, intptr_t argument);

  // REQUIRES: made by operator new (size, pool); region not null. The
  // song-title widget may be null (not a satellite unit).
  OsdMessageControl(VxOsdRegion* region, SvxSongTitleWidget* songTitle);
  ~OsdMessageControl() override;

  void Draw() override;
  // SELECT performs the action; CLEAR in the compact style dismisses and
  // holds the input modal.
  void HandleRemoteKeyEvent(int32_t key) override;
  void OnHeartbeat(int32_t elapsedMs) override;
  // Sub-code 12 (flag 0) shows the lock block, 13 dismisses it; 1 for
  // those, else 0.
  int32_t OnVideoSessionEvent(int32_t subCode, int32_t flag) override;
  // Whether the box changed (then redrawn); nothing in this form.
  virtual int32_t OnPeriodicCheck(int32_t elapsedMs);
  // Whether the card message was handled; nothing in this form.
  virtual int32_t OnCamMessage(CamMsg* message);

  // 1 when number may be shown (the box not asked for, or number at least
  // the current one) and is: the text from id (not 0) or text (not null),
  // unless compact; the action set unless compact without one pending.
  int32_t ShowMessage(int32_t number, int32_t selectAction, RmId id, const char* text);
  // 1 when number (or kOsdMsgAny) was the one shown and is dismissed.
  int32_t DismissMessage(int32_t number);
  // 1 when number is current and the manager shows the box.
  int32_t FMessageShown(int32_t number);
  // Message 15 for the recording while it is being recorded (1); the null
  // id or a recording not in use dismisses it; 0 otherwise.
  int32_t ShowRecordingProgress(const DbObjId& recording);
  void SetWatchProxy(TvVideoWatchProxy* proxy);
  void SetTaskCallback(TaskCallback callback, intptr_t argument) {
    pCallbackM = callback;
    nCallbackArgM = argument;
  }

  int32_t GetStyle() const { return nStyleM; }
  void SetStyle(int32_t style) { nStyleM = style; }
  int32_t GetCurrentMessage() const { return nMessageM; }
  int32_t GetSelectAction() const { return nSelectActionM; }
  ZelCore* GetPurchasedShowing() const { return pPurchasedM.get(); }
  CamMsg* GetOffer() const { return pOfferM.get(); }
  void DropOffer();
  // The text shown (empty without one).
  const char* GetTextUtf8() const;

 protected:
  // Seams a test box replaces; the defaults use the screen's proxy and the
  // interface's managers.
  virtual int32_t SessionType();
  virtual int32_t FSatellite();
  virtual void BeginModal();
  virtual void EndModal();
  virtual void ShowBusyIndicator();
  virtual void ShowInfoDialog(RmId title, RmId text);
  // The pay-per-view purchase of the offer; stores the showing it bought.
  virtual ZelStatus PurchasePpv(CamMsg* offer, ref<ZelCore>* showing);
  // The lock check of what the input shows: 1 when blocked, with the
  // override reason and the block's text.
  virtual int32_t CheckViewingLocks(int32_t* reason, ref<ZelString>* text);
  // 1 when the viewer overrode the locks.
  virtual int32_t RunLockOverrideDialog(int32_t reason);
  virtual void PostCatchUpKey();
  // The screen's task callback, when set.
  virtual void HandTask(int32_t task);
  // The recording in use (1 or 2 from UsedBy; 0 when not in use), its
  // start and its showing's length; a failure changes nothing.
  virtual ZelStatus FetchRecording(const DbObjId& recording, int32_t* usedBy, ZelTime* start, int32_t* seconds);
  virtual DbObjId RecordingOfInput();
  virtual ZelTime Now();

  void RenewProgressText();
  void SetSelectAction(int32_t action);
  void RunSelectAction();

  ref<SvxSongTitleWidget> pSongTitleM;
  ref<SelectorControl> pBarM;
  int32_t nStyleM;
  int32_t nMessageM;
  int32_t nSelectActionM;
  int32_t fAlternateM;
  int32_t fModalM;
  ZelTime recordingStartM;
  int32_t nRecordingLengthM;
  ref<TvVideoWatchProxy> pVideoSessionM;
  int32_t nCompactCountdownM;
  ref<CamMsg> pOfferM;
  ref<ZelCore> pPurchasedM;
  Rect textRectM;
  TaskCallback pCallbackM;
  intptr_t nCallbackArgM;
};

class SvxOsdMessageControl : public OsdMessageControl {
 public:
  // REQUIRES: made by operator new (size, pool); region not null.
  SvxOsdMessageControl(VxOsdRegion* region, SvxSongTitleWidget* songTitle);
  ~SvxOsdMessageControl() override;
  // Normal near the live point, compact behind it, the two compact texts
  // taking turns.
  int32_t OnPeriodicCheck(int32_t elapsedMs) override;
  // Display texts, offers, their withdrawal, card messages cleared and the
  // card removed.
  int32_t OnCamMessage(CamMsg* message) override;

 protected:
  // Card seams; the defaults ask the process's Cam.
  virtual int32_t FHasCam();
  virtual int32_t FCardPresent();
  virtual int32_t FInputReady(int32_t input);
  virtual int32_t InputStateValue(int32_t input);
  virtual void SendReply(int32_t input, uint16_t command, uint8_t code);
  // Within ms of the live point.
  virtual int32_t FNearLive(int32_t ms);
  // What is played is a finished recording.
  virtual int32_t FCompletedRecording();

 private:
  // The reply code of a display message.
  uint8_t DisplayCardText(CamMsg* message);
  uint8_t DisplayFreeText(DisplayMessage* message);
};

// The satellite form (with the song title) on satellite units, else the plain one.
ref<OsdMessageControl> CreateOsdMessageControl(ZelMempool* pool, VxOsdRegion* region, SvxSongTitleWidget* songTitle);
