// The standing search's actions screen, and the description, cancel and
// delete operations the list screen shares with it.
#include "ui/recordings/themeactionscontext.h"

#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/themepass.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/userbroker.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/manualrecordingcontext.h"
#include "ui/recordings/recordingoptions.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using T = ThemeActionsContext;

constexpr char kIdent[] = "ContextMgr";
constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr int32_t kRowPitch = 31;
// The longest list of each case fits without scrolling. Without a pass there are four rows plus a
// done row, which makes 5; a pass adds the cancel row, which makes 6.
constexpr int32_t kRowsPlain = 5;
constexpr int32_t kRowsWithPass = 6;
constexpr int32_t kCheckX = 53;

// The entries with plain numbers are the ones kKinds and KindLabel refer to, so the numbers there
// and here must stay in step.
const UiResourceText kTexts[] = {
    {0x201ac, "Keyword"},
    {0x201a9, "Actor"},
    {0x201aa, "Director"},
    {0x201ae, "Advanced"},
    {0x201ab, "Category"},
    {0x201ad, "Title Keyword"},
    {0x201af, "Other"},
    {0x201a6, "Edit keywords"},
    {0x201a3, "Edit actor"},
    {0x201a4, "Edit director"},
    {0x201a7, "Edit this Yearnix"},
    {0x201a5, "Edit category"},
    {0x201a8, "Edit title keyword"},
    {0x201a0, "Keyword Yearnix"},
    {0x2019d, "Actor Yearnix"},
    {0x2019e, "Director Yearnix"},
    {0x201a2, "Advanced Yearnix"},
    {0x2019f, "Category Yearnix"},
    {0x201a1, "Title Keyword Yearnix"},
    {T::kRmCriteriaFormat, "%s Yearnix:"},
    {T::kRmAutoRecordOff, "Auto-record is off."},
    {T::kRmAutoRecordOn, "Auto-record is on."},
    {T::kRmNewMessage, "Your new Yearnix has been saved."},
    {T::kRmSavedMessage, "Your changes have been saved."},
    {T::kRmRowUpcoming, "View upcoming programs"},
    {T::kRmRowAutoRecord, "Auto-record"},
    {T::kRmRowChangeOptions, "Change auto-record options"},
    {T::kRmRowCancelAutoRecord, "Cancel auto-record"},
    {T::kRmRowDelete, "Delete this Yearnix"},
    {T::kRmRowDoneNew, "Done creating this Yearnix"},
    {T::kRmRowDoneEdit, "Done editing this Yearnix"},
    {T::kRmRowDone, "Done"},
    {T::kRmArrowText, "Options"},
    {T::kRmDeleteTitle, "Delete Yearnix"},
    {T::kRmDeleteText, "Delete the Yearnix \"%s\"?"},
    {T::kRmAutoRecordNote, "Programs it would record will no longer be recorded."},
    {T::kRmDeleteYes, "Delete it"},
    {T::kRmDeleteNo, "Don't delete"},
    {T::kRmPassMadeTitle, "Auto-record"},
    {T::kRmPassMadeText, "The programs this Yearnix finds will be recorded."},
    {T::kRmPassChangedTitle, "Options changed"},
    {T::kRmPassChangedText, "The auto-record options were changed."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kMessageRect = XYWH(90, 40, 540, 50);
const Rect kCriteriaRect = XYWH(90, 96, 540, 60);
const Rect kStatusRect = XYWH(90, 160, 540, 30);
// The height allows for the longer list, 6 * 31 = 186, so the rectangle runs from y 200 to 386 and
// need not change when a pass comes or goes.
const Rect kListRect = XYWH(90, 200, ThemeActionsScrollBehavior::kPlainWidth, kRowsWithPass * kRowPitch);
const Rect kArrowRect = XYWH(70, 200, 420, kRowsWithPass * kRowPitch);
const Rect kSubArrowRect = XYWH(480, 200, 150, kRowsWithPass * kRowPitch);

// The texts that depend on the kind of search, and the context that Edit() opens for it.
struct KindTexts {
  RmId label, editRow, reopened;
  int32_t entryContext;
};
// ThemeType 1 to 6.
const KindTexts kKinds[] = {
    {0x201ac, 0x201a6, 0x201a0, 62}, {0x201a9, 0x201a3, 0x2019d, 61}, {0x201aa, 0x201a4, 0x2019e, 69},
    {0x201ae, 0x201a7, 0x201a2, 65}, {0x201ab, 0x201a5, 0x2019f, 67}, {0x201ad, 0x201a8, 0x201a1, 110},
};
// Kinds count from 1: kind 1 is kKinds[0], kind 6 is kKinds[5], and 0 or 7 gives null. Callers
// must have an answer for null.
const KindTexts* Kind(int32_t kind) { return kind >= 1 && kind <= 6 ? &kKinds[kind - 1] : nullptr; }

std::string Utf8(const ZelString* s) { return UiText(s); }

// The name the genre mapper gives code, or empty.
std::string GenreName(int32_t code) {
  ref<GenreMapper> mapper;
  PVRGlobals::GetGenreMapper(&mapper);
  if (!mapper) return {};
  ref<UniversalGenre> genre;
  mapper->GetGenre(&genre, code);
  if (!genre) return {};
  ref<ZelString> name;
  genre->GetName(&name);
  return Utf8(name.get());
}

// Breaks the watches on the object, so that cached copies are reloaded.
ZelStatus BreakObjectWatchesNoRetry(const DbObjId& id) {
  // With no volume, no globals or no dibs there are no watches to break, and that counts as
  // success.
  FsDibs* dibs = pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pDibsM : nullptr;
  return dibs ? dibs->BreakWatches(id.idFile) : kZelOk;
}

ZelStatus BreakObjectWatches(ZelMempool* pool, const DbObjId& id) {
  return DbRetryJob(pool, [&]() { return BreakObjectWatchesNoRetry(id); });
}

// The current job is looked up inside the lambda, so that each attempt saves in the job it is
// running in and not in one left from an earlier attempt.
ZelStatus SaveRetried(ZelMempool* pool, DbTheme* theme) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbJob> job;
    DbJob::Current(&job);
    return DbJob::SaveObject(job.get(), theme);
  });
}

int32_t DialogSeconds() { return RmGetInteger(T::kRmDialogTimeout); }

}  // namespace


namespace {

}  // namespace

// ---------------------------------------------------------------------------
// Shared operations.

ref<ZelString> GetThemeDescription(ZelMempool* pool, DbTheme* theme) {
  // Genres come first, joined by "/", then " & ", then actors, directors and keyword phrases,
  // joined by "/" as well. Genres Movies and Comedy with the actors Smith and Jones give
  // "Movies/Comedy & Smith/Jones". A null theme gives an empty string.
  std::string text;
  if (theme) {
    for (int32_t i = 0; i < theme->GetGenreFilterPathCount(); i++) {
      const int32_t code = theme->GetGenreFilterPath(i);
      // A zero code is an unused place in the path and gets neither a name nor a slash.
      if (code == 0) continue;
      if (!text.empty()) text += "/";
      text += GenreName(code);
    }
    const bool people = theme->GetActorCount() + theme->GetDirectorCount() + theme->GetKeywordPhraseCount() > 0;
    if (people && !text.empty()) text += " & ";
    // The names need a flag of their own: text may already hold genres, so testing it for empty
    // would put a slash right after the " & ".
    bool first = true;
    auto add = [&](const ZelString* s) {
      if (!first) text += "/";
      text += Utf8(s);
      first = false;
    };
    ref<ZelString> s;
    // The same ref is filled again for each entry, so add() has to copy the text out before the
    // next Get call. The comma keeps the two together in one loop body.
    for (int32_t i = 0; i < theme->GetActorCount(); i++) theme->GetActor(i, &s), add(s.get());
    for (int32_t i = 0; i < theme->GetDirectorCount(); i++) theme->GetDirector(i, &s), add(s.get());
    for (int32_t i = 0; i < theme->GetKeywordPhraseCount(); i++) theme->GetKeywordPhrase(i, &s), add(s.get());
  }
  ref<ZelString> out;
  UiOut(&out, pool, text);
  return out;
}

// A theme with no pass is a success with nothing done, which lets DeleteTheme call this without
// checking first. Any failure returns before the dialog, so the viewer is told of a cancellation
// only when it went through.
ZelStatus CancelThemePass(BaseContext* screen, DbTheme* theme) {
  if (!theme || theme->GetEpisodiaCount() == 0) return kZelOk;
  ZelMempool* pool = screen ? screen->Pool() : theme->Pool();
  DbObjId id = theme->GetEpisodia(0);
  // The id is opened with its subobject set to -1, as is done with the theme's own id before it is
  // fetched or put into a request.
  id.idSubobject = -1;
  ref<TvProgramSource> source;
  if (ZelStatus s = TvProgramSource::OpenRetried(id, pool, &source)) return s;
  if (!source) return errTvSchedMissing;
  ContextManager* contexts = GetContextManager();
  // Nothing here takes the indicator down again. The actions screen redraws itself after a cancel
  // and after a delete that did not go through.
  if (contexts) contexts->ShowBusyIndicator(-1, -1);
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (!scheduler) return errTvSchedMissing;
  if (ZelStatus s = scheduler->CancelSourceRetried(source.get(), T::kCancelReason, "FindActions")) return s;
  // Watches are broken after the cancel has succeeded, so that a copy loaded again shows the theme
  // without its pass. Only idFile is used for this, so the subobject need not be reset.
  if (ZelStatus s = BreakObjectWatches(pool, theme->GetObjectRef())) return s;
  if (DialogManager* dialogs = GetDialogManager())
    dialogs->ShowOKDialog(RmGetString(T::kRmCancelledTitle).get(), RmGetString(T::kRmAutoRecordNote).get(), 1, 0);
  return kZelOk;
}

// True means that the theme was marked and the mark was saved. A missing theme or dialog manager,
// a refusal, a failed cancel and a failed save all give false, and the caller should then stay
// where it is.
bool DeleteTheme(BaseContext* screen, DbTheme* theme) {
  DialogManager* dialogs = GetDialogManager();
  if (!theme || !dialogs) return false;
  ZelMempool* pool = screen ? screen->Pool() : theme->Pool();
  std::string text = UiFormatRes(T::kRmDeleteText, {Utf8(GetThemeDescription(pool, theme).get())});
  if (theme->GetEpisodiaCount() > 0) text += UiRes(T::kRmAutoRecordNote);
  ref<ZelString> description;
  UiOut(&description, pool, text);
  dialogs->PrepareDialog(RmGetString(T::kRmDeleteTitle).get(), description.get(), 2);
  dialogs->AddMenuItem(RmGetString(T::kRmDeleteYes).get(), 0);
  dialogs->AddMenuItem(RmGetString(T::kRmDeleteNo).get(), 1);
  // Item 0 is the delete and item 1 the refusal. The default is 1 and any result but 0 counts as a
  // refusal, so deleting takes a definite choice.
  dialogs->SetDefaultResult(1);
  if (dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr) != 0) return false;
  if (ContextManager* contexts = GetContextManager()) contexts->ShowBusyIndicator(-1, -1);
  // A pass left running would go on recording for a search the viewer no
  // longer sees: keep the search, and say it was not deleted.
  if (ZelStatus s = CancelThemePass(screen, theme)) {
    ZelLog(0, 3, kIdent, "DeleteTheme failed to cancel the auto-record pass (%s)", ZelErrorName(s));
    return false;
  }
  // Deleting here means setting a flag on the theme and saving it; this function does not remove
  // the object from the database. The pass is already cancelled at this point.
  theme->SetBitsFlag0();
  if (ZelStatus s = SaveRetried(pool, theme)) {
    Bonk();
    ZelLog(0, 3, kIdent, "ThemeActionsContext::OnSelect failed to cancel (%s)", ZelErrorName(s));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The list behaviour.

ThemeActionsScrollBehavior::~ThemeActionsScrollBehavior() = default;

// The pointer is borrowed from the list item and must not be kept across a rebuild of the rows. It
// is null when there is no list or when the item carries some other kind of data.
ThemeMenu* ThemeActionsScrollBehavior::HighlightedMenu() const {
  ScrollListControl* list = GetRow(0);
  if (!list) return nullptr;
  return dynamic_cast<ThemeMenu*>(list->GetItemData(GetSelection()).get());
}

// Brings the second arrow and the current column into line with the highlighted row. A row without
// options sends the cursor back to column 0, because it would otherwise stand in a column that is
// no longer shown. StepLine, StepPage and BuildRows each call this once the selection has settled.
void ThemeActionsScrollBehavior::CheckHighlightedRow() {
  ThemeMenu* menu = HighlightedMenu();
  if (menu && menu->fArrowM) {
    if (ArrowControl* sub = GetArrow(1)) sub->SetVisible(1);
    fNoArrowM = 0;
    return;
  }
  SetCurrentRow(0);
  if (ArrowControl* sub = GetArrow(1)) sub->SetVisible(0);
  if (ArrowControl* arrow = GetArrow(0)) arrow->SetWidth(kPlainWidth);
  fNoArrowM = 1;
}

int32_t ThemeActionsScrollBehavior::StepLine(int32_t down) {
  // The base class moves first, since the check reads the new selection.
  const int32_t moved = ScrollListBehavior::StepLine(down);
  CheckHighlightedRow();
  return moved;
}

int32_t ThemeActionsScrollBehavior::StepPage(int32_t up) {
  const int32_t moved = ScrollListBehavior::StepPage(up);
  CheckHighlightedRow();
  return moved;
}

// Returns 0 and leaves the column alone when the row has no options or the second arrow was not
// added. After a 1, the current row is 1, which OnSelect reads as a choice made with options.
int32_t ThemeActionsScrollBehavior::EnterArrowColumn() {
  if (fNoArrowM || GetArrowCount() < 2) return 0;
  SetCurrentRow(1);
  return 1;
}

void ThemeActionsScrollBehavior::GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up,
                                               int32_t* down, int32_t* left, int32_t* right) {
  // The base class answers for the main arrow. The options arrow never points up or down, and its
  // left and right marks go on or off together with the highlighted row's options.
  ScrollListBehavior::GetArrowState(arrowRow, currentArrowRow, up, down, left, right);
  if (arrowRow != 1) return;
  ThemeMenu* menu = HighlightedMenu();
  *up = *down = 0;
  *left = *right = menu && menu->fArrowM ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The screen.

RmId ThemeActionsContext::KindLabel(int32_t kind) { return Kind(kind) ? Kind(kind)->label : 0x201af; }
// For an unknown kind the result is 0. BuildRows then shows an empty label, and Edit() does
// nothing for such a kind.
RmId ThemeActionsContext::EditRowText(int32_t kind) { return Kind(kind) ? Kind(kind)->editRow : 0; }
RmId ThemeActionsContext::ReopenedText(int32_t kind) { return Kind(kind) ? Kind(kind)->reopened : 0; }

ThemeActionsContext::ThemeActionsContext(const ContextRow* row) : VxContext(row), nReturnIdM(kListContext) {}
ThemeActionsContext::~ThemeActionsContext() = default;

ZelStatus ThemeActionsContext::Initialize() {
  if (ZelStatus s = VxContext::Initialize()) return s;
  nReturnIdM = kListContext;
  return kZelOk;
}

void ThemeActionsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  (void)previous;
  // Cleared on each entry, so that UpdateData can tell a message chosen below from one left over
  // from the last visit.
  pMessageM = nullptr;
  bool takeState = false;
  // The previous screen decides where Done leads. After an edit it leads to the list; from the
  // list, the prioritizer or all upcoming programs it leads back to that screen. Coming from any
  // other screen keeps the return screen and the theme already held.
  if (previousId == kCreateContext || previousId == kGenreContext) {
    pMessageM = RmGetString(kRmSavedMessage);
    nReturnIdM = kListContext;
    takeState = true;
  } else if (previousId == kListContext || previousId == kPrioritizerContext || previousId == kAllUpcomingContext) {
    nReturnIdM = previousId;
    takeState = true;
  }
  // An argument that is not a ThemeState is ignored, and the state from before stays in use.
  if (takeState && args && args->object)
    if (auto* state = dynamic_cast<ThemeState*>(args->object.get())) pStateM = state;
  VxOsdRegion* region = GetMainRegion();
  // The controls are built on the first entry that has a region and are used again on later ones,
  // with pListCtrlM as the mark that they exist.
  if (!pListCtrlM && region) {
    pTextCtrlM = new (Pool()) TextControl(kMessageRect, region, nullptr, kFont, 24);
    pTextCtrlM->SetWordWrap(1);
    pCriteriaCtrlM = new (Pool()) TextControl(kCriteriaRect, region, nullptr, kFont, 24);
    pCriteriaCtrlM->SetWordWrap(1);
    pStatusCtrlM = new (Pool()) TextControl(kStatusRect, region, nullptr, kFont, 22);
    pListCtrlM = new (Pool()) ListControl(region, ListLayout{kListRect, kRowPitch, kRowsPlain, 0});
    pListCtrlM->SetFont(kFont);
    pArrowCtrlM = new (Pool()) ArrowControl(kArrowRect, region, 1, 1);
    pArrowCtrlM->SetRowHeight(kRowPitch);
    pArrowCtrlM->SetWidth(ThemeActionsScrollBehavior::kPlainWidth);
    pSubArrowCtrlM = new (Pool()) ArrowControl(kSubArrowRect, region, 1, 1);
    pSubArrowCtrlM->SetRowHeight(kRowPitch);
    pSubArrowCtrlM->SetValueText(new (Pool()) TextControl(kSubArrowRect, region, RmGetString(kRmArrowText).get(),
                                                          kFont, 22));
    behaviorM = new (Pool()) ThemeActionsScrollBehavior(kRowsPlain);
    // The order fixes the arrow numbers: the main arrow given here is arrow 0 and the one added
    // next is arrow 1. CheckHighlightedRow depends on both.
    behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
    behaviorM->AddArrow(pSubArrowCtrlM.get());
    behaviorM->SetArrows(1, 1, 1, 1);
    behaviorM->AddRow(pListCtrlM.get());
    listBehaviorM = behaviorM.get();
  }
  if (behaviorM) behaviorM->SetKeySounds(fKeySoundsM);
  PlayLeadIn(args);
  // The texts and rows must be ready before the first drawing. This also writes the theme to the
  // database, so a new search is stored as soon as its screen is entered.
  UpdateData();
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void ThemeActionsContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
}

// An error means that there is no theme or that a new one could not be created. UpdateData then
// builds no rows, as their actions need an object id that exists in the database.
ZelStatus ThemeActionsContext::Store() {
  DbTheme* theme = Theme();
  if (!theme) return errDbNotFound;
  if (theme->FIsNew()) {
    ref<DbTheme> stored;
    ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      // Creating and saving share one transaction, and End() turns the result so far into the
      // final one. The new object reaches stored only after that, so a failed attempt leaves
      // nothing behind for the state to pick up.
      DbTxnGuard guard;
      ref<DbTheme> made;
      ZelStatus st = theme->CreatePrimary(&made);
      if (st == kZelOk) st = DbJobSaveObject(made.get());
      st = guard.End(st);
      if (st == kZelOk) stored = made;
      return st;
    });
    if (s != kZelOk) {
      ZelLog(0, 3, kIdent, "ThemeActionsContext::UpdateData: create, err: %s", ZelErrorName(s));
      return s;
    }
    // The state now holds the stored object and lets go of the unsaved one, so a raw pointer taken
    // from Theme() before this call may no longer be valid.
    pStateM->pThemeM = stored;
    return kZelOk;
  }
  // The criteria are kept in memory only; a failed save leaves the screen
  // usable and the next visit tries again.
  if (ZelStatus s = SaveRetried(Pool(), theme))
    ZelLog(0, 3, kIdent, "ThemeActionsContext::UpdateData: save, err: %s", ZelErrorName(s));
  return kZelOk;
}

// Replaces the theme in memory with the one in the database, which is how a pass made or cancelled
// by the scheduler becomes visible here. If the fetch fails, the old copy stays in place.
ZelStatus ThemeActionsContext::Refetch() {
  DbTheme* theme = Theme();
  if (!theme) return errDbNotFound;
  DbObjId id = theme->GetObjectRef();
  id.idSubobject = -1;
  ref<DbTheme> fresh;
  ZelStatus s = DbRetryJob(Pool(), [&]() { return DbTheme::Fetch(id, &fresh); });
  if (s == kZelOk) pStateM->pThemeM = fresh;
  return s;
}

void ThemeActionsContext::UpdateData() {
  DbTheme* theme = Theme();
  if (!theme) return;
  const int32_t kind = theme->GetThemeType();
  ref<ZelString> name;
  theme->GetName(&name);
  // The name is built again from the criteria at each update, so it follows an edit. Kind 4 is the
  // exception: a name it already has is kept, and one is made for it only when it is missing or
  // empty.
  if (kind != 4 || !name || name->Length() == 0) theme->SetName(GetThemeDescription(Pool(), theme).get());
  // Read again, because the line above may have replaced the name.
  theme->GetName(&name);
  if (theme->HasName() && pCriteriaCtrlM) {
    ref<ZelString> text;
    // Two lines of text: for an actor search on Smith, "Actor Yearnix:" and below it "Smith".
    UiOut(&text, Pool(), UiFormatRes(kRmCriteriaFormat, {UiRes(KindLabel(kind))}) + "\n" + Utf8(name.get()));
    pCriteriaCtrlM->SetText(text.get());
  }
  const bool pass = theme->GetEpisodiaCount() > 0;
  if (pStatusCtrlM) pStatusCtrlM->SetText(RmGetString(pass ? kRmAutoRecordOn : kRmAutoRecordOff).get());
  // Store may replace the theme, so the local pointer is not used after this line. The kind was
  // read earlier, and BuildRows asks for the theme again.
  if (Store() != kZelOk) return;
  const uint8_t flags = pStateM->nThemeOriginM;
  // A new search takes the first message whatever Enter chose. The message for a search opened
  // from the list gives way to one already set, so "Your changes have been saved." survives a
  // return from editing.
  if (flags & ThemeState::kOriginNew)
    pMessageM = RmGetString(kRmNewMessage);
  else if ((flags & ThemeState::kOriginList) && !pMessageM && ReopenedText(kind))
    pMessageM = RmGetString(ReopenedText(kind));
  BuildRows();
}

void ThemeActionsContext::BuildRows() {
  if (!pListCtrlM || !behaviorM) return;
  DbTheme* theme = Theme();
  const int32_t kind = theme->GetThemeType();
  const bool pass = theme->GetEpisodiaCount() > 0;
  // Taken before the rows are removed, so that the highlight can be put back near where it was.
  const int32_t remembered = behaviorM->GetSelection();
  pListCtrlM->RemoveAll();
  auto add = [&](RmId text, int32_t action, int32_t arrow) {
    ref<ThemeMenu> menu = new (Pool()) ThemeMenu(action, arrow);
    // A text id of 0 becomes an empty string, so the row is still added and the item count stays
    // right.
    ref<ZelString> shown = text ? RmGetString(text) : ref<ZelString>(new (Pool()) ZelString(""));
    pListCtrlM->AddTextItem(shown.get(), menu.get(), -1, 22, 0, 0, 0);
  };
  add(kRmRowUpcoming, kActionUpcoming, 0);
  // The auto-record row is the one row with an options arrow. Once a pass exists, changing the
  // options is a row of its own and the second column goes away.
  if (pass)
    add(kRmRowChangeOptions, kActionChangeOptions, 0);
  else
    add(kRmRowAutoRecord, kActionAutoRecord, 1);
  if (pass) add(kRmRowCancelAutoRecord, kActionCancelAutoRecord, 0);
  add(EditRowText(kind), kActionEdit, 0);
  add(kRmRowDelete, kActionDelete, 0);
  const uint8_t flags = pStateM->nThemeOriginM;
  // With no origin flags there is no done row, and LEFT then finds nothing to run. When several
  // flags are set, the new one wins over the edit one.
  if (flags) {
    const RmId done = (flags & ThemeState::kOriginNew)    ? kRmRowDoneNew
                      : (flags & ThemeState::kOriginEdit) ? kRmRowDoneEdit
                                                          : kRmRowDone;
    add(done, kActionDone, 0);
  }
  const int32_t rows = pListCtrlM->GetItemCount();
  behaviorM->SetVisibleRows(pass ? kRowsWithPass : kRowsPlain);
  behaviorM->SetItemCount(rows);
  behaviorM->ResetPosition();
  // The old place may be past the end now. Cancelling a pass from the last of 6 rows remembers 5,
  // and with 5 rows left the highlight goes to row 4.
  behaviorM->EnsureVisible(remembered < rows ? remembered : rows - 1);
  // The same position may hold another kind of row after the rebuild, so the options arrow has to
  // be checked again.
  behaviorM->CheckHighlightedRow();
}

void ThemeActionsContext::ClearScreen() {
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
}

// Clears the region and draws everything from what UpdateData prepared. With redraw 0 it does
// nothing, and the second argument is not used.
void ThemeActionsContext::DisplayEverything(int32_t redraw, int32_t, int32_t slideIn) {
  if (!redraw) return;
  VxOsdRegion* region = GetMainRegion();
  VxOsdScreen* screen = GetDrawingScreen();
  ClearScreen();
  if (pTextCtrlM) {
    // The message is handed over at drawing time because both Enter and UpdateData may choose it;
    // it can be null.
    pTextCtrlM->SetText(pMessageM.get());
    pTextCtrlM->Draw();
  }
  if (pCriteriaCtrlM) pCriteriaCtrlM->Draw();
  if (pStatusCtrlM) pStatusCtrlM->Draw();
  if (region && Theme() && Theme()->GetEpisodiaCount() > 0) UiDrawResourceImage(region, kAutoRecordIcon, 56, 96, 0);
  if (behaviorM) behaviorM->Update(1);
  if (slideIn && region && region->GetOsdRegion()) {
    SlideIn(region, screen);
  }
  if (screen) screen->Update();
}

ThemeMenu* ThemeActionsContext::HighlightedMenu() const {
  if (!pListCtrlM || !behaviorM) return nullptr;
  return dynamic_cast<ThemeMenu*>(pListCtrlM->GetItemData(behaviorM->GetSelection()).get());
}

void ThemeActionsContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

// The row is counted from the top of the visible list, not from the first item. For row 2 the mark
// is drawn at y 200 + 31 * 2 - 5 = 257.
void ThemeActionsContext::ShowCheck(int32_t row) {
  VxOsdRegion* region = GetMainRegion();
  if (region) UiDrawResourceImage(region, kCheckImage, kCheckX, kListRect.top + kRowPitch * row - 5, 0);
  // The screen is updated before the pause, or the mark would not be seen while it lasts.
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  Pause();
}

void ThemeActionsContext::Pause() { UiDelay(false); }

void ThemeActionsContext::OnSelect() {
  ThemeMenu* menu = HighlightedMenu();
  if (!menu || !Theme()) return PlayBonk();
  ShowCheck(behaviorM->GetSelectedRow());
  // The choice and the column are passed as values, since Run may rebuild the rows and with them
  // drop the menu object. Column 1 means that the options were asked for.
  Run(menu->nChoiceM, behaviorM->GetCurrentRow() == 1);
}

// Callers must have checked that there is a theme, because the actions use it without looking.
// Only the auto-record action reads withOptions.
void ThemeActionsContext::Run(int32_t action, int32_t withOptions) {
  DbTheme* theme = Theme();
  switch (action) {
    case kActionDone:
      if (pContextsM) pContextsM->GotoContext(nReturnIdM, 0, nullptr);
      return;
    case kActionChangeOptions:
      return ChangeAutoRecord();
    case kActionUpcoming: {
      ref<EpisodePickerData> data = new (Pool()) EpisodePickerData();
      DbObjId id = theme->GetObjectRef();
      id.idSubobject = -1;
      data->idsM.Append(id);
      data->nModeM = EpisodePickerData::kModeThemes;
      // The picker gets a list with this one theme id in it, and the theme's name as a header when
      // it has one.
      data->fReloadM = 1;
      if (theme->HasName()) theme->GetName(&data->pHeaderNameM);
      if (pContextsM) pContextsM->GotoContext(kUpcomingContext, 0, data.get());
      return;
    }
    case kActionEdit:
      return Edit();
    case kActionAutoRecord:
      return SetUpAutoRecord(withOptions);
    case kActionDelete:
      // A refused or failed delete leaves the dialog or the busy indicator behind, so the screen
      // is drawn again without the slide.
      if (DeleteTheme(this, theme)) {
        if (pContextsM) pContextsM->GotoContext(nReturnIdM, 0, nullptr);
        return;
      }
      ClearScreen();
      return DisplayEverything(1, 0, 0);
    case kActionCancelAutoRecord:
      return CancelAutoRecordAction();
    default:
      return;
  }
}

void ThemeActionsContext::Edit() {
  const int32_t kind = Theme()->GetThemeType();
  const KindTexts* k = Kind(kind);
  if (!k) return;
  // The flag is added to those already there, so a search that is still new keeps its own done
  // text after an edit.
  pStateM->nThemeOriginM |= ThemeState::kOriginEdit;
  // Each kind starts its edit at the beginning: categories from the top genre, the others from
  // entry 0. Kind 4 needs neither setting.
  if (kind == 5)
    pStateM->fGenreFromTopM = 1;
  else if (kind != 4)
    pStateM->iEditIndexM = 0;
  if (pContextsM) pContextsM->GotoContext(k->entryContext, 0, pStateM.get());
}

// This comes back when the options screen is finished, and callers then read the outcome from
// info, fCancelledM first.
void ThemeActionsContext::RunOptions(RecordingOptionsInfo* info) {
  if (pContextsM) pContextsM->GosubContext(kOptionsContext, 0, info, DialogSeconds());
}

bool ThemeActionsContext::FPassRefused(TvProgramSource* source) {
  ref<RatingsLimits> limits;
  // The limits dialog runs only for a locked source, and any answer but 1 is a refusal.
  return FProgramSourceLocked(Pool(), source, &limits) && RunLimitsDialog(Pool(), kLimitsCallerKind, limits.get()) != 1;
}

int32_t ThemeActionsContext::RunConflicts(TvProgramSourceInfo* request, int32_t mode) {
  return ConflictManager::DoProgramSource(Pool(), request, mode);
}

ZelStatus ThemeActionsContext::CreatePass(TvProgramSourceInfo* request) {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (!scheduler) return errTvSchedMissing;
  return TvSchedulerProposals::CreateSource(scheduler.get(), request);
}

int32_t ThemeActionsContext::OfferPurchases() { return ConflictManager::OfferPurchasesScreen(kPurchasesContext); }

void ThemeActionsContext::ShowOk(RmId title, ZelString* text) {
  if (pDialogsM) pDialogsM->ShowOKDialog(RmGetString(title).get(), text, 1, 0);
}

// Needs a theme with a pass, since entry 0 is read without a count. BuildRows offers this action
// in that case alone.
void ThemeActionsContext::ChangeAutoRecord() {
  DbObjId id = Theme()->GetEpisodia(0);
  id.idSubobject = -1;
  ref<TvProgramSource> source;
  if (TvProgramSource::OpenRetried(id, Pool(), &source) != kZelOk || !source) return;
  ref<RecordingOptionsInfo> info = new (Pool()) RecordingOptionsInfo(1);
  // The options start from the pass as it stands, so the viewer changes the present values and not
  // a set of defaults.
  info->InitFromSource(source.get());
  info->SetKind(RecordingOptionsInfo::kKindStandingSearch);
  RunOptions(info.get());
  if (!info->fCancelledM) {
    info->ApplyToSource(source.get());
    if (FPassRefused(source.get())) {
      ClearScreen();
      return DisplayEverything(1, 0, 0);
    }
    TvProgramSourceInfo request(Pool());
    request.pSourceM = source;
    const int32_t answer = RunConflicts(&request, kConflictModeChange);
    // Having nothing to confirm counts as consent. With any other answer the request is dropped
    // and the stored pass stays as it was.
    if (answer == ConflictManager::kAccept || answer == ConflictManager::kNothingToConfirm) {
      if (ZelStatus s = CreatePass(&request))
        ZelLog(0, 3, kIdent, "ThemeActionsContext::OnSelect: CreateSource, err: %s", ZelErrorName(s));
      else
        ShowOk(kRmPassChangedTitle, info->GetKeepText(Pool(), kRmPassChangedText).get());
    }
  }
  ClearScreen();
  DisplayEverything(1, 0, 0);
}

void ThemeActionsContext::SetUpAutoRecord(int32_t withOptions) {
  DbTheme* theme = Theme();
  ClearScreen();
  DrawImageResource(kBusyImage, GetMainRegion(), -1, -1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  // The id is copied out now because Refetch later replaces the theme, after which the local
  // pointer must not be used.
  DbObjId themeId = theme->GetObjectRef();
  themeId.idSubobject = -1;
  ref<TvThemePass> pass;
  TvThemePass::Create(Pool(), 0, kPassPriority, kPassKeepSeconds, kPassMaxRecordings, themeId, kSourceThemePass,
                      &pass);
  if (!pass) return;
  ref<RecordingOptionsInfo> info = new (Pool()) RecordingOptionsInfo(1);
  info->SetKind(RecordingOptionsInfo::kKindStandingSearch);
  // Without the options screen, the defaults of a fresh info go straight into the pass.
  if (withOptions) RunOptions(info.get());
  if (!info->fCancelledM) {
    info->ApplyToSource(pass.get());
    if (FPassRefused(pass.get())) {
      ClearScreen();
      return DisplayEverything(1, 0, 0);
    }
    // The request drops its source when it goes; the pass is made for this
    // attempt only and goes with it on a refusal.
    TvProgramSourceInfo request(Pool());
    request.pSourceM = pass.get();
    const int32_t answer = RunConflicts(&request, kConflictModeNew);
    // The conflict screens may have drawn over the busy picture, so it is put up again before the
    // pass is created.
    ClearScreen();
    DrawImageResource(kBusyImage, GetMainRegion(), -1, -1);
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    if (answer == ConflictManager::kAccept || answer == ConflictManager::kNothingToConfirm) {
      if (ZelStatus s = CreatePass(&request)) {
        ZelLog(0, 3, kIdent, "ThemeActionsContext::OnSelect: CreateSource, err: %s", ZelErrorName(s));
      } else {
        // The order matters: breaking the watches lets the fetch see the theme with its new pass,
        // and UpdateData needs that copy to show the longer list and the changed status.
        if (BreakObjectWatches(Pool(), themeId) != kZelOk || Refetch() != kZelOk) return;
        ShowOk(kRmPassMadeTitle, info->GetKeepText(Pool(), kRmPassMadeText).get());
        UpdateData();
      }
    }
  }
  // Also reached when the options were cancelled or the conflicts not accepted. A nonzero result
  // leaves the screen without the redraw below.
  if (OfferPurchases()) return;
  ClearScreen();
  DisplayEverything(1, 0, 0);
}

void ThemeActionsContext::CancelAutoRecordAction() {
  // The rows are rebuilt only if both the cancel and the fetch worked, but the redraw follows in
  // either case to clear away the busy indicator and the dialog.
  if (CancelThemePass(this, Theme()) == kZelOk && Refetch() == kZelOk) UpdateData();
  ClearScreen();
  DisplayEverything(1, 0, 0);
}

// RIGHT moves into the options column when the row has one, and otherwise acts as select, also
// from within that column. LEFT goes back from the options column first; from the list it runs the
// done row.
void ThemeActionsContext::OnLeftRight(int32_t right) {
  if (!behaviorM) return;
  const bool inArrows = behaviorM->GetCurrentRow() == 1;
  if (right) {
    ThemeMenu* menu = HighlightedMenu();
    if (!inArrows && menu && menu->fArrowM && behaviorM->EnterArrowColumn()) return behaviorM->Update(1);
    return OnSelect();
  }
  if (inArrows) {
    behaviorM->SetCurrentRow(0);
    return behaviorM->Update(1);
  }
  // LEFT is the done row, when there is one.
  for (int32_t i = 0; pListCtrlM && i < pListCtrlM->GetItemCount(); i++) {
    auto* menu = dynamic_cast<ThemeMenu*>(pListCtrlM->GetItemData(i).get());
    if (!menu || menu->nChoiceM != kActionDone) continue;
    // The done row is highlighted just for the select, so that the check mark and the action fit
    // it. The old selection is then put back, and the next BuildRows starts from it.
    const int32_t was = behaviorM->GetSelection();
    behaviorM->EnsureVisible(i);
    behaviorM->SetSelection(i);
    OnSelect();
    behaviorM->SetSelection(was);
    return;
  }
}

// CLEAR runs the same delete as the menu row, with the same question to the viewer but without the
// check mark.
void ThemeActionsContext::OnClear() {
  if (!Theme()) return PlayBonk();
  Run(kActionDelete, 0);
}

void ThemeActionsContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeThemeActionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ThemeActionsContext(row);
  return kZelOk;
}
