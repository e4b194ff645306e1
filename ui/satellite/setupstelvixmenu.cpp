// The satellite service's menu.
#include "ui/satellite/setupstelvixmenu.h"

#include "graphics/osdregion.h"
#include "input/usersource.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsg.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/userbroker.h"
#include "ui/satellite/satellitelayouts.h"

namespace {

// Builds and runs a list menu of up to eight rows from a fixed table that gives each row a
// navigation item, a text and sometimes an action. Enter reads its argument to decide whether LEFT
// may leave, then has UpdateData rebuild the rows and marks and DisplayEverything draw them; a
// card insertion or removal repeats the last two steps. OnSelect uses the selected list index as
// an index into the table, so the list must keep the table's order. The remembered row carries the
// selection from one visit to the next.
constexpr int32_t kRowTextSize = 22;
constexpr uint16_t kCardInserted = 0x080E;
constexpr uint16_t kCardRemoved = 0x080F;
constexpr RmId kMenuTitle = 0x2001E;
constexpr RmId kMailNew = 0x2025A;
constexpr RmId kMailNone = 0x200C0;
constexpr uint32_t kNewMailImage = 0xC002F;
constexpr uint32_t kLockImages[3] = {0x1A0029, 0x1A0028, 0x1A0027};  // state 0, 1, other
// These three are positions in kRows, not item numbers: UpdateData compares them with its loop
// index, so reordering the table means changing them too.
constexpr int32_t kLockRow = 3;
constexpr int32_t kMailRow = 5;
constexpr int32_t kCardMenuRow = 7;

Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

}  // namespace

// Rows 5 and 7 have text 0 because UpdateData picks their text. Row 7 has to stay last, since it
// is the one that may be left out. Row 6 has an item number, but its action returns 0, so OnSelect
// does not navigate to it.
const SetupStelvixMenu::Row SetupStelvixMenu::kRows[kRowCount] = {
    {10, 0x100287, nullptr}, {3, 0x20017, nullptr},   {38, 0x100011, nullptr},
    {35, 0x10014B, nullptr}, {142, 0x20126, nullptr}, {11, 0, nullptr},
    {28, 0x1001B7, &SetupStelvixMenu::StandbyAction}, {144, 0, nullptr},
};

SetupStelvixMenu::SetupStelvixMenu(const ContextRow* row) : SetupBaseContext(row), nRememberedM(0), fLeftAllowedM(0) {}

SetupStelvixMenu::~SetupStelvixMenu() = default;

ZelStatus SetupStelvixMenu::Initialize() {
  if (ZelStatus status = SetUp(nullptr)) return status;
  nRememberedM = 0;
  fLeftAllowedM = 0;
  nTextListOffsetM = 0;
  CreateMenu(StelvixMenuListRect, 24, 13, 8, 0);
  if (pMarkListM) {
    // The marks sit 7 pixels lower than the rows' text.
    ListLayout marks{Rect(MenuIconColumnRect.left, StelvixMenuListRect.top + 7, MenuIconColumnRect.right,
                          StelvixMenuListRect.top + 7 + 8 * kRowSlotHeight),
                     24, 8, 13};
    // The shift is in both the top and the bottom edge, so the column keeps the height of eight
    // slots, one for each possible row.
    pMarkListM->SetLayout(marks);
  }
  if (pListCtrlM)
    if (auto* scroll = dynamic_cast<ScrollListBehavior*>(pListCtrlM->GetBehavior())) scroll->SetArrows(1, 1, 1, 1);
  if (pTextCtrlM) {
    ref<ZelString> title = RmGetString(kMenuTitle);
    pTextCtrlM->SetText(title.get());
    pTextCtrlM->SetRect(XYWH(120, 0, 600, 60));
  }
  return 0;
}

// marksM is empty until the first UpdateData, so a row reads as unmarked until then, as does the
// card menu row while it is left out.
uint32_t SetupStelvixMenu::GetMarkAt(int32_t row) const {
  return row >= 0 && static_cast<size_t>(row) < marksM.size() ? marksM[static_cast<size_t>(row)] : 0;
}

void SetupStelvixMenu::UpdateData() {
  if (!pListCtrlM) return;
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  pListCtrlM->RemoveAll();
  pListCtrlM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
  // Sized for the whole table so that a mark can be stored under its row's index; the resize after
  // the loop trims it to the rows really added.
  marksM.assign(kRowCount, 0);
  int32_t added = 0;
  for (int32_t i = 0; i < kRowCount; i++) {
    const Row& row = kRows[i];
    ref<ZelString> text;
    if (i == kCardMenuRow) {
      // Skipping the row also skips the count, so added ends at 7 instead of 8.
      if (!cam || !cam->HasDynamicCamMenu()) continue;
      text = cam->GetDynamicMenuName();
      // A card that has a menu but gives no name still gets its row, with a blank text, so the row
      // can be selected.
      if (!text) text = new (Pool()) ZelString("");
    } else if (i == kMailRow) {
      const bool mail = cam && cam->HasNewEmail();
      text = RmGetString(mail ? kMailNew : kMailNone);
      if (mail) marksM[static_cast<size_t>(i)] = kNewMailImage;
    } else {
      text = RmGetString(row.text);
    }
    if (i == kLockRow) {
      const int32_t state = GetLocksState();
      // State 0 takes the first image, 1 the second, and any other value, negative ones included,
      // the third, so the index cannot leave the array.
      marksM[static_cast<size_t>(i)] = kLockImages[state == 0 ? 0 : (state == 1 ? 1 : 2)];
    }
    pListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
    added++;
  }
  // Cutting from the end is right only because a skipped row is the last one; a gap further up
  // would set the marks against the wrong texts.
  marksM.resize(static_cast<size_t>(added));
  if (pMarkListM) {
    pMarkListM->RemoveAll();
    for (uint32_t image : marksM) {
      // A row without a mark gets an empty text item, which keeps mark n beside row n.
      if (image)
        pMarkListM->AddImageItem(image);
      else
        pMarkListM->AddTextItemCStr("", nullptr, -1, kRowTextSize);
    }
    pMarkListM->GetBehavior()->SetItemCount(pMarkListM->GetItemCount());
  }
  ListBehavior* behavior = pListCtrlM->GetBehavior();
  behavior->SetItemCount(added);
  // A remembered row that no longer exists falls back to the top: if row 7 was remembered and the
  // card's menu has gone, added is 7 and the selection becomes 0.
  const int32_t selected = nRememberedM >= 0 && nRememberedM < added ? nRememberedM : 0;
  behavior->SetSelection(selected);
  if (auto* scroll = dynamic_cast<ScrollListBehavior*>(behavior)) scroll->EnsureVisible(selected);
}

void SetupStelvixMenu::DisplayEverything(int32_t redraw, int32_t, int32_t slideIn) {
  VxOsdRegion* main = GetMainRegion();
  if (redraw && main) main->GetOsdRegion()->FillClip(0);
  if (main) {
    if (pMarkListM) pMarkListM->Draw();
    if (pListCtrlM) pListCtrlM->Draw();
  }
  DrawSetupProgress(0);
  if (slideIn) SlideIn(1);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (drawingM) drawingM->Update();
}

// Argument 0 allows LEFT, while the STELVIX key and item 6 arguments forbid it and switch off the
// third, left arrow. Any other argument leaves the flag and the arrows as the last visit set them.
void SetupStelvixMenu::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  const int32_t argument = args ? args->argument : 0;
  auto* scroll = pListCtrlM ? dynamic_cast<ScrollListBehavior*>(pListCtrlM->GetBehavior()) : nullptr;
  if (argument == 0) {
    fLeftAllowedM = 1;
    if (scroll) scroll->SetArrows(1, 1, 1, 1);
  } else if (argument == kArgumentStelvixKey || argument == kArgumentItem6) {
    fLeftAllowedM = 0;
    if (scroll) scroll->SetArrows(1, 1, 0, 1);
    // Only the key forgets the earlier row and so starts at the top; kArgumentItem6 keeps it.
    if (argument == kArgumentStelvixKey) {
      nRememberedM = 0;
      NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
      if (navigation) navigation->ResetTo(6);
    }
  }
  // Runs after the argument is handled, because it selects nRememberedM, which the key entry has
  // just reset.
  UpdateData();
  PlayLeadIn(args);
  DisplayEverything(0, 0, 1);
  fDisplayedM = 1;
}

void SetupStelvixMenu::Exit(ContextArgs* args) {
  // Saves the highlighted row even if it was never selected, so the next Enter comes back to it.
  if (pListCtrlM) nRememberedM = pListCtrlM->GetSelection();
  FillSegmentList(args);
  SetupBaseContext::Exit(args);
}

void SetupStelvixMenu::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (!fLeftAllowedM) return PlayBonk();
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) navigation->PopEntry(1);
}

// Posts a key press as if from the remote instead of acting on standby itself. It returns 0 even
// when nothing could be posted, so OnSelect ends here in both cases.
int32_t SetupStelvixMenu::StandbyAction(SetupStelvixMenu* screen, int32_t) {
  if (screen && screen->pContextsM) {
    ZelTime now;
    now.SetNow();
    screen->pContextsM->PostEvent(
        MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(kKeyStandby), 0, kKeySourceRemote, now));
  }
  return 0;
}

void SetupStelvixMenu::OnSelect() {
  const int32_t row = GetMenuSelection();
  if (row < 0 || row >= kRowCount) return PlayBonk();
  nRememberedM = row;
  // Only the last row can be missing, so a menu row is its table row.
  const Row& entry = kRows[row];
  // Only an action that returns 0 stops here; a row without one, or whose action returns something
  // else, goes on to its navigation item.
  if (entry.action && entry.action(this, row) == 0) return;
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) navigation->GotoMenuItem(entry.item, nullptr);
}

// A null message counts as command 0 and goes to the base class. Insertion and removal are
// answered here with 1 and do not reach the base class.
int32_t SetupStelvixMenu::OnCamMessage(CamMsg* message) {
  const uint16_t command = message ? message->GetCommand() : 0;
  if (command == kCardInserted || command == kCardRemoved) {
    UpdateData();
    DisplayEverything(1, 0, 0);
    return 1;
  }
  return SetupBaseContext::OnCamMessage(message);
}

ZelStatus MakeSetupStelvixMenu(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupStelvixMenu(row);
  return 0;
}
