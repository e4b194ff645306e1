// Alternate audio tracks and the audio and picture setting pages.
#include "ui/satellite/setupaudiosettings.h"

#include <string>

#include "db/config/dbsetupavconfig.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "input/tuningdata.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "satellite/card/channeldef.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/setup/resourceformat.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

// Runs the screen that picks one of a programme's audio tracks, and the setup pages for aspect
// ratio, Dolby Digital and audio language. The track screen receives a track list on entry, shows
// it with the playing track highlighted, and ends by handing the same list back with the chosen
// index in it. The setup pages share one class: a table record per kind supplies texts, rows and
// picture, and SELECT stores the row, applies it, redraws from the stored value and moves on. Two
// function pointers, set from outside, tell which stream is playing and reapply the audio
// settings.
constexpr int32_t kRowTextSize = 22;
constexpr int32_t kListDrop = 185;
constexpr int32_t kOpenSound = 12;

// Alternate audio texts.
constexpr RmId kAudioTitle = 0x2023B;
constexpr RmId kAudioExplainFormat = 0x20240;  // "%d ... %s"
constexpr RmId kAudioExplainMore = 0x20249;
constexpr RmId kAudioFirstPrefix = 0x20241;
constexpr RmId kAudioTrackFormat = 0x20242;  // "%d"
constexpr RmId kAudioSpecialA = 0x20243;
constexpr RmId kAudioSpecialB = 0x100235;

// Both stay null until their setter is called, and the code below tests them before each call:
// without the first no track counts as playing, without the second a stored audio setting is not
// reapplied from here.
PlayingAudioStreamFn gPlayingStream = nullptr;
ReapplyAudioSettingsFn gReapplyAudio = nullptr;

// Lowers the top edge and keeps the bottom one, leaving room for the explanation above the list:
// (125, 31, 489, 292) becomes y 216, height 107, and still ends at 323.
Rect Dropped(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y + kListDrop, w, h - kListDrop);
  return r;
}

// What sets one setup page apart from the others. Only the first rowCount entries of rows are
// used; style points at a layout constant and is not a copy.
struct PageRecord {
  RmId title;
  RmId text;
  const TextStyle* style;
  int32_t startRow;
  RmId rows[8];
  int32_t rowCount;
  uint32_t logo;  // 0: the aspect-ratio pictures
  int32_t logoX, logoY;
};

// The kind is used directly as the index, so the records must stand in the order of the Kind
// values, and a new kind needs its record here.
const PageRecord& Record(SetupAudioVideoPage::Kind kind) {
  static const PageRecord kRecords[] = {
      {0x1001C4, 0x100243, &AspectRatioTextStyle, 6, {0x100244, 0x100245}, 2, 0, 285, 95},
      {0x1001C7, 0x10024E, &DolbyDigitalTextStyle, 6, {0x10024F, 0x100250}, 2, 0x1A003D, 560, 2},
      {0x1001C8, 0x10023A, &AudioLanguageTextStyle, 3,
       {0x10023B, 0x10023C, 0x10023D, 0x10023E, 0x10023F, 0x100240, 0x100241, 0x100242}, 8, 0x1A003E, 560, 4},
  };
  return kRecords[kind];
}

// Indexed by the highlighted row of the aspect ratio page.
constexpr uint32_t kAspectPictures[2] = {0x1A003B, 0x1A003C};

}  // namespace

void SetPlayingAudioStreamSource(PlayingAudioStreamFn fn) { gPlayingStream = fn; }
void SetReapplyAudioSettingsHook(ReapplyAudioSettingsFn fn) { gReapplyAudio = fn; }

// ---------------------------------------------------------------------------
// AlternateAudioContext

AlternateAudioContext::AlternateAudioContext(const ContextRow* row) : VxContext(row), nPlayingM(0) {}

AlternateAudioContext::~AlternateAudioContext() = default;

// Without a main region this still reports success but makes no controls, which is why the other
// methods test each control before using it.
ZelStatus AlternateAudioContext::Initialize() {
  if (ZelStatus status = BaseContext::Initialize()) return status;
  // The title goes on the background region if there is one, otherwise on the main region.
  VxOsdRegion* strip = GetBackgroundRegion() ? GetBackgroundRegion() : GetMainRegion();
  VxOsdRegion* main = GetMainRegion();
  if (!strip || !main) return 0;
  strip->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(0u), 0, 1);
  TextStyle title{};
  title.rect = ScreenTitleRect;
  title.font = kTextFontFranklin;
  title.size = 48;
  title.hAlign = kTextAlignCenter;
  title.vAlign = kTextVAlignTop;
  ref<ZelString> titleText = RmGetString(kAudioTitle);
  pTextCtrlM = new (Pool()) TextControl(strip, title, titleText.get());
  pTextCtrlM->SetShadow(2, 5);
  TextStyle explain{};
  explain.rect = MenuListRect;
  explain.font = kTextFontFranklin;
  explain.size = 22;
  explain.wordWrap = 1;
  explain.hAlign = kTextAlignLeft;
  explain.vAlign = kTextVAlignTop;
  ref<ZelString> empty = new (Pool()) ZelString("");
  pExplainM = new (Pool()) TextControl(main, explain, empty.get());
  pListCtrlM = new (Pool()) ListControl(main, ListLayout{Dropped(125, 31, 489, 292), 24, 3, 13});
  pSpareListM = new (Pool()) ListControl(main, ListLayout{Dropped(80, 26, 46, 298), 24, 3, 13});
  auto* scroll = new (Pool()) ScrollListBehavior(3, 3, 0);
  // The static_casts of scrollM further down rely on this being a ScrollListBehavior.
  scrollM = scroll;
  scroll->AddRow(pListCtrlM.get());
  scroll->AddRow(pSpareListM.get());
  scroll->SetSelection(0);
  nPlayingM = 0;
  return 0;
}

void AlternateAudioContext::Enter(ContextArgs* args, int32_t, BaseContext*) {
  // The cast gives null for a missing object as well as for one of another type; tracksM then
  // keeps its value, which is null on a first entry or after Exit.
  if (args)
    if (auto* tracks = dynamic_cast<AlternateAudioTracksInfo*>(args->object.get())) tracksM = tracks;
  if (!tracksM) {
    // Live television opens this only with a list; without one there is
    // nothing to choose, and ending the process over it would take the box.
    ZelLog(0, 3, "Vismora", "AlternateAudioContext: entered without a track list");
    return;
  }
  UpdateData();
  PlaySound(kOpenSound);
  DisplayEverything(1, 0, 0);
}

void AlternateAudioContext::OnKey(int32_t key) {
  // Without a track list there is nothing to choose: the first key ends
  // the run without a result (as its time-out does).
  if (!tracksM) return SetGosubResult(nullptr);
  VxContext::OnKey(key);
}

// Dropping the list makes the next entry bring its own, so a run can't start with the tracks of an
// earlier one.
void AlternateAudioContext::Exit(ContextArgs* args) {
  tracksM = nullptr;
  VxContext::Exit(args);
}

// Rebuilds the explanation and the rows from the track list, and finds the playing track on the
// way. The old rows go first, so a call without a track list leaves the list empty.
void AlternateAudioContext::UpdateData() {
  if (pListCtrlM) pListCtrlM->RemoveAll();
  if (pSpareListM) pSpareListM->RemoveAll();
  if (!tracksM) {
    ZelLog(0, 3, "Vismora", "AlternateAudioContext::UpdateData: no track list");
    return;
  }
  // The count is held between 0 and kMaxAudioTracks because it bounds the index into the per-track
  // arrays below.
  const int32_t count = tracksM->nCountM < 0 ? 0 : (tracksM->nCountM > kMaxAudioTracks ? kMaxAudioTracks : tracksM->nCountM);
  ref<ZelString> explain;
  // The text gives the number of tracks besides the first, and the suffix makes the plural: 3
  // tracks pass 2 and "s", 2 tracks pass 1 and an empty suffix.
  RmFormatChecked(&explain, Pool(), kAudioExplainFormat, "ds", count - 1, count == 2 ? "" : "s");
  ref<ZelString> more = RmGetString(kAudioExplainMore);
  std::string text = std::string(explain ? explain->Utf8() : "") + "\n\n" + (more ? more->Utf8() : "");
  if (pExplainM) pExplainM->SetTextCStr(text.c_str());

  nPlayingM = 0;
  // -1 stands for no known stream. Without a match nPlayingM stays 0, so the first track is then
  // taken as the playing one.
  const int32_t playing = gPlayingStream ? gPlayingStream() : -1;
  for (int32_t i = 0; i < count; i++) {
    std::string row;
    if (i == 0) row += RmGetString(kAudioFirstPrefix)->Utf8();
    ZelString* label = nullptr;
    // There may be fewer labels than tracks. A track without one, or whose item is not a string,
    // gets its number counted from 1.
    if (i < tracksM->serviceLabelsM.Count()) {
      ref<ZelCore> item = tracksM->serviceLabelsM.Get(i);
      label = dynamic_cast<ZelString*>(item.get());
      if (label) row += label->Utf8();
    }
    if (!label) {
      ref<ZelString> numbered;
      RmFormatChecked(&numbered, Pool(), kAudioTrackFormat, "d", i + 1);
      if (numbered) row += numbered->Utf8();
    }
    row += " (";
    ref<ZelString> language = Iso639ToLanguageName(tracksM->aLanguageM[i], Pool());
    if (language) row += language->Utf8();
    // A track of this stream type gets two more texts after the language, inside the same
    // brackets.
    if (tracksM->aStreamTypeM[i] == kSpecialStreamType) {
      row += RmGetString(kAudioSpecialA)->Utf8();
      row += RmGetString(kAudioSpecialB)->Utf8();
    }
    row += ")";
    if (pListCtrlM) pListCtrlM->AddTextItemCStr(row.c_str(), nullptr, -1, kRowTextSize);
    // The loop goes on after a match, so if two tracks had the same stream id the later one would
    // count as playing.
    if (playing != -1 && playing == tracksM->aStreamIdM[i]) nPlayingM = i;
  }
  if (auto* scroll = static_cast<ScrollListBehavior*>(scrollM.get())) {
    scroll->SetItemCount(count);
    // The highlight starts on the playing track, so an immediate SELECT returns the same index as
    // leaving with LEFT.
    scroll->SetSelection(nPlayingM);
    scroll->EnsureVisible(nPlayingM);
  }
}

const ZelString* AlternateAudioContext::GetExplanation() const { return pExplainM ? pExplainM->GetText() : nullptr; }

// Takes no notice of its arguments: each call clears the drawing, draws all the controls again and
// then updates it.
void AlternateAudioContext::DisplayEverything(int32_t, int32_t, int32_t) {
  if (drawingM) drawingM->Clear();
  if (pListCtrlM && GetMainRegion()) pListCtrlM->Draw();
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pExplainM) pExplainM->Draw();
  if (drawingM) drawingM->Update();
}

void AlternateAudioContext::OnUpDown(int32_t down) {
  auto* scroll = static_cast<ScrollListBehavior*>(scrollM.get());
  if (!scroll) return PlayBonk();
  const int32_t before = scroll->GetSelection();
  if (down)
    scroll->SelectNext();
  else
    scroll->SelectPrevious();
  // An unchanged selection, as when there is nowhere further to move, needs no redraw.
  if (scroll->GetSelection() == before) return;
  DisplayEverything(0, 0, 0);
}

// The single way out with a result. The choice travels inside the caller's own track list as
// nSelectedM; without a list the result is null.
void AlternateAudioContext::EndWith(int32_t index) {
  if (!tracksM) return SetGosubResult(nullptr);
  tracksM->nSelectedM = index;
  SetGosubResult(tracksM.get());
}

void AlternateAudioContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  // LEFT keeps what is playing: the highlighted row is ignored and the index of the playing track
  // is returned. CLEAR and the time-out do the same.
  EndWith(nPlayingM);
}

void AlternateAudioContext::OnSelect() {
  auto* scroll = static_cast<ScrollListBehavior*>(scrollM.get());
  EndWith(scroll ? scroll->GetSelection() : nPlayingM);
}

void AlternateAudioContext::OnClear() { EndWith(nPlayingM); }

int32_t AlternateAudioContext::OnTimeout() {
  // The result is set before the base class handles the time-out, so the run ends with a track
  // index.
  EndWith(nPlayingM);
  return VxContext::OnTimeout();
}

void AlternateAudioContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpInt("nPlayingM", nPlayingM);
  if (pTextCtrlM) {
    dumper->Begin("pTextCtrlM");
    pTextCtrlM->DumpState(dumper);
    dumper->End();
  }
  if (pListCtrlM) {
    dumper->Begin("pListCtrlM");
    pListCtrlM->DumpState(dumper);
    dumper->End();
  }
}

// ---------------------------------------------------------------------------
// The setting pages

SetupAudioVideoPage::SetupAudioVideoPage(const ContextRow* row, Kind kind)
    : SetupBaseContext(row), kindM(kind), nPictureM(0) {}

SetupAudioVideoPage::~SetupAudioVideoPage() = default;

int32_t SetupAudioVideoPage::GetRowCount() const { return Record(kindM).rowCount; }

// Takes everything that differs between the pages from the record. A failed SetUp ends it before
// the menu is made.
ZelStatus SetupAudioVideoPage::Initialize() {
  const PageRecord& record = Record(kindM);
  ref<ZelString> title = RmGetString(record.title);
  if (ZelStatus status = SetUp(title.get())) return status;
  nTextListOffsetM = record.startRow;
  CreateMenu(MenuListRect, 24, 13, 8, 0);
  if (VxOsdRegion* main = GetMainRegion()) {
    ref<ZelString> text = RmGetString(record.text);
    pInstructionsCtrlM = new (Pool()) TextControl(main, *record.style, text.get());
  }
  return 0;
}

// Turns the stored setting into a row. Aspect ratio and language are stored from 1, so language 3
// is row 2, while Dolby Digital is 0 or 1 already. A value that fits no row, such as language 9
// with its row 8 of 8, falls back to row 0.
int32_t SetupAudioVideoPage::StoredRow() const {
  int32_t row = 0;
  switch (kindM) {
    case kAspectRatio:
      row = GetAspectRatio() - 1;
      break;
    case kDolbyDigital:
      row = FDolbyDigital() ? 1 : 0;
      break;
    case kAudioLanguage:
      row = GetAudioLanguage() - 1;
      break;
  }
  return row >= 0 && row < GetRowCount() ? row : 0;
}

// Fills the list again and puts both highlight and mark on the stored row, so a highlight that was
// moved but not selected is lost. OnLeftRight and OnSelect make use of this.
void SetupAudioVideoPage::UpdateData() {
  if (!pListCtrlM) return;
  const PageRecord& record = Record(kindM);
  pListCtrlM->RemoveAll();
  for (int32_t i = 0; i < record.rowCount; i++) {
    ref<ZelString> text = RmGetString(record.rows[i]);
    pListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
  }
  const int32_t row = StoredRow();
  ListBehavior* behavior = pListCtrlM->GetBehavior();
  behavior->SetItemCount(record.rowCount);
  if (kindM != kDolbyDigital)
    if (auto* scroll = dynamic_cast<ScrollListBehavior*>(behavior)) scroll->SetArrows(1, 1, 1, 1);
  behavior->SetSelection(row);
  if (auto* scroll = dynamic_cast<ScrollListBehavior*>(behavior)) scroll->EnsureVisible(row);
  MarkItem(row);
}

// A redraw clears both regions first. keepControls matters only on the aspect ratio page, where it
// leaves title and instructions alone while the picture changes.
void SetupAudioVideoPage::DisplayEverything(int32_t redraw, int32_t keepControls, int32_t slideIn) {
  const PageRecord& record = Record(kindM);
  VxOsdRegion* main = GetMainRegion();
  if (redraw) {
    if (VxOsdRegion* strip = GetBackgroundRegion()) strip->GetOsdRegion()->FillClip(0);
    if (main) main->GetOsdRegion()->FillClip(0);
  }
  const int32_t drawControls = !(kindM == kAspectRatio && keepControls);
  if (drawControls) {
    if (pTextCtrlM) pTextCtrlM->Draw();
    if (pInstructionsCtrlM) pInstructionsCtrlM->Draw();
  }
  if (kindM == kAspectRatio) {
    const int32_t row = pListCtrlM ? pListCtrlM->GetSelection() : 0;
    // Row 1 has the second picture; any other selection, including none, shows the first.
    nPictureM = kAspectPictures[row == 1 ? 1 : 0];
    if (main) {
      // Without a full clear the old picture has to be wiped here. The rectangle's corner, 285 and
      // 95, is also the drawing position in the page record, so the two must move together.
      if (!redraw) main->GetOsdRegion()->FillRect(AspectRatioPictureRect, 0);
      DrawImageResource(nPictureM, main, record.logoX, record.logoY);
    }
  } else if (VxOsdRegion* strip = GetBackgroundRegion() ? GetBackgroundRegion() : main) {
    DrawImageResource(record.logo, strip, record.logoX, record.logoY);
  }
  if (slideIn) SlideIn(0);
  if (main && drawControls) {
    if (pMarkListM) pMarkListM->Draw();
    if (pListCtrlM) pListCtrlM->Draw();
  } else if (main && pListCtrlM) {
    // The list is drawn even when the other controls are kept, because its highlight has just
    // moved.
    pListCtrlM->Draw();
  }
  DrawSetupProgress(0);
}

// The rows must be filled before the first drawing, since the aspect ratio picture is chosen from
// the list's selection.
void SetupAudioVideoPage::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  UpdateData();
  DisplayEverything(1, 0, 1);
  if (drawingM) drawingM->Update();
}

void SetupAudioVideoPage::Exit(ContextArgs* args) {
  FillSegmentList(args);
  SetupBaseContext::Exit(args);
}

void SetupAudioVideoPage::OnUpDown(int32_t down) {
  // The base class moves the highlight, so it has to run before the picture is chosen from the
  // selection.
  SetupBaseContext::OnUpDown(down);
  if (kindM != kAspectRatio) return;
  // The picture follows the highlight; nothing is stored before SELECT.
  DisplayEverything(0, 1, 0);
  if (drawingM) drawingM->Update();
}

void SetupAudioVideoPage::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (kindM == kAspectRatio) {
    // Brings highlight, mark and picture back to the stored setting, so the page shows what is
    // really in force before it closes.
    UpdateData();
    DisplayEverything(1, 0, 0);
    if (drawingM) drawingM->Update();
    ConfirmPause();
  }
  // The context manager's navigation is preferred; the page's own pointer serves when there is no
  // manager.
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) navigation->PopEntry(1);
}

void SetupAudioVideoPage::ConfirmPause() { UiDelay(false); }

// The reverse of StoredRow: aspect ratio row 1 is stored as 2 and any other row as 1, and language
// row 0 as 1. On the two audio pages a row outside the list stores nothing.
void SetupAudioVideoPage::Store(int32_t row) {
  switch (kindM) {
    case kAspectRatio:
      SetAspectRatio(Pool(), row == 1 ? 2 : 1);
      break;
    case kDolbyDigital:
      if (row == 0 || row == 1) SetDolbyDigital(Pool(), row);
      break;
    case kAudioLanguage:
      if (row >= 0 && row < 8) SetAudioLanguage(Pool(), row + 1);
      break;
  }
}

// Puts the choice into effect at once. The video proxy takes the aspect as 0 or 1, unlike the
// stored 1 or 2; if no proxy can be had, the setting remains stored but is not applied here.
void SetupAudioVideoPage::Apply(int32_t row) {
  if (kindM == kAspectRatio) {
    ref<TvVideoSetupProxy> proxy = CreateSetupProxy(kSessionSetup, nullptr);
    if (!proxy) return;
    proxy->SetOutputAspect(row == 1 ? 1 : 0);
    proxy->Close();
    return;
  }
  if (gReapplyAudio) gReapplyAudio();
}

void SetupAudioVideoPage::OnSelect() {
  const int32_t row = GetMenuSelection();
  if (row < 0) return PlayBonk();
  // Storing comes before UpdateData, which reads the setting back: the mark the user sees during
  // the pause is the stored value and not merely the row pressed.
  Store(row);
  Apply(row);
  UpdateData();
  DisplayEverything(1, 0, 0);
  if (drawingM) drawingM->Update();
  ConfirmPause();
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) navigation->GoNext(0, nullptr);
}

ZelStatus MakeAlternateAudioContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) AlternateAudioContext(row);
  return 0;
}
// This maker and the two after it create the same class and differ only in the kind, which selects
// the page record and the setting behind it.
ZelStatus MakeSetupAspectRatioContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupAudioVideoPage(row, SetupAudioVideoPage::kAspectRatio);
  return 0;
}
ZelStatus MakeSetupDolbyDigitalContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupAudioVideoPage(row, SetupAudioVideoPage::kDolbyDigital);
  return 0;
}
ZelStatus MakeSetupAudioLanguageContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupAudioVideoPage(row, SetupAudioVideoPage::kAudioLanguage);
  return 0;
}
