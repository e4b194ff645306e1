// The program guide screen: the style and its engine, the frame, title line
// and banner around the engine's body, tuning and recording from the
// selection, thumbs, the options page and the way back to live television.
#include "ui/guide/guide.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbstatus.h"
#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "input/usersource.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/guide/choosefiltercontext.h"
#include "ui/guide/guideoptionscontext.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/videoconflicthandler.h"
#include "video/trickplay.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

constexpr char kLogTag[] = "Guide";

const UiResourceText kTexts[] = {
    {Guide::kTitleFormat, "Press %s for guide options."},
    {Guide::kTitleFilterIntro, " - "},
    {Guide::kTitleNoFilter, "No filter"},
    {Guide::kChannelSetAll, "All channels"},
    {Guide::kChannelSetTwo, "Channels you receive"},
    {Guide::kChannelSetOne, "Favorite channels"},
    {Guide::kChannelSetOther, "Channels"},
    {Guide::kNoListingsAll, "There are no listings for this time."},
    {Guide::kNoListingsSatellite, "There are no listings for these channels. Press %s to show all channels."},
    {Guide::kNoListingsOther, "There are no listings for these channels. Press %s to choose other channels."},
    {Guide::kNoFilteredAll, "Nothing in this category. Press %s to change the filter."},
    {Guide::kNoFilteredOther, "Nothing in this category on these channels. Press %s to change the options."},
    {Guide::kLiveFailedTitle, "Live TV"},
    {Guide::kLiveFailedText, "Live TV could not be shown."},
};
// The count is taken from the table's size, so a row added above is passed on without a second
// edit.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Sub-codes of the session's events.
constexpr int32_t kSessionChannelChanged = 9;
// Two events answer one tuning request here: leaving for live television hangs on sub-code 9, the
// record dialog on this one.
constexpr int32_t kSessionSettled = 10;
constexpr int32_t kSessionRedraw = 11;
constexpr int32_t kSessionLiveReady = 16;
constexpr int32_t kSessionLiveFailed = 17;

constexpr RmId kFrameTop = 0x140013;
constexpr RmId kFrameLeft = 0x140014;
constexpr RmId kFrameRight = 0x140015;
constexpr RmId kFrameMiddle = 0x140016;
constexpr RmId kFrameBottom = 0x140017;
// Fills use this palette index; DrawFrame gives it its color after the engine has set up its own.
constexpr int32_t kBackgroundIndex = 215;
constexpr int32_t kBannerIndex = 217;
constexpr uint32_t kBannerQueryFlags = 0x10014;
constexpr int32_t kDisplayKey = 12;

// Turns a size into edges: XYWH(5, 40, 590, 344) gives Rect(5, 40, 595, 384).
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// Callers ask for n - 1 and n - 2 without looking at the length first. With one genre in the path,
// n - 2 is -1 and the answer is null, as it is for an element of another type.
ref<UniversalGenre> PathGenre(const ZelCoreArray& path, int32_t i) {
  if (i < 0 || i >= path.Count()) return nullptr;
  return ref<UniversalGenre>(dynamic_cast<UniversalGenre*>(path.Get(i).get()));
}

// Ratings are read and written under this one name, so both sides must get it here. A missing or
// empty profile name becomes "a".
std::string ProfileName() {
  ref<ZelString> name;
  GetPvrProfileName(&name);
  return name && name->Utf8Length() > 0 ? std::string(name->Utf8()) : std::string("a");
}

}  // namespace

// Style and channel set are provisional here: InitializeGuideState replaces both. Engine, region
// and controls do not exist until then.
Guide::Guide(const ContextRow* row)
    : WatchVideoBaseContext(row),
      idCurrentValidShowingM(DbNullObjId),
      nShowingFlagsM(0),
      fGenreFilterOnM(0),
      aGenrePathM(Pool(), kOwnerZel),
      fHeaderDirtyM(0),
      fScreenUpdateWantedM(0),
      nNoListingsKindM(0),
      fNoListingsPendingM(0),
      fTitleDirtyM(0),
      nStyleM(kStyleList),
      nChannelSetM(kGuideDefaultChannelSet),
      fRecordAfterTuningM(0),
      fLeaveAfterTuningM(0) {
  // Nothing but the guide's own region may cover the video.
  SetNoRegion(1);
}

// The engine holds a plain pointer to this screen, so it goes while the screen is still whole. The
// controls were made on the region and are let go before it.
Guide::~Guide() {
  StopBannerQuery();
  pGutsM = nullptr;
  pBannerCtrlM = nullptr;
  pTitleTextM = nullptr;
  pMessageTextM = nullptr;
  pRegionM = nullptr;
  pTrickPlayM = nullptr;
  aGenrePathM.Remove(0, aGenrePathM.Count());
}

// A failure of the base class is returned before the guide builds anything of its own.
// InitializeGuideState also asserts the context manager, so that must be set by then.
ZelStatus Guide::Initialize() {
  if (ZelStatus status = WatchVideoBaseContext::Initialize()) return status;
  InitializeGuideState();
  pTrickPlayM = new (Pool()) TrickPlayPolicy(KeySource());
  return 0;
}

// Decides in a fixed order: a box without a satellite tuner gets the list whatever else is set,
// then the environment counts, then the stored choice, then the grid as default.
void Guide::InitializeGutsStyle() {
  if (FHasSatelliteTuner() != 1) {
    nStyleM = kStyleList;
    return;
  }
  // A value other than GRID or KELU is passed over, and the stored style decides.
  if (const char* env = StyleFromEnvironment()) {
    if (std::strcmp(env, "GRID") == 0) {
      nStyleM = kStyleGrid;
      return;
    }
    if (std::strcmp(env, "KELU") == 0) {
      nStyleM = kStyleList;
      return;
    }
  }
  int32_t stored = 0;
  // A failed read is treated like nothing stored: it is logged, and 0 leads to the default below.
  if (ZelStatus s = ReadStoredStyle(&stored)) {
    ZelLog(0, 3, kLogTag, "WARNING: InitializeGutsStyle: error %s from DbVxStateUtil::GetGuideStyle!\n",
           ZelErrorName(s));
    stored = 0;
  }
  if (stored != 0 && stored != kStyleList && stored != kStyleGrid) {
    ZelLog(0, 3, kLogTag, "WARNING: InitializeGutsStyle: bogus value for guideStyleFromDatabase: %d!\n", stored);
    stored = 0;
  }
  nStyleM = stored != 0 ? stored : kStyleGrid;
}

// The path is emptied first, so each early return leaves it empty; on success it holds exactly one
// genre. Whether the filter is on is a separate flag that this does not touch.
void Guide::ResetGenrePath() {
  aGenrePathM.Remove(0, aGenrePathM.Count());
  ref<GenreMapper> mapper;
  PVRGlobals::GetGenreMapper(&mapper);
  if (!mapper) return;
  const int32_t code = mapper->GetSpecialGenreCode(1);
  if (code <= 0) return;
  ref<UniversalGenre> genre;
  mapper->GetGenre(&genre, code);
  if (!genre) return;
  ref<ZelString> name;
  genre->GetName(&name);
  if (!name || name->Length() == 0) return;
  aGenrePathM.Append(genre.get());
}

void Guide::SetRamp() {
  if (pRegionM) pRegionM->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255), 0, 0);
}

// Order matters: the style must be known before the engine is made, and the engine gets the region
// last, once the banner, message and title controls have been created on it.
void Guide::InitializeGuideState() {
  ZelRtAssert(pContextsM, "InitializeGuideState");
  InitializeGutsStyle();
  nChannelSetM = ReadChannelSet();
  pGutsM = CreateEngine(nStyleM);
  ZelRtAssert(pGutsM, "InitializeGuideState");
  pCurrentChannelM = nullptr;
  pEntryChannelM = nullptr;
  pCurrentShowingM = nullptr;
  idCurrentValidShowingM = DbNullObjId;
  nShowingFlagsM = 0;
  fHeaderDirtyM = 1;
  fTitleDirtyM = 1;
  nNoListingsKindM = 0;
  fNoListingsPendingM = 0;
  InitQueryTime();
  fGenreFilterOnM = 0;
  ResetGenrePath();
  // Without a drawing there is no region and so no controls. That is why the other methods test
  // the region and each control before they use them.
  if (drawingM) pRegionM = drawingM->CreateRegion(54, 42, 600, 394);
  SetRamp();
  if (pRegionM) {
    pBannerCtrlM = CreateBanner(pRegionM.get());
    if (pBannerCtrlM) pBannerCtrlM->SetColors(kBannerIndex, kBackgroundIndex, 0);
    TextStyle message{XYWH(109, 176, 380, 180), kTextFontFranklin, 18, 0, 0, kTextAlignCenter, kTextVAlignCenter,
                      nullptr};
    pMessageTextM = new (Pool()) TextControl(pRegionM.get(), message);
    pMessageTextM->SetWordWrap(1);
    TextStyle title{XYWH(14, 375, 570, 16), "file:///tvlib/font/ArialBlack.ttf", 12, 0, 0, kTextAlignCenter,
                    kTextVAlignTop, nullptr};
    pTitleTextM = new (Pool()) TextControl(pRegionM.get(), title);
    pTitleTextM->SetWordWrap(0);
  }
  pGutsM->Initialize(pRegionM.get());
}

// Sets the time the guide opens at. On a satellite box it is simply the present time.
void Guide::InitQueryTime() {
  tQueryTimeM = Now();
  // Off satellite the half hour about to begin is the one worth showing.
  const uint32_t minute = tQueryTimeM.GetMinute();
  // The five minutes carry the time over the boundary: 14:27 becomes 14:32, which floors to 14:30,
  // and 14:57 becomes 15:02. The earliest minutes that qualify, 25 and 55, land exactly on the
  // boundary.
  if (FHasSatelliteTuner() != 1 && ((minute >= 25 && minute <= 29) || minute >= 55)) tQueryTimeM.AddFields(0, 0, 5, 0, 0);
}

// The engines hand in their own positions and temporaries: the argument
// stays as it is, the floored time is the answer.
UiTime Guide::FloorToHalfHour(const UiTime& time) {
  UiTime t;
  // Built from hour and minute alone, so seconds drop out: 14:47 gives 14 * 3600 + 1800 = 52200
  // seconds, which is 14:30, and 14:29 gives 50400, which is 14:00.
  t.SetDaysSeconds(time.GetDay(), time.GetHour() * 3600 + (time.GetMinute() >= 30 ? 1800 : 0));
  return t;
}

void Guide::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ZelPerformance::EndInterval(0x50032, 0x60002, 1);
  ZelPerformance::StartInterval(0x50033);
  // During this boot phase the guide hands over to the main menu before the base class has
  // entered. No session is opened and no conflict handler is made on this path.
  if (FApgBooting()) {
    if (pContextsM) {
      if (NavigationMgr* navigation = pContextsM->GetNavigationMgr()) {
        navigation->ResetTo(kContextMainMenu);
        navigation->GotoMenuItem(152, nullptr);
      }
    }
    return;
  }
  WatchVideoBaseContext::Enter(args, previousId, previous);
  conflictHandlerM = new (Pool()) VxVideoConflictHandlerUtil(VxVideoConflictHandlerUtil::kModeWatching);
  // The session has to be open before PlayingChannel is asked, because the tuned channel is read
  // from it. Without a session the guide is entered with a null channel.
  OpenSession();
  if (pVideoSessionM) pVideoSessionM->PlayLive(0);
  if (pTrickPlayM) pTrickPlayM->SetVideoSession(pVideoSessionM.get());
  ref<DbChannelListItem> playing = PlayingChannel();
  // RecordDialog notes the context it hands over to. Coming back from that same one is a return,
  // not a fresh entry, so query time and message state are kept. Zero means nothing was handed
  // over.
  const bool back = nHandedToM != 0 && previousId == nHandedToM;
  // The note is good for one entry; left standing, a later visit from the same context would also
  // pass for a return.
  nHandedToM = 0;
  EnterGuideMode(playing.get(), !back);
  // On a return, too, there is no selected showing at first. Record and thumbs answer with a bonk
  // until the engine or the banner query names one.
  pCurrentShowingM = nullptr;
  idCurrentValidShowingM = DbNullObjId;
  nShowingFlagsM = 0;
  fDisplayedM = 1;
}

void Guide::Exit(ContextArgs* args) {
  conflictHandlerM = nullptr;
  if (pVideoSessionM) pVideoSessionM->ShowVideo(1);
  // The policy object lives until the destructor, so it is made to let go of this visit's session
  // here. The next Enter gives it a new one.
  if (pTrickPlayM) pTrickPlayM->SetVideoSession(nullptr);
  WatchVideoBaseContext::Exit(args);
}

// The id goes back unchanged. The call is used because the destination is known here, and
// ExitGuideMode needs to know whether live television comes next.
int32_t Guide::RemapContextId(int32_t id) {
  ExitGuideMode(id == kContextLiveTv);
  return id;
}

// Switched on by EnterGuideMode and off by ExitGuideMode, so the repeat setting for these two keys
// does not outlast the guide. Without a key source nothing happens.
void Guide::SetKeyRepeat(bool on) {
  UserSource* source = KeySource();
  if (!source) return;
  for (TvKeyCode key : {TVKEY_FORWARD, TVKEY_REVERSE}) {
    if (on)
      source->SetKeyRepeat(key, kRepeatDelayMs, kRepeatRateMs);
    else
      source->ClearKeyRepeat(key);
  }
}

// Only changes the banner's contents and marks the header; the next OnIdle or UpdateDisplay paints
// it. A null channel leaves the banner as it is.
void Guide::ShowBannerChannel(DbChannelListItem* channel) {
  if (!channel || !pBannerCtrlM) return;
  ref<ZelString> name;
  UiOut(&name, Pool(), channel->GetCallsign() ? channel->GetCallsign() : "");
  pBannerCtrlM->SetChannel(static_cast<int32_t>(channel->GetNumber()), name.get());
  fHeaderDirtyM = 1;
}

// Set only at a fresh entry, the banner would go on naming the entry channel
// beside the showing of every other channel the viewer moves to.
void Guide::SetCurrentChannel(DbChannelListItem* channel) {
  // The comparison must come before the assignment, which would make both sides equal. It compares
  // objects, so another object for the same channel counts as a change and refreshes the banner.
  if (channel != pCurrentChannelM.get()) ShowBannerChannel(channel);
  pCurrentChannelM = channel;
}

void Guide::EnterGuideMode(DbChannelListItem* channel, bool fresh) {
  pEntryChannelM = channel;
  SetKeyRepeat(true);
  // Requests left from an earlier visit are dropped. Otherwise a session event of this visit could
  // open a record dialog or leave for live television unasked.
  fRecordAfterTuningM = 0;
  fLeaveAfterTuningM = 0;
  // A return skips this block and so keeps the query time and any message about missing listings.
  if (fresh) {
    InitQueryTime();
    pCurrentChannelM = channel;
    pCurrentShowingM = nullptr;
    idCurrentValidShowingM = DbNullObjId;
    nShowingFlagsM = 0;
    nNoListingsKindM = 0;
    ShowBannerChannel(channel);
    if (pBannerCtrlM) pBannerCtrlM->Clear();
  }
  SetRamp();
  ZelRtAssert(pGutsM, "EnterGuideMode");
  // The engine enters before the full draw, so that the draw already shows the engine's new state.
  pGutsM->EnterGuideMode(channel, fresh);
  UpdateDisplay(true);
  if (drawingM) drawingM->Update();
}

void Guide::ExitGuideMode(bool toLiveTv) {
  ZelRtAssert(pGutsM, "ExitGuideMode");
  pGutsM->ExitGuideMode(toLiveTv);
  // Stopped here so that no banner item sets a current showing after the guide has been left.
  StopBannerQuery();
  SetKeyRepeat(false);
  pCurrentChannelM = nullptr;
  // The region is cleared only on the way to live television; for other destinations the last
  // picture stays in it.
  if (toLiveTv && pRegionM) pRegionM->GetOsdRegion()->FillClip(0);
}

// Replaces the engine while the guide is open. ApplyOptions calls this before it applies the other
// settings, so those reach the new engine through OnOptionsChanged.
void Guide::SwitchGuts(int32_t style) {
  ZelRtAssert(pGutsM, "SwitchGuts");
  // The grid is turned into the list before the styles are compared, so asking for the grid on a
  // box already showing the list changes nothing.
  if (style == kStyleGrid && FHasSatelliteTuner() != 1) {
    ZelLog(0, 3, kLogTag, "WARNING: SwitchGuts: tried to switch to the Grid on a standalone box!\n");
    style = kStyleList;
  }
  if (style == nStyleM) return;
  pGutsM->ExitGuideMode(false);
  nNoListingsKindM = 0;
  nStyleM = style;
  // The old engine is let go before the new one is made, so the screen does not hold two at once.
  pGutsM = nullptr;
  pGutsM = CreateEngine(style);
  ZelRtAssert(pGutsM, "SwitchGuts");
  // The new engine starts at the channel the viewer was on, or at the entry channel if no channel
  // is current.
  ref<DbChannelListItem> channel = pCurrentChannelM ? pCurrentChannelM : pEntryChannelM;
  pGutsM->Initialize(pRegionM.get());
  pGutsM->EnterGuideMode(channel.get(), true);
  UpdateDisplay(true);
  if (drawingM) drawingM->Update();
  // The new style is already on screen at this point. If storing it fails, that is logged and the
  // style stays in use until the screen is built again.
  const int32_t stored = style == kStyleList ? 1 : style == kStyleGrid ? 2 : 0;
  if (ZelStatus s = StoreStyle(stored))
    ZelLog(0, 3, kLogTag, "WARNING: SwitchGuts: error %s from DbVxStateUtil::SetGuideStyle!\n", ZelErrorName(s));
}

// Painted from back to front: the fill first, then the frame images over it. The caller must have
// checked that there is a region.
void Guide::DrawFrame() {
  OsdRegion* osd = pRegionM->GetOsdRegion();
  osd->FillRect(XYWH(5, 40, 590, 344), kBackgroundIndex);
  UiDrawResourceImage(pRegionM.get(), kFrameTop, 0, 0, 1);
  if (pGutsM) pGutsM->SetupColors(pRegionM.get());
  // Set after the engine's SetupColors, so the screen has the last word on the index its own fills
  // use.
  osd->SetColor(kBackgroundIndex, OsdColor(16, 16, 16, 191));
  UiDrawResourceImage(pRegionM.get(), kFrameLeft, 0, 57, 1);
  UiDrawResourceImage(pRegionM.get(), kFrameRight, 590, 57, 1);
  UiDrawResourceImage(pRegionM.get(), kFrameMiddle, 9, 133, 1);
  UiDrawResourceImage(pRegionM.get(), kFrameBottom, 9, 370, 1);
}

// Paints into the region but does not put it on the screen: that takes drawingM->Update(), left to
// the callers so that several changes can go out together. A full draw marks header, title and
// message, since the frame paints over all of them.
void Guide::UpdateDisplay(bool full) {
  if (!pRegionM) return;
  pRegionM->GetOsdRegion()->SetCurrentRamp(0);
  if (full) {
    fHeaderDirtyM = 1;
    fNoListingsPendingM = 1;
    fTitleDirtyM = 1;
    DrawFrame();
  }
  if (fHeaderDirtyM) {
    // The old header is wiped by painting the frame's top image again before the banner draws over
    // it.
    if (pBannerCtrlM) pBannerCtrlM->ClearControls();
    UiDrawResourceImage(pRegionM.get(), kFrameTop, 0, 0, 1);
    if (pBannerCtrlM) pBannerCtrlM->Draw();
    fHeaderDirtyM = 0;
  }
  if (fTitleDirtyM) DrawTitle();
  if (pGutsM) pGutsM->Draw(pRegionM.get(), full);
  // Must come after the engine's draw, because the message fills the body area. The pending flag
  // keeps it from being painted again at each partial update.
  if (nNoListingsKindM && fNoListingsPendingM) DrawNoListingsMessage(pRegionM.get());
}

std::string Guide::DisplayHint() { return UiRes(FRemoteHasDisplayKey() ? kHintWithDisplay : kHintWithout); }

// Builds one line from the key hint, the channel set and the filter. With set 4 and no filter it
// ends in "All channels - No filter".
std::string Guide::BuildTitleText() {
  std::string text = UiFormatRes(kTitleFormat, {DisplayHint()});
  text += "    ";
  const RmId set = nChannelSetM == 4   ? kChannelSetAll
                   : nChannelSetM == 2 ? kChannelSetTwo
                   : nChannelSetM == 1 ? kChannelSetOne
                                       : kChannelSetOther;
  text += UiRes(set);
  text += UiRes(kTitleFilterIntro);
  if (fGenreFilterOnM) {
    const int32_t n = aGenrePathM.Count();
    ref<UniversalGenre> parent = PathGenre(aGenrePathM, n - 2);
    // A parent is named only if it is special, the same test GetGenreFilter uses, so the title and
    // the engine's filter agree.
    if (parent && parent->FIsSpecial()) text += UiText(GenreName(parent.get(), Pool()).get()) + UiRes(kSeparator);
    // The question marks are a fallback for an empty path; ApplyOptions does not switch the filter
    // on with one.
    text += n > 0 ? UiText(GenreName(PathGenre(aGenrePathM, n - 1).get(), Pool()).get()) : std::string("???");
  } else {
    text += UiRes(kTitleNoFilter);
  }
  return text;
}

void Guide::DrawTitle() {
  // Painting the bottom image first removes the previous title.
  UiDrawResourceImage(pRegionM.get(), kFrameBottom, 9, 370, 1);
  titleTextM = BuildTitleText();
  if (pTitleTextM) {
    pTitleTextM->SetTextCStr(titleTextM.c_str());
    pTitleTextM->Draw();
  }
  fTitleDirtyM = 0;
}

void Guide::DrawNoListingsMessage(VxOsdRegion* region) {
  if (!nNoListingsKindM) return;
  if (!region) region = pRegionM.get();
  if (!region) return;
  // Covers the body from 158 down to 374, which is the height of the grid's eight rows of 27
  // pixels.
  region->GetOsdRegion()->FillRect(XYWH(9, 158, 575, 216), kBackgroundIndex);
  // An active filter decides the wording before the channel set does. Without a filter, set 4 gets
  // the plain text with no key hint, while narrower sets name the key that widens them; set 2 on a
  // satellite box gets the satellite text.
  std::string text;
  if (fGenreFilterOnM)
    text = UiFormatRes(nChannelSetM == 4 ? kNoFilteredAll : kNoFilteredOther, {DisplayHint()});
  else if (nChannelSetM == 4)
    text = UiRes(kNoListingsAll);
  else
    text = UiFormatRes(FHasSatelliteTuner() == 1 ? kNoListingsSatellite : kNoListingsOther, {DisplayHint()});
  if (pMessageTextM) {
    pMessageTextM->SetTextCStr(text.c_str());
    pMessageTextM->Draw();
  }
  fNoListingsPendingM = 0;
}

// The kind is only tested for being nonzero on this screen. The wording comes from the filter, the
// channel set and the tuner when the message is drawn.
void Guide::ShowNoListingsMessage(int32_t kind) {
  nNoListingsKindM = kind;
  fNoListingsPendingM = 1;
  UpdateDisplay(false);
}

void Guide::HideNoListingsMessage() {
  // Returning early spares a full redraw when no message is up, so this may be called freely.
  if (!nNoListingsKindM) return;
  // Cleared before the redraw, or UpdateDisplay would paint the message again.
  nNoListingsKindM = 0;
  fNoListingsPendingM = 0;
  // The frame goes over the message; the body draws itself again.
  UpdateDisplay(true);
}

// Both answers are -1 while the filter is off. Despite the parameter names, the second is the
// enclosing genre: for a path of a special parent P and a genre G, category is G's code and
// subcategory is P's. A path of one genre leaves subcategory at -1.
void Guide::GetGenreFilter(int32_t* category, int32_t* subcategory) {
  *category = -1;
  *subcategory = -1;
  if (!fGenreFilterOnM) return;
  const int32_t n = aGenrePathM.Count();
  if (ref<UniversalGenre> last = PathGenre(aGenrePathM, n - 1)) *category = last->GetCode();
  ref<UniversalGenre> parent = PathGenre(aGenrePathM, n - 2);
  if (parent && parent->FIsSpecial()) *subcategory = parent->GetCode();
}

void Guide::SetCurrentShowing(DbShowing* showing) {
  pCurrentShowingM = showing;
  // Flags come only with the banner query's item.
  nShowingFlagsM = 0;
  // Select, record and thumbs work from this id and fetch the showing anew, not from the object
  // kept beside it.
  idCurrentValidShowingM = showing ? showing->GetObjectRef() : DbNullObjId;
}

// Once the pointer is null, OnQuery no longer knows the old serial and passes a late event on to
// the engine, so engines have to compare the id with their own queries.
void Guide::StopBannerQuery() {
  if (!pBannerQueryM) return;
  pBannerQueryM->Stop();
  pBannerQueryM = nullptr;
}

void Guide::ForgetCurrentShowing() {
  pCurrentShowingM = nullptr;
  idCurrentValidShowingM = DbNullObjId;
  nShowingFlagsM = 0;
  if (pBannerCtrlM) pBannerCtrlM->Clear();
  // A query left running could deliver its item later and bring the forgotten showing back.
  StopBannerQuery();
}

void Guide::QueryBannerForShowing(DbChannelListItem* channel, const UiTime& time) {
  (void)channel;  // the engines make it the current channel first
  if (!pCurrentChannelM) return PlayBonk();
  // One banner query at a time: the old one is stopped before its pointer is replaced, and the
  // banner stays cleared until the new item arrives.
  StopBannerQuery();
  pBannerQueryM = CreateBannerQuery(pCurrentChannelM.get(), time);
  if (pBannerQueryM) pBannerQueryM->SetActive(0, 1);
  if (pBannerCtrlM) pBannerCtrlM->Clear();
}

void Guide::ShowChannelBanner(DbChannelListItem* channel) {
  // Stopped first, or a late item would replace the channel's information with a showing.
  StopBannerQuery();
  DbChannelListItem* shown = channel ? channel : pCurrentChannelM.get();
  if (!pBannerCtrlM) return;
  if (shown) {
    pBannerCtrlM->SetChannelInfo(shown, AreBackdoorsEnabled());
    fHeaderDirtyM = 1;
  } else {
    pBannerCtrlM->Clear();
  }
}

void Guide::OnQuery(int32_t subCode, const EvtEvent& event) {
  const uint32_t id = event.Word(1);
  // The banner's query is told apart by its serial; other query events belong to the engine. Word
  // 2, the item index, is not needed for the banner, which reads item 0.
  if (pBannerQueryM && id == pBannerQueryM->nSerialM) return OnQueryBanner(subCode);
  ZelRtAssert(pGutsM, "OnQuery");
  pGutsM->OnQuery(subCode, static_cast<int32_t>(id), static_cast<int32_t>(event.Word(2)));
}

void Guide::OnQueryBanner(int32_t subCode) {
  ZelRtAssert(pBannerQueryM, "OnQueryBanner");
  if (subCode == kGuideQueryItemReady) {
    DbWhatsOnNowRecord item;
    if (ReadBannerItem(&item) != kZelOk) {
      if (pBannerCtrlM) pBannerCtrlM->SetNoShowing(pCurrentChannelM.get());
      return;
    }
    ApplyBannerItem(item);
  } else if (subCode == kGuideQueryRangeChanged) {
    // A range change matters only if item 0 is not held: the banner then shows the channel without
    // a showing.
    if (!pBannerQueryM->FHeld(0) && pBannerCtrlM) pBannerCtrlM->SetNoShowing(pCurrentChannelM.get());
  }
  fHeaderDirtyM = 1;
}

// The selection is updated before the banner is looked at, so the keys work from the delivered
// showing even without a banner. The status flags that OnSelect tests arrive here and are 0 when
// the item has no showing.
void Guide::ApplyBannerItem(const DbWhatsOnNowRecord& item) {
  pCurrentShowingM = item.showing;
  idCurrentValidShowingM = item.showing ? item.showing->GetObjectRef() : DbNullObjId;
  nShowingFlagsM = item.showing ? static_cast<uint32_t>(item.status) : 0;
  if (!pBannerCtrlM) return;
  pBannerCtrlM->SetShowing(item.showing.get(), item.program.get(), nShowingFlagsM, item.channel.get());
  ref<ZelString> description, rating;
  GetFullProgramDescription(&description, Pool(), item.program.get(), item.showing.get(), true, false, false, false,
                            FHasSatelliteTuner() == 1 ? 1 : 0, item.channel.get());
  pBannerCtrlM->SetDescription(description.get());
  // Worded as live television's banner words it: one rating, one text.
  GetRatingText(&rating, Pool(), item.program.get(), item.showing.get(), true, false, false);
  pBannerCtrlM->SetRatingLine(rating.get());
  DbThumbsRating thumbs = item.thumbs;
  // The item's own rating wins. The series' rating is read only when that one has kind 0, and a
  // failed read leaves it as it was.
  if (item.series && thumbs.GetKind() == 0) {
    DbThumbsRating series;
    if (ReadSeriesThumbs(item.series.get(), &series) == kZelOk) thumbs = series;
  }
  pBannerCtrlM->SetThumbs(thumbs);
}

// The showing must not be null. The results are compared directly with Now().
void Guide::ShowingTimes(DbShowing* showing, UiTime* start, UiTime* end) {
  ZelTime s, e;
  showing->GetStartTime(&s);
  showing->GetEndTime(&e);
  start->FromZelTime(s);
  end->FromZelTime(e);
}

// Only requests the channel. The flag tells HandleVideoSessionEvent what to do when the session
// answers: leave for live television, or open the record dialog.
void Guide::TuneCurrent(bool record) {
  Tune(pCurrentChannelM.get());
  if (record)
    fRecordAfterTuningM = 1;
  else
    fLeaveAfterTuningM = 1;
}

void Guide::RecordDialog(DbShowing* showing, int32_t nowTuned, bool perf) {
  ShowBusy();
  RecordDialogResult result = RunRecordDialogFor(showing, nowTuned);
  // A nonzero id means the dialog wants to go on in another context. The showing is kept for the
  // title and actions info asked for there, and the id lets Enter recognize the return; both must
  // be set before GotoContext.
  if (result.contextId != 0) {
    if (perf) ZelPerformance::StartInterval(0x5002d);
    pLastShowingM = showing;
    nHandedToM = result.contextId;
    GotoContext(result.contextId, result.argument);
    return;
  }
  // The viewer stays in the guide, so what the busy indicator and the dialog covered is painted
  // again.
  UpdateDisplay(true);
  if (drawingM) drawingM->Update();
}

void Guide::OnSelect() {
  ref<DbShowing> showing;
  // A missing id is no error here: a cell without a showing can still be used to tune its channel.
  if (idCurrentValidShowingM != DbNullObjId) {
    if (FetchShowing(idCurrentValidShowingM, &showing) != kZelOk) return PlayBonk();
  }
  if (!pCurrentChannelM) return PlayBonk();
  // Without a showing, or with either of the two lowest flag bits set, the times below are not
  // consulted. The channel is tuned only if the engine says the selection is on the present time.
  if (!showing || (nShowingFlagsM & 3)) {
    if (pGutsM && pGutsM->FSelectionOnNow()) return TuneCurrent(false);
    return PlayBonk();
  }
  UiTime start, end;
  ShowingTimes(showing.get(), &start, &end);
  // Off satellite a showing counts as on from five minutes before its start: at 19:56 one that
  // starts at 20:00 is tuned, not offered for recording. This matches the early half hour in
  // InitQueryTime.
  if (FHasSatelliteTuner() != 1) start.AddFields(0, 0, -5, 0, 0);
  const UiTime now = Now();
  // A showing that ends exactly now is over, and one that starts exactly now is on. What gets past
  // both tests lies in the future and goes to the record dialog.
  if (UiTime::LessOrEqual(end, now)) return PlayBonk();
  if (UiTime::LessOrEqual(start, now)) return TuneCurrent(false);
  RecordDialog(showing.get(), 0, false);
}

void Guide::OnRecord() {
  if (!pCurrentChannelM || idCurrentValidShowingM == DbNullObjId) return PlayBonk();
  ref<DbShowing> showing;
  if (FetchShowing(idCurrentValidShowingM, &showing) != kZelOk || !showing) return PlayBonk();
  PlaySound(kChooseSound);
  UiTime start, end;
  ShowingTimes(showing.get(), &start, &end);
  const UiTime now = Now();
  if (UiTime::LessOrEqual(end, now)) return PlayBonk();
  // A showing that is on is tuned first and its dialog waits for the session to settle. There is
  // no five-minute allowance here: at 19:56 a 20:00 showing goes straight to the dialog.
  if (UiTime::LessOrEqual(start, now)) return TuneCurrent(true);
  RecordDialog(showing.get(), 0, true);
}

void Guide::OnThumbs(int32_t up) {
  if (idCurrentValidShowingM == DbNullObjId) return PlayBonk();
  ref<DbShowing> showing;
  if (FetchShowing(idCurrentValidShowingM, &showing) != kZelOk || !showing) return PlayBonk();
  ref<DbSeries> series;
  // Thumbs need a series, so a showing without one is refused.
  if (ReadSeriesOfShowing(showing.get(), &series) != kZelOk || !series) return PlayBonk();
  DbThumbsRating current;
  if (ReadSeriesThumbs(series.get(), &current) != kZelOk) {
    PlayBonk();
    // A failed read is signalled, but the key still counts: the step starts from an empty rating.
    current = DbThumbsRating();
  }
  DbThumbsRating next;
  StepThumbsRating(&next, current, up != 0);
  const bool changed = next.Word() != current.Word();
  if (changed && pBannerCtrlM) {
    pBannerCtrlM->SetThumbs(next);
    fHeaderDirtyM = 1;
  }
  // Called even if the step changed nothing; WriteThumbs then leaves the showing alone and writes
  // just the series.
  WriteThumbs(series.get(), showing.get(), next, changed);
}

void Guide::HandleVideoSessionEvent(const EvtEvent& event) {
  // Events of other sessions are ignored. The second test is needed because SessionId() is -1
  // without a session, and an event carrying -1 would otherwise match.
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId() || SessionId() < 0) return;
  switch (event.SubCode()) {
    case kSessionChannelChanged:
      if (fLeaveAfterTuningM) {
        fLeaveAfterTuningM = 0;
        GotoContext(kContextLiveTv, kLiveTvEntry);
      }
      break;
    case kSessionSettled: {
      if (!fRecordAfterTuningM) break;
      // Cleared before anything can fail, so one press of record leads to at most one dialog.
      fRecordAfterTuningM = 0;
      // The showing is the one selected when this event arrives, and that may be none; then there
      // is nothing to record.
      if (idCurrentValidShowingM == DbNullObjId) {
        ZelLog(0, 4, kLogTag, "WARNING: Guide::HandleVideoSessionEvent: no current valid Showing ID!");
        PlayBonk();
        UpdateDisplay(true);
        break;
      }
      // Tuning can land on a showing that is already being recorded, and no second dialog is
      // opened for it.
      if (FShowingBeingRecorded(idCurrentValidShowingM)) {
        PlayBonk();
        UpdateDisplay(true);
        break;
      }
      ref<DbShowing> showing;
      ZelStatus s = FetchShowing(idCurrentValidShowingM, &showing);
      if (s != kZelOk || !showing) {
        // The fetch may succeed and still give no showing; the log then names errDbNotFound in
        // place of a success code.
        ZelLog(0, 3, kLogTag, "WARNING: Guide::HandleVideoSessionEvent: RunRecordDialog: err %s opening ID %ld/%ld",
               ZelErrorName(s ? s : errDbNotFound), static_cast<long>(idCurrentValidShowingM.idFile),
               static_cast<long>(idCurrentValidShowingM.idSubobject));
        PlayBonk();
        UpdateDisplay(true);
        break;
      }
      RecordDialog(showing.get(), 1, false);
      break;
    }
    case kSessionRedraw:
      UpdateDisplay(true);
      if (drawingM) drawingM->Update();
      break;
    case kSessionLiveReady:
      if (pVideoSessionM) pVideoSessionM->ShowVideo(0);
      break;
    case kSessionLiveFailed:
      ZelLog(0, 4, kLogTag, "WARNING: Guide::Enter: error '%s' from PlayLive()!",
             ZelErrorName(static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordStatus))));
      RunLiveFailedDialog(static_cast<ZelStatus>(event.Word(TvSessionEventLayout::kWordStatus)));
      break;
    default:
      break;
  }
}

void Guide::OnEvent73(const EvtEvent& event) {
  // The handler exists only between Enter and Exit. The cast of a null pointer gives null, so
  // events outside that span are dropped.
  if (auto* handler = dynamic_cast<VxVideoConflictHandlerUtil*>(conflictHandlerM.get()))
    handler->HandleVideoSessionEvent(event, nullptr, nullptr);
}

// The page works on a record of its own with times in local form, while tQueryTimeM stays in GMT.
// Nothing in the guide changes until ApplyOptions takes the record over.
void Guide::RunGuideOptions() {
  ref<GuideOptionsInfo> info = new (Pool()) GuideOptionsInfo(Pool());
  info->nChannelSet = nChannelSetM;
  info->tToday = Now();
  info->tToday.ToLocal();
  info->tGuideTime = tQueryTimeM;
  info->tGuideTime.ToLocal();
  info->nStyle = nStyleM;
  info->fFilterOn = fGenreFilterOnM;
  info->aFilter.Assign(aGenrePathM);
  info->fGotoLiveTv = 0;
  ref<ZelCore> result = RunOptionsPage(info.get());
  // Going to live television comes first, so other changes made on the page are not applied in
  // that case.
  if (info->fGotoLiveTv) return GotoLiveTv();
  // Only the record handed back counts: after a time-out or STANDBY the
  // page may have left a category in it that the viewer never accepted.
  if (result.get() == info.get() && info->fCancelled != 1) ApplyOptions(info.get());
  if (drawingM) drawingM->Update();
}

void Guide::ApplyOptions(GuideOptionsInfo* info) {
  // Done before the comparison below, which leaves the style out: a change of style alone ends at
  // the early return with the new engine already running.
  if (info->nStyle != nStyleM) SwitchGuts(info->nStyle);
  // The record holds local time, so the query time is converted on a copy before the two are
  // compared.
  UiTime localQuery = tQueryTimeM;
  localQuery.ToLocal();
  const bool changed = info->nChannelSet != nChannelSetM || UiTime::NotEqual(info->tGuideTime, localQuery) ||
                       (info->fFilterOn != 0) != (fGenreFilterOnM != 0) ||
                       !GenreListsEqual(info->aFilter, aGenrePathM);
  if (!changed) return;
  UiTime query = info->tGuideTime;
  query.ToGmt();
  const UiTime now = Now();
  // The guide does not open in the past: an earlier time chosen on the page becomes the present.
  if (UiTime::Less(query, now)) query = now;
  tQueryTimeM = query;
  nChannelSetM = info->nChannelSet;
  StoreChannelSet(nChannelSetM);
  // A filter without a genre would have nothing to match, so it counts as off.
  fGenreFilterOnM = info->fFilterOn && info->aFilter.Count() > 0 ? 1 : 0;
  aGenrePathM.Assign(info->aFilter);
  fTitleDirtyM = 1;
  // Comes last, because the engine gets the new filter and time from this screen and must find
  // them all set.
  if (pGutsM) pGutsM->OnOptionsChanged();
}

void Guide::GotoLiveTv() { GotoContext(kContextLiveTv, kLiveTvEntry); }

void Guide::OnUpDown(int32_t down) {
  if (pGutsM) pGutsM->OnUpDown(down);
}

void Guide::OnLeftRight(int32_t right) {
  if (pGutsM) pGutsM->OnLeftRight(right);
}

void Guide::OnSurf(int32_t up) {
  if (pGutsM) pGutsM->OnSurf(up);
}

void Guide::OnNumber(int32_t digit) {
  if (pGutsM) pGutsM->OnNumber(digit);
}

void Guide::OnPlayDirection(int32_t forward) {
  if (pGutsM) pGutsM->OnPlayDirection(forward);
}

void Guide::OnDelimiter() {
  if (pGutsM) pGutsM->OnDelimiter();
}

void Guide::OnCatchup() {
  PlaySound(kChooseSound);
  if (pGutsM) pGutsM->OnCatchup();
}

void Guide::OnClear() {
  // The engine is asked first whether it has a use for the key; otherwise Clear leaves the guide.
  if (pGutsM && pGutsM->FWantClearEvents()) return pGutsM->OnClear();
  GotoLiveTv();
}

void Guide::OnEnter() {
  if (pGutsM && pGutsM->OnEnter()) return;
  // With a display key on the remote the options are reached through that key, and Enter does
  // nothing more. Without one, Enter opens them, as the hint in the title says.
  if (FRemoteHasDisplayKey()) return;
  PlaySound(kChooseSound);
  RunGuideOptions();
}

void Guide::OnDisplay() {
  PlaySound(kChooseSound);
  RunGuideOptions();
}

void Guide::OnPlay() {
  if (pTrickPlayM) pTrickPlayM->HandleTrickPlayKey(TVKEY_PLAY);
}

void Guide::OnPause() {
  if (pTrickPlayM) pTrickPlayM->HandleTrickPlayKey(TVKEY_PAUSE);
}

void Guide::OnSlow() {
  if (pTrickPlayM) pTrickPlayM->HandleTrickPlayKey(TVKEY_PLAYSLOW);
}

void Guide::OnReplay() {
  PlaySound(kChooseSound);
  if (pTrickPlayM) pTrickPlayM->HandleTrickPlayKey(TVKEY_REPLAY);
}

void Guide::OnHeartbeat() {
  // Too long without a key ends the guide, and the rest of the heartbeat is skipped.
  if (IdleSeconds() > kIdleSeconds) return GotoLiveTv();
  if (pGutsM) pGutsM->OnHeartbeat();
  // Whole minutes are compared, with the total hours included, so that 14:05 and 15:05 differ. The
  // header is only marked; OnIdle draws it, so the clock moves about once a minute.
  if (pBannerCtrlM && Now().GetTotalHours() * 60 + Now().GetMinute() !=
                          pBannerCtrlM->GetLastDrawTime().GetTotalHours() * 60 +
                              pBannerCtrlM->GetLastDrawTime().GetMinute())
    fHeaderDirtyM = 1;
  if (auto* handler = dynamic_cast<VxVideoConflictHandlerUtil*>(conflictHandlerM.get())) {
    int32_t answered = 0;
    if (handler->OnHeartbeat(&answered) && answered && drawingM) drawingM->Update();
  }
}

void Guide::OnIdle() {
  WatchVideoBaseContext::OnIdle();
  if (fHeaderDirtyM || fTitleDirtyM) {
    UpdateDisplay(false);
    fScreenUpdateWantedM = 1;
  }
  // The engine's idle work runs before the screen is updated, so its changes go out together with
  // the header and title.
  if (pGutsM) pGutsM->OnIdle();
  if (fScreenUpdateWantedM) {
    if (drawingM) drawingM->Update();
    fScreenUpdateWantedM = 0;
  }
}

// Only the flag goes. The path stays, so the options page still receives the last genre.
void Guide::OnEnterStandby() { fGenreFilterOnM = 0; }

void Guide::Redraw() {
  if (!drawingM) return;
  drawingM->Hide();
  drawingM->Update();
}

void Guide::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpId("idCurrentValidShowingM", static_cast<int32_t>(idCurrentValidShowingM.idFile),
                 idCurrentValidShowingM.idSubobject);
  if (pBannerCtrlM) {
    dumper->Begin("pBannerCtrlM");
    pBannerCtrlM->DumpState(dumper);
    dumper->End();
  }
  if (pGutsM) pGutsM->DumpState(dumper);
}

ZelStatus Guide::GetActionsTitle(ref<ZelString>* out) {
  RmId text = kActionsLater;
  if (pLastShowingM) {
    UiTime start, end;
    ShowingTimes(pLastShowingM.get(), &start, &end);
    const UiTime now = Now();
    // On now means the start has been reached and the end has not; a showing already over gets the
    // same text as a later one.
    if (UiTime::LessOrEqual(start, now) && UiTime::Greater(end, now)) text = kActionsOnNow;
  }
  *out = RmGetString(text);
  return 0;
}

ZelStatus Guide::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  // Filled by RecordDialog when it hands over to another context; before that there is no showing
  // to describe.
  if (!pLastShowingM) return errDbNotFound;
  ref<FindActionsInfo> info;
  ZelStatus s = FindActionsInfo::CreateForShowing(Pool(), pLastShowingM.get(), &info);
  *out = info.get();
  return s;
}

// The seams' real forms.

ref<GuideGuts> Guide::CreateEngine(int32_t style) {
  ref<GuideGuts> engine;
  // Any style but the grid gets the list engine. A null factory leaves the engine null, which the
  // callers' assertions catch.
  auto factory = style == kStyleGrid ? MakeGridGuideGuts : MakeKeluGuideGuts;
  if (factory) factory(&engine, Pool(), this, pContextsM);
  return engine;
}

ref<GuideHeader> Guide::CreateBanner(VxOsdRegion* region) {
  ref<GuideHeader> banner;
  // The banner may be missing altogether, hence the tests of pBannerCtrlM throughout.
  if (MakeGuideHeader) MakeGuideHeader(&banner, Pool(), XYWH(0, 0, 600, 116), region);
  return banner;
}

int32_t Guide::FHasSatelliteTuner() { return HasSatelliteTuner(); }

UiTime Guide::Now() {
  UiTime t;
  t.Now();
  return t;
}

const char* Guide::StyleFromEnvironment() { return std::getenv("GUIDE_DEFAULT_STYLE"); }

ZelStatus Guide::ReadStoredStyle(int32_t* style) { return GetGuideStyle(Pool(), style); }

ZelStatus Guide::StoreStyle(int32_t style) { return SetGuideStyle(Pool(), style); }

int32_t Guide::ReadChannelSet() { return static_cast<int32_t>(GetGuideChannelListFlags(Pool())); }

void Guide::StoreChannelSet(int32_t set) { SetGuideChannelListFromFlags(Pool(), static_cast<uint32_t>(set)); }

int32_t Guide::FRemoteHasDisplayKey() {
  ref<ZelCore> device = GetIrDevice();
  auto* ir = dynamic_cast<IrDevice*>(device.get());
  // Without an infrared device the answer is no, so Enter then opens the options.
  return ir ? ir->HasKey(static_cast<TvKeyCode>(kDisplayKey)) : 0;
}

// The remote's event source, kept by the interface library's globals.
UserSource* Guide::KeySource() {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ref<ZelCore> source = globals ? globals->GetInputSource() : nullptr;
  return dynamic_cast<UserSource*>(source.get());
}

int32_t Guide::FApgBooting() {
  PvrStartHooks* hooks = GetPvrStartHooks();
  // Missing hooks count as not booting.
  return hooks && hooks->apgBooting && hooks->apgBooting() == 1 ? 1 : 0;
}

void Guide::OpenSession() { pVideoSessionM = CreateWatchProxy(kSessionWatchLive, 0, pContextsM); }

ref<DbChannelListItem> Guide::PlayingChannel() {
  return pVideoSessionM ? pVideoSessionM->GetTunedChannel() : nullptr;
}

int32_t Guide::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

void Guide::Tune(DbChannelListItem* channel) {
  // Only a request: the outcome comes back as session events.
  if (pVideoSessionM) pVideoSessionM->RequestChannelChange(channel);
}

ref<ZelCore> Guide::RunOptionsPage(GuideOptionsInfo* info) {
  // A null result differs from the record that was passed in, so RunGuideOptions applies nothing.
  if (!pContextsM) return nullptr;
  return pContextsM->GosubContext(kOptionsContext, 0, info, RmGetInteger(kOptionsTimeout));
}

RecordDialogResult Guide::RunRecordDialogFor(DbShowing* showing, int32_t nowTuned) {
  RecordDialogResult result;
  ref<DbShowing> recorded;
  int32_t purchased = 0, paused = 0;
  RunRecordDialog(Pool(), pVideoSessionM.get(), pCurrentChannelM.get(), showing, 0, nowTuned, 0, &recorded, &result,
                  &purchased, &paused, kRecordDialogKind);
  return result;
}

ZelStatus Guide::FetchShowing(const DbObjId& id, ref<DbShowing>* out) {
  return DbRetryJob(Pool(), [&]() -> ZelStatus { return DbShowing::Fetch(id, out); });
}

// From the video manager's list of the showings its inputs record.
int32_t Guide::FShowingBeingRecorded(const DbObjId& id) {
  ref<TvVideoManager> manager = GetVideoManager();
  ref<TvVideoManager::VideoStatus> status = manager ? manager->GetVideoStatus(Pool()) : nullptr;
  // Without a manager or a status, nothing counts as being recorded.
  return status && status->recordedShowingsM.FContains(id) ? 1 : 0;
}

ref<DbWhatsOnNowQuery> Guide::CreateBannerQuery(DbChannelListItem* channel, const UiTime& time) {
  return DbWhatsOnNowQueryImpl::CreateAllChannels(Pool(), pContextsM, 3, 1, 0, 10, kBannerQueryFlags,
                                                  time.ToZelTime(), channel);
}

ZelStatus Guide::ReadBannerItem(DbWhatsOnNowRecord* out) {
  if (!pBannerQueryM) return errDbNotFound;
  return DbRetryJob(Pool(), [&]() { return pBannerQueryM->GetItemObjects(0, out); });
}

void Guide::ShowBusy() {
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
}

void Guide::RunLiveFailedDialog(ZelStatus status) {
  if (!pContextsM) return;
  // Back to the main menu: the guide would only fail to play again.
  RunErrorDialogThenGoto(Pool(), RmGetString(kLiveFailedTitle).get(), RmGetString(kLiveFailedText).get(), status,
                         kContextMainMenu, kContextError);
}

ZelStatus Guide::ReadSeriesOfShowing(DbShowing* showing, ref<DbSeries>* series) {
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    // Declared inside the job, so that each run of it starts with no program.
    ref<DbProgram> program;
    if (ZelStatus s = showing->GetProgramObject(&program)) return s;
    // Programs with either flag are handled like those without a series, which makes OnThumbs
    // refuse them.
    if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return errDbNotFound;
    return program->GetSeriesObject(series);
  });
}

ZelStatus Guide::ReadSeriesThumbs(DbSeries* series, DbThumbsRating* out) {
  return GetThumbsForSeries(series->GetObjectRef(), ProfileName(), out);
}

void Guide::WriteThumbs(DbSeries* series, DbShowing* showing, const DbThumbsRating& rating, bool changed) {
  const std::string viewer = ProfileName();
  // The showing is written only when the rating changed, the series in either case, both under the
  // name the ratings are read with.
  if (changed) SetThumbsForShowing(showing->GetObjectRef(), viewer, rating);
  SetThumbsForSeries(series->GetObjectRef(), viewer, rating);
}

ZelStatus MakeGuide(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) Guide(row);
  return 0;
}
