// The showcases list: the grid built from the cached showcase list at every
// entry, the information panel of the highlighted showcase, and the keys.
#include "ui/guide/networkshowcasescontext.h"

#include <vector>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbimage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using N = NetworkShowcasesContext;

// Where the slide in starts on a forward entry and the slide out ends on the way back.
constexpr int32_t kSlideX = 640;
// The arrows step 37 pixels a row, the lists' pitch.
constexpr int32_t kRowPitch = 37;
constexpr int32_t kMoveSound = 2;
constexpr int32_t kPageUpSound = 3;
constexpr int32_t kPageDownSound = 4;
constexpr int32_t kSequenceSound = 5;
constexpr int32_t kBackSound = 10;
constexpr int32_t kSequencePause = 25;
// The one image format this screen draws. An image in another format gives an empty cell in the
// grid and no picture in the panel.
constexpr int32_t kDrawableFormat = 2;

// Takes a size and gives edges: the grid's (117, 178, 489, 131) becomes Rect(117, 178, 606, 309).
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kGridRect = XYWH(117, 178, 489, 131);
const Rect kBannerRect = XYWH(98, 40, 527, 120);

// The narrow pair leaves room at the left for the mugshot drawn at x 108; the wide pair uses that
// room. All four styles end at x 615, for example 223 + 392 and 108 + 507, so a change to one left
// edge needs its width changed too.
const TextStyle kNarrowName{XYWH(223, 37, 392, 30), kTextFontFranklin, 24, 0, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
const TextStyle kNarrowDescription{XYWH(241, 67, 374, 84), kTextFontFranklin, 20, 1, 0, kTextAlignLeft, kTextVAlignTop,
                                   nullptr};
const TextStyle kWideName{XYWH(108, 37, 507, 30), kTextFontFranklin, 24, 0, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
const TextStyle kWideDescription{XYWH(126, 67, 489, 84), kTextFontFranklin, 20, 1, 0, kTextAlignLeft, kTextVAlignTop,
                                 nullptr};

const UiResourceText kTexts[] = {
    {N::kNoShowcasesText, "There are no Showcases available right now. Please check back later."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// The cached showcase list, loaded in the caller's job; null without a cache.
ZelStatus ShowcaseList(ref<DbGenericList>* out) {
  *out = nullptr;
  // A null list with kZelOk means there is nothing to list, which the caller must tell apart from
  // an error. Statuses are passed up unchanged so that the caller's job can decide to retry.
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return kZelOk;
  ref<DbCacheList> list;
  if (ZelStatus s = manager->GetShowcaseList(&list)) return s;
  *out = dynamic_cast<DbGenericList*>(list.get());
  return *out ? (*out)->LoadInJob() : kZelOk;
}

// The showcase offers something: an available item (a program still to be
// shown, a package, a recorded clip).
ZelStatus HasContent(ZelMempool* pool, DbShowcase* showcase, int32_t* has) {
  // has is written even when the count fails, so the status must be checked before it is used.
  ref<DbShowcaseHelper> helper = new (pool) DbShowcaseHelper(showcase);
  uint16_t count = 0;
  ZelStatus s = helper->CountAvailableItems(pool, &count);
  *has = count > 0;
  return s;
}

// Stops at the first item with a clip, so later items are not read. A showcase without items gives
// 0.
ZelStatus AnyItemClip(ZelMempool* pool, DbShowcase* showcase, int32_t* any) {
  *any = 0;
  ref<DbShowcaseHelper> helper = new (pool) DbShowcaseHelper(showcase);
  for (int32_t i = 0; i < showcase->GetItemCount() && !*any; i++) {
    ref<DbShowcaseItemHelper> item;
    if (ZelStatus s = helper->GetItem(pool, i, &item)) return s;
    if (ZelStatus s = DbFItemHasClip(pool, item.get(), any)) return s;
  }
  return kZelOk;
}

}  // namespace

NetworkShowcasesContext::NetworkShowcasesContext(const ContextRow* row)
    : VxContext(row),
      idCurrentShowcaseM(DbNullObjId),
      aDisplayedShowcaseM(Pool()),
      fHasShowcasesM(0),
      fRestoreSelectionM(0),
      fShowAllM(0) {}

NetworkShowcasesContext::~NetworkShowcasesContext() = default;

// Sets the state back as well as making the controls, so the show-all switch does not survive a
// new initialization.
ZelStatus NetworkShowcasesContext::Initialize() {
  if (ZelStatus s = VxContext::Initialize()) return s;
  fShowAllM = 0;
  fRestoreSelectionM = 0;
  idCurrentShowcaseM = DbNullObjId;
  aDisplayedShowcaseM.Clear();
  VxOsdRegion* region = GetMainRegion();
  // Without a region no controls exist; UpdateData then stops early and the keys see no grid.
  if (!region) return kZelOk;
  VxOsdRegion* title = GetBackgroundRegion() ? GetBackgroundRegion() : region;
  title->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 1);
  TextStyle titleStyle{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTextCtrlM = new (Pool()) TextControl(title, titleStyle, RmGetString(kTitleText).get());
  pTextCtrlM->SetShadow(2, 5);
  // Name and description start in the narrow style; DrawPanel sets the style again for each
  // showcase it draws.
  pNameTextM = new (Pool()) TextControl(region, kNarrowName);
  pNameTextM->SetEllipsis(1);
  pDescriptionTextM = new (Pool()) TextControl(region, kNarrowDescription);
  TextStyle shows{XYWH(515, 131, 100, 26), kTextFontFranklin, 20, 0, 0, kTextAlignRight, kTextVAlignTop, nullptr};
  pNumShowsTextM = new (Pool()) TextControl(region, shows);
  pNumShowsTextM->SetEllipsis(1);
  pLogoGridM = new (Pool()) GridControl(region, GridLayout{kGridRect, kColumns, kRows, 4});
  pLogoGridM->SetArrows(1, 238, 17 - 33, 2);
  pLogoGridM->SetArrowImages(0, 0, kUpArrow, kDownArrow);
  pLogoGridM->SetHighlight(1, 12);
  pLogoGridM->SetFill(0, 13);
  TextStyle error{XYWH(117, 140, 489, 129), kTextFontFranklin, 22, 1, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pErrorTextCtrlM = new (Pool()) TextControl(region, error, RmGetString(kNoShowcasesText).get());
  pArrowCtrlM = new (Pool()) ArrowControl(XYWH(49, 0, 652, 331), region, 1, 1);
  pArrowCtrlM->SetRowHeight(kRowPitch);
  // 0 is the action number that OnBackDoor tests.
  AddKeySequence(std::u16string{kKeyNum0 + 7, kKeyNum0 + 4, kKeyNum0 + 2, kKeyEnter}, 0);
  return kZelOk;
}

void NetworkShowcasesContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  if (pArrowCtrlM) pArrowCtrlM->SetArrowState(4, 0, 0, 1, 0, 0);
  // Must be set before UpdateData, which then looks for idCurrentShowcaseM among the new cells.
  // Coming from another screen, the first cell is selected.
  if (previousId == kShowcaseContext) fRestoreSelectionM = 1;
  UpdateData();
  PlayLeadIn(args);
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void NetworkShowcasesContext::Exit(ContextArgs* args) {
  // Cleared here so that the selection is restored only for a direct return from a showcase.
  fRestoreSelectionM = 0;
  FillSegmentList(args);
  VxOsdRegion* region = GetMainRegion();
  if (OsdRegion* osd = region ? region->GetOsdRegion() : nullptr)
    if (!GetForwardMark()) Slide(osd->GetX(), kSlideX);
  VxContext::Exit(args);
}

// Sets out to 1 for a showcase the grid must not offer. The cheap tests on the record come first,
// and the items are read only for a showcase that passed them.
ZelStatus NetworkShowcasesContext::FLeftOut(DbShowcase* showcase, const ZelTime& now, int32_t* out) {
  *out = 1;
  // The main menu offers its featured showcase itself.
  if (showcase->GetKelunova()) return kZelOk;
  *out = 0;
  // Show-all lets in expired, hidden, nameless and empty showcases, but not a featured one, which
  // has already been left out above.
  if (fShowAllM) return kZelOk;
  ZelTime expires;
  expires.FromDaySeconds(showcase->GetExpirationDate(), showcase->GetExpirationTime());
  ref<ZelString> name;
  showcase->GetName(&name);
  // A showcase expiring exactly now still counts as current. A missing name alone does not exclude
  // it: with an icon there is still something to put in the cell.
  if (expires.Value() < now.Value() || ((!name || name->Length() == 0) && !showcase->HasIcon()) ||
      showcase->GetHidden() != 0) {
    *out = 1;
    return kZelOk;
  }
  int32_t has = 0;
  if (ZelStatus s = HasContent(Pool(), showcase, &has)) return s;
  *out = !has;
  return kZelOk;
}

// The clip icon is used only if an item really has a clip; otherwise the ordinary icon. With
// neither, out stays null under kZelOk and AddCell makes an empty cell.
ZelStatus NetworkShowcasesContext::GridImage(DbShowcase* showcase, ref<DbImage>* out) {
  *out = nullptr;
  if (showcase->HasClipAvailableIcon()) {
    int32_t clip = 0;
    if (ZelStatus s = AnyItemClip(Pool(), showcase, &clip)) return s;
    if (clip) return showcase->GetClipAvailableIconObject(out);
  }
  if (showcase->HasIcon()) return showcase->GetIconObject(out);
  return kZelOk;
}

void NetworkShowcasesContext::AddCell(DbImage* image) {
  // An undrawable image still takes a cell: the grid index must stay equal to the index in
  // aDisplayedShowcaseM.
  if (!image || image->GetFormat() != kDrawableFormat) return pLogoGridM->AddImageItem(0, 0, 0);
  int32_t width = 0, height = 0;
  if (VxOsdRegion* region = GetMainRegion()) {
    // This call is for the size only; the picture is drawn later by the grid.
    const Rect size = region->DrawImageFile(0, 0, image->GetFile(), false, true, false);
    width = size.right - size.left;
    height = size.bottom - size.top;
  }
  // Centred; a larger image starts at the cell's corner.
  const int32_t x = width < kCellWidth ? (kCellWidth - width) / 2 : 0;
  const int32_t y = height < kCellHeight ? (kCellHeight - height) / 2 : 0;
  pLogoGridM->AddImageFileItem(image->GetFile(), kDrawableFormat, x - 1, y + 2);
}

// Works in two steps: the job gathers ids and images in kept, and only then are the id list and
// the grid filled. Filling them inside the job would leave cells from an abandoned try when it
// starts again.
void NetworkShowcasesContext::UpdateData() {
  aDisplayedShowcaseM.Clear();
  if (!pLogoGridM) return;
  // Read once, so that all showcases, and all tries of the job, are judged against the same
  // moment.
  const ZelTime now = Now();
  pLogoGridM->RemoveAll();
  fHasShowcasesM = 0;
  struct Kept {
    DbObjId id;
    ref<DbImage> image;
  };
  std::vector<Kept> kept;
  // One job over the whole list: a list that changed under it starts the
  // build again; a showcase that cannot be read, checked or pictured is
  // left out.
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    kept.clear();
    ref<DbGenericList> list;
    if (ZelStatus s = ShowcaseList(&list)) return s;
    if (!list) return kZelOk;
    ref<DbGenericList::Iterator> it = list->CreateIterator();
    // A showcase gone since the list was read is passed over.
    for (; it->positionM < it->countM && (it->GetError() == kZelOk || it->GetError() == errDbNotFound); it->Next()) {
      if (it->GetError() == errDbNotFound) continue;
      ref<DbCached> current = it->GetCurrent();
      auto* showcase = dynamic_cast<DbShowcase*>(current.get());
      if (!showcase) continue;
      int32_t leftOut = 1;
      ref<DbImage> image;
      ZelStatus s = FLeftOut(showcase, now, &leftOut);
      if (s == kZelOk && !leftOut) s = GridImage(showcase, &image);
      // A retryable status leaves the body so that the whole build starts again. Other errors cost
      // only this showcase.
      if (DbJobFRetryable(s)) return s;
      if (s != kZelOk || leftOut) continue;
      DbObjId id = showcase->GetObjectRef();
      id.idSubobject = -1;
      kept.push_back({id, image});
    }
    // An error that cannot be retried ends the list early but keeps the showcases gathered so far.
    return DbJobFRetryable(it->GetError()) ? it->GetError() : kZelOk;
  });
  int32_t remembered = 0;
  for (const Kept& k : kept) {
    // The count before Append is the index this showcase is about to get: with two already in, a
    // match gives 2. If the remembered showcase is gone, the selection falls back to 0.
    if (fRestoreSelectionM && k.id == idCurrentShowcaseM) remembered = aDisplayedShowcaseM.Count();
    aDisplayedShowcaseM.Append(k.id);
    AddCell(k.image.get());
  }
  fHasShowcasesM = pLogoGridM->GetCount() > 0;
  if (fHasShowcasesM) {
    pLogoGridM->SetTopRow(0);
    pLogoGridM->SetSelection(remembered);
  }
}

// Returns 1 when the image was drawn, which DrawPanel uses to decide whether a fallback is needed.
int32_t NetworkShowcasesContext::DrawImage(DbImage* image, int32_t x, int32_t y) {
  VxOsdRegion* region = GetMainRegion();
  if (!image || !region || image->GetFormat() != kDrawableFormat) return 0;
  region->DrawImageFile(x, y, image->GetFile(), false, false, true);
  return 1;
}

int32_t NetworkShowcasesContext::DrawCentred(DbImage* image, const Rect& box) {
  VxOsdRegion* region = GetMainRegion();
  if (!image || !region || image->GetFormat() != kDrawableFormat) return 0;
  const Rect size = region->DrawImageFile(0, 0, image->GetFile(), false, true, false);
  // An image 327 wide in the 527-wide banner box at 98 starts at 98 + 100 = 198. Unlike in
  // AddCell, a larger image is not held at the corner: it extends past the box on both sides.
  const int32_t x = box.left + ((box.right - box.left) - (size.right - size.left)) / 2;
  const int32_t y = box.top + ((box.bottom - box.top) - (size.bottom - size.top)) / 2;
  return DrawImage(image, x, y);
}

// Shows the first thing that works: the big banner alone, then the texts with or without a
// mugshot, then the banner, then the icon. The showcase is fetched again by id, since the grid
// keeps no records.
void NetworkShowcasesContext::DrawPanel() {
  const int32_t selection = pLogoGridM ? pLogoGridM->GetSelection() : -1;
  if (selection < 0 || selection >= aDisplayedShowcaseM.Count()) return;
  const DbObjId id = aDisplayedShowcaseM.GetAt(selection);
  if (id == DbNullObjId) return;
  ref<DbShowcase> showcase;
  ref<DbImage> bigBanner, mugshot, banner, icon;
  if (DbRetryJob(Pool(), [&]() -> ZelStatus {
        // Cleared at each try, so a picture read by an abandoned try is not drawn.
        bigBanner = mugshot = banner = icon = nullptr;
        if (ZelStatus s = DbShowcase::Fetch(id, &showcase)) return s;
        // A picture that cannot be read is drawn as none.
        if (showcase->HasBigBanner()) showcase->GetBigBannerObject(&bigBanner);
        if (showcase->HasMugshot()) showcase->GetMugshotObject(&mugshot);
        if (showcase->HasBanner()) showcase->GetBannerObject(&banner);
        if (showcase->HasIcon()) showcase->GetIconObject(&icon);
        return kZelOk;
      }) != kZelOk)
    return;
  // A big banner in another format returns 0 here, and the panel goes on with the texts.
  if (bigBanner && DrawCentred(bigBanner.get(), kBannerRect)) return;
  ref<ZelString> title, description;
  if (showcase->HasTitle()) showcase->GetTitle(&title);
  if (showcase->HasDescription()) showcase->GetDescription(&description);
  int32_t drawn = 0;
  if (showcase->HasMugshot()) {
    drawn = DrawImage(mugshot.get(), 108, 42);
    pNameTextM->SetStyle(kNarrowName, title.get());
    pDescriptionTextM->SetStyle(kNarrowDescription, description.get());
  } else {
    pNameTextM->SetStyle(kWideName, title.get());
    pDescriptionTextM->SetStyle(kWideDescription, description.get());
  }
  pNameTextM->SetEllipsis(1);
  pNameTextM->Draw();
  pDescriptionTextM->Draw();
  // The banner and the icon are fallbacks for a panel that is still blank: a title, a description
  // or a drawn mugshot rules them out.
  if (title || description || drawn) return;
  if (banner)
    DrawCentred(banner.get(), kBannerRect);
  else if (icon)
    DrawImage(icon.get(), 42, 42);
}

// Arrows and panel come after the slide, so the title and the grid move in first. Without
// showcases the message takes the place of frame, grid and panel.
void NetworkShowcasesContext::DisplayEverything(int32_t clear, int32_t, int32_t slide) {
  VxOsdRegion* region = GetMainRegion();
  OsdRegion* osd = region ? region->GetOsdRegion() : nullptr;
  if (clear && osd) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (fHasShowcasesM) {
    if (region) DrawImageResource(kFrameImage, region, 79, 27);
    if (pLogoGridM) pLogoGridM->Draw();
  } else if (pErrorTextCtrlM) {
    pErrorTextCtrlM->Draw();
  }
  if (slide && GetForwardMark() && osd) {
    const int32_t x = osd->GetX(), y = osd->GetY();
    // The region is shown once at the side with its new contents, then given back its own x before
    // sliding from 640 to it.
    osd->SetPosition(kSlideX, y);
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    osd->SetPosition(x, y);
    Slide(kSlideX, x);
  }
  if (pArrowCtrlM) pArrowCtrlM->Draw();
  if (fHasShowcasesM) DrawPanel();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// The common end of the moves: an unchanged grid is refused, and a sound of 0 means none is played
// here. Everything is redrawn because the panel follows the highlighted cell.
void NetworkShowcasesContext::Moved(int32_t changed, int32_t sound) {
  if (!changed) return PlayBonk();
  if (sound) PlaySound(sound);
  DisplayEverything(1, 0, 0);
}

void NetworkShowcasesContext::OnSelect() {
  const int32_t selection = pLogoGridM ? pLogoGridM->GetSelection() : -1;
  if (!fHasShowcasesM || selection < 0 || selection >= aDisplayedShowcaseM.Count()) return PlayBonk();
  // Kept so that UpdateData can find this showcase again on the way back, even if its place in the
  // list has changed.
  idCurrentShowcaseM = aDisplayedShowcaseM.GetAt(selection);
  if (pContextsM) pContextsM->GotoContext(kShowcaseContext, 0, nullptr);
}

void NetworkShowcasesContext::OnLeftRight(int32_t right) {
  // With no grid to move in, LEFT still goes back to the main menu, so an empty screen can be
  // left.
  if (!pLogoGridM || !fHasShowcasesM) {
    if (right) return PlayBonk();
    PlaySound(kBackSound);
    if (pContextsM) pContextsM->GotoContext(kContextMainMenu, 0, nullptr);
    return;
  }
  int32_t row = 0, column = 0;
  pLogoGridM->GetRowColumn(&row, &column);
  if (right) {
    // Within the row, and not past the last cell.
    const bool can = column < kColumns - 1 && pLogoGridM->GetSelection() + 1 < pLogoGridM->GetCount();
    return Moved(can ? pLogoGridM->MoveRight(false).changed : 0, kMoveSound);
  }
  // LEFT from the first column leaves the screen instead of moving to the row above.
  if (column == 0) {
    PlaySound(kBackSound);
    if (pContextsM) pContextsM->GotoContext(kContextMainMenu, 0, nullptr);
    return;
  }
  Moved(pLogoGridM->MoveLeft(false).changed, kMoveSound);
}

void NetworkShowcasesContext::OnUpDown(int32_t down) {
  if (!pLogoGridM || !fHasShowcasesM) return PlayBonk();
  Moved((down ? pLogoGridM->MoveDown(false) : pLogoGridM->MoveUp(false)).changed, 0);
}

void NetworkShowcasesContext::OnSurf(int32_t up) {
  // Played before the move is tried, so a refused page is heard as the page sound followed by the
  // refusal. Moved gets 0 to avoid a second page sound.
  PlaySound(up ? kPageUpSound : kPageDownSound);
  if (!pLogoGridM || !fHasShowcasesM) return PlayBonk();
  Moved((up ? pLogoGridM->PageUp(false) : pLogoGridM->PageDown(false)).changed, 0);
}

int32_t NetworkShowcasesContext::OnBackDoor(int32_t action) {
  if (!AreBackdoorsEnabled()) {
    PlayBonk();
    return 1;
  }
  for (int32_t i = 0; i < 3; i++) {
    PlaySound(kSequenceSound);
    PauseTicks(kSequencePause);
  }
  if (action == 0) {
    fShowAllM = !fShowAllM;
    // Entering the screen again rebuilds the grid under the changed switch. The switch stays as it
    // is until the next toggle or initialization.
    if (pContextsM) pContextsM->GotoContext(kContextId, 0, nullptr);
  }
  return 1;
}

void NetworkShowcasesContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpId("idCurrentShowcaseM", static_cast<int32_t>(idCurrentShowcaseM.idFile),
                 idCurrentShowcaseM.idSubobject);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pNameTextM", pNameTextM.get());
  BaseControl::DumpNamedControl(dumper, "pDescriptionTextM", pDescriptionTextM.get());
  BaseControl::DumpNamedControl(dumper, "pNumShowsTextM", pNumShowsTextM.get());
  BaseControl::DumpNamedControl(dumper, "pLogoGridM", pLogoGridM.get());
  BaseControl::DumpNamedControl(dumper, "pErrorTextCtrlM", pErrorTextCtrlM.get());
  dumper->DumpIdList("aDisplayedShowcaseM", &aDisplayedShowcaseM);
}

ZelStatus NetworkShowcasesContext::GetItemInfo(const DbObjId& item, ref<ZelString>* title,
                                               ref<ZelString>* description, ref<DbImage>* image) {
  // A null id fails at once, before a job is started.
  if (item == DbNullObjId) return errDbCorruptObject;
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    *title = nullptr;
    *description = nullptr;
    *image = nullptr;
    ref<DbShowcaseItemHelper> helper;
    // The out values were cleared just above on each try. Fields the item does not have stay null
    // while the status is kZelOk, so callers must test each one.
    if (ZelStatus s = DbShowcaseItemHelper::Create(Pool(), item, &helper)) return s;
    // An id can stand for a showcase item or a package; the helper's showcase item is asked first,
    // and the package is used when it is null.
    if (DbShowcaseItem* i = helper->showcaseItemM.get()) {
      if (i->HasName()) i->GetName(title);
      if (i->HasDescription()) i->GetDescription(description);
      return i->HasIcon() ? i->GetIconObject(image) : kZelOk;
    }
    DbPackageItem* p = helper->packageItemM.get();
    if (p->HasName()) p->GetName(title);
    if (p->HasDescription()) p->GetDescription(description);
    return p->HasIcon() ? p->GetIconObject(image) : kZelOk;
  });
}

ZelTime NetworkShowcasesContext::Now() {
  ZelTime now;
  now.Now();
  return now;
}

void NetworkShowcasesContext::PauseTicks(int32_t ticks) { ZelSleepTicks(ticks); }

void NetworkShowcasesContext::Slide(int32_t fromX, int32_t toX) {
  if (VxOsdRegion* region = GetMainRegion()) region->SlideHorizontal(fromX, toX);
}

ZelStatus MakeNetworkShowcasesContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) NetworkShowcasesContext(row);
  return kZelOk;
}
