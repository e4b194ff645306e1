// Find by title: the letter grid, the title index searched at every letter,
// paging through the index from the rows shown, and the hidden mode's pass
// phrase and tuning page.
#include "ui/guide/findbynamecontext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/query/dbseriesstation.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "pvr/recorder/genremapper.h"
#include "platform/kelupath.h"
#include "runtime/hash.h"
#include "runtime/perflog.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zeltime.h"
#include "security/sha1.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/guide/choosefiltercontext.h"
#include "ui/guide/genrefiltercontext.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

using Ctx = FindByNameContext;

const UiResourceText kTexts[] = {
    {Ctx::kRmHelp, "Spell the title with the letters on the left. Matching titles are listed here as you type."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr const char* kTag = "FindByNameContext";
constexpr int32_t kRowHeight = 22;
constexpr int32_t kRemoteFlag = 3;
constexpr int32_t kSoundJump = 12;
constexpr int32_t kSoundConfirm = 5;
constexpr int32_t kRmSeriesOnStation = 0x20056;
const Rect kListRect(300, 76, 300 + 360, 76 + 248);
const Rect kListArrowRect(260, 43, 260 + 364, 43 + 283);

// Tuning page: the labels and the variables they set (action 0 runs the
// clock program, action 9 toggles).
struct Tuning {
  const char* label;
  const char* variable;
};
const Tuning kTuning[Ctx::kTuningActions] = {
    {"Time:", nullptr},
    {"Speed3:", "KELU_SPEED3"},
    {"Speed2:", "KELU_SPEED2"},
    {"Speed1:", "KELU_SPEED1"},
    {"Rate3:", "KELU_INTERVAL3"},
    {"Rate2:", "KELU_INTERVAL2"},
    {"Rate1:", "KELU_INTERVAL1"},
    {"Inter:", "KELU_INTERSTITIAL_INTERVAL"},
    {"Open:", "KELU_LONGOPEN_INTERVAL"},
    {nullptr, "KELU_DISABLE_INTERSTITIALS"},
    {"Offset:", "KELU_CORRECTION_OFFSET"},
    {"Delay:", "KELU_CORRECTION_DELAY"},
};
constexpr int32_t kActionTime = 0;
constexpr int32_t kActionInterstitials = 9;

// The tuning sequences: ENTER, ENTER, then the key of the action.
const int32_t kTuningKeys[Ctx::kTuningActions] = {
    kKeyNum0,     kKeyNum0 + 1, kKeyNum0 + 2, kKeyNum0 + 3,  kKeyNum0 + 4,   kKeyNum0 + 5,
    kKeyNum0 + 6, kKeyNum0 + 7, kKeyNum0 + 8, kKeyNum0 + 9, kKeyThumbsUp, kKeyThumbsDown,
};

// An optional sign, then at least one digit and nothing else.
bool FNumericValue(const char* value) {
  if (*value == '+' || *value == '-') value++;
  if (!*value) return false;
  for (; *value; value++)
    if (*value < '0' || *value > '9') return false;
  return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (tolower(static_cast<unsigned char>(text[i])) != tolower(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

}  // namespace

FindByNameContext::FindByNameContext(const ContextRow* row)
    : GridTextEntryContext(row),
      vMatchesM(Pool(), kOwnerZel),
      vGenresM(Pool(), kOwnerZel),
      nPseudoGenreM(0),
      iSeriesStationListOffsetM(0),
      fPauseAfterJumpM(0) {}

FindByNameContext::~FindByNameContext() {
  vMatchesM.Remove(0, vMatchesM.Count());
  vGenresM.Remove(0, vGenresM.Count());
}

ref<ZelString> FindByNameContext::GetTitleString() { return pTitleStringM ? pTitleStringM : RmGetString(kRmTitle); }

ref<ZelString> FindByNameContext::GetHelpString() { return RmGetString(kRmHelp); }

DbSeriesStation* FindByNameContext::GetMatch(int32_t i) const {
  if (i < 0 || i >= vMatchesM.Count()) return nullptr;
  return static_cast<DbSeriesStation*>(vMatchesM.Get(i).get());
}

ZelStatus FindByNameContext::Initialize() {
  if (ZelStatus s = GridTextEntryContext::Initialize()) return s;
  vMatchesM.Remove(0, vMatchesM.Count());
  vGenresM.Remove(0, vGenresM.Count());
  pChosenMatchM = nullptr;
  nPseudoGenreM = 0;
  iSeriesStationListOffsetM = 0;
  pTitleStringM = RmGetString(kRmTitle);
  if (pTitleTextCtrlM) pTitleTextCtrlM->SetText(pTitleStringM.get());
  for (int32_t action = 0; action < kTuningActions; action++)
    AddKeySequence(std::u16string{char16_t(kKeyEnter), char16_t(kKeyEnter), char16_t(kTuningKeys[action])}, action);
  return 0;
}

void FindByNameContext::CreateList(const Rect&) {
  VxOsdRegion* body = GetMainRegion();
  if (!body) return;
  pListCtrlM = new (Pool()) ListControl(body, ListLayout{kListRect, kRowHeight, kVisibleRows, 9});
  pListCtrlM->SetArrowOffsets(326, 0, -4);
  listArrowM = new (Pool()) ArrowControl(kListArrowRect, body, kVisibleRows, 1);
  listArrowM->SetRowHeight(31);
  listArrowM->SetWidth(423);
}

void FindByNameContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ThemeBaseContext::Enter(args, previousId, previous);
  int32_t refresh = 0;
  const int32_t visits = GetKeluCentralEntryCount();
  if (visits != nLastKeluCentralEntryCountM) {
    nLastKeluCentralEntryCountM = visits;
    refresh = 1;
  }
  auto* filter = previousId == GenreFilterContext::kContextId ? dynamic_cast<GenreFilterContext*>(previous) : nullptr;
  if (filter) {
    ZelCoreArray kept(Pool(), kOwnerZel);
    for (int32_t i = 0; i < vGenresM.Count(); i++) kept.Append(vGenresM.Get(i).get());
    filter->GetChosenGenres(&vGenresM);
    filter->GetFilterDescription(&pTitleStringM);
    if (pTitleTextCtrlM) {
      pTitleTextCtrlM->SetText(pTitleStringM.get());
      pTitleTextCtrlM->Draw();
    }
    if (vGenresM.Count() == 0) {
      if (filter->GetPseudoGenre() != nPseudoGenreM) refresh = 1;
      nPseudoGenreM = filter->GetPseudoGenre();
    } else {
      nPseudoGenreM = 0;
      if (!GenreListsEqual(kept, vGenresM)) refresh = 1;
    }
    kept.Remove(0, kept.Count());
    eActiveUiElementM = kActiveGrid;
  }
  if (refresh) UpdateData();
  PlayLeadIn(args);
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
  UpdateScreen();
}

void FindByNameContext::Exit(ContextArgs* args) {
  if (fBackdoormode) {
    fBackdoormode = 0;
    SetRemoteFlag(0);
  }
  GridTextEntryContext::Exit(args);
}

void FindByNameContext::UpdateData() {
  vMatchesM.Remove(0, vMatchesM.Count());
  PlaceGrid(1, 0, "UpdateData");
  UpdateGridArrows();
  if (vEntryStringM) vEntryStringM[0] = '\0';
  UpdateEntry(0);
}

void FindByNameContext::AddTitleChar(int32_t character) {
  const uint8_t c = static_cast<uint8_t>(character & 0xff);
  if (!vEntryStringM) return PlayBonk();
  const size_t length = strlen(vEntryStringM);
  if (c == kCharClear) return OnClear();
  if (c == 0) return PlayBonk();
  if (c == kCharDelete) {
    if (length == 0) return PlayBonk();
    vEntryStringM[length - 1] = '\0';
  } else if (length >= static_cast<size_t>(kTitleMax) || (c == ' ' && length == 0)) {
    return PlayBonk();
  } else {
    vEntryStringM[length] = static_cast<char>(c);
    vEntryStringM[length + 1] = '\0';
  }
  UpdateEntry(1);
  UpdateScreen();
}

const char* FindByNameContext::SearchKey(const char* text) {
  if (strncmp(text, "THE ", 4) == 0) return text + 4;
  if (strncmp(text, "A ", 2) == 0) return text + 2;
  return text;
}

void FindByNameContext::ShowBusy(int32_t x) { DrawImageResource(kRmBusy, GetMainRegion(), x, -1); }

void FindByNameContext::UpdateEntry(int32_t showBusy) {
  ZelPerfScope perf(0x5002b);
  const char* text = GetEntryText();
  if (pEntryTextCtrlM) pEntryTextCtrlM->SetTextCStr((std::string(text) + "_").c_str());
  if (showBusy) {
    UpdateGridArrows();
    if (pEntryTextCtrlM) pEntryTextCtrlM->Draw();
    if (pGridArrowCtrlM) pGridArrowCtrlM->Draw(1);
    ShowBusy(-1);
    UpdateScreen();
  }
  ZelRtAssert(strlen(text) <= static_cast<size_t>(kTitleMax), "UpdateEntry");
  const char* key = SearchKey(text);
  fPauseAfterJumpM = 0;
  if (!*key) {
    if (pListCtrlM) pListCtrlM->RemoveAll();
    if (behaviorM) {
      behaviorM->SetItemCount(0);
      behaviorM->ResetPosition();
    }
    vMatchesM.Remove(0, vMatchesM.Count());
  } else if (!fBackdoormode) {
    UpdateSeriesStationList(key, nullptr, 0);
    CheckUniqueMatch();
  }
  UpdateGridArrows();
  DisplayEverything(1, 1, 0);
  if (fPauseAfterJumpM) {
    // Let the viewer see the jump before the next key counts.
    fPauseAfterJumpM = 0;
    UpdateScreen();
    PlaySound(kSoundJump);
    Pause(kJumpPauseTicks);
    if (pContextsM) pContextsM->FlushInputEvents();
  }
}

void FindByNameContext::CheckUniqueMatch() {
  if (!pListCtrlM || !behaviorM || pListCtrlM->GetItemCount() <= iSeriesStationListOffsetM + 1) return;
  if (vMatchesM.Count() < 2) return;
  const std::string typed = GetEntryText();
  const std::string first = UiText(pListCtrlM->GetString(iSeriesStationListOffsetM));
  const std::string second = UiText(pListCtrlM->GetString(iSeriesStationListOffsetM + 1));
  if (!StartsWithNoCase(first, typed) || second.size() < typed.size() || StartsWithNoCase(second, typed)) return;
  behaviorM->SetSelection(behaviorM->GetTopIndex());
  eActiveUiElementM = kActiveList;
  if (pGridCtrlM) {
    pGridCtrlM->DrawHighlight(0);
    pGridCtrlM->SetSelection(-1);
  }
  fPauseAfterJumpM = 1;
}

ZelStatus FindByNameContext::QueryMatchesNoRetry(const ZelArray* genres, const char* key, DbSeriesStation* anchor,
                                                 int32_t limit, int32_t forward, ZelCoreArray* out) {
  ZelTime now;
  now.SetNow();
  if (anchor) return DbQuerySeriesStationsFromAnchor(Pool(), genres, anchor, now, 1, limit, forward, out);
  return DbQuerySeriesStations(Pool(), genres, key, nullptr, now, 1, limit, forward, out);
}

void FindByNameContext::RunQuery(const char* key, DbSeriesStation* anchor, int32_t limit, int32_t forward) {
  ZelArray genres(Pool(), kOwnerZel);
  if (nPseudoGenreM != GenreFilterContext::kPseudoAll) {
    for (int32_t i = 0; i < vGenresM.Count(); i++) {
      auto* genre = dynamic_cast<UniversalGenre*>(vGenresM.Get(i).get());
      if (!genre) break;
      genres.Append(static_cast<uint32_t>(genre->GetCode()));
    }
  }
  ZelCoreArray found(Pool(), kOwnerZel);
  const ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    return QueryMatchesNoRetry(&genres, key, anchor, limit, forward, &found);
  });
  vMatchesM.Remove(0, vMatchesM.Count());
  if (status != kZelOk) {
    ZelLog(0, 4, kTag, "WARNING: FindByNameContext::RunQueryNoRetry: status 0x%x", static_cast<unsigned>(status));
  } else {
    for (int32_t i = 0; i < found.Count() && i < limit; i++) vMatchesM.Append(found.Get(i).get());
  }
  found.Remove(0, found.Count());
}

ref<ZelString> FindByNameContext::MatchText(DbSeriesStation* match) {
  std::string text;
  const ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    text.clear();
    ref<DbSeries> series;
    if (ZelStatus s = DbSeriesBase::Fetch(match->seriesM, &series)) return s;
    ref<ZelString> title;
    series->GetTitle(&title);
    text = UiText(title.get());
    if (match->severalStationsM) {
      ref<ZelString> station;
      if (GetStationName(Pool(), match->stationM, &station) == kZelOk)
        text += UiFormatRes(kRmSeriesOnStation, {UiText(station.get())});
    }
    return kZelOk;
  });
  if (status != kZelOk) text.clear();
  ref<ZelString> out;
  UiOut(&out, Pool(), text);
  return out;
}

int32_t FindByNameContext::UpdateSeriesStationList(const char* key, DbSeriesStation* anchor, int32_t backwards) {
  ZelRtAssert((key == nullptr) != (anchor == nullptr) && !(key && backwards), "UpdateSeriesStationList");
  // The anchor may be one of the matches the fetch replaces.
  ref<DbSeriesStation> held(anchor);
  iSeriesStationListOffsetM = key ? 1 : 0;
  const int32_t limit = key ? kTextLimit : kPageLimit;
  RunQuery(key, anchor, limit, !backwards);
  int32_t refetched = 0, outIndex = -1;
  if (backwards && vMatchesM.Count() < kPageLimit) {
    // The start of the index: show its first titles and keep the place.
    outIndex = vMatchesM.Count() - 1;
    RunQuery("", nullptr, kPageLimit, 1);
    refetched = 1;
  }
  int32_t answer = -1;
  FillList(refetched, outIndex, &answer);
  return answer;
}

void FindByNameContext::FillList(int32_t refetched, int32_t outIndex, int32_t* answer) {
  *answer = -1;
  if (!pListCtrlM || !behaviorM) return;
  pListCtrlM->RemoveAll();
  const int32_t matches = vMatchesM.Count();
  if (matches == 0) {
    pListCtrlM->AddTextItem(RmGetString(kRmNoMatch).get(), nullptr, -1, kRowHeight, 0, 0, 0);
    behaviorM->SetItemCount(0);
    behaviorM->ResetPosition();
    return;
  }
  for (int32_t i = 0; i < iSeriesStationListOffsetM; i++) pListCtrlM->AddTextItemCStr("", nullptr, -1, kRowHeight);
  for (int32_t i = 0; i < matches; i++)
    pListCtrlM->AddTextItem(MatchText(GetMatch(i)).get(), nullptr, -1, kRowHeight, 0, 0, 0);
  int32_t count = iSeriesStationListOffsetM + matches;
  behaviorM->SetItemCount(count);
  if (!refetched) {
    behaviorM->SetTopIndex(1);
    if (behaviorM->GetSelection() < behaviorM->GetTopIndex()) behaviorM->SetSelection(behaviorM->GetTopIndex());
    return;
  }
  behaviorM->SetTopIndex(0);
  if (count > kVisibleRows + 1) behaviorM->SetItemCount(kVisibleRows + 1);
  // Fewer than two rows before the place: the first row, not a negative index.
  *answer = std::max(outIndex - 2, 0);
}

int32_t FindByNameContext::OnListPage(int32_t direction) {
  ZelPerfScope perf(0x5001d);
  if (!behaviorM || vMatchesM.Count() == 0) return -1;
  const int32_t count = behaviorM->GetItemCount();
  int32_t position;
  if (direction == 1)
    position = (behaviorM->GetTopIndex() > 0 ? std::min(2, count) : 0) - iSeriesStationListOffsetM;
  else
    position = std::max(count - 3, 0) - iSeriesStationListOffsetM;
  position = std::clamp(position, 0, vMatchesM.Count() - 1);
  ref<DbSeriesStation> anchor(GetMatch(position));
  const int32_t answer = UpdateSeriesStationList(nullptr, anchor.get(), direction == 1);
  // A guide that changed under the list (or a failed read) leaves it
  // empty: the no-match row, not a stop of the box.
  if (vMatchesM.Count() == 0) {
    ZelLog(0, 4, kTag, "WARNING: FindByNameContext::DoScroll: no titles next to the anchor");
    eActiveUiElementM = kActiveGrid;
    PlaceGrid(1, 0, "DoScroll");
    return -1;
  }
  return answer;
}

void FindByNameContext::OnLeftOfGrid() {
  if (pContextsM) pContextsM->GotoContext(GenreFilterContext::kContextId, 0, nullptr);
}

void FindByNameContext::OnSelectInList() { OnPickMatch(); }

void FindByNameContext::OnPickMatch() {
  ZelPerfScope perf(0x5002d);
  if (vMatchesM.Count() == 0 || !behaviorM) return PlayBonk();
  const int32_t index = behaviorM->GetSelection() - iSeriesStationListOffsetM;
  ZelRtAssert(index < vMatchesM.Count(), "OnSelectInList");
  // The empty row above a search's first title picks nothing.
  if (index < 0) return PlayBonk();
  pChosenMatchM = GetMatch(index);
  if (pContextsM) pContextsM->GotoContext(12, 0, nullptr);
}

void FindByNameContext::OnUpDown(int32_t down) {
  if (eActiveUiElementM == kActiveGrid) {
    OnUpDownInGrid(down);
    return UpdateScreen();
  }
  if (!behaviorM || behaviorM->GetItemCount() < 2) return PlayBonk();
  const int32_t row = behaviorM->GetSelection() - behaviorM->GetTopIndex();
  if ((down && row == behaviorM->GetVisibleRows() - 1) || (!down && row == 0)) {
    ShowBusy(kBusyListX);
    UpdateScreen();
  }
  behaviorM->MoveLine(down);
  UpdateScreen();
}

void FindByNameContext::OnSurf(int32_t up) {
  PlaySound(up ? 3 : 4);
  if (eActiveUiElementM == kActiveGrid) {
    if (vMatchesM.Count() == 0) return PlayBonk();
    return EnterListFromGrid(up);
  }
  if (!behaviorM) return PlayBonk();
  if (!behaviorM->AtLimit(up)) {
    ShowBusy(kBusyListX);
    UpdateScreen();
  }
  behaviorM->MovePage(up);
  UpdateScreen();
}

void FindByNameContext::OnSelect() {
  if (eActiveUiElementM != kActiveGrid) return OnPickMatch();
  ZelPerfScope perf(0x5002c);
  if (pGridCtrlM) AddTitleChar(pGridCtrlM->GetChar());
}

void FindByNameContext::OnRecord() {
  if (eActiveUiElementM != kActiveList) return PlayBonk();
  PlaySound(7);
  OnPickMatch();
}

void FindByNameContext::OnNumber(int32_t digit) {
  if (eActiveUiElementM != kActiveGrid) return PlayBonk();
  PlaySound(2);
  AddTitleChar('0' + digit);
}

void FindByNameContext::OnPlayDirection(int32_t forward) {
  if (eActiveUiElementM != kActiveGrid) return PlayBonk();
  PlaySound(2);
  AddTitleChar(forward ? ' ' : kCharDelete);
}

void FindByNameContext::OnThumbs(int32_t up) {
  if (!up || !*GetEntryText()) return PlayBonk();
  TryPassphrase();
}

void FindByNameContext::TryPassphrase() {
  const char* text = GetEntryText();
  Sha1State state;
  Sha1Digest(text, static_cast<uint32_t>(strlen(text)), &state);
  char hex[41];
  for (int32_t i = 0; i < 5; i++) snprintf(hex + 8 * i, 9, "%08X", state.h[i]);
  const char* setting = getenv(kPassphraseDigestSetting);
  const std::string expected = setting ? setting : UiRes(kRmPassphraseDigest);
  if (expected == hex) {
    if (pEntryTextCtrlM) {
      pEntryTextCtrlM->SetTextCStr("Backdoors enabled!");
      pEntryTextCtrlM->Draw();
    }
    UpdateScreen();
    EnableHiddenMode();
    for (int32_t i = 0; i < 5; i++) {
      PlaySound(kSoundConfirm);
      Pause(20);
    }
    if (pContextsM) pContextsM->GotoContext(kContextMainMenu, 6, nullptr);
    return;
  }
  // The maintenance word: off unless its hash is configured.
  const char* word = getenv(kMaintenanceWordSetting);
  if (word && *word) {
    char* end = nullptr;
    errno = 0;
    const unsigned long hash = strtoul(word, &end, 0);
    if (errno == 0 && end && *end == '\0' && hash <= 0xffffffffUL && ZelHashString(text) == static_cast<uint32_t>(hash))
      SendMaintenanceRequest();
  }
  PlayBonk();
}

void FindByNameContext::EnableHiddenMode() {
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetBackdoorsEnabled(1);
  // The video side keeps its own copy of the flag.
  if (ref<TvVideoManager> video = GetVideoManager()) video->SetMediaInt(AreBackdoorsEnabled());
}

void FindByNameContext::SendMaintenanceRequest() {
  // A proxy of its own, only for the request: the output it names is the
  // one the live picture plays on.
  ref<TvVideoWatchProxy> proxy = CreateWatchProxy(kSessionWatchLive, 0, pContextsM);
  if (!proxy) return;
  proxy->RequestOutputMode();
  proxy->Close();
}

int32_t FindByNameContext::OnBackDoor(int32_t action) {
  if (action < 0 || action >= kTuningActions || !AreBackdoorsEnabled()) {
    PlayBonk();
    return 1;
  }
  ApplyTuning(action);
  return 1;
}

void FindByNameContext::ApplyTuning(int32_t action) {
  if (!vEntryStringM) return PlayBonk();
  if (!vEntryStringM[0]) {
    const char* label = kTuning[action].label;
    if (action == kActionInterstitials) label = getenv(kTuning[action].variable) ? "Int. enabled" : "Int. disabled";
    fBackdoormode = 1;
    SetRemoteFlag(1);
    snprintf(vEntryStringM, kTitleMax + 1, "%s", label);
    UpdateEntry(0);
    return UpdateScreen();
  }
  if (action == kActionInterstitials) {
    if (getenv(kTuning[action].variable))
      unsetenv(kTuning[action].variable);
    else
      setenv(kTuning[action].variable, "yes", 1);
  } else {
    // The value follows the label's colon; without it there is none.
    const char* colon = strchr(vEntryStringM, ':');
    if (!colon) return PlayBonk();
    const char* value = colon + 1;
    if (action == kActionTime) {
      if (!*value) return PlayBonk();
      if (ZelStatus s = RunSetTime(value))
        ZelLog(0, 4, kTag, "WARNING: FindByNameContext::OnBackDoor: settime status 0x%x", static_cast<unsigned>(s));
    } else {
      if (!FNumericValue(value)) return PlayBonk();
      setenv(kTuning[action].variable, value, 1);
    }
  }
  vEntryStringM[0] = '\0';
  UpdateEntry(0);
  UpdateScreen();
  fBackdoormode = 0;
  SetRemoteFlag(0);
}

ZelStatus FindByNameContext::RunSetTime(const char* value) {
  // One argument, straight to the program: no shell sees the value.
  std::string program = KeluPath("/tvbin/settime");
  std::string argument = value;
  char* argv[] = {program.data(), argument.data(), nullptr};
  return ZelRunProgramWait(argv);
}

void FindByNameContext::SetRemoteFlag(int32_t on) {
  ref<ZelCore> device = GetIrDevice();
  auto* ir = dynamic_cast<IrDevice*>(device.get());
  if (!ir) return;
  if (on)
    ir->SetLed(kRemoteFlag);
  else
    ir->ClearLed(kRemoteFlag);
}

void FindByNameContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }

ZelStatus FindByNameContext::GetActionsTitle(ref<ZelString>* out) {
  *out = pTitleStringM;
  return kZelOk;
}

bool FindByNameContext::HasNeighbor(int32_t direction) const {
  ZelRtAssert(pChosenMatchM, "HasNeighbor");
  if (!behaviorM) return false;
  if (direction) return behaviorM->GetSelection() < behaviorM->GetItemCount() - 1;
  return behaviorM->GetSelection() > 0;
}

ZelStatus FindByNameContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  ZelRtAssert(pChosenMatchM, "GetSelectionForFindActionsNoRetry");
  ref<FindActionsInfo> info;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    info = nullptr;
    ZelTime now;
    now.SetNow();
    ref<DbShowing> showing;
    if (ZelStatus s = DbGetNextSeriesShowing(pChosenMatchM.get(), now, 1, &showing)) return s;
    return FindActionsInfo::CreateForShowing(Pool(), showing.get(), &info);
  });
  if (status) return status;
  info->fNeighborUpM = HasNeighbor(0);
  info->fNeighborDownM = HasNeighbor(1);
  *out = info.get();
  return kZelOk;
}

int32_t FindByNameContext::MoveToNeighbor(int32_t forward, VxOsdRegion* region) {
  if (!pChosenMatchM || !behaviorM || !HasNeighbor(forward)) return 0;
  const int32_t row = behaviorM->GetSelection() - behaviorM->GetTopIndex();
  if ((forward && row == behaviorM->GetVisibleRows() - 1) || (!forward && row == 0)) {
    DrawImageResource(kRmBusy, region, -1, -1);
    UpdateScreen();
  }
  behaviorM->MoveLine(forward);
  const int32_t index = behaviorM->GetSelection() - iSeriesStationListOffsetM;
  if (DbSeriesStation* match = GetMatch(index)) pChosenMatchM = match;
  return 1;
}

void FindByNameContext::DumpState(ZelDumper* dumper) {
  BaseContext::DumpState(dumper);
  dumper->DumpInt("fBackdoormode", fBackdoormode);
  dumper->DumpInt("eActiveUiElementM", eActiveUiElementM);
  dumper->DumpInt("iLastGridXM", iLastGridXM);
  dumper->DumpInt("iLastGridYM", iLastGridYM);
  ref<ZelString> text;
  UiOut(&text, Pool(), GetEntryText());
  dumper->DumpString("vEntryStringM", text.get());
  dumper->DumpInt("nLastKeluCentralEntryCountM", nLastKeluCentralEntryCountM);
  dumper->DumpString("pTitleStringM", pTitleStringM.get());
  dumper->DumpInt("iSeriesStationListOffsetM", iSeriesStationListOffsetM);
  BaseControl::DumpNamedControl(dumper, "pTitleTextCtrlM", pTitleTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pEntryTextCtrlM", pEntryTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pHelpTextCtrlM", pHelpTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pGridCtrlM", pGridCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pGridArrowCtrlM", pGridArrowCtrlM.get());
}

ZelStatus MakeFindByNameContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) FindByNameContext(row);
  return 0;
}
