#pragma once
// The central menu's promotions: the MenuItem objects named under
// "/MenuItem/1" ("%lx:%ld", the last day one is offered). PromoRotation
// picks the one to show, steps on when asked, checks that what it points
// at still exists, runs it on SELECT or PLAY and reports rotation events
// (type 45, sub-code 24). PromoReader walks the names; the hidden status
// view lists every promotion with its check result.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class DbMenuItem;
class NmScanNoTrans;
class ZelMempool;

constexpr ZelStatus errPromoNothingToShow = 0x90007;
constexpr ZelStatus errPromoNotValid = 0x9000f;
constexpr ZelStatus errPromoClipNotFound = 0x90010;
constexpr ZelStatus errPromoTypeNotHandled = 0x90011;
constexpr ZelStatus errPromoFindActions = 0x90012;
constexpr ZelStatus errPromoNoCurrent = 0x90013;
constexpr ZelStatus errPromoExpired = 0x90014;
constexpr ZelStatus errPromoNoObject = 0x90016;
constexpr ZelStatus errPromoNotAvailable = 0x90017;
constexpr ZelStatus errPromoNoRecording = 0x90018;

// The argument a promotion hands the showcase (4) and package (5) screens,
// with transition argument 108.
class PromoContextParams : public ZelCore {
 public:
  static constexpr int32_t kTransitionArgument = 108;
  // REQUIRES: made by operator new (size, pool).
  PromoContextParams(uint16_t typeCode, const DbObjId& object);
  ~PromoContextParams() override;
  // Answers itself for its own id, so a screen can tell it from another argument.
  static void* InterfaceId();
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  uint16_t nTypeCodeM;  // 18 Showcase, 19 ShowcaseItem, 20 Package, 21 PackageItem
  int32_t fItemM;       // 1 for 19 and 21
  DbObjId idObjectM;
};

// The walk over "/MenuItem/1". It holds a name scan that runs without a
// transaction; the scan may wrap to the first name once per reset.
class PromoReader : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Reset flag set, no scan.
  explicit PromoReader(ZelMempool* pool);
  ~PromoReader() override;

  // Only while the reset flag is set: clears it and opens a new scan from
  // the first name. Answers whether a scan was opened.
  int32_t Restart();
  void SetResetFlag() { fResetM = 1; }
  // The next name: 0 with *out fetched, 0x70001 at the end, 0x90014 for a
  // name whose day has come, else the fetch's status.
  ZelStatus Next(ZelMempool* pool, ref<DbMenuItem>* out);

 private:
  int32_t fResetM;
  int32_t fFirstEntryM;
  NmScanNoTrans* pScanM;  // owned
  ZelMempool* pPoolM;
};

class PromoRotation {
 public:
  static constexpr RmId kPlayHintPlay = 0x2a001b;
  static constexpr RmId kPlayHintSelect = 0x2a001c;
  static constexpr RmId kBackDoorChoice = 0x2003b;
  static constexpr int32_t kMaxFailures = 21;
  static constexpr int32_t kMaxDataLength = 48;
  static constexpr int32_t kClipsContext = 113;
  static constexpr int32_t kPlaybackContext = 121;
  static constexpr int32_t kPlaybackArgument = 109;
  static constexpr int32_t kShowcaseContext = 4;
  static constexpr int32_t kPackageContext = 5;
  static constexpr int32_t kEventSubCode = 24;

  PromoRotation();
  virtual ~PromoRotation();

  // Keeps pool; makes the reader and restarts it.
  void Initialise(ZelMempool* pool);
  // Chooses the promotion to show; 1 when a valid one is current.
  int32_t SetupPromotion(int32_t advance);
  // The current promotion's status, 0 when it may be shown.
  ZelStatus Validate();
  int32_t FValid() { return Validate() == 0; }
  DbObjId GetCurrentId() const;
  // The current promotion's DisplayName, null without one.
  ref<ZelString> GetDisplayName() const;
  RmId GetPlayHint();
  // Runs the current promotion (SELECT on it); the status.
  ZelStatus Execute();
  // PLAY on the promotion: runs it only when the hint says PLAY starts it.
  void OnPlay();
  // Drops the current promotion.
  void Next() { currentM = nullptr; }
  // The hidden listing of every promotion and its check.
  void ShowStatusView();
  // The status view's text, from a fresh reader.
  ref<ZelString> BuildStatusText();

  // Opens a showcase, package or an item of one in its screen.
  static ZelStatus PromoExecute(ZelMempool* pool, const DbObjId& object);
  // Resolves the current promotion's Data as a showcase identifier.
  ZelStatus GetIdFromData(DbObjId* out);

  DbMenuItem* GetCurrent() const { return currentM.get(); }
  // Makes item current without a walk (a test's check of one promotion).
  void SetCurrent(DbMenuItem* item) { currentM = item; }
  int32_t fAdvanceM;

 protected:
  // The seams: sounds, refusal, screen changes and the dialog.
  virtual void PlaySound(int32_t effect);
  virtual void Bonk();
  virtual void GotoContext(int32_t id, int32_t argument, ZelCore* object);
  virtual void ShowDialog(ZelString* title, ZelString* text);

 private:
  // The next fetched entry, passing expired names; *reads counts them.
  ZelStatus NextValid(PromoReader* reader, int32_t* reads);
  // Type 4: the recording named Data under "/Recording/TmsId", stored as
  // the recording to play.
  ZelStatus FindRecording();
  void PostPromoEvent(const DbObjId& first, const DbObjId& second, int32_t kind);

  ref<PromoReader> readerM;
  ZelMempool* pPoolM;
  ref<DbMenuItem> currentM;
};

// "Promo %s: line %d" at level 6, except for transient statuses.
void PromoLogError(ZelStatus status, int32_t line);
// The day number (GMT) of now, and of the name "%lx:%ld" (99999 unread).
int32_t PromoToday();
int32_t PromoNameDay(const char* name);
// Type 4's Data is one name component: not empty, no "/", not "." or "..".
bool FPromoTmsName(const char* data);
