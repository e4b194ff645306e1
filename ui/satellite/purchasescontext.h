#pragma once
// The pay-per-view purchases the access card remembers (context 86),
// latest first, each with its title, date and time and state. SELECT opens
// a purchase; one the card lets be cancelled can be cancelled there, which
// also removes the recordings of the event.
#include <cstdint>
#include <vector>

#include "db/core/dbobjid.h"
#include "runtime/zelstring.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/uitime.h"

class ArrowControl;
class DbChannelList;
class ListControl;
class ScrollListBehavior;
class TextControl;

// One row: what one purchase-history record of the card shows.
struct PPVHolder {
  ref<ZelString> title;
  ref<ZelString> date;
  ref<ZelString> time;
  UiTime start;  // GMT; zero without a start
  ref<ZelString> channel;
  DbObjId station = DbNullObjId;
  ref<ZelString> cost;
  uint16_t purchaseId = 0;
  uint8_t slot = 0;
  uint8_t caStatus = 0;
  ref<ZelString> status;
  ref<ZelString> detail;
  int32_t fCancellable = 0;
};

class PurchasesContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 86;
  static constexpr RmId kRmDialogSeconds = 0x18004F;

  explicit PurchasesContext(const ContextRow* row);
  ~PurchasesContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  // RIGHT as SELECT; LEFT back.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  // A card inserted: the list is read again from its first row.
  int32_t OnCamMessage(CamMsg* message) override;
  // Reads the purchases from the card.
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t a, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  // In shown order.
  const std::vector<PPVHolder>& GetHolders() const { return holdersM; }
  int32_t GetPurchaseCount() const { return nPurchasesM; }
  uint32_t GetCookie() const { return nCookieM; }
  const ZelString* GetStatusText() const;
  ListControl* GetColumn(int32_t i) const;
  int32_t GetSelection() const;

 private:
  void BuildHolder(const uint8_t* record, DbChannelList* channels, PPVHolder* out);
  void ShowPurchase(const PPVHolder& holder);
  // The recordings of a cancelled event: 0 or the error that ended the
  // walk; stopped says one was being recorded, diskSeven that an item of
  // disk behaviour 7 was seen.
  ZelStatus RemoveRecordings(const PPVHolder& holder, int32_t* stopped, int32_t* diskSeven);
  NavigationMgr* Navigation() const;

  ref<TextControl> pTextCtrlM;
  ref<TextControl> pStatusCtrlM;
  ref<ListControl> pTitleListCtrlM;
  ref<ListControl> pTimeListCtrlM;
  ref<ListControl> pLabelListCtrlM;
  ref<ArrowControl> pArrowCtrlM;
  ref<ScrollListBehavior> pBehaviorM;
  std::vector<PPVHolder> holdersM;
  uint32_t nCookieM;
  uint8_t nPurchasesM;
  int32_t fEnteredM;
};

ZelStatus MakePurchasesContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
