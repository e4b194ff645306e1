// The showcase screens' shared rows, details and item opening, and the
// showcase screen itself: where its showcase comes from, its display
// settings, its events and the way back.
#include "ui/recordings/showcasecontext.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/config/dbvxresourceutil.h"
#include "db/core/dbstatus.h"
#include "db/query/dbaffiliationfilter.h"
#include "db/query/dbshowcasehelper.h"
#include "db/query/dbtmslookup.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbimage.h"
#include "db/schema/dbitemtype.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"

namespace {

constexpr char kIdent[] = "ContextMgr";
constexpr uint32_t kEventType = 45;
constexpr int32_t kShowcaseSubCode = 5;
constexpr int32_t kItemSubCode = 18;
// PostShowEvent copies at most this many characters of a server id. They start at byte 5 of the
// event, so the terminating zero lands on byte 20 at the latest.
constexpr int32_t kServerIdMax = 15;
// Added to the measured width of a title in wide-title mode: a text 480 wide asks for an arrow
// position of 584.
constexpr int32_t kWideTitlePad = 104;
constexpr RmId kHighlightImages[3] = {0xc0029, 0xc002a, 0xc002b};
// The arrow control places its right arrow this far inside its width, and
// at 578 until told otherwise.
constexpr int32_t kArrowInset = 34;
// Used as the arrow position outside wide-title mode. With the inset the control becomes 578 + 34
// = 612 wide.
constexpr int32_t kArrowOwnRightX = 578;

const UiResourceText kTexts[] = {
    {ShowcaseContext::kNoShowcaseText, "There is no showcase to show right now. Please try again later."},
    {ShowcaseBaseContext::kNoProgramTitle, "Not Available"},
    {ShowcaseBaseContext::kNoProgramSatelliteText,
     "This program is not in the guide of your receiver yet. Please check again after the next guide update."},
    {ShowcaseBaseContext::kNoProgramText,
     "This program is not in your program guide yet. Please check again after the next daily call."},
    {ShowcaseBaseContext::kOneItemText, "1 item"},
    {ShowcaseBaseContext::kItemCountText, "%d items"},
};
// The element count comes from the size of the table, so a row added to kTexts is picked up
// without a second change here.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// These two hooks are set from outside. Until then they are null: ReadPromoTarget then reports no
// target, and RunOfferForm logs and bonks.
PromoTargetReader gPromoReader;
OfferFormRunner gOfferRunner;
// Has to be set before the main menu hands over, because TakeTarget reads it when the previous
// context is the main menu.
DbObjId gMenuShowcase = DbNullObjId;
// Plain copies: a counted text would outlive the pool it came from.
std::string gOriginTag;
// Tag and name stay until the next SetShowcaseOrigin. TakeTarget writes them on arrival from the
// main menu or the showcases list, and RunOfferForm passes them on, so arrival by promo from
// elsewhere leaves the earlier pair in place.
std::string gOriginName;

// These statuses are kept out of the log by LogStep. In ShowSelectedDetails they end the job with
// an error, while other title or description errors are ignored there.
bool FTransient(ZelStatus status) {
  return status == 0x21001 || status == 0x21005 || status == 0x10014 || status == 0x10001 || status == 0x30021;
}

// Accepts a zero status and stays silent on it, so callers can pass a job's result without testing
// it first.
void LogStep(const char* what, ZelStatus status) {
  if (status && !FTransient(status)) ZelLog(0, 3, kIdent, "%s, err: %s", what, ZelErrorName(status));
}

// Both halves must be zero. An id such as (1234, -1), which TakeTarget builds for a whole
// showcase, does not count as null.
bool FNull(const DbObjId& id) { return id.idFile == 0 && id.idSubobject == 0; }

// Turns a size into the far corner that Rect expects: XYWH(83, 32, 48, 100) gives Rect(83, 32,
// 131, 132).
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// Calls f with the item's own record, a ShowcaseItem or a PackageItem:
// both have the same attribute names.
template <class F>
auto WithItem(const DbShowcaseItemHelper* helper, F f) {
  // The showcase record wins when it is set; otherwise the package record is used without a null
  // test, so the helper must hold one of the two. f is compiled for both record types and
  // therefore has to be generic, with results that fit one common type.
  return helper->showcaseItemM ? f(helper->showcaseItemM.get()) : f(helper->packageItemM.get());
}

// The count text's wording: the resource's "%d" replaced by the count; the
// resource is never a printf format.
ref<ZelString> CountText(ZelMempool* pool, int32_t count) {
  ref<ZelString> format = RmGetString(ShowcaseBaseContext::kItemCountText);
  // Without the resource the text is the bare number.
  std::string text = format ? format->Utf8() : "%d";
  std::string number = std::to_string(count);
  // The first "%d" alone is replaced, so "%d items" with 12 becomes "12 items". A wording without
  // "%d" is shown unchanged.
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, number);
  return new (pool) ZelString(text.c_str());
}

// The first showing of id from now on, on a channel of affiliation when
// there is one; null when none. REQUIRES: a job.
ZelStatus FirstShowingNoRetry(ZelMempool* pool, const DbObjId& id, const ZelString* affiliation,
                              ref<DbShowing>* out) {
  *out = nullptr;
  // none keeps its default value and is passed as the second time; now is the first, so the search
  // starts at the present.
  ZelTime now, none;
  now.SetNow();
  ZelCoreArray showings(pool, kOwnerOsd);
  ZelStatus s = DbQueryFilterShowingsByChannel(pool, id, now, none, 1, affiliation, 1, &showings);
  // Not found is turned into success with a null showing, which lets FindShowingNoRetry go on to
  // the series.
  if (s == errDbNotFound) return kZelOk;
  if (s) return s;
  if (showings.Count() > 0) *out = static_cast<DbShowing*>(showings.Get(0).get());
  return kZelOk;
}

// The showing of program to act on: on a satellite unit the guide's program
// of the same TMS id (none without one); then, when the program has no
// showing, its series. Not finding one is no error. REQUIRES: a job.
ZelStatus FindShowingNoRetry(ZelMempool* pool, DbProgram* program, const ZelString* affiliation, int32_t satellite,
                             ref<DbShowing>* out) {
  *out = nullptr;
  // Starts as the program's own id and is replaced by the looked-up one on a satellite unit.
  DbObjId id = program->GetObjectRef();
  if (satellite) {
    if (!program->HasTmsId()) return kZelOk;
    ref<ZelString> tms;
    program->GetTmsId(&tms);
    ZelStatus s = DbSimpleQuery::FindProgramByTmsId(tms ? tms->Utf8() : "", 0, &id);
    // A satellite unit whose guide lacks the program ends here with success and no showing; the
    // series is not tried in that case.
    if (s == errDbNotFound) return kZelOk;
    if (s) return s;
  }
  if (ZelStatus s = FirstShowingNoRetry(pool, id, affiliation, out)) return s;
  // The series comes from the program passed in, even when id was replaced by the TMS lookup. An
  // error in the first search has already returned, so this step runs after a clean search without
  // a result.
  if (!*out && program->HasSeries()) return FirstShowingNoRetry(pool, program->GetSeries(), affiliation, out);
  return kZelOk;
}

}  // namespace

void SetPromoTargetReader(PromoTargetReader reader) { gPromoReader = reader; }

// Resets the target first, so after a 0 return caused by missing params or a missing reader the
// caller sees default values and nothing from an earlier read.
int32_t ReadPromoTarget(ZelCore* params, PromoTarget* out) {
  *out = PromoTarget{};
  return params && gPromoReader ? gPromoReader(params, out) : 0;
}

void SetOfferFormRunner(OfferFormRunner runner) { gOfferRunner = runner; }
void SetMenuShowcase(const DbObjId& showcase) { gMenuShowcase = showcase; }
DbObjId GetMenuShowcase() { return gMenuShowcase; }

// Null for either argument is stored as an empty text, and the getters then return an empty string
// object, not null.
void SetShowcaseOrigin(const char* tag, const ZelString* name) {
  gOriginTag = tag ? tag : "";
  gOriginName = name ? name->Utf8() : "";
}
// Makes a new string in the caller's pool on each call, so the result does not depend on the pool
// that was in use when the origin was set.
ref<ZelString> GetShowcaseOriginTag(ZelMempool* pool) { return new (pool) ZelString(gOriginTag.c_str()); }
ref<ZelString> GetShowcaseOriginName(ZelMempool* pool) { return new (pool) ZelString(gOriginName.c_str()); }

// --- ShowcaseBaseContext ---

ShowcaseBaseContext::ShowcaseBaseContext(const ContextRow* row)
    : VxContext(row),
      idShowcaseItemM(DbNullObjId),
      fDescriptionBoxM(1),
      nLinkedItemCountM(-1),
      nWideTitleModeM(0),
      nWideTitleWidthM(kWideTitleWidth),
      nDefaultArrowXM(0),
      vDisplayedItemM(Pool()),
      linkedCountsM(Pool(), kOwnerOsd),
      fBackFromVideoM(0),
      fDetailsAttachedM(0) {}

ShowcaseBaseContext::~ShowcaseBaseContext() = default;

// Builds the controls once with empty list rectangles; LayOutLists at the end gives them their
// real places. It needs the three lists, the arrow and the behavior to exist, so it has to stay
// after their creation.
ZelStatus ShowcaseBaseContext::Initialize() {
  fDescriptionBoxM = 1;
  nLinkedItemCountM = -1;
  idShowcaseItemM = DbNullObjId;
  if (ZelStatus status = VxContext::Initialize()) return status;
  VxOsdRegion* region = GetMainRegion();
  const ShowcaseLayout& layout = ShowcaseConstants;
  pItemTitleM = new (Pool()) TextControl(region, layout.styles[2]);
  pItemDescriptionM = new (Pool()) TextControl(region, layout.styles[0]);
  pCountTextM = new (Pool()) TextControl(layout.rects[5], region, nullptr, kTextFontFranklin, 20);
  ListLayout icons{Rect(), kRowPitch, kRows, 0};
  // Title height plus gap equals kRowPitch, the pitch of the two icon lists. That keeps a title
  // level with its icons; changing one of the values alone would make the columns drift apart row
  // by row.
  ListLayout titles{Rect(), kTitleRowHeight, kRows, kRowPitch - kTitleRowHeight};
  pExplicitListM = new (Pool()) ListControl(region, icons);
  pListCtrlM = new (Pool()) ListControl(region, titles);
  pClipIconImageCtrlM = new (Pool()) ListControl(region, icons);
  arrowM = new (Pool()) ArrowControl(layout.rects[0], region, 1, 1);
  arrowM->SetRowHeight(kRowPitch);
  arrowM->SetValueHeight(65);
  nDefaultArrowXM = kArrowOwnRightX;
  behaviorM = new (Pool()) ScrollListBehavior(kRows, 3, 0);
  // The three lists are registered with one behavior so that they scroll together as the columns
  // of a single list.
  behaviorM->AddRow(pClipIconImageCtrlM.get());
  behaviorM->AddRow(pListCtrlM.get());
  behaviorM->AddRow(pExplicitListM.get());
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetKeySounds(fKeySoundsM);
  listBehaviorM = behaviorM.get();
  LayOutLists(0);
  return 0;
}

int32_t ShowcaseBaseContext::GetRowCount() const { return behaviorM ? behaviorM->GetItemCount() : 0; }
int32_t ShowcaseBaseContext::GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }
int32_t ShowcaseBaseContext::GetTopRow() const { return behaviorM ? behaviorM->GetTopIndex() : 0; }
int32_t ShowcaseBaseContext::GetVisibleRows() const { return behaviorM ? behaviorM->GetVisibleRows() : 0; }

// In wide-title mode the arrow follows the widest title measured so far; otherwise it stays at the
// default position.
int32_t ShowcaseBaseContext::GetArrowRightX() const {
  return nWideTitleModeM ? nWideTitleWidthM : nDefaultArrowXM;
}

// Must run again whenever the mode, the measured width or the arrow's rectangle changes, since the
// control does not follow those values by itself. LayOutLists and AddItemRows both end with it.
void ShowcaseBaseContext::PlaceRightArrow() { arrowM->SetWidth(GetArrowRightX() + kArrowInset); }

// Gives the top infoRows rows to the details area and the rest to the lists. With 3 info rows the
// lists start three pitches lower and show kRows - 3 rows; with 0 they use the full height.
// infoRows has to stay below kRows, or no list row is left.
void ShowcaseBaseContext::LayOutLists(int32_t infoRows) {
  const int32_t r = infoRows;
  const int32_t v = kRows - r;
  const int32_t high = kRowPitch * v - 4;
  pExplicitListM->SetLayout(ListLayout{XYWH(83, kRowPitch * r + 32, 48, high), kRowPitch, v, 0});
  pListCtrlM->SetLayout(ListLayout{XYWH(131, kRowPitch * r + 37, 441, high), kTitleRowHeight, v,
                                   kRowPitch - kTitleRowHeight});
  pClipIconImageCtrlM->SetLayout(ListLayout{XYWH(83, kRowPitch * r + 41, 48, high), kRowPitch, v, 0});
  arrowM->SetRectAndCount(XYWH(49, kRowPitch * r, 652, kRowPitch * v + 35), 1);
  behaviorM->SetVisibleRows(v);
  fDetailsAttachedM = r >= 1;
  // The lambda captures nothing so that it can serve as a plain callback; the context comes back
  // through the owner pointer.
  ScrollListBehavior::UpdateCallback details = [](void* owner) {
    static_cast<ShowcaseBaseContext*>(owner)->ShowSelectedDetails();
  };
  // Details follow the highlight when there is an area for them. With no info rows the callback is
  // null, so moving the highlight does not draw over the list.
  behaviorM->SetUpdateCallbacks(nullptr, fDetailsAttachedM ? details : nullptr);
  // Comes last because SetRectAndCount has just given the arrow control a width of 652, which
  // would otherwise stay in place of the computed one.
  PlaceRightArrow();
}

// Empties the lists together with the two arrays behind them. Row n of the title list,
// vDisplayedItemM and linkedCountsM describe the same item, so clearing one alone would pair
// titles with the wrong ids.
void ShowcaseBaseContext::ResetRows() {
  pExplicitListM->RemoveAll();
  pListCtrlM->RemoveAll();
  pClipIconImageCtrlM->RemoveAll();
  vDisplayedItemM.Clear();
  linkedCountsM.Remove(0, linkedCountsM.Count());
}

// Adds a visible row without an entry in vDisplayedItemM. The row count is then 1 while the item
// count is 0, which is why OnSelect and OnPlay test the item array and not the row count.
void ShowcaseBaseContext::AddEmptyRow() {
  pListCtrlM->AddTextItem(RmGetString(kEmptyText).get(), nullptr, -1, kTitleRowHeight, 0, 0, 0);
  pExplicitListM->AddImageItem(0);
}

// Looks at the item's own clip list first, then at a clip of the package it refers to. Errors on
// the way count as no clip, and 0 means a row without an icon.
uint32_t ShowcaseBaseContext::GetItemClipIcon(ZelMempool* pool, const DbShowcaseItemHelper* item) {
  ref<DbClipPlayList> list;
  ZelStatus s = DbRetryJob(pool, [&]() { return item->GetClipPlayList(&list); });
  if (s == kZelOk && list) {
    int32_t has = 0;
    if (DbFAnyPlayableClipRetried(pool, list.get(), &has) == kZelOk && has) {
      int32_t kind = item->GetItemKind();
      // The comparison binds tighter than the conditional operator: both kinds, clip list and
      // package, get the list icon and the others the single-clip icon.
      return kind == kDbItemClipPlayList || kind == kDbItemPackage ? kClipListIcon : kClipIcon;
    }
  }
  DbObjId package = WithItem(item, [](auto* i) { return i->HasPackage() ? i->GetPackage() : DbNullObjId; });
  if (FNull(package)) return 0;
  int32_t has = 0;
  if (DbFObjectHasClipRetried(pool, package, &has) == kZelOk && has) return kClipIcon;
  return 0;
}

// Appends a row for each item that can be read and is available; the others are skipped, so row
// numbers and indexes into items can differ. With items A, B, C and B unavailable, C becomes row
// 1, while its event still carries index 2. Callers reset the rows first and set the behavior's
// item count afterwards.
void ShowcaseBaseContext::AddItemRows(const DbObjId* items, int32_t count, uint32_t ownerId, int32_t eventValue,
                                      int32_t addExplicitRow, const DbObjId& remembered, int32_t* foundRow,
                                      int32_t* foundKind) {
  ZelMempool* pool = Pool();
  *foundRow = -1;
  *foundKind = 0;
  for (int32_t i = 0; i < count; i++) {
    ref<DbShowcaseItemHelper> item;
    ref<ZelString> title;
    int32_t available = 0;
    uint16_t linked = 0;
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      // Results are cleared at the start of the body so that a repeated run does not keep a title
      // or count from the run before.
      title = nullptr;
      linked = 0;
      if (ZelStatus e = DbShowcaseItemHelper::Create(pool, items[i], &item)) return e;
      if (ZelStatus e = item->FAvailable(pool, &available)) return e;
      // Leaves with success and available still 0. The test after the job then skips the item, and
      // LogStep writes nothing for it.
      if (!available) return kZelOk;
      if (item->GetItemKind() == kDbItemPackage) {
        DbObjId package = WithItem(item.get(), [](auto* it) { return it->GetPackage(); });
        ref<DbShowcaseHelper> inner;
        // A package that cannot be opened keeps a count of 0 and its row remains. An error while
        // counting, by contrast, fails the job and drops the row.
        if (DbShowcaseHelper::Create(pool, package, &inner) == kZelOk) {
          if (ZelStatus e = inner->CountAvailableItems(pool, &linked)) return e;
        }
      }
      return WithItem(item.get(), [&](auto* it) { return GetShowcaseItemTitleNoRetry(pool, it, &title, false); });
    });
    if (s || !available) {
      LogStep("ShowcaseBaseContext::UpdateData: item", s);
      continue;
    }
    const bool hasClips = WithItem(item.get(), [](auto* it) { return it->HasClipPlayList(); });
    // Posted for an item that names a clip list, whether or not a clip in it can be played; the
    // icon further down is the part that checks playability.
    if (hasClips && pContextsM) {
      EvtEvent event(static_cast<uint32_t>(kItemSubCode) << 16 | kEventType);
      event.SetWord(1, ownerId);
      event.SetWord(2, static_cast<uint32_t>(i));
      event.SetByte(12, static_cast<uint8_t>(eventValue));
      pContextsM->PostEvent(event);
    }
    if (!title) title = new (pool) ZelString("");
    pClipIconImageCtrlM->AddImageItem(GetItemClipIcon(pool, item.get()));
    if (addExplicitRow) pExplicitListM->AddImageItem(0);
    pListCtrlM->AddTextItem(title.get(), nullptr, -1, kTitleRowHeight, 0, 0, 0);
    // Compared before the id is appended, so the array's count is the number of the row being
    // added. The test for a negative foundRow keeps the first match when an id occurs twice.
    if (items[i] == remembered && *foundRow < 0) {
      *foundRow = vDisplayedItemM.Count();
      *foundKind = item->GetItemKind();
    }
    vDisplayedItemM.Append(items[i]);
    linkedCountsM.Append(linked);
    if (nWideTitleModeM) {
      // This control serves to measure the title in the list's font and is not drawn.
      ref<TextControl> measure = new (pool) TextControl(Rect(0, 0, 720, 40), GetMainRegion(), title.get(),
                                                        kTextFontFranklin, 24);
      const int32_t width = measure->MeasureText() + kWideTitlePad;
      // The width grows and does not shrink within a fill, so the arrow clears the longest title:
      // measured widths of 500 and 450 ask for 604 and 554, and 604 stays if it exceeds the
      // starting width.
      if (width > nWideTitleWidthM) nWideTitleWidthM = width;
    }
  }
  PlaceRightArrow();
}

// A row outside the array, such as the empty row, yields the null id and -1. Details and neighbor
// search take the null id as nothing highlighted, and -1 shows no count.
void ShowcaseBaseContext::RowItem(int32_t row, DbObjId* item, int32_t* count) const {
  *item = DbNullObjId;
  *count = -1;
  if (row < 0 || row >= vDisplayedItemM.Count()) return;
  *item = vDisplayedItemM.GetAt(row);
  *count = static_cast<int16_t>(linkedCountsM.Get(row));
}

void ShowcaseBaseContext::TakeHighlightedRow() { RowItem(GetSelection(), &idShowcaseItemM, &nLinkedItemCountM); }

// The showcase's settings count when its first loopset name resolves; otherwise the description
// box stays on and wide titles off. The banner setting is not applied here, LoadShowcase does that
// itself.
void ShowcaseBaseContext::ApplyDisplaySettings(int32_t noBanner, int32_t noDescription, int32_t wiener,
                                               int32_t firstResolves) {
  (void)noBanner;
  fDescriptionBoxM = 1;
  nWideTitleModeM = 0;
  if (!firstResolves) return;
  if (noDescription) fDescriptionBoxM = 0;
  nWideTitleModeM = wiener;
  // Starts the width afresh, so long titles of the showcase shown before do not push the arrow out
  // for this one.
  if (wiener == 1) nWideTitleWidthM = kWideTitleWidth;
}

// Takes the first name that validates: with an unknown first and a valid second name the second
// one wins. Null names are passed over, and without a match the general context's loopset is used.
DbObjId ShowcaseBaseContext::ResolveLoopsets(const ZelString* const* names, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    DbObjId loopset = DbNullObjId;
    if (names[i] && ValidateLoopSet(Pool(), names[i]->Utf8(), &loopset) == kZelOk) return loopset;
  }
  return VxContext::GetLoopsetId();
}

// Updates the screen at once, so the sign is visible during the database work that follows.
// fBackFromVideoM has to be set before the call because it picks the image and its place.
void ShowcaseBaseContext::DrawBusySign() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  if (fBackFromVideoM) {
    // The position is given in screen coordinates; subtracting the region's origin makes it
    // relative to the region. A region at x 37 would draw the image at 200.
    UiDrawResourceImage(region, kVideoBusyImage, 237 - region->GetOsdRegion()->GetX(),
                        157 - region->GetOsdRegion()->GetY(), 0);
  } else {
    UiDrawResourceImage(region, kBusyImage, 296, 65, 0);
  }
  if (GetDrawingScreen()) GetDrawingScreen()->Update();
}

// A missing banner, a failed fetch or a picture of another format than 2 leaves the area as it is;
// the screen is shown without a banner.
void ShowcaseBaseContext::DrawBanner(const DbObjId& banner) {
  if (FNull(banner) || !GetMainRegion()) return;
  ref<DbImage> image;
  if (ZelStatus s = DbRetryJob(Pool(), [&]() { return DbImage::Fetch(banner, &image); })) {
    LogStep("ShowcaseBaseContext::DisplayEverything: banner", s);
    return;
  }
  if (image->GetFormat() == 2) GetMainRegion()->DrawImageFile(135, 0, image->GetFile(), false, false, true);
}

void ShowcaseBaseContext::Goto(int32_t id, int32_t argument, ZelCore* object) {
  if (pContextsM) pContextsM->GotoContext(id, argument, object);
}

// Goes to the remembered context, or to the main menu when it is 0. The id is copied before it is
// cleared, and clearing it makes a later return without a new origin end at the main menu, as
// Enter checks.
void ShowcaseBaseContext::LeaveTo(int32_t* returnContext) {
  const int32_t back = *returnContext ? *returnContext : kContextMainMenu;
  const bool video = back == kContextLiveTv || back == 121 || back == kClipsContext;
  if (video && GetMainRegion()) {
    VxOsdRegion* region = GetMainRegion();
    UiDrawResourceImage(region, kVideoBackImage, 237 - region->GetOsdRegion()->GetX(),
                        157 - region->GetOsdRegion()->GetY(), 0);
    // The picture has to be on the screen before the wait; without this update the pause would
    // pass over the old view.
    if (GetDrawingScreen()) GetDrawingScreen()->Update();
    PlaySound(kBackSound);
    Pause(kBackTicks);
  }
  *returnContext = 0;
  Goto(back, video ? kBackFromVideoArgument : 0, nullptr);
}

// Packs the value in byte 4 and the server id as zero-terminated text from byte 5. For "4711" the
// digits fill bytes 5 to 8 and byte 9 is zero. A null or empty id is sent as "0".
void ShowcaseBaseContext::PostShowEvent(int32_t subCode, int32_t value, const char* serverId) {
  if (!pContextsM) return;
  EvtEvent event(static_cast<uint32_t>(subCode) << 16 | kEventType);
  event.SetByte(4, static_cast<uint8_t>(value));
  const char* text = serverId && *serverId ? serverId : "0";
  const int32_t n = static_cast<int32_t>(strnlen(text, kServerIdMax));
  for (int32_t i = 0; i < n; i++) event.SetByte(5 + i, static_cast<uint8_t>(text[i]));
  event.SetByte(5 + n, 0);
  pContextsM->PostEvent(event);
}

void ShowcaseBaseContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }
int32_t ShowcaseBaseContext::FBackdoorsEnabled() { return AreBackdoorsEnabled(); }

// Returns 1 when no form can be run. OpenItem goes to the context again on 0 alone, so in that
// case the current screen simply stays.
int32_t ShowcaseBaseContext::RunOfferForm(const DbObjId& offer) {
  if (!gOfferRunner) {
    ZelLog(0, 3, kIdent, "ShowcaseBaseContext: no offer form for %u", offer.idFile);
    PlayBonk();
    return 1;
  }
  ref<ZelString> tag = GetShowcaseOriginTag(Pool()), name = GetShowcaseOriginName(Pool());
  return gOfferRunner(offer, Pool(), tag.get(), name.get());
}

void ShowcaseBaseContext::ShowNoProgramDialog() {
  if (!pDialogsM) return;
  ref<ZelString> title = RmGetString(kNoProgramTitle);
  ref<ZelString> text = RmGetString(FSatelliteUnit() > 0 ? kNoProgramSatelliteText : kNoProgramText);
  pDialogsM->ShowOKDialog(title.get(), text.get(), 1, 0);
}

// Takes the row again after the move so that idShowcaseItemM matches the highlight, which the
// neighbor search and GetFindActionsInfo rely on.
void ShowcaseBaseContext::OnUpDown(int32_t down) {
  if (GetRowCount() <= 1) return PlayBonk();
  behaviorM->MoveLine(down);
  TakeHighlightedRow();
}

void ShowcaseBaseContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  GoBack();
}

void ShowcaseBaseContext::OnRecord() {
  PlaySound(7);
  OnSelect();
}

// The id is refreshed from the highlight before opening, because the program and package branches
// of OpenItem work on idShowcaseItemM and not on the id passed in.
void ShowcaseBaseContext::OnSelect() {
  if (vDisplayedItemM.Count() == 0) return PlayBonk();
  TakeHighlightedRow();
  OpenItem(idShowcaseItemM, FOpenItem());
}

void ShowcaseBaseContext::OnPlay() {
  if (vDisplayedItemM.Count() == 0) return PlayBonk();
  PlaySound(7);
  TakeHighlightedRow();
  PlayItemClips(idShowcaseItemM);
}

// Reads the item again by id and branches on its kind. OpenProgram and OpenPackage receive no id,
// so idShowcaseItemM must already name the same item; OnSelect and Enter both see to that.
void ShowcaseBaseContext::OpenItem(const DbObjId& id, int32_t openItemFlag) {
  ref<DbShowcaseItemHelper> item;
  if (ZelStatus s = DbRetryJob(Pool(), [&]() { return DbShowcaseItemHelper::Create(Pool(), id, &item); })) {
    LogStep("ShowcaseBaseContext::OnSelect: item", s);
    return PlayBonk();
  }
  const int32_t kind = item->GetItemKind();
  switch (kind) {
    case kDbItemProgram:
      if (WithItem(item.get(), [](auto* it) { return it->HasProgram(); })) return OpenProgram();
      return ShowNoProgramDialog();
    case kDbItemPackage: return OpenPackage();
    case kDbItemClipPlayList: return PlayItemClips(id);
    case kDbItemLeadGeneration: {
      if (!WithItem(item.get(), [](auto* it) { return it->HasLeadGeneration(); })) return;
      // An item opened directly leaves Enter before its own loopset and lead-in steps, so an offer
      // makes up for them here. From the list they have already run.
      if (openItemFlag) {
        SyncLoopset();
        PlayLeadIn(nullptr);
      }
      DbObjId offer = WithItem(item.get(), [](auto* it) { return it->GetLeadGeneration(); });
      if (RunOfferForm(offer) == 0) Goto(GetContextId(), 0, nullptr);
      return;
    }
    default:
      LogInvalidKind(kind);
      return PlayBonk();
  }
}

// Plays clip lists and packages that hold at least one playable clip; other kinds, missing lists
// and read errors bonk and leave the screen as it is.
void ShowcaseBaseContext::PlayItemClips(const DbObjId& id) {
  ref<DbShowcaseItemHelper> item;
  ref<DbClipPlayList> list;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    if (ZelStatus e = DbShowcaseItemHelper::Create(Pool(), id, &item)) return e;
    return item->GetClipPlayList(&list);
  });
  if (s || !item) {
    LogStep("ShowcaseBaseContext::OnPlay: item", s);
    return PlayBonk();
  }
  const int32_t kind = item->GetItemKind();
  if ((kind != kDbItemClipPlayList && kind != kDbItemPackage) || !list) return PlayBonk();
  int32_t has = 0;
  if (DbFAnyPlayableClipRetried(Pool(), list.get(), &has) != kZelOk || !has) return PlayBonk();
  Goto(kClipsContext, 0, list.get());
}

// An item opened directly has no list around it, so it reports no neighbor without asking the
// database.
ZelStatus ShowcaseBaseContext::HasNeighbor(int32_t down, int32_t* has) {
  *has = 0;
  if (FOpenItem()) return kZelOk;
  return DbRetryJob(Pool(), [&]() { return HasNeighborNoRetry(down, has); });
}

// Finds the current row by id and looks at the one row next to it. Rows are not skipped: with
// program, package, program, moving down from the first finds no neighbor, although a program
// follows later.
ZelStatus ShowcaseBaseContext::HasNeighborNoRetry(int32_t down, int32_t* has) {
  *has = 0;
  if (FNull(idShowcaseItemM)) return kZelOk;
  int32_t row = -1;
  for (int32_t i = 0; i < vDisplayedItemM.Count() && row < 0; i++)
    if (vDisplayedItemM.GetAt(i) == idShowcaseItemM) row = i;
  if (row < 0) return kZelOk;
  const int32_t next = row + (down ? 1 : -1);
  if (next < 0 || next >= vDisplayedItemM.Count()) return kZelOk;
  ref<DbShowcaseItemHelper> item;
  if (ZelStatus s = DbShowcaseItemHelper::Create(Pool(), vDisplayedItemM.GetAt(next), &item)) return s;
  *has = item->GetItemKind() == kDbItemProgram && WithItem(item.get(), [](auto* it) { return it->HasProgram(); });
  return kZelOk;
}

// Returns 1 after a move and 0 when there is no neighbor or the lookup failed. The check starts
// from idShowcaseItemM and the move from the selection, so the two must agree beforehand;
// TakeHighlightedRow restores that afterwards.
int32_t ShowcaseBaseContext::MoveToNeighbor(int32_t forward, VxOsdRegion* region) {
  (void)region;
  int32_t has = 0;
  if (HasNeighbor(forward, &has) || !has) return 0;
  behaviorM->EnsureVisible(GetSelection() + (forward ? 1 : -1));
  TakeHighlightedRow();
  return 1;
}

// Gathers the highlighted program's details in steps: item, program and showing in one job, the
// info object in a second, then neighbors, banner and clip list. Items of another kind, or without
// a program, fail with 0x30020.
ZelStatus ShowcaseBaseContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  if (FNull(idShowcaseItemM)) return errDbNotFound;
  ZelMempool* pool = Pool();
  const int32_t satellite = FSatelliteUnit() > 0;
  ref<DbShowcaseItemHelper> item;
  ref<DbProgram> program;
  ref<DbShowing> showing;
  ref<ZelString> affiliation;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    program = nullptr;
    showing = nullptr;
    if (ZelStatus e = DbShowcaseItemHelper::Create(pool, idShowcaseItemM, &item)) return e;
    if (item->GetItemKind() != kDbItemProgram || !WithItem(item.get(), [](auto* it) { return it->HasProgram(); }))
      return 0x30020;
    if (ZelStatus e = WithItem(item.get(), [&](auto* it) { return it->GetProgramObject(&program); })) return e;
    if (!program) return 0x30020;
    WithItem(item.get(), [&](auto* it) {
      // The affiliation is optional. When present it narrows the search for a showing and is also
      // handed to the info object.
      if (it->HasAffiliation()) it->GetAffiliation(&affiliation);
      return 0;
    });
    return FindShowingNoRetry(pool, program.get(), affiliation.get(), satellite, &showing);
  });
  if (s) return s;
  ref<FindActionsInfo> info;
  s = DbRetryJob(pool, [&]() -> ZelStatus {
    info = nullptr;
    // Finding no showing is a normal result of the first job, and the info is then built from the
    // program alone.
    if (!showing) return FindActionsInfo::CreateForProgram(pool, program.get(), &info);
    return FindActionsInfo::CreateForItem(pool, showing.get(), affiliation.get(), &info);
  });
  *out = info.get();
  // The object has already been handed out, so an error from here or from a later step can come
  // with a filled out pointer. Callers have to look at the status, not just the pointer.
  if (s) return s;
  int32_t up = 0, down = 0;
  if ((s = HasNeighbor(0, &up))) return s;
  if ((s = HasNeighbor(1, &down))) return s;
  info->fNeighborUpM = up;
  info->fNeighborDownM = down;
  // FBannerShown and the id are both tested, so a showcase whose banner is switched off passes
  // none on.
  if (FBannerShown() && !FNull(GetBannerId())) {
    ref<DbImage> banner;
    if ((s = DbRetryJob(pool, [&]() { return DbImage::Fetch(GetBannerId(), &banner); }))) return s;
    info->pBannerImageM = banner.get();
  }
  ref<DbClipPlayList> list;
  if ((s = DbRetryJob(pool, [&]() { return item->GetClipPlayList(&list); }))) return s;
  int32_t has = 0;
  // The list is attached when it has a playable clip and DbShowcaseLookup accepts its first clip
  // to play. Failing one of these tests leaves the info without clips and is no error.
  if (list && DbFAnyPlayableClipRetried(pool, list.get(), &has) == kZelOk && has && list->GetClipToPlayCount() > 0) {
    ref<ZelString> first;
    list->GetClipToPlay(0, &first);
    if (first && DbShowcaseLookup(pool, first.get())) info->pClipListM = list.get();
  }
  return kZelOk;
}

// Redraws the whole details area for the highlighted row. It runs from the list's update callback
// and from DisplayEverything, and it takes the row first because the callback can come before the
// key handler has done so.
void ShowcaseBaseContext::ShowSelectedDetails() {
  TakeHighlightedRow();
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  const ShowcaseLayout& layout = ShowcaseConstants;
  const Rect& area = layout.rects[6];
  region->GetOsdRegion()->FillRect(area, 0);
  if (fDescriptionBoxM) {
    // Made on first use and kept, so moving through the list redraws the same control.
    if (!pHighlightM) {
      pHighlightM = new (Pool()) SelectorControl(area, region);
      pHighlightM->SetImages(SelectorImages{kHighlightImages[0], 0, kHighlightImages[2], 0, kHighlightImages[1], 0, 0});
    }
    pHighlightM->Draw();
  }
  // Cleared before the fetch, so an empty row or a failed read does not show the texts of the item
  // highlighted before.
  pItemTitleM->SetText(nullptr);
  pItemDescriptionM->SetText(nullptr);
  if (!FNull(idShowcaseItemM)) {
    ref<ZelString> title, description;
    ref<DbImage> picture;
    ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      ref<DbShowcaseItemHelper> item;
      picture = nullptr;
      if (ZelStatus e = DbShowcaseItemHelper::Create(Pool(), idShowcaseItemM, &item)) return e;
      return WithItem(item.get(), [&](auto* it) -> ZelStatus {
        // An error outside the FTransient group is passed over here, so an item without a usable
        // title can still show its description and picture.
        if (ZelStatus e = GetShowcaseItemTitleNoRetry(Pool(), it, &title, false); e && FTransient(e)) return e;
        if (ZelStatus e = GetShowcaseItemDescriptionNoRetry(Pool(), it, &description); e && FTransient(e)) return e;
        if (it->HasMugshot()) return it->GetMugshotObject(&picture);
        return kZelOk;
      });
    });
    LogStep("ShowcaseBaseContext::ShowSelectedDetails: item", s);
    if (fDescriptionBoxM) {
      // A picture in format 2 selects the styles used beside a picture, 3 for the title and 1 for
      // the description; without one they are 2 and 0.
      const bool withPicture = picture && picture->GetFormat() == 2;
      pItemTitleM->SetStyle(layout.styles[withPicture ? 3 : 2], title.get());
      pItemDescriptionM->SetStyle(layout.styles[withPicture ? 1 : 0], description.get());
      if (withPicture) region->DrawImageFile(105, 22, picture->GetFile(), false, false, true);
      pItemTitleM->Draw();
      pItemDescriptionM->Draw();
    }
  }
  // Counts of 0 and -1 both clear the text: 0 belongs to items that are no package or have nothing
  // available, -1 to a row without an item.
  if (nLinkedItemCountM == 1)
    pCountTextM->SetText(RmGetString(kOneItemText).get());
  else if (nLinkedItemCountM > 1)
    pCountTextM->SetText(CountText(Pool(), nLinkedItemCountM).get());
  else
    pCountTextM->SetText(nullptr);
  if (fDescriptionBoxM) pCountTextM->Draw();
}

void ShowcaseBaseContext::DumpBase(ZelDumper* dumper) {
  dumper->DumpId("idShowcaseItemM", idShowcaseItemM.idFile, idShowcaseItemM.idSubobject);
  dumper->DumpIdList("vDisplayedItemM", &vDisplayedItemM);
  BaseControl::DumpNamedControl(dumper, "pExplicitListM", pExplicitListM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

// --- ShowcaseContext ---

ShowcaseContext::ShowcaseContext(const ContextRow* row)
    : ShowcaseBaseContext(row),
      nLastShowcaselistRefreshCountM(0),
      idShowcaseM(DbNullObjId),
      nLastInterstialM(0),
      idReturnContextM(0),
      itemsM(Pool()),
      idBannerM(DbNullObjId),
      nInfoRowsM(0),
      fBannerM(0),
      fFromCentralMenuM(0),
      fOpenItemM(0),
      aServerIdM{} {}

ShowcaseContext::~ShowcaseContext() = default;

ZelStatus ShowcaseContext::Initialize() {
  idReturnContextM = 0;
  itemsM.Clear();
  nameM = nullptr;
  idBannerM = DbNullObjId;
  nInfoRowsM = fBannerM = fFromCentralMenuM = fOpenItemM = 0;
  idShowcaseM = DbNullObjId;
  if (ZelStatus status = ShowcaseBaseContext::Initialize()) return status;
  pTitleTextCtrlM = new (Pool()) TextControl(GetMainRegion(), ShowcaseConstants.styles[4]);
  pSecondTitleTextM = new (Pool()) TextControl(GetMainRegion(), ShowcaseConstants.styles[2]);
  nLastInterstialM = 100;
  return 0;
}

// Works out which showcase, and perhaps which item, to show. A promo argument is tested first and
// wins over the previous context. A promo that cannot be read still returns 1 with null ids, so
// Enter goes on without a showcase; 0 means the caller is not one of the known origins.
int32_t ShowcaseContext::TakeTarget(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  DbObjId showcase = DbNullObjId, item = DbNullObjId;
  PromoTarget target;
  if (args && args->argument == kPromoArgument) {
    if (ReadPromoTarget(args->object.get(), &target)) {
      if (target.itemFlag) {
        item = target.object;
        // The showcase of a promoted item is the object with the same file id and subobject -1:
        // item (1234, 7) belongs to showcase (1234, -1).
        showcase = DbObjId{target.object.idFile, -1};
        fOpenItemM = 1;
      } else {
        showcase = target.object;
      }
    }
  } else if (previousId == kContextMainMenu) {
    showcase = GetMenuShowcase();
  } else if (previousId == kShowcasesListContext) {
    if (auto* chooser = dynamic_cast<ShowcaseChooser*>(previous)) showcase = chooser->GetChosenShowcase();
  } else {
    return 0;
  }
  // Must be compared before idShowcaseM is overwritten. Another showcase starts at its first row;
  // the same one keeps its position, which UpdateData then restores.
  if (!(showcase == idShowcaseM)) {
    behaviorM->SetSelection(0);
    behaviorM->SetTopIndex(0);
  }
  idShowcaseM = showcase;
  idShowcaseItemM = item;
  if (previousId == kContextMainMenu || previousId == kShowcasesListContext) {
    ref<ZelString> dataSet;
    if (!FNull(showcase)) {
      DbRetryJob(Pool(), [&]() -> ZelStatus {
        ref<DbShowcase> object;
        if (ZelStatus s = DbShowcase::Fetch(showcase, &object)) return s;
        if (object->HasDataSetName()) object->GetDataSetName(&dataSet);
        return kZelOk;
      });
    }
    // If the showcase is null or cannot be read, the origin still gets its tag, with an empty
    // name.
    SetShowcaseOrigin("SH", dataSet.get());
  }
  return 1;
}

// Separates a fresh arrival, by promo, main menu or showcases list, from a return out of a screen
// opened here. A fresh one picks a new target and return context; a return keeps both, reloads the
// showcase and restores the row. Either way may leave early for another context, and then nothing
// further is set up.
void ShowcaseContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ZelPerfScope perf(kPerfEnter);
  const int32_t argument = args ? args->argument : 0;
  bool fresh = false;
  if (argument == kPromoArgument) {
    fresh = true;
    fFromCentralMenuM = 0;
  } else if (previousId == kShowcasesListContext) {
    fresh = true;
    fFromCentralMenuM = 0;
  } else if (previousId == kContextMainMenu) {
    fresh = true;
    fFromCentralMenuM = 1;
  }
  if (!fresh) {
    // The item was opened without showing the list, so on the way back there is no list to return
    // to and the screen passes straight on to its origin.
    if (fOpenItemM) return GoBack();
    if (idReturnContextM == 0 || FNull(idShowcaseM)) {
      idReturnContextM = kContextMainMenu;
      return GoBack();
    }
  }
  fBackFromVideoM = argument == kPromoArgument && (previousId == kContextLiveTv || previousId == 121 ||
                                                   previousId == kClipsContext);
  DrawBusySign();
  // DrawBusySign has already updated the screen. Clearing before it would leave the sign in the
  // region, under the rows drawn later.
  if (GetMainRegion()) GetMainRegion()->GetOsdRegion()->FillClip(0);
  fDisplayedM = 0;
  if (!fresh) {
    // Contexts that count as a return. A context newly opened from this screen has to be added
    // here, or coming back from it ends at the main menu.
    static const int32_t kOpened[] = {4, 5, 12, 40, 6, 121, 39, 113};
    if (std::find(std::begin(kOpened), std::end(kOpened), previousId) == std::end(kOpened))
      return Goto(kContextMainMenu, 0, nullptr);
  } else {
    nLinkedItemCountM = -1;
    idReturnContextM = previousId;
    // Reset before TakeTarget, which sets it again for a promoted item; the other way round a
    // direct opening would be lost.
    fOpenItemM = 0;
    if (!TakeTarget(args, previousId, previous)) return Goto(kContextMainMenu, 0, nullptr);
  }
  // Has to come before the layout and the rows: it supplies the info row count, the wide-title
  // mode and the item list that they use.
  LoadShowcase();
  if (fOpenItemM) return OpenItem(idShowcaseItemM, 1);
  SyncLoopset();
  LayOutLists(nInfoRowsM);
  UpdateData();
  TakeHighlightedRow();
  // Follows UpdateData, which may drop the showcase when nothing in it is available. No show event
  // is sent then, and Exit, testing the same id, sends no closing one either.
  if (!FNull(idShowcaseM)) PostShowEvent(kShowcaseSubCode, 1, aServerIdM);
  PlayLeadIn(args);
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
}

// Resets what the previous showcase left, then reads the new one in a single job. Without a
// showcase, or after a failed read, the item list is empty and there are no info rows.
void ShowcaseContext::LoadShowcase() {
  itemsM.Clear();
  nInfoRowsM = 0;
  fBannerM = 0;
  idBannerM = DbNullObjId;
  nameM = new (Pool()) ZelString("");
  aServerIdM[0] = 0;
  int32_t noBanner = 0, noDescription = 0, wiener = 0, firstResolves = 0;
  if (!FNull(idShowcaseM)) {
    ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      ref<DbShowcase> showcase;
      // Cleared again inside the job, since a repeated run would otherwise append the items a
      // second time.
      itemsM.Clear();
      if (ZelStatus e = DbShowcase::Fetch(idShowcaseM, &showcase)) return e;
      showcase->GetName(&nameM);
      nInfoRowsM = showcase->GetInfoBalloon() != 0 ? 3 : 0;
      if (showcase->HasBanner()) {
        idBannerM = showcase->GetBanner();
        fBannerM = 1;
      }
      ref<ZelString> server;
      if (showcase->HasServerId()) showcase->GetServerId(&server);
      // Bounded by the array's size, so a longer server id is cut and still terminated. A missing
      // one becomes "0".
      snprintf(aServerIdM, sizeof aServerIdM, "%s", server ? server->Utf8() : "0");
      noBanner = showcase->GetNoBanner();
      noDescription = showcase->GetNoDescriptionBox();
      wiener = showcase->GetWienerDisplay();
      if (showcase->GetLoopSetNameCount() > 0) {
        ref<ZelString> first;
        showcase->GetLoopSetName(0, &first);
        DbObjId loopset = DbNullObjId;
        firstResolves = first && ValidateLoopSet(Pool(), first->Utf8(), &loopset) == kZelOk;
      }
      for (int32_t i = 0; i < showcase->GetItemCount(); i++) itemsM.Append(showcase->GetItem(i));
      return kZelOk;
    });
    LogStep("ShowcaseContext::LoadShowcase: showcase", s);
    if (s) {
      itemsM.Clear();
      nInfoRowsM = 0;
    }
    // The name must not be null after this method, even if the showcase had none to give.
    if (!nameM) nameM = new (Pool()) ZelString("");
  }
  ApplyDisplaySettings(noBanner, noDescription, wiener, firstResolves);
  // Like the other display settings, hiding the banner takes effect when the first loopset name
  // resolves. Otherwise the banner is shown despite the flag.
  if (firstResolves && noBanner) {
    fBannerM = 0;
    idBannerM = DbNullObjId;
  }
}

// Sends the event with value 0 that closes the one with value 1 from Enter.
void ShowcaseContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  if (!FNull(idShowcaseM)) PostShowEvent(kShowcaseSubCode, 0, aServerIdM);
  VxContext::Exit(args);
}

void ShowcaseContext::UpdateData() {
  // Emptying the lists moves the list to its top; a return keeps the row.
  const int32_t keptSelection = GetSelection(), keptTop = GetTopRow();
  ResetRows();
  std::vector<DbObjId> items;
  if (!FNull(idShowcaseM))
    for (int32_t i = 0; i < itemsM.Count(); i++) items.push_back(itemsM.GetAt(i));
  int32_t foundRow = -1, foundKind = 0;
  // The null id is passed as the remembered one because the position is restored by row number
  // below, so the two results are not used.
  AddItemRows(items.data(), static_cast<int32_t>(items.size()), idShowcaseM.idFile, 0, 0, DbNullObjId, &foundRow,
              &foundKind);
  if (vDisplayedItemM.Count() == 0) {
    // With nothing to show, a visitor from the main menu gets the no-showcase text, for which the
    // null id is the sign in DisplayEverything. Visitors from elsewhere get the empty row and keep
    // the showcase.
    if (!fFromCentralMenuM) {
      AddEmptyRow();
    } else {
      idShowcaseM = DbNullObjId;
      pTitleTextCtrlM->SetText(RmGetString(kNoShowcaseText).get());
    }
  }
  // Counted from the title list because it also holds the empty row, which vDisplayedItemM lacks.
  behaviorM->SetItemCount(pListCtrlM->GetItemCount());
  // The old position is used when it still fits: with row 4 kept and 3 rows left the list stays at
  // its top.
  if (keptSelection < GetRowCount() && keptTop <= keptSelection) {
    behaviorM->SetSelection(keptSelection);
    behaviorM->SetTopIndex(keptTop);
  }
}

// Draws the banner or the no-showcase text first, then the rows and arrows, then the details, and
// updates the screen once at the end so the parts appear together.
void ShowcaseContext::DisplayEverything(int32_t redraw, int32_t a, int32_t b) {
  (void)a, (void)b;
  if (!FNull(idShowcaseM) && fBannerM) {
    DrawBanner(idBannerM);
  } else if (FNull(idShowcaseM) && fFromCentralMenuM) {
    if (GetMainRegion()) GetMainRegion()->GetOsdRegion()->FillClip(0);
    pTitleTextCtrlM->Draw();
    pSecondTitleTextM->Draw();
  }
  // Arrow states are worked out before the rows are drawn, and the arrows themselves come after
  // the rows.
  behaviorM->UpdateArrowStates(redraw);
  behaviorM->DrawRows(redraw);
  behaviorM->DrawArrows();
  if (nInfoRowsM) ShowSelectedDetails();
  if (GetDrawingScreen()) GetDrawingScreen()->Update();
}

// Reads the names afresh from the showcase and lets ResolveLoopsets choose. With no showcase, or
// when the read yields no names, the general context's loopset results.
DbObjId ShowcaseContext::GetLoopsetId() {
  std::vector<ref<ZelString>> names;
  if (!FNull(idShowcaseM)) {
    DbRetryJob(Pool(), [&]() -> ZelStatus {
      names.clear();
      ref<DbShowcase> showcase;
      if (ZelStatus e = DbShowcase::Fetch(idShowcaseM, &showcase)) return e;
      for (int32_t i = 0; i < showcase->GetLoopSetNameCount(); i++) {
        ref<ZelString> name;
        showcase->GetLoopSetName(i, &name);
        names.push_back(name);
      }
      return kZelOk;
    });
  }
  // Plain pointers into names, valid as long as that vector lives, so it has to outlast the call
  // below.
  std::vector<const ZelString*> raw;
  for (const ref<ZelString>& n : names) raw.push_back(n.get());
  return ResolveLoopsets(raw.data(), static_cast<int32_t>(raw.size()));
}

void ShowcaseContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpInt("nLastShowcaselistRefreshCountM", nLastShowcaselistRefreshCountM);
  dumper->DumpInt("nLastInterstialM", nLastInterstialM);
  dumper->DumpInt("idReturnContextM", idReturnContextM);
  dumper->DumpId("idShowcaseM", idShowcaseM.idFile, idShowcaseM.idSubobject);
  dumper->DumpId("idShowcaseItemM", idShowcaseItemM.idFile, idShowcaseItemM.idSubobject);
  dumper->DumpIdList("vDisplayedItemM", &vDisplayedItemM);
  BaseControl::DumpNamedControl(dumper, "pTitleTextCtrlM", pTitleTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pExplicitListM", pExplicitListM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

// Gives an empty string before a showcase has been loaded, so callers get an object in either
// case.
ZelStatus ShowcaseContext::GetActionsTitle(ref<ZelString>* out) {
  *out = nameM ? nameM : ref<ZelString>(new (Pool()) ZelString(""));
  return kZelOk;
}

void ShowcaseContext::LogInvalidKind(int32_t kind) const {
  ZelLog(0, 3, kIdent, "WARNING: ShowcaseContext::OnSelect: invalid type %d for ShowcaseItem!", kind);
}

void ShowcaseContext::TakeHighlightedRow() { ShowcaseBaseContext::TakeHighlightedRow(); }

void ShowcaseContext::OpenProgram() {
  // Starts the timing before the switch, so the time taken by the change of context is included.
  ZelPerformance::StartInterval(kPerfProgram);
  Goto(kProgramActionsContext, 0, nullptr);
}

void ShowcaseContext::OpenPackage() { Goto(kPackageContext, 0, nullptr); }

// Hands over the address of the id, since LeaveTo clears it as it leaves.
void ShowcaseContext::GoBack() { LeaveTo(&idReturnContextM); }

ZelStatus MakeShowcaseContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ShowcaseContext(row);
  return 0;
}
