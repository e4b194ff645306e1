// The main menu: the row table, the notices shown before it, the digit
// shortcuts behind the guide check, and the maintenance sequences.
#include "ui/guide/kelucentralcontext.h"

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbmenuitem.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbshowcase.h"
#include "events/evtevent.h"
#include "graphics/tvfont.h"
#include "graphics/tvfontmanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/perflog.h"
#include "runtime/commlog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogcontrol.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"
#include "pvr/recorder/messagemanager.h"
#include "ui/guide/pickprogramscontext.h"
#include "ui/recordings/promorotation.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/showcasecontext.h"
#include "ui/satellite/tvapgutil.h"
#include "video/videoproxy.h"

namespace {

using K = KeluCentralContext;

// DisplayEverything parks the region at this x, then slides it from here to the x it had before.
constexpr int32_t kSlideX = 640;
// The arrows step 37 pixels a row, the lists' pitch.
constexpr int32_t kRowPitch = 37;
constexpr int32_t kDigitSound = 2;
constexpr int32_t kSequenceSound = 5;
// OnBackDoor waits this long after each of its three sounds, 75 ticks in all, before the action
// runs.
constexpr int32_t kSequencePause = 25;
constexpr int32_t kNoticePause = 10;
// Named entries go to GotoNamed and PushNamedEntry, the menu items below to GotoMenuItem and
// ResetTo. The two are numbered apart: 6 is kEntrySubmenu in one and kSetupMenuItem in the other.
constexpr int32_t kEntryNowShowing = 3;
constexpr int32_t kEntryPickPrograms = 5;
constexpr int32_t kEntrySubmenu = 6;
constexpr int32_t kSatelliteMenuItem = 4;
constexpr int32_t kSetupMenuItem = 6;
constexpr int32_t kOwnMenuItem = 2;

// Held outside the screen, so a toggle made in OnBackDoor outlives the screen object.
int32_t gFontOption = 1;

// Rect takes edges, not sizes: XYWH(125, 31, 489, 292) becomes Rect(125, 31, 614, 323).
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// ShowNotice fills the four %s of the notice body in order: subject, sender, weekday, date. A
// change to their order or number must be made in both places. The two line feeds at its end leave
// an empty line before the message itself.
const UiResourceText kTexts[] = {
    {K::kTitleText, "Kelu Central"},
    {0x20033, "Watch Live TV"},
    {0x20019, "Showcase"},
    {0x2001A, "Showcases"},
    {0x200BF, "Messages & Setup (new mail)"},
    {0x200C0, "Messages & Setup"},
    {0x2001E, "Satellite Receiver"},
    {K::kNoticeTitle, "Notice"},
    {K::kNoticeBody, "%s\nFrom: %s\n%s %s\n\n"},
};
// Nothing here reads this object by name: it exists for its constructor, which gets the table
// during static initialization. The count is taken from the array, so a new text needs no second
// change.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Service-log fields are quoted and split on '|' by the upload: a text
// from the service must not end its field or its line early.
std::string LogField(const ZelString* text, const char* none) {
  // Null and empty text both give none, so the field is not left blank. none is returned as it is,
  // without the replacement below.
  if (!text || text->Length() == 0) return none;
  std::string out = text->Utf8();
  // Each offending byte becomes one underscore: A|B turns into A_B. The cast matters where char is
  // signed: the bytes of a non-ASCII UTF-8 letter would be negative there, count as below 0x20 and
  // be replaced too.
  for (char& c : out)
    if (c == '"' || c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return out;
}

// Lets an absent field go into a format or a std::string as empty text, without a null check at
// the call.
std::string TextOf(const ZelString* text) { return text ? text->Utf8() : std::string(); }

}  // namespace

int32_t GetFontOptionFlag() { return gFontOption; }

// The menu's own rotation: its sounds and refusals are the screen's.
class KeluCentralContext::Rotation : public PromoRotation {
 public:
  // The raw pointer holds for the rotation's whole life: the screen owns the rotation and resets
  // it in its own destructor.
  explicit Rotation(KeluCentralContext* screen) : pScreenM(screen) {}

 protected:
  void PlaySound(int32_t effect) override { pScreenM->PlaySound(effect); }
  void Bonk() override { pScreenM->PlayBonk(); }

 private:
  KeluCentralContext* pScreenM;
};

// The order here is the order on the screen. kPromotionRow is the index of the PromoText row and
// OnPlay compares against it, so a row added or moved above that one must change the constant, and
// kTableRows must match the length.
const KeluCentralContext::MenuRow KeluCentralContext::kMenu[kTableRows] = {
    {AlwaysText, 0x20016, SelectGoto, 7, 0, 0},
    {AlwaysText, 0x20033, SelectLiveTv, 0, 0, 0},
    {FeaturedText, 0x20019, SelectGoto, 4, 0, 1},
    {ShowcasesText, 0x2001A, SelectGoto, 3, 0, 1},
    {AlwaysText, 0x2001B, SelectGoto, 9, 0, 0},
    {MessagesText, 0, SelectMenuItem, -1, 0, 0},
    {PromoText, 0, SelectPromotion, 0, 0, 0},
    {SatelliteText, 0x2001E, SelectMenuItem, kSatelliteMenuItem, 0, 0},
};

// The controls are made in Initialize, not here. Until then, and on a screen without a main
// region, they are null, which is why the methods test behaviorM and the lists before use.
KeluCentralContext::KeluCentralContext(const ContextRow* row)
    : VxContext(row), fLeftToSetupM(0), aMenuRowM{}, nMenuRowsM(0), fNextPromoM(0), idFeaturedM(DbNullObjId),
      fAnyShowcaseM(0) {}

// The rotation goes first because it points back to this screen. Then both references to the
// behavior are dropped, while the screen it was given in SetControls still has its other members.
KeluCentralContext::~KeluCentralContext() {
  promoRotationM.reset();
  listBehaviorM = nullptr;
  behaviorM = nullptr;
}

ZelStatus KeluCentralContext::Initialize() {
  if (ZelStatus s = VxContext::Initialize()) return s;
  promoRotationM = std::make_unique<Rotation>(this);
  promoRotationM->Initialise(Pool());
  fLeftToSetupM = 0;
  fNextPromoM = 0;
  VxOsdRegion* region = GetMainRegion();
  // Without a region the screen still initializes successfully, but has no controls and no key
  // sequences.
  if (!region) return kZelOk;
  // The title goes on the background region if there is one, so it does not move when
  // DisplayEverything slides the main region. Otherwise it shares the main region.
  VxOsdRegion* title = GetBackgroundRegion() ? GetBackgroundRegion() : region;
  TextStyle style{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTextCtrlM = new (Pool()) TextControl(title, style, RmGetString(kTitleText).get());
  pTextCtrlM->SetShadow(2, 5);
  pTextListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(125, 31, 489, 292), 24, kVisibleRows, 13});
  pTextListCtrlM->SetFont(kTextFontFranklin);
  // Same 24, row count and 13 as the text list, so that icon row n stands beside text row n. 24 +
  // 13 is also kRowPitch; the lists and the arrows must change together.
  pImageListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(85, 38, 40, 285), 24, kVisibleRows, 13});
  pArrowCtrlM = new (Pool()) ArrowControl(XYWH(49, 0, 652, 331), region, 1, 1);
  pArrowCtrlM->SetSelector(MenuSelectorImages);
  pArrowCtrlM->SetRowHeight(kRowPitch);
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  behaviorM->SetSelection(0);
  behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  // Enter sets the third flag to 1 when the menu is reached from setup with kFromSetupArgument;
  // LEFT then leads back to setup.
  behaviorM->SetArrows(1, 1, 0, 1);
  // One behavior drives both lists, which keeps the icons in step with the texts when the
  // selection moves or the list scrolls.
  behaviorM->AddRow(pTextListCtrlM.get());
  behaviorM->AddRow(pImageListCtrlM.get());
  listBehaviorM = behaviorM.get();
  // The number after each sequence is the action that OnBackDoor switches on, so the two must
  // agree.
  AddKeySequence(std::u16string{kKeyNum0 + 3, kKeyNum0 + 2, kKeyNum0 + 7, kKeyEnter}, 0);
  AddKeySequence(std::u16string{kKeyNum0 + 6, kKeyNum0 + 4, kKeyNum0 + 6, kKeyEnter}, 1);
  AddKeySequence(std::u16string{kKeyNum0 + 3, kKeyNum0 + 6, kKeyNum0 + 8, kKeyEnter}, 2);
  return kZelOk;
}

// The manager's navigation wins over the screen's own pointer. The result can be null, and callers
// test it.
NavigationMgr* KeluCentralContext::Navigation() const {
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

// Redirects by rewriting the id before the screen is entered. A unit without a satellite tuner, or
// with setup bit 2 set, leaves id and args untouched.
void KeluCentralContext::CheckEnter(int32_t* id, ContextArgs* args) {
  if (!FHasSatelliteTuner() || FSetupBit2()) return;
  ZelLog(0, 6, "KeluCentral", "KeluCentral: Going to Final Steps of Demo Mode Timeout Now");
  // Must come before the mode is read: it may set the mode that the next line asks for.
  RefreshDemoMode();
  const int32_t demo = FDemoModeNow();
  // The pushed item and the argument below go in pairs: 186 with 86 in demo mode, 187 with 68
  // otherwise.
  if (NavigationMgr* navigation = Navigation()) navigation->PushItem(demo ? 186 : 187);
  *id = kSetupContext;
  if (args) args->argument = demo ? 86 : 68;
}

// Finds the first showcase flagged GetKelunova and notes whether the list holds anything at all.
// The results go into locals and reach the members after the job, so the rows are not built from a
// half-finished try.
void KeluCentralContext::RefreshFeaturedShowcase() {
  DbObjId featured = DbNullObjId;
  std::string name;
  int32_t any = 0;
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    // The job can run this body again, so each try starts from nothing; otherwise a name found by
    // a try that failed could survive into the next one.
    featured = DbNullObjId;
    name.clear();
    any = 0;
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    if (!manager) return kZelOk;
    ref<DbCacheList> list;
    if (ZelStatus s = manager->GetShowcaseList(&list)) return s;
    auto* showcases = dynamic_cast<DbGenericList*>(list.get());
    if (!showcases) return kZelOk;
    if (ZelStatus s = showcases->LoadInJob()) return s;
    ref<DbGenericList::Iterator> it = showcases->CreateIterator();
    for (; it->FMore(); it->Next()) {
      // Set before the type and flag tests: one entry of whatever kind is enough to offer the
      // showcases row, even when none is featured.
      any = 1;
      ref<DbCached> current = it->GetCurrent();
      auto* showcase = dynamic_cast<DbShowcase*>(current.get());
      if (!showcase || !showcase->GetKelunova()) continue;
      featured = showcase->GetObjectRef();
      featured.idSubobject = -1;
      ref<ZelString> text;
      showcase->GetName(&text);
      name = TextOf(text.get());
      // The first match in list order wins; later flagged showcases are not looked at.
      break;
    }
    return it->GetError();
  });
  idFeaturedM = featured;
  featuredNameM = name;
  fAnyShowcaseM = any;
  SetMenuShowcase(featured);
}

// The order matters. The featured showcase and fNextPromoM are set before UpdateData, whose text
// functions read them; the selection is reset after it, when the row count is known; the lead-in
// is started before the choice between drawing now and waiting for its end.
void KeluCentralContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ZelPerfScope perf(0x50015);
  VxContext::Enter(args, previousId, previous);
  const int32_t argument = args ? args->argument : 0;
  RefreshFeaturedShowcase();
  fNextPromoM = argument == kNextPromoArgument;
  if (behaviorM) {
    // Both conditions are needed: a return from setup with another argument takes the branch
    // below, which withdraws the way back.
    if (previousId == kSetupContext && argument == kFromSetupArgument) {
      fLeftToSetupM = 1;
      behaviorM->SetArrows(1, 1, 1, 1);
    } else {
      if (previousId == kSetupContext) fLeftToSetupM = 0;
      behaviorM->SetArrows(1, 1, 0, 1);
    }
  }
  CountKeluCentralEntry();
  // Notices run before UpdateData because reading them can change what FNewMessages reports, and
  // the messages row is built from that.
  const bool shown = ShowWrvnMessages();
  UpdateData();
  // These two arguments ask for a menu started afresh from its top row. Other entries keep the
  // selection of the last visit.
  if (behaviorM && (argument == kNextPromoArgument || argument == kDigitZeroArgument)) {
    behaviorM->SetSelection(0);
    behaviorM->SetTopIndex(0);
    fLeftToSetupM = 0;
    behaviorM->SetArrows(1, 1, 0, 1);
  }
  // Back from watching (or at start) now and then the long interstitial.
  int32_t kind = kLeadInShort;
  if (previousId == kContextLiveTv || previousId == 121 || previousId == 27 || previousId == 0)
    if (ref<VismoraGlobals> globals = GetVismoraGlobals()) kind = globals->PickInterstitial(kLeadInShort, kLeadInLong);
  // Placed after the pick so that it overrides it: digit 0 asks for the long lead-in.
  if (argument == kDigitZeroArgument) kind = kLeadInLong;
  if (behaviorM) behaviorM->UpdateArrowStates(0);
  // After a notice the short lead-in is asked for whatever was picked, and the menu is drawn at
  // once. For example, shown with kind kLeadInLong plays kLeadInShort and takes the first branch
  // below.
  const bool playing = PlayLeadIn(args, shown ? kLeadInShort : kind);
  // The long one draws the menu when it ends and takes no keys meanwhile.
  // Without a lead-in playing (no loop set, nothing to play) there is no
  // end to wait for.
  fLeadInHoldM = 0;
  if (shown || kind == kLeadInShort || !playing) {
    DisplayEverything(1, 0, GetForwardMark());
    fDisplayedM = 1;
  } else if (kind == kLeadInLong) {
    // The screen is kept between visits: drawn on an earlier one, it must
    // still be drawn when this lead-in ends.
    fDisplayedM = 0;
    fLeadInHoldM = 1;
    tLeadInHoldEndM.SetNow();
    // The multiplication is done in 64 bits: 75 seconds are 75,000,000,000 nanoseconds, far above
    // the 2,147,483,647 an int32_t can hold.
    tLeadInHoldEndM = tLeadInHoldEndM + ZelTime(int64_t{kLeadInHoldSeconds} * ZelTime::kNsPerSec);
  }
  if (NavigationMgr* navigation = Navigation()) navigation->ResetTo(kOwnMenuItem);
  ZelPerformance::EndInterval(0x5000E, 0x60000, 1);
}

// Not a plain query: the first call after the deadline clears the flag and logs, so the warning
// appears once for each hold that runs out.
bool KeluCentralContext::LeadInHolds() {
  if (!fLeadInHoldM) return false;
  ZelTime now;
  now.SetNow();
  if (now < tLeadInHoldEndM) return true;
  fLeadInHoldM = 0;
  ZelLog(0, priwarn, "KeluCentral", "Lead-in end not seen in %d seconds: keys accepted again",
         static_cast<int>(kLeadInHoldSeconds));
  return false;
}

void KeluCentralContext::OnKey(int32_t key) {
  // Keys pressed during the hold are dropped, not kept for later.
  if (LeadInHolds()) return;
  VxContext::OnKey(key);
}

void KeluCentralContext::OnPlayStatus(int32_t code) {
  // The hold is released before the base handles the end, so keys are accepted again by the time
  // the base acts on it.
  if (code == 4) fLeadInHoldM = 0;
  VxContext::OnPlayStatus(code);
}

void KeluCentralContext::OnHeartbeat() {
  // A lead-in whose end never came would leave the screen undrawn too.
  if (fLeadInHoldM && !LeadInHolds()) OnPlayStatus(4);
  VxContext::OnHeartbeat();
}

void KeluCentralContext::Exit(ContextArgs* args) {
  // A hold left set after leaving would let the heartbeat report the end of a lead-in that belongs
  // to an earlier visit.
  fLeadInHoldM = 0;
  FillSegmentList(args);
  VxContext::Exit(args);
}

// Rebuilds both lists from kMenu and records in aMenuRowM which table row each visible row came
// from. With no showcases, table rows 2 and 3 are hidden, so visible row 2 is table row 4 and
// nMenuRowsM ends at most at 6.
void KeluCentralContext::UpdateData() {
  nMenuRowsM = 0;
  if (!pTextListCtrlM || !behaviorM) return;
  pTextListCtrlM->RemoveAll();
  pImageListCtrlM->RemoveAll();
  behaviorM->SetItemCount(0);
  for (int32_t i = 0; i < kTableRows; i++) {
    // While a text function runs, nMenuRowsM is the index its row will get, and icons are inserted
    // there. It may therefore grow only after the call, and a function that returns "" must not
    // have inserted an icon.
    const std::string text = kMenu[i].text(this, kMenu[i].textArgument);
    if (text.empty()) continue;
    pTextListCtrlM->AddTextItemCStr(text.c_str(), nullptr, -1, 24);
    aMenuRowM[nMenuRowsM++] = i;
  }
  behaviorM->SetItemCount(nMenuRowsM);
}

std::string KeluCentralContext::AlwaysText(KeluCentralContext*, RmId text) { return UiRes(text); }

// An empty string hides the row. A featured showcase without a name is still offered, under the
// general text passed as none.
std::string KeluCentralContext::FeaturedText(KeluCentralContext* screen, RmId none) {
  if (screen->idFeaturedM == DbNullObjId) return "";
  return screen->featuredNameM.empty() ? UiRes(none) : screen->featuredNameM;
}

std::string KeluCentralContext::ShowcasesText(KeluCentralContext* screen, RmId text) {
  return screen->fAnyShowcaseM ? UiRes(text) : "";
}

// This row is never hidden: new mail only changes its text and adds the icon.
std::string KeluCentralContext::MessagesText(KeluCentralContext* screen, RmId) {
  if (!screen->FNewMessages()) return UiRes(0x200C0);
  screen->pImageListCtrlM->InsertImageItem(screen->nMenuRowsM, kNewMailIcon);
  return UiRes(0x200BF);
}

std::string KeluCentralContext::PromoText(KeluCentralContext* screen, RmId) {
  Rotation* rotation = screen->promoRotationM.get();
  if (!rotation) return "";
  // Entered with argument 6 the rotation moves on once.
  const int32_t advance = screen->fNextPromoM;
  // Cleared before the setup is tried, so neither a failed setup nor a second rebuild during the
  // visit advances the rotation again.
  screen->fNextPromoM = 0;
  if (!rotation->SetupPromotion(advance)) return "";
  ref<ZelString> name = rotation->GetDisplayName();
  if (!name || name->Length() == 0) return "";
  // The icon is added only after the last check that can hide the row; added earlier, it would end
  // up beside the next row.
  ref<ImageListItem> icon = new (screen->Pool()) ImageListItem(rotation->GetPlayHint());
  icon->SetOffsets(4, -4);
  screen->pImageListCtrlM->InsertItem(screen->nMenuRowsM, icon.get());
  return name->Utf8();
}

// Defined here because converting to the base pointer needs the full Rotation class, which the
// header only declares.
PromoRotation* KeluCentralContext::GetPromoRotation() const { return promoRotationM.get(); }

std::string KeluCentralContext::SatelliteText(KeluCentralContext* screen, RmId text) {
  return screen->FHasSatelliteTuner() ? UiRes(text) : "";
}

// 7 and 9 are reached through the navigation as named entries; other values of a are context
// numbers, with b as the argument. So the table's 4 and 3 go straight to GotoContext, and 0 is
// refused.
void KeluCentralContext::SelectGoto(KeluCentralContext* screen, int32_t a, int32_t b, int32_t) {
  if (a == 0) return screen->PlayBonk();
  NavigationMgr* navigation = screen->Navigation();
  if (a == 7 || a == 9) {
    if (navigation) navigation->GotoNamed(a == 7 ? kEntryNowShowing : kEntryPickPrograms, nullptr);
    return;
  }
  if (screen->pContextsM) screen->pContextsM->GotoContext(a, b, nullptr);
}

void KeluCentralContext::SelectLiveTv(KeluCentralContext* screen, int32_t, int32_t, int32_t) {
  if (screen->pContextsM) screen->pContextsM->GotoContext(kContextLiveTv, 0, nullptr);
}

void KeluCentralContext::SelectMenuItem(KeluCentralContext* screen, int32_t item, int32_t, int32_t) {
  if (NavigationMgr* navigation = screen->Navigation()) navigation->GotoMenuItem(item, nullptr);
}

void KeluCentralContext::SelectPromotion(KeluCentralContext* screen, int32_t, int32_t, int32_t) {
  if (!screen->promoRotationM) return screen->PlayBonk();
  screen->promoRotationM->Execute();
}

void KeluCentralContext::OnPlay() {
  const int32_t row = behaviorM ? behaviorM->GetSelection() : -1;
  // The selection is mapped through aMenuRowM because the promotion moves with the rows above it:
  // table row 6 is visible row 4 when both showcase rows are hidden. PLAY on another row does
  // nothing, without a refusal sound.
  if (row < 0 || row >= nMenuRowsM || aMenuRowM[row] != kPromotionRow || !promoRotationM) return;
  promoRotationM->OnPlay();
}

void KeluCentralContext::DisplayEverything(int32_t, int32_t, int32_t slide) {
  VxOsdRegion* region = GetMainRegion();
  if (behaviorM) behaviorM->DrawRows(1);
  if (region) DrawImageResource(kLogoImage, region, RmGetInteger(0x260015), RmGetInteger(0x260016));
  OsdRegion* osd = region ? region->GetOsdRegion() : nullptr;
  if (slide && osd) {
    const int32_t x = osd->GetX(), y = osd->GetY();
    // The region is shown once off to the side with its new contents, then given back its position
    // before the slide. Without this the finished menu would flash in place before sliding in.
    osd->SetPosition(kSlideX, y);
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    osd->SetPosition(x, y);
    region->SlideHorizontal(kSlideX, x);
  }
  // Arrows and title are drawn after the slide, so they appear once the rows have arrived.
  if (behaviorM) behaviorM->DrawArrows();
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void KeluCentralContext::OnUpDown(int32_t down) {
  ZelPerfScope perf(0x5002A);
  if (behaviorM) behaviorM->MoveLine(down);
}

void KeluCentralContext::OnSelect() {
  if (!behaviorM) return PlayBonk();
  const int32_t row = behaviorM->GetSelection();
  // Also covers an empty menu and a behavior without a selection; aMenuRowM holds valid entries
  // only below nMenuRowsM.
  if (row < 0 || row >= nMenuRowsM) return PlayBonk();
  const MenuRow& entry = kMenu[aMenuRowM[row]];
  entry.select(this, entry.a, entry.b, entry.c);
}

// RIGHT is the same as SELECT. LEFT tries the way back to setup first, then the demo loop, and is
// refused when neither applies.
void KeluCentralContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (fLeftToSetupM) {
    if (NavigationMgr* navigation = Navigation()) navigation->GotoMenuItem(kSetupMenuItem, nullptr);
    return;
  }
  // Only mode 1 has the loop, whereas CheckEnter treats each non-zero mode as demo.
  if (FDemoModeNow() == 1) {
    if (pContextsM) pContextsM->GotoContext(kDemoLoopContext, 0, nullptr);
    return;
  }
  PlayBonk();
}

void KeluCentralContext::OnMainMenuKey() {
  if (NavigationMgr* navigation = Navigation()) navigation->GotoNamed(kEntryNowShowing, nullptr);
}

// 0 re-enters this menu and 9 opens the showcases whatever the guide's state. 1 to 8 need a usable
// guide and otherwise end at the pick-programs menu.
void KeluCentralContext::OnNumber(int32_t digit) {
  PlaySound(kDigitSound);
  bool usable = true;
  const int32_t daysLeft = GuideDaysLeft();
  // The days left count only without a satellite tuner; with one, the guide must be readable and
  // not booting.
  if (!FGuideReadable())
    usable = false;
  else if (FSatelliteGuideBooting())
    usable = false;
  else if (!FHasSatelliteTuner())
    usable = daysLeft != 0;
  if (digit == 0) {
    if (pContextsM) pContextsM->GotoContext(kContextId, kDigitZeroArgument, nullptr);
    return;
  }
  if (digit == 9) {
    if (pContextsM) pContextsM->GotoContext(kShowcasesContext, 0, nullptr);
    return;
  }
  if (digit < 0 || digit > 9) return PlayBonk();
  // Index 0 is filler, since 0 and 9 have returned above. Digit 5 pushes the pick-programs entry
  // and the submenu, then goes to entry 13; digit 8 pushes only the first and goes to entry 9.
  static const int32_t kDigitEntries[9] = {0, 8, 7, 10, 11, 13, 12, 14, 9};
  NavigationMgr* navigation = Navigation();
  if (!navigation) return;
  if (!usable) return navigation->GotoNamed(kEntryPickPrograms, nullptr);
  navigation->PushNamedEntry(kEntryPickPrograms);
  if (digit >= 5 && digit <= 7) navigation->PushNamedEntry(kEntrySubmenu);
  navigation->GotoNamed(kDigitEntries[digit], nullptr);
}

// Returns 1 in each case, also when the sequence is refused or the action is unknown.
int32_t KeluCentralContext::OnBackDoor(int32_t action) {
  if (!AreBackdoorsEnabled()) {
    PlayBonk();
    return 1;
  }
  for (int32_t i = 0; i < 3; i++) {
    PlaySound(kSequenceSound);
    PauseTicks(kSequencePause);
  }
  switch (action) {
    case 0:
      if (pContextsM) pContextsM->PostEvent(EvtEvent::Make(42, 1));
      break;
    case 1:
      if (promoRotationM) promoRotationM->ShowStatusView();
      if (pContextsM) pContextsM->GotoContext(kContextId, 0, nullptr);
      break;
    case 2:
      gFontOption = gFontOption ? 0 : 1;
      // Going to the menu's own context enters it afresh, so it is drawn with the new flag.
      if (pContextsM) pContextsM->GotoContext(kContextId, 0, nullptr);
      break;
    default: break;
  }
  return 1;
}

// A message 12 without a server id gives MSG_ID=12 SERVER_ID=<No ServerId> MSG_SUBJ="Sale"
// FROM_ID=3. The casts to long match the %ld of the format.
std::string KeluCentralContext::MessageReadLine(const DbMessageItem* item) {
  ref<ZelString> serverId, subject;
  if (item->HasServerId()) item->GetServerId(&serverId);
  if (item->HasSubject()) item->GetSubject(&subject);
  std::string line;
  UiAppendF(&line, "MSG_ID=%ld SERVER_ID=%s MSG_SUBJ=\"%s\" FROM_ID=%ld",
            static_cast<long>(item->GetObjectRef().idFile), LogField(serverId.get(), "<No ServerId>").c_str(),
            LogField(subject.get(), "<No subject>").c_str(), static_cast<long>(item->GetFromId()));
  return line;
}

// Works line by line, so line feeds in the body stay breaks: "a", an empty line and "b" come out
// as "a\n\nb\n". An empty body gives a single line feed.
std::string KeluCentralContext::BreakNoticeBody(ZelMempool* pool, const std::string& body) {
  TvFontHandle font;
  if (TvFontManager* fonts = TvFontManager::Get()) fonts->GetFont(&font, kTextFontFranklin, kNoticeFontSize, 0, 0, 0);
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = body.find('\n', start);
    const std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    ref<ZelString> text;
    UiOut(&text, pool, line);
    bool any = false;
    int32_t index = 0;
    // index carries the place reached in the line from one NextLine call to the next; a null piece
    // ends the line.
    for (ref<ZelString> piece; font.Get() && text && text->Length() > 0;) {
      font->NextLine(&piece, pool, text->String(), kNoticeLineWidth, &index, 1, 0);
      if (!piece) break;
      // The space the line broke at stays behind.
      std::string shown = UiText(piece.get());
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      out += shown + "\n";
      any = true;
    }
    // A line the font cannot measure stays whole; an empty one stays a line.
    if (!any) out += line + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool KeluCentralContext::ShowWrvnMessages() {
  ref<MessageManager> manager = GetMessageManager();
  if (!manager) return false;
  ZelTime now;
  now.Now();
  // Strictly later: at the very moment of nextNoticeM nothing is shown yet.
  if (!(now.Value() > manager->nextNoticeM.Value())) return false;
  manager->Refresh();
  bool shown = false;
  WrvnMessageIterator it(Pool());
  for (it.First(Pool()); it.FValid(); it.Next(Pool())) {
    if (!shown) PauseTicks(kNoticePause);
    ref<DbMessageItem> item = it.GetCurrent(Pool());
    if (!item) continue;
    ShowNotice(item.get());
    // The line is passed as an argument, not as the format, so a percent sign in a subject is
    // printed as it stands.
    ZelServiceLog("msg_read", "%s", MessageReadLine(item.get()).c_str());
    DbObjId id = item->GetObjectRef();
    id.idSubobject = -1;
    // Done once the notice has been shown and logged. MarkRead fetches the record again in its own
    // transaction instead of changing the one held here.
    MarkRead(id);
    shown = true;
  }
  return shown;
}

void KeluCentralContext::ShowNotice(DbMessageItem* item) {
  ref<ZelString> subject, from, body;
  if (item->HasSubject()) item->GetSubject(&subject);
  if (item->HasFrom()) item->GetFrom(&from);
  if (item->HasBody()) item->GetBody(&body);
  UiTime generated = MessageItemGetGeneratedTime(item);
  ref<ZelString> weekday, date;
  GetWeekdayName(&weekday, generated, Pool(), true);
  FormatDate(&date, generated, Pool(), false, false);
  std::string text = UiFormatRes(kNoticeBody, {TextOf(subject.get()), TextOf(from.get()), TextOf(weekday.get()),
                                               TextOf(date.get())});
  // Only the message text is broken to width; the heading lines from the resource go in as
  // formatted.
  text += BreakNoticeBody(Pool(), TextOf(body.get()));
  ref<ZelString> out;
  UiOut(&out, Pool(), text);
  // The notice stands over the background loop's first state.
  if (TvVideoLoopsetProxy* proxy = GetLoopsetProxy()) {
    proxy->ReleaseOutput();
    proxy->GotoState(0);
  }
  RunNotice(RmGetString(kNoticeTitle).get(), out.get());
}

void KeluCentralContext::RunNotice(ZelString* title, ZelString* body) {
  if (!pDialogsM) return;
  // The body comes broken into lines for its size-20 font: it is not
  // wrapped again; the dialog places it and scrolls a long one.
  const TextStyle header{XYWH(115, 38, 488, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  // The one-pixel rectangle is not the text's real place: kTextStylePlaced leaves that to the
  // dialog.
  const TextStyle text{Rect(1, 1, 2, 2), kTextFontFranklin, kNoticeFontSize, 0,
                       kTextStyleScrollArrows | kTextStyleColumnMode | kTextStylePlaced, kTextAlignLeft, kTextVAlignTop,
                       nullptr};
  pDialogsM->InitDialog(&header, nullptr, &text, nullptr, 1, nullptr, DialogControl::kKindChoice, 1, 1, nullptr);
  if (DialogControl* dialog = pDialogsM->GetDialog()) {
    dialog->SetHeaderText(title);
    dialog->SetDescriptionText(body);
  }
  pDialogsM->AddMenuItem(RmGetString(kNoticeChoice).get(), -1);
  pDialogsM->RunDialog(RmGetInteger(kDialogTimeout), 1, 0, nullptr);
}

void KeluCentralContext::MarkRead(const DbObjId& id) {
  // A failed update leaves the notice as it was: it shows again when due.
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbMessageItem> item;
    ZelStatus s = DbMessageItem::Fetch(id, &item);
    if (s != kZelOk) return guard.End(s);
    ZelTime now;
    now.Now();
    MessageItemSetReadTime(item.get(), now);
    // The count is the showings left, this one included: 3 becomes 2, then 1, and the third
    // showing deletes the notice.
    const int32_t remaining = item->GetWrvnCountRemaining();
    // A count of 0 never deletes: such a notice keeps coming back.
    if (remaining == 1)
      item->SetDeleted(1);
    else if (remaining > 1)
      item->SetWrvnCountRemaining(remaining - 1);
    return guard.End(DbJobSaveObject(item.get()));
  });
}

void KeluCentralContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pImageListCtrlM", pImageListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pTextListCtrlM", pTextListCtrlM.get());
}

int32_t KeluCentralContext::FHasSatelliteTuner() { return HasSatelliteTuner(); }
void KeluCentralContext::RefreshDemoMode() {
  ref<DbCacheManager> cache;
  DbGetCacheManager(&cache);
  // Needs both the cache and setup bit 1; otherwise the demo mode stays as it was.
  if (cache && FSetupCompleteBit1(1)) InitDealerDemoMode(Pool());
}

int32_t KeluCentralContext::FDemoModeNow() { return GetDemoMode(Pool(), 1); }
int32_t KeluCentralContext::FSetupBit2() { return FSetupCompleteBit2(1); }
int32_t KeluCentralContext::FNewMessages() { return HasNewMessages() ? 1 : 0; }
int32_t KeluCentralContext::GuideDaysLeft() { return GetGuideDaysLeft(FHasSatelliteTuner()); }
int32_t KeluCentralContext::FGuideReadable() { return FGuideIndexReadable(Pool()); }
int32_t KeluCentralContext::FSatelliteGuideBooting() { return FGuideBooting(); }
void KeluCentralContext::PauseTicks(int32_t ticks) { ZelSleepTicks(ticks); }

ZelStatus MakeKeluCentralContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) KeluCentralContext(row);
  return kZelOk;
}
