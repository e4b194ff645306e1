#pragma once
// The main menu (context 2), the root of the menu navigation: recordings,
// live TV, the featured showcase, the showcases list, the pick-programs
// menu, messages and setup, and the satellite receiver's menu. Rows come
// from a constant table of eight and are rebuilt at every entry, so what
// they offer follows the state of the moment. Due notices
// ("/MessageItem/PreKeluCentral") are shown first, each in a modal dialog,
// and each one read is written to the service log. The digits lead into the
// program-finding screens; three key sequences open maintenance functions.
//
// Event thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class PromoRotation;
class DbMessageItem;
class ListControl;
class NavigationMgr;
class ScrollListBehavior;
class TextControl;
class ZelDumper;

// The flag every screen hands OsdRegion::SetFont as its fifth argument; the
// main menu's third key sequence toggles it between 1 and 0.
int32_t GetFontOptionFlag();

class KeluCentralContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 2;
  static constexpr int32_t kTableRows = 8;
  static constexpr int32_t kPromotionRow = 6;
  static constexpr int32_t kVisibleRows = 8;
  static constexpr int32_t kSetupContext = 14;
  static constexpr int32_t kShowcasesContext = 3;
  static constexpr int32_t kDemoLoopContext = 98;
  static constexpr int32_t kFromSetupArgument = 84;
  static constexpr int32_t kNextPromoArgument = 6;
  static constexpr int32_t kDigitZeroArgument = 13;
  static constexpr uint32_t kMcpDumpEvent = 0x1002A;
  static constexpr RmId kTitleText = 0x20017;
  static constexpr RmId kNewMailIcon = 0xC002E;
  static constexpr RmId kLogoImage = 0x2C001B;
  static constexpr RmId kNoticeTitle = 0x200BB;
  static constexpr RmId kNoticeBody = 0x200B6;
  static constexpr RmId kNoticeChoice = 0x2003B;
  static constexpr RmId kDialogTimeout = 0x18004F;

  // One row of the menu table.
  struct MenuRow {
    // The row's text ("" hides it); may insert the row's icon.
    std::string (*text)(KeluCentralContext* screen, RmId argument);
    RmId textArgument;
    void (*select)(KeluCentralContext* screen, int32_t a, int32_t b, int32_t c);
    int32_t a, b, c;
  };
  static const MenuRow kMenu[kTableRows];

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit KeluCentralContext(const ContextRow* row);
  ~KeluCentralContext() override;

  ZelStatus Initialize() override;
  // A satellite unit whose guided setup has not set bit 2 goes to its
  // final steps (setup, context 14) instead.
  void CheckEnter(int32_t* id, ContextArgs* args) override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnMainMenuKey() override;
  void OnSelect() override;
  void OnThumbs(int32_t) override { PlayBonk(); }
  void OnNumber(int32_t digit) override;
  // PLAY on the promotion row runs it when PLAY may start it.
  void OnPlay() override;
  // While the long lead-in plays keys are refused; its end (code 4), or
  // kLeadInHoldSeconds without one, lets them in again.
  void OnKey(int32_t key) override;
  void OnPlayStatus(int32_t code) override;
  void OnHeartbeat() override;
  int32_t OnBackDoor(int32_t action) override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t unused, int32_t slide) override;
  // The base dump, then "pTextCtrlM", "pImageListCtrlM" and "pTextListCtrlM".
  void DumpState(ZelDumper* dumper) override;

  // Shows every due notice; true when at least one was shown.
  bool ShowWrvnMessages();
  // The service-log line of a notice read (without the record's header).
  static std::string MessageReadLine(const DbMessageItem* item);
  // A notice's body as the dialog shows it: each of its lines broken at
  // word boundaries to kNoticeLineWidth pixels in the size-20 font, each
  // piece followed by a line feed.
  static constexpr int32_t kNoticeLineWidth = 510;
  static constexpr int32_t kNoticeFontSize = 20;
  static std::string BreakNoticeBody(ZelMempool* pool, const std::string& body);

  // A little longer than the longest lead-in: its end event may never come.
  static constexpr int32_t kLeadInHoldSeconds = 75;

  // Test views.
  int32_t FHoldingKeys() const { return fLeadInHoldM; }
  int32_t GetRowCount() const { return nMenuRowsM; }
  int32_t GetTableRow(int32_t row) const { return row >= 0 && row < nMenuRowsM ? aMenuRowM[row] : -1; }
  ListControl* GetTextList() const { return pTextListCtrlM.get(); }
  ListControl* GetImageList() const { return pImageListCtrlM.get(); }
  ScrollListBehavior* GetBehavior() const { return behaviorM.get(); }
  int32_t FLeftToSetup() const { return fLeftToSetupM; }
  PromoRotation* GetPromoRotation() const;

 protected:
  // Seams for tests: the unit, the demo mode, the guide checks, the dialog
  // and the pause between sequence sounds.
  virtual int32_t FHasSatelliteTuner();
  virtual int32_t FDemoModeNow();
  // The demo mode from the access card, once guided setup is done.
  virtual void RefreshDemoMode();
  virtual int32_t FSetupBit2();
  virtual int32_t FNewMessages();
  virtual int32_t GuideDaysLeft();
  virtual int32_t FGuideReadable();
  virtual int32_t FSatelliteGuideBooting();
  virtual void RunNotice(ZelString* title, ZelString* body);
  virtual void PauseTicks(int32_t ticks);

 private:
  class Rotation;
  NavigationMgr* Navigation() const;
  void RefreshFeaturedShowcase();
  void ShowNotice(DbMessageItem* item);
  void MarkRead(const DbObjId& id);
  static std::string FeaturedText(KeluCentralContext* screen, RmId none);
  static std::string ShowcasesText(KeluCentralContext* screen, RmId text);
  static std::string AlwaysText(KeluCentralContext* screen, RmId text);
  static std::string MessagesText(KeluCentralContext* screen, RmId);
  static std::string PromoText(KeluCentralContext* screen, RmId);
  static std::string SatelliteText(KeluCentralContext* screen, RmId text);
  static void SelectGoto(KeluCentralContext* screen, int32_t a, int32_t b, int32_t c);
  static void SelectLiveTv(KeluCentralContext* screen, int32_t a, int32_t b, int32_t c);
  static void SelectMenuItem(KeluCentralContext* screen, int32_t item, int32_t b, int32_t c);
  static void SelectPromotion(KeluCentralContext* screen, int32_t a, int32_t b, int32_t c);
  // Ends the hold once its time is up (logged); true while it still holds.
  bool LeadInHolds();

  // Fields in order.
  ref<TextControl> pTextCtrlM;
  ref<ListControl> pTextListCtrlM;
  ref<ListControl> pImageListCtrlM;
  int32_t fLeftToSetupM;
  int32_t aMenuRowM[10];
  int32_t nMenuRowsM;
  std::unique_ptr<Rotation> promoRotationM;
  int32_t fNextPromoM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
  DbObjId idFeaturedM;
  std::string featuredNameM;
  int32_t fAnyShowcaseM;
  int32_t fLeadInHoldM = 0;
  ZelTime tLeadInHoldEndM;
};

// The registry's factory of row 2.
ZelStatus MakeKeluCentralContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
