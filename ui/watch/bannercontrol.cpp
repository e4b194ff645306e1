// The channel and program banner.
#include "ui/watch/bannercontrol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbvxchannelutil.h"
#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/imagecache.h"
#include "graphics/osd.h"
#include "graphics/osdcolormap.h"
#include "graphics/osddrawlist.h"
#include "input/irdevice.h"
#include "input/tvkeycode.h"
#include "media/sound/tvsoundplayer.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/recicons.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/userbroker.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/resourceformat.h"
#include "ui/watch/watchusage.h"
#include "video/videoproxy.h"

namespace {

// Turns a position and size into edges: kTitleRect, at 95, 10 and 405 by 34, ends at 500 and 44.
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return Rect{x, y, x + w, y + h}; }

// Both sizes have the same top-left corner, so the offsets below hold in each mode; the full
// banner only reaches further down, to 280 instead of 104.
const Rect kSmallRect = XYWH(0, 32, 660, 72);
const Rect kFullRect = XYWH(0, 32, 660, 248);
// Offsets from the banner's top-left corner.
const Rect kTitleRect = XYWH(95, 10, 405, 34);
const Rect kRatingRect = XYWH(375, 40, 150, 28);
const Rect kTimeRect = XYWH(95, 40, 270, 28);
// The channel box's three lines stand a little further apart than the
// layout's rectangles (9, 26, 44): top-aligned, each line with its shadow
// reaches two pixels below its point size, and at 26 and 44 the clock's
// "pm" touched the call sign and the call sign the number.
const Rect kChannelRect = XYWH(548, 49, 95, 22);
// With the clock from 7 to 27 and the number from 49 to 71, the three lines of the box meet
// without overlapping.
const Rect kCallSignRect = XYWH(548, 27, 95, 22);
const Rect kClockRect = XYWH(548, 7, 95, 20);
// Absolute.
const Rect kBackgroundRect = XYWH(0, 32, 660, 72);
const Rect kUpperRuleRect = XYWH(110, 100, 462, 5);
const Rect kLowerRuleRect = XYWH(110, 268, 462, 7);
const Rect kDescriptionRect = XYWH(102, 105, 480, 160);
// The hint takes the place of the description's eighth and last line, 245 to 265, which is why
// DrawDescription draws it only under a shorter text.
const Rect kHintRect = XYWH(112, 245, 460, 20);
const Rect kFullFill = XYWH(98, 102, 486, 170);
// Wider than the panel's fill, to take in the icon column to the right and the side pictures as
// well, when a smaller banner follows the full one.
const Rect kFullClear = XYWH(66, 102, 595, 170);

constexpr int32_t kTextShadow = 13;
constexpr int32_t kFullFillColor = 214;
constexpr int32_t kThumbsIconSet = 4;
constexpr int32_t kIconX = 600;
constexpr int32_t kIconY = 80;
// An icon's top is the banner's top plus 80 plus 31 for each place above it: the fifth, at place
// 4, starts at 204.
constexpr int32_t kIconStep = 31;

constexpr RmId kNoGuideTitle = 0x20015;
constexpr RmId kNoGuideDescription = 0x20013;
constexpr RmId kNoInfoDescription = 0x20012;

// Folds the key codes into one bit set at compile time; a key listed twice makes no difference.
constexpr WidgetKeySet Keys(std::initializer_list<int32_t> keys) {
  WidgetKeySet set = 0;
  for (int32_t k : keys) set |= WidgetKeyBit(k);
  return set;
}
// These three count as a group: OnKeySetChanged takes the icon well as active only while the
// banner has them all.
constexpr WidgetKeySet kIconWellKeys = Keys({TVKEY_SELECT, TVKEY_UP, TVKEY_DOWN});
constexpr WidgetKeySet kObservedKeys =
    Keys({TVKEY_LEFT, TVKEY_RIGHT, TVKEY_DISPLAY, TVKEY_NUM0, TVKEY_NUM1, TVKEY_NUM2, TVKEY_NUM3, TVKEY_NUM4,
          TVKEY_NUM5, TVKEY_NUM6, TVKEY_NUM7, TVKEY_NUM8, TVKEY_NUM9, TVKEY_PLAY, TVKEY_PAUSE, TVKEY_PLAYSLOW,
          TVKEY_FORWARD, TVKEY_REVERSE, TVKEY_REPLAY, TVKEY_THUMBSUP, TVKEY_THUMBSDOWN});

ref<TextControl> MakeText(ZelMempool* pool, VxOsdRegion* region, const Rect& rect, int32_t size, int32_t hAlign,
                          int32_t wrap) {
  ref<TextControl> t = new (pool) TextControl(rect, region, nullptr, kTextFontFranklin, size);
  t->SetAlignment(hAlign, kTextVAlignTop);
  t->SetWordWrap(wrap);
  t->SetShadow(2, kTextShadow);
  return t;
}

// The pointer belongs to the string, so it is good only while that string is held and unchanged.
// Null reads as an empty text.
const char* Utf8Or(const ZelString* s) { return s ? s->Utf8() : ""; }

// The viewer whose ratings the banner reads and writes; "a" until a
// profile is set.
std::string ProfileName() {
  ref<ZelString> name;
  GetPvrProfileName(&name);
  // Copied into a std::string, because the name's reference ends with this function.
  return name && name->Utf8Length() > 0 ? std::string(name->Utf8()) : std::string("a");
}

void Append(ZelString* text, RmId id) {
  // A resource that is not there adds nothing, and the rest of the text is still built.
  ref<ZelString> part = RmGetString(id);
  if (part) text->Append(part.get());
}

// The note under a short description that names the guide's channel set.
void GuideSetHint(ZelMempool* pool, int32_t set, ref<ZelString>* out) {
  // Replaces whatever the caller had in out, so one reference can be used for several texts. A set
  // other than 4, 2 or 1 gets the last of the four names.
  ZelString::Create(out, pool, "");
  Append(out->get(), 0x2024C);
  Append(out->get(), set == 4 ? 0x2024D : set == 2 ? 0x2024E : set == 1 ? 0x2024F : 0x250017);
}

}  // namespace

// Live television goes round from the channel box to one line to full and back to the box.
// Playback leaves the box out: full goes to one line. A mode that is neither of the first two is
// treated as full.
int32_t BannerNextMode(int32_t mode, int32_t playback) {
  if (mode == kBannerChannelBox) return kBannerOneLine;
  if (mode == kBannerOneLine) return kBannerFull;
  return playback ? kBannerOneLine : kBannerChannelBox;
}

// Takes the fixed row number, not the place in the well. When rows 1 and 2 have no picture, the
// second icon is row 3 and so gives the lock task; OnSelectKey translates through aIconRowsM
// first.
int32_t BannerRowTask(int32_t row) {
  switch (row) {
    case 0: return BANNER_RECORD_TASK;
    case 1: return BANNER_TUNER_TOGGLE_TASK;
    case 2: return BANNER_AUDIO_TASK;
    case 3: return BANNER_LOCK_TASK;
    case 4: return BANNER_MAIL_TASK;
    default: return NULL_TASK;
  }
}

BannerControl::BannerControl(VxOsdRegion* region)
    : BaseWidget(kFullRect, region),
      nRecordingDurationM(0),
      nModeM(kBannerFull),
      nRestingModeM(kBannerFull),
      fClearFullAreaM(0),
      fRecordIconM(1),
      nGuideChannelSetM(4),
      nTimerM(0),
      nTimeoutM(0),
      nQueryCheckM(kQueryCheckMs),
      aIconRowsM{},
      aIconImagesM{},
      nIconCountM(0),
      nSelectedM(0),
      fIconWellActiveM(1),
      fLeftDismissedM(0),
      fRefreshIconsM(0),
      pCallbackM(nullptr),
      nCallbackArgM(0) {
  // The rectangles given here are offsets for the texts that DrawTexts places anew at each draw;
  // the background, rules, description and hint have absolute ones and keep them.
  ZelMempool* pool = Pool();
  pTitleCtrlM = MakeText(pool, region, kTitleRect, kTitleSize, kTextAlignLeft, 0);
  pRatingCtrlM = MakeText(pool, region, kRatingRect, 20, kTextAlignLeft, 0);
  pTimeCtrlM = MakeText(pool, region, kTimeRect, 20, kTextAlignLeft, 0);
  ref<ChannelTextControl> channel =
      new (pool) ChannelTextControl(kChannelRect, region, nullptr, kTextFontFranklin, 20);
  SetChannelNumControl(channel.get());
  pCallSignCtrlM = MakeText(pool, region, kCallSignRect, 20, kTextAlignRight, 0);
  pClockCtrlM = MakeText(pool, region, kClockRect, 18, kTextAlignRight, 0);
  pBackgroundM = new (pool) SelectorControl(kBackgroundRect, region);
  pBackgroundM->SetImages(SelectorImages{0, 0, 0, 0x1E0011, 0, 0x1E0012, 0});
  pUpperRuleM = new (pool) SelectorControl(kUpperRuleRect, region);
  pUpperRuleM->SetImages(SelectorImages{0, 0, 0, 0, 0, 0x1E0015, 0});
  pLowerRuleM = new (pool) SelectorControl(kLowerRuleRect, region);
  pLowerRuleM->SetImages(SelectorImages{0, 0, 0, 0, 0, 0x1E0016, 0});
  pDescriptionCtrlM = MakeText(pool, region, kDescriptionRect, 20, kTextAlignLeft, 1);
  pHintCtrlM = MakeText(pool, region, kHintRect, 20, kTextAlignLeft, 1);
  SetPriority(WIDGET_PRI_BANNER);
  // DELIMITER is required from the start. CATCHUP joins it for the length of a channel entry, in
  // EntryModeChanged, on a remote that has no delimiter key.
  SetRequiredKeys(WidgetKeyBit(TVKEY_DELIMITER));
  SetClaimedKeys(kIconWellKeys);
  SetSharedKeys(WidgetKeyBit(TVKEY_CLEAR));
  SetBackgroundKeys(kObservedKeys | WidgetKeyBit(TVKEY_CLEAR));
}

// A copy of drawn pixels with the key that says what they show. It serves twice: pKeptM holds the
// whole banner, pFrameM the fills and pictures without the texts. An empty look matches no banner,
// so clearing it puts the copy out of use while its region can be filled again.
struct BannerControl::KeptBanner {
  ref<OsdRegion> pixels;
  std::string look;
  ImageUses uses;
  int32_t thumbsShift = 0;  // a frame's
  std::string drawnOnce;  // the look last drawn and not kept
};

BannerControl::~BannerControl() {
  // The channel control is reference counted and may outlive the banner, while its callback
  // carries a plain pointer to the banner: it has to be taken off first.
  if (pChannelCtrlM) pChannelCtrlM->SetActiveCallback(nullptr, 0);
  pShowingM = nullptr;
  pBannerQueryM = nullptr;
  pVideoSessionM = nullptr;
}

// --- small setters --------------------------------------------------------

void BannerControl::SetTitle(ZelString* text) {
  // Like the setters after it, this stores the reference and marks the widget dirty; the text
  // reaches its control in DrawTexts at the next draw.
  pTitleM = text;
  SetDirty(1);
}

void BannerControl::SetRatingLine(ZelString* text) {
  pRatingLineM = text;
  SetDirty(1);
}

void BannerControl::SetCallSign(ZelString* text) {
  pCallSignM = text;
  SetDirty(1);
}

void BannerControl::SetDescription(ZelString* text) {
  pDescriptionM = text;
  SetDirty(1);
}

void BannerControl::SetThumbs(const DbThumbsRating& rating) {
  thumbsM = rating;
  SetDirty(1);
}

void BannerControl::SetLogo(ImageCacheItem* image) {
  pLogoM = image;
  SetDirty(1);
}

void BannerControl::SetVideoSession(TvVideoWatchProxy* proxy) { pVideoSessionM = proxy; }

ref<TvVideoWatchProxy> BannerControl::GetVideoSession() const { return pVideoSessionM; }

ref<ChannelTextControl> BannerControl::GetChannelNumControl() const { return pChannelCtrlM; }

void BannerControl::SetChannelNumControl(ChannelTextControl* control) {
  // The control replaced must no longer call into this banner. The new one must not be null: it is
  // given the look of the other texts and then the callback.
  if (pChannelCtrlM) pChannelCtrlM->SetActiveCallback(nullptr, 0);
  pChannelCtrlM = control;
  control->SetAlignment(kTextAlignRight, kTextVAlignTop);
  control->SetWordWrap(0);
  control->SetShadow(2, kTextShadow);
  control->SetActiveCallback(OnChannelEntryModeChanged, reinterpret_cast<intptr_t>(this));
}

// The pointers these getters return last until the text in question is replaced.
const char* BannerControl::GetTitleUtf8() const { return Utf8Or(pTitleM.get()); }
const char* BannerControl::GetRatingLineUtf8() const { return Utf8Or(pRatingLineM.get()); }
const char* BannerControl::GetCallSignUtf8() const { return Utf8Or(pCallSignM.get()); }
const char* BannerControl::GetDescriptionUtf8() const { return Utf8Or(pDescriptionM.get()); }
const char* BannerControl::GetChannelTextUtf8() const { return Utf8Or(pChannelCtrlM->GetText()); }
const char* BannerControl::GetTimeTextUtf8() const { return Utf8Or(pTimeCtrlM->GetText()); }
int32_t BannerControl::GetTitleFontSize() const { return pTitleCtrlM->GetFontSize(); }
Rect BannerControl::GetTitleRect() const { return pTitleCtrlM->GetRect(); }

// The set is cached: it stays at the constructor's 4 until this is called, and the hint compares
// that cached value with the unit's default.
void BannerControl::ReadGuideChannelSet() { nGuideChannelSetM = ReadGuideChannelSetting(); }

// --- mode, display, timers ------------------------------------------------

void BannerControl::SetRequestedForMode() {
  // The channel box and the one-line banner ask for the same rectangle; the difference between
  // them is in what Draw paints.
  if (nModeM == kBannerChannelBox || nModeM == kBannerOneLine) SetRequestedRect(kSmallRect);
  if (nModeM == kBannerFull) SetRequestedRect(kFullRect);
}

void BannerControl::SetMode(int32_t mode) {
  SetDirty(1);
  // Sets the resting mode too, so the change lasts. ShowProgramInfo with forceFull changes nModeM
  // alone and keeps the mode to return to.
  nModeM = nRestingModeM = mode;
  SetRequestedForMode();
  if (GetManager()) GetManager()->MarkChanged();
}

void BannerControl::ForceDisplay() {
  SetDirty(1);
  // Already shown, the banner needs just the dirty mark. Otherwise it has to have a manager, which
  // is told that the set of wanted widgets changed; the drawing itself comes later.
  if (GetWantShown()) return;
  ZelRtAssert(GetManager() != nullptr, "ForceDisplay");
  SetWantShown(1);
  GetManager()->MarkChanged();
}

void BannerControl::SetTimer(int32_t kind) {
  // nTimerM is the time left and nTimeoutM the normal length that the shorten and extend kinds
  // compare it with. Both depend on nModeM, so the mode has to be set before the timer.
  switch (kind) {
    case kBannerTimerShort:
      nTimeoutM = nModeM == kBannerFull ? 8000 : 4000;
      nTimerM = nTimeoutM;
      break;
    case kBannerTimerLong: {
      int32_t setting = BannerTimeoutSetting();
      nTimeoutM = setting ? setting : nModeM == kBannerFull ? 8000 : 3000;
      // Starts long, to leave time for the query's answer: on one line and without a setting the
      // banner has 30000 ms left, and ApplyQueryItem then shortens that to 3000.
      nTimerM = 30000;
      break;
    }
    case kBannerTimerIconWell: nTimerM = 8000; break;
    case kBannerTimerShorten:
      if (nTimerM > nTimeoutM) nTimerM = nTimeoutM;
      break;
    // With both at 0 a later extend leaves the timer at 0, and the next heartbeat hides the
    // banner; set a kind that has a length before showing it again.
    case kBannerTimerOff: nTimerM = nTimeoutM = 0; break;
    case kBannerTimerExtend:
      if (nTimerM < nTimeoutM) nTimerM = nTimeoutM;
      break;
    default: break;
  }
}

void BannerControl::ExtendAndShow() {
  // The well is rebuilt at each showing, since recording, lock and mail states may have changed
  // since the last one.
  SetTimer(kBannerTimerExtend);
  RebuildIconWell();
  ForceDisplay();
}

void BannerControl::HideBanner() {
  // The texts stay as they are, so whoever asks whether the banner is seen must look at
  // GetWantShown and not at the title.
  SetWantShown(0);
  SetTimer(kBannerTimerOff);
  EndChannelEntry();
}

// Returns 1 only if an entry was running; the playback keys use that to decide whether the banner
// goes away with it.
int32_t BannerControl::EndChannelEntry() {
  if (!pChannelCtrlM->IsInEntryMode()) return 0;
  pChannelCtrlM->EndEntry();
  SetDirty(1);
  return 1;
}

// The control also calls this when a number is primed (active, no entry)
// and before the first digit's entry mode is set: only a running entry
// counts, and the digit key confirms it once the digit is in.
void BannerControl::OnChannelEntryModeChanged(intptr_t banner, int32_t active) {
  auto* self = reinterpret_cast<BannerControl*>(banner);
  self->EntryModeChanged(active && self->pChannelCtrlM->IsInEntryMode());
}

void BannerControl::EntryModeChanged(int32_t entering) {
  // During an entry on a remote without a delimiter key CATCHUP takes its part, and both keys
  // share one case in HandleRemoteKeyEvent. When the entry ends the key is given back, so that it
  // reaches others again.
  WidgetKeySet catchUp = WidgetKeyBit(TVKEY_CATCHUP);
  if (entering && !FRemoteHasDelimiter())
    SetRequiredKeys(GetRequiredKeys() | catchUp);
  else
    SetRequiredKeys(GetRequiredKeys() & ~catchUp);
  if (GetManager()) GetManager()->MarkChanged();
}

void BannerControl::OnKeySetChanged(WidgetKeySet effective) {
  // If one of the three keys goes to someone else the well is inactive: no highlight or arrows, UP
  // and DOWN bonk on a full banner, and SELECT is ignored.
  int32_t active = (effective & kIconWellKeys) == kIconWellKeys;
  if (active != fIconWellActiveM) SetDirty(1);
  fIconWellActiveM = active;
}

// --- showings -------------------------------------------------------------

void BannerControl::SetShowing(DbShowing* showing, DbProgram* program, uint32_t showingFlags,
                               DbChannelListItem* channel, DbRecording* recording) {
  // Keeps the title and leaves the rating line and the description empty even for a known program.
  // SetFromShowing and ApplyQueryItem fill those two afterwards, so they must call this first.
  pShowingM = showing;
  ref<ZelString> title, description, rating;
  DescribeShowing(showing, program, showingFlags, channel, &title, &description, &rating);
  pTitleM = title;
  pRatingLineM = nullptr;
  pDescriptionM = nullptr;
  if (showing) {
    ShowingTimes(showing, &startTimeM, &endTimeM);
    ref<ZelString> callSign;
    // The channel's own call sign comes before the one read through the showing's station.
    if (channel)
      ZelString::Create(&callSign, Pool(), channel->GetCallsign());
    else
      StationCallSign(showing, &callSign);
    pCallSignM = callSign;
    // 0 means there is no recording length, and FormatTimeLine then falls back on the end less the
    // start.
    nRecordingDurationM = recording ? RecordingLength(showing, recording) : 0;
  } else {
    // On a unit without a satellite tuner whose second set-up bit is missing, the guide note
    // replaces the title just worked out.
    if (!FSatellite() && !FSetupCompleteBit2()) {
      pTitleM = RmGetString(kNoGuideTitle);
      pDescriptionM = RmGetString(kNoGuideDescription);
    }
    ref<ZelString> callSign;
    if (channel) ZelString::Create(&callSign, Pool(), channel->GetCallsign());
    pCallSignM = callSign;
    startTimeM.Clear();
    endTimeM.Clear();
    nRecordingDurationM = 0;
  }
  SetDirty(1);
}

void BannerControl::Clear() {
  // The logo, the channel number, the mode and the timer are not touched; SetFromShowing sets the
  // first two again where they apply.
  pTitleM = pRatingLineM = pDescriptionM = pCallSignM = nullptr;
  thumbsM.Clear();
  startTimeM.Clear();
  endTimeM.Clear();
  nRecordingDurationM = 0;
  pShowingM = nullptr;
  nQueryCheckM = kQueryCheckMs;
  SetDirty(1);
}

void BannerControl::SetChannelNum(int32_t number) {
  SetDirty(1);
  // -1 is the number for no channel: a running entry is ended and question marks stand in the box.
  // Any other number is primed, which shows it without starting an entry.
  if (number == -1) {
    ZelLog(0, 4, "BannerControl", "WARNING: BannerControl::SetChannelNum: got INVALID_CHANNELNUM!");
    pChannelCtrlM->EndEntry();
    pChannelCtrlM->SetTextCStr("???");
    return;
  }
  pChannelCtrlM->PrimeChannelNum(number);
}

void BannerControl::ShowNoInfo(DbChannelListItem* channel) {
  SetDirty(1);
  // The same test as in SetShowing decides between the guide note and the ordinary title and text
  // for a channel without information.
  int32_t noGuide = !FSatellite() && !FSetupCompleteBit2();
  if (noGuide) {
    pTitleM = RmGetString(kNoGuideTitle);
  } else {
    ref<ZelString> title, description, rating;
    DescribeShowing(nullptr, nullptr, 0, channel, &title, &description, &rating);
    pTitleM = title;
  }
  pRatingLineM = nullptr;
  pDescriptionM = RmGetString(noGuide ? kNoGuideDescription : kNoInfoDescription);
  ref<ZelString> callSign;
  if (channel) ZelString::Create(&callSign, Pool(), channel->GetCallsign());
  pCallSignM = callSign;
  thumbsM.Clear();
  startTimeM.Clear();
  endTimeM.Clear();
  nRecordingDurationM = 0;
}

void BannerControl::SetFromShowing(DbShowing* showing, DbRecording* recording, DbChannelListItem* channel,
                                   const DbThumbsRating& rating) {
  // A program that cannot be read counts like a missing one: all showing data is cleared, even
  // though the showing itself is known.
  ref<DbProgram> program = showing ? ReadProgram(showing) : nullptr;
  if (program) {
    SetShowing(showing, program.get(), 0, channel, recording);
    ref<ZelString> title, description, line;
    DescribeShowing(showing, program.get(), 0, channel, &title, &description, &line);
    pDescriptionM = description;
    pRatingLineM = line;
  } else {
    Clear();
  }
  // After the block above, so that the recording's own title wins over the program's and also
  // survives the Clear.
  if (recording) {
    ref<ZelString> title;
    RecordingTitle(recording, &title);
    pTitleM = title;
  }
  DbThumbsRating stored = rating;
  // A rating whose FKind0 holds carries nothing to show, so the viewer's stored one for the
  // program is read instead.
  if (rating.FKind0() && program) stored = ProgramThumbs(program.get());
  thumbsM = stored;
  int32_t session = SessionType();
  // While digits are being entered the box belongs to the viewer: writing the tuned number would
  // wipe them. Outside an entry the call sign is set again too, since Clear may have removed it.
  if (session == kBannerSessionLive && !pChannelCtrlM->IsInEntryMode()) {
    if (channel) {
      pChannelCtrlM->ClearEntry();
      SetChannelNum(static_cast<int32_t>(channel->GetNumber()));
      ref<ZelString> callSign;
      ZelString::Create(&callSign, Pool(), channel->GetCallsign());
      pCallSignM = callSign;
    } else {
      pChannelCtrlM->SetTextCStr("");
    }
  } else if (session == kBannerSessionPlayback) {
    pChannelCtrlM->SetTextCStr("Kelu");
  }
  ref<ImageCacheItem> logo = FindLogo(channel, showing);
  SetLogo(logo.get());
  SetDirty(1);
}

void BannerControl::ShowProgramInfo(DbShowing* showing, const DbThumbsRating& rating, int32_t forceFull,
                                    int32_t shortTimeout, DbChannelListItem* channel) {
  if (SessionType() == kBannerSessionLive) {
    ref<DbChannelListItem> tuned = channel ? ref<DbChannelListItem>(channel) : TunedChannel();
    ref<DbShowing> shown = showing;
    // A caller that names no showing gets the one the query already holds, so pressing a key does
    // not blank the banner.
    if (!shown && pBannerQueryM) {
      DbWhatsOnNowRecord item;
      if (ReadQueryItem(&item) == kZelOk) shown = item.showing;
    }
    SetFromShowing(shown.get(), nullptr, tuned.get(), rating);
    // The query has settled and there is still no showing: say so. While it is pending the texts
    // stay empty until OnQuery brings the answer.
    if (!shown && pBannerQueryM && FQueryActiveReady()) ShowNoInfo(tuned.get());
  } else if (!rating.FKind0()) {
    SetThumbs(rating);
  }
  if (forceFull) {
    // The mode before the forced one is put by: a one-line banner becomes full for this showing,
    // and the next call without forceFull makes it one line again.
    nRestingModeM = nModeM;
    nModeM = kBannerFull;
  } else {
    nModeM = nRestingModeM;
  }
  SetRequestedForMode();
  // After the mode, because the length depends on it: the short timer is 8000 ms for a full banner
  // and 4000 for the others.
  SetTimer(shortTimeout ? kBannerTimerShort : kBannerTimerLong);
  ResetIconWell();
  ExtendAndShow();
}

// --- the banner query -----------------------------------------------------

void BannerControl::InitiateBannerQuery(int32_t usePictureTime, DbChannelListItem* channel) {
  // Playback is turned away before anything is cancelled. After that the old query goes first, so
  // an unknown channel leaves the banner with no query instead of one for the channel before.
  if (SessionType() == kBannerSessionPlayback) {
    ZelLog(0, 4, "BannerControl", "WARNING: BannerControl::InitiateBannerQuery: entered via Now Showing!");
    return;
  }
  UiTime when = usePictureTime ? PictureTime() : Now();
  CancelBannerQuery();
  ref<DbChannelListItem> target = channel ? ref<DbChannelListItem>(channel) : TunedChannel();
  if (!target) {
    ZelLog(0, 4, "BannerControl", "WARNING: BannerControl::InitiateBannerQuery: couldn't get current channel");
    return;
  }
  pBannerQueryM = CreateBannerQuery(when, target.get());
  if (pBannerQueryM) pBannerQueryM->SetActive(0, 1);
  // The countdown to the first check starts over with the new query.
  nQueryCheckM = kQueryCheckMs;
}

void BannerControl::CancelBannerQuery() {
  if (!pBannerQueryM) return;
  // Stopped before the reference is dropped, since others may hold the query too. Messages it has
  // already sent no longer match in OnQuery.
  pBannerQueryM->Stop();
  pBannerQueryM = nullptr;
}

void BannerControl::ApplyQueryItem(const DbWhatsOnNowRecord& item) {
  SetShowing(item.showing.get(), item.program.get(), static_cast<uint32_t>(item.status), item.channel.get(),
             nullptr);
  // SetShowing left these two empty. Without a program they stay that way.
  if (item.program) {
    ref<ZelString> title, description, line;
    DescribeShowing(item.showing.get(), item.program.get(), static_cast<uint32_t>(item.status), item.channel.get(),
                    &title, &description, &line);
    pDescriptionM = description;
    pRatingLineM = line;
  }
  DbThumbsRating rating = item.thumbs;
  // The series' rating stands in where the item has none of its own; if it cannot be read, the
  // item's stays.
  if (item.series && rating.FKind0()) {
    DbThumbsRating series;
    if (ReadSeriesThumbs(item.series.get(), &series) == kZelOk) rating = series;
  }
  thumbsM = rating;
  // The answer is here, so the long wait set by ShowProgramInfo comes down to the normal length. A
  // timer already below that is left alone.
  SetTimer(kBannerTimerShorten);
}

int32_t BannerControl::OnQuery(int32_t subtype, int32_t queryId) {
  // 0 tells the caller that the message is not for this banner: there is no query, or the serial
  // is that of an earlier one. For its own query the result is 1, also for a subtype it does not
  // know.
  if (!pBannerQueryM || static_cast<uint32_t>(queryId) != pBannerQueryM->nSerialM) return 0;
  DbWhatsOnNowRecord item;
  int32_t shown = 0;
  if (subtype == kDbQueryItemReady) {
    ZelStatus s = ReadQueryItem(&item);
    if (s != kZelOk) {
      ZelLog(0, 4, "BannerControl", "WARNING: BannerControl::OnQueryBanner: err %s getting bannerQueryInfo",
             ZelErrorName(s));
      ref<DbChannelListItem> tuned = TunedChannel();
      ShowNoInfo(tuned.get());
    } else {
      ApplyQueryItem(item);
    }
    shown = 1;
  } else if (subtype == kDbQuerySettled) {
    // A query that settles with an item needs nothing here; one without an item has no showing to
    // offer, and the banner says so.
    if (!FQueryHasItem()) {
      ref<DbChannelListItem> tuned = TunedChannel();
      ShowNoInfo(tuned.get());
      shown = 1;
    }
  } else {
    ZelLog(0, 4, "BannerControl", "WARNING: BannerControl::OnQueryBanner: bogus subtype (%d)!", subtype);
    return 1;
  }
  if (shown) {
    // A hidden banner takes the new texts but is not brought up by them. A visible one is updated
    // at once instead of waiting for the next round.
    if (GetWantShown()) {
      ForceDisplay();
      UpdateWidgetsNow();
    }
    // Reported whether or not the banner is visible; after a failed read the item's showing and
    // program are missing and nothing is sent.
    if (item.showing && item.program) PostViewing(item.showing.get(), item.program.get());
  }
  return 1;
}

void BannerControl::CheckQuery() {
  DbWhatsOnNowRecord item;
  // Until the picture shows its tune the session names no tuned channel
  // (the query was started for the channel the tune named): nothing to
  // check the showing against yet.
  ref<DbChannelListItem> tuned = TunedChannel();
  if (tuned && ReadQueryItem(&item) == kZelOk && item.showing) {
    UiTime picture = PictureTime();
    UiTime start, end;
    ShowingTimes(item.showing.get(), &start, &end);
    int32_t otherChannel = !FSameChannel(tuned.get(), item.channel.get());
    // The set has been tuned elsewhere since the query began. The query goes first, so that
    // ShowProgramInfo cannot take its showing for the new channel.
    if (otherChannel) {
      CancelBannerQuery();
      ShowProgramInfo(nullptr, DbThumbsRating(), 0, 0, tuned.get());
    }
    // A showing holds from its start up to but not including its end: picture time equal to the
    // end already asks for the next one.
    if (otherChannel || UiTime::Less(picture, start) || !UiTime::Less(picture, end)) InitiateBannerQuery(1, nullptr);
  }
  nQueryCheckM = kQueryCheckMs;
}

void BannerControl::OnHeartbeat(int32_t elapsedMs) {
  // The refresh request stays pending while the banner is hidden and is met once it is shown.
  if (fRefreshIconsM && GetWantShown()) {
    RebuildIconWell();
    ForceDisplay();
    fRefreshIconsM = 0;
  }
  if (GetWantShown()) {
    nTimerM -= elapsedMs;
    if (nTimerM <= 0) {
      HideBanner();
      // The time is noted for a time-out only, not for a dismissal by key; LEFT uses it to
      // recognise a press that came just too late.
      timeoutTimeM = Now();
    }
  }
  if (SessionType() == kBannerSessionLive && pBannerQueryM) {
    // Tested before the subtraction, so the check comes on the heartbeat after the countdown has
    // run out. It runs for a hidden banner as well.
    if (nQueryCheckM < 1)
      CheckQuery();
    else
      nQueryCheckM -= elapsedMs;
  }
  if (GetWantShown()) {
    UiTime now = Now();
    // Whole minutes are compared, for the clock in the box: from second 119 to second 120 the
    // quotient goes from 1 to 2 and the banner is drawn again.
    if (now.GetSeconds() / 60 != lastDrawM.GetSeconds() / 60) ForceDisplay();
  }
}

// --- keys -----------------------------------------------------------------

void BannerControl::HandleRemoteKeyEvent(int32_t key) {
  // Kept for the end of the function, which tells the manager when the key has shown or hidden the
  // banner.
  int32_t wasShown = GetWantShown();
  switch (key) {
    case TVKEY_UP:
    case TVKEY_DOWN: OnIconKey(key == TVKEY_DOWN); break;
    case TVKEY_SELECT: OnSelectKey(); break;
    case TVKEY_LEFT: {
      EndChannelEntry();
      UiTime now = Now();
      UiTime since = UiTime::Subtract(now, timeoutTimeM);
      // A press up to half a second after the time-out still counts as a dismissal: 0.3 s does,
      // 0.6 s does not. Seconds of 0 mean that no time-out is on record, and the comparison with
      // now leaves out a time that lies ahead of the clock.
      fLeftDismissedM = timeoutTimeM.GetSeconds() && UiTime::LessOrEqual(timeoutTimeM, now) &&
                        (since.GetSeconds() == 0 && since.microseconds <= 500000);
      if (wasShown || fLeftDismissedM) {
        HideBanner();
        timeoutTimeM.Clear();
      }
      break;
    }
    case TVKEY_RIGHT:
      // A hidden banner comes up in the mode it had; a visible one moves on first. SetMode also
      // sets the resting mode, so ShowProgramInfo without forceFull keeps the new one.
      if (GetWantShown()) SetMode(BannerNextMode(nModeM, SessionType() == kBannerSessionPlayback));
      ShowProgramInfo(nullptr, DbThumbsRating(), 0, 1, nullptr);
      break;
    case TVKEY_DISPLAY:
      PlaySound(7);
      // Only the full banner is put away; a smaller one is enlarged.
      if (GetWantShown() && nModeM == kBannerFull)
        HideBanner();
      else
        ShowProgramInfo(nullptr, DbThumbsRating(), 1, 1, nullptr);
      break;
    case TVKEY_THUMBSUP:
    case TVKEY_THUMBSDOWN: OnThumbsKey(key == TVKEY_THUMBSUP); break;
    case TVKEY_CLEAR: HideBanner(); break;
    case TVKEY_PLAY:
    case TVKEY_PAUSE:
    case TVKEY_PLAYSLOW:
    case TVKEY_FORWARD:
    case TVKEY_REVERSE:
    case TVKEY_REPLAY:
      // EndChannelEntry stands first, so the entry ends even when nothing is visible; without an
      // entry these keys leave the banner as it is.
      if (EndChannelEntry() && GetWantShown()) HideBanner();
      break;
    case TVKEY_DELIMITER:
    case TVKEY_CATCHUP:
      // The check is for DELIMITER alone, which is required all the time; CATCHUP is required only
      // while an entry runs.
      if (key == TVKEY_DELIMITER && !pChannelCtrlM->IsInEntryMode()) break;
      PlaySound(2);
      pChannelCtrlM->RestartEntryTimeout();
      ExtendAndShow();
      break;
    default:
      if (key >= TVKEY_NUM0 && key <= TVKEY_NUM9) {
        if (SessionType() != kBannerSessionLive) {
          Bonk();
          break;
        }
        PlaySound(2);
        ShowProgramInfo(nullptr, DbThumbsRating(), 0, 1, nullptr);
        // The digit keys have consecutive codes, so the difference is the digit: four codes after
        // TVKEY_NUM0 is a 4.
        pChannelCtrlM->AddDigit(key - TVKEY_NUM0);
        // The control's own callback came before its entry mode was set and so did not count; from
        // here the confirming key is asked for.
        EntryModeChanged(pChannelCtrlM->IsInEntryMode());
        ExtendAndShow();
      }
      break;
  }
  if (GetWantShown()) SetDirty(1);
  if (GetWantShown() != wasShown) {
    ZelRtAssert(GetManager() != nullptr, "HandleRemoteKeyEvent");
    GetManager()->MarkChanged();
  }
}

void BannerControl::OnIconKey(int32_t down) {
  if (!GetWantShown() || nModeM != kBannerFull) return;
  // The selection does not wrap: with three icons DOWN at place 2 bonks, and so does UP at place
  // 0. An empty well is at its end both ways.
  int32_t atEnd = down ? nSelectedM >= nIconCountM - 1 : nSelectedM <= 0;
  if (!fIconWellActiveM || atEnd) {
    Bonk();
    return;
  }
  SetTimer(kBannerTimerIconWell);
  nSelectedM += down ? 1 : -1;
  SetDirty(1);
}

void BannerControl::OnSelectKey() {
  if (!GetWantShown() || nModeM != kBannerFull || !fIconWellActiveM) return;
  // During an entry SELECT does not act on the icon, and a selection outside the well names no row
  // to look up.
  if (pChannelCtrlM->IsInEntryMode() || nSelectedM < 0 || nSelectedM >= nIconCountM) {
    Bonk();
    return;
  }
  int32_t task = BannerRowTask(aIconRowsM[nSelectedM]);
  // The audio choice is made here; the other tasks go to whoever set the callback.
  if (task != BANNER_AUDIO_TASK) {
    HandTask(task);
    return;
  }
  // RowImage drops this row for a completed recording, but the well is only as fresh as its last
  // rebuild, so it is asked again.
  if (FCompletedRecording()) {
    Bonk();
    return;
  }
  RunAudioChoice();
  SetTimer(kBannerTimerIconWell);
}

// Thumbs are given to the series, so a showing without one only bonks and is displayed with the
// rating found for it. The banner comes up in each case.
void BannerControl::OnThumbsKey(int32_t up) {
  EndChannelEntry();
  ref<DbSeries> series = pShowingM ? ReadSeries(pShowingM.get()) : nullptr;
  DbThumbsRating stepped;
  int32_t changed = 0;
  if (!series) {
    Bonk();
  } else {
    DbThumbsRating current;
    if (ReadSeriesThumbs(series.get(), &current) != kZelOk) {
      // A press changes the rating if the banner is visible, if FKind1 holds for it, or if its
      // level is 0, where there is nothing worth showing first.
      Bonk();
    } else if (GetWantShown() || current.FKind1() || current.GetLevel() == 0) {
      StepThumbsRating(&stepped, current, up != 0);
      PostKeyUsage(up ? 7 : 8, stepped.GetLevel());
      changed = 1;
    } else {
      // A first press with the banner hidden shows the rating it has.
      stepped = current;
    }
  }
  // The channel box draws no thumbs, so the rating would not be seen in it.
  if (nModeM == kBannerChannelBox) SetMode(kBannerOneLine);
  ShowProgramInfo(pShowingM.get(), changed || series ? stepped : DbThumbsRating(), 0, 1, nullptr);
  // Shown first and stored afterwards: the viewer does not wait for the database, and a failed
  // write is logged while the new rating stays on the screen.
  if (changed) WriteThumbs(series.get(), pShowingM.get(), stepped);
}

// --- icon well ------------------------------------------------------------

RmId BannerControl::TunerToggleGetImage() {
  // 0 keeps the row out of the well: the toggle needs a satellite unit, live television and more
  // than one input.
  if (!FHasVideoSession()) {
    ZelLog(0, 4, "BannerControl", "WARNING: BannerControl::TunerToggleGetImage: pVideoSessionM was NULL!");
    return 0;
  }
  if (!FSatellite() || SessionType() != kBannerSessionLive || CountInputs() <= 1) return 0;
  ref<DbShowing> other;
  int32_t flag = 0;
  OtherInputInfo(&other, &flag);
  return flag ? 0x1E001D : 0x1E001C;
}

void BannerControl::TunerToggleGetDescriptionText(ref<ZelString>* out) {
  *out = nullptr;
  if (!FHasVideoSession()) {
    ZelLog(0, 4, "BannerControl",
           "WARNING: IconWellUtils::TunerToggleGetDescriptionText: pVideoSessionM was NULL!");
    return;
  }
  ref<DbShowing> other;
  int32_t flag = 0;
  OtherInputInfo(&other, &flag);
  ref<ZelString> text = RmGetString(flag ? 0x2026F : 0x2026E);
  // A string of its own, because the parts below are appended to it in place.
  ZelString::Create(out, Pool(), text ? text->Utf8() : "");
  ref<ZelString> title, description, rating;
  ref<DbProgram> program = other ? ReadProgram(other.get()) : nullptr;
  // With no showing on the other input this gives the title for missing information, and the
  // format with a single conversion is used.
  DescribeShowing(other.get(), program.get(), 0, nullptr, &title, &description, &rating);
  ref<ZelString> format = RmGetString(other ? 0x20270 : 0x20271);
  const char* f = format ? format->Utf8() : nullptr;
  ref<ZelString> channel;
  if (other) StationCallSign(other.get(), &channel);
  ref<ZelString> line;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format is a resource, so its conversions are checked against the arguments before use. If
  // they do not fit, line stays null and the text goes without it.
  if (other && FResourceFormatFits(f, "ss"))
    ZelString::Format(&line, Pool(), f, Utf8Or(title.get()), Utf8Or(channel.get()));
  else if (!other && FResourceFormatFits(f, "s"))
    ZelString::Format(&line, Pool(), f, Utf8Or(title.get()));
#pragma GCC diagnostic pop
  if (line) (*out)->Append(line.get());
  Append(out->get(), 0x20272);
  Append(out->get(), 0x20273);
}

int32_t BannerControl::FRecordable() {
  // Nothing to offer when the showing is already being recorded, when a recording is played, or
  // when the record icon is switched off. Otherwise there must be a tuned channel and an input
  // that can be recorded.
  if (FShowingRecorded() || FCompletedRecording() || SessionType() == kBannerSessionPlayback || !fRecordIconM)
    return 0;
  ref<DbChannelListItem> tuned = TunedChannel();
  return tuned && FInputRecordable() ? 1 : 0;
}

// 0 leaves the row out of the well. Rows 0, 3 and 4 have a picture in any state; rows 1 and 2
// depend on the satellite tuner, so a unit without one shows three icons.
RmId BannerControl::RowImage(int32_t row) {
  switch (row) {
    case 0:
      if (FShowingRecorded()) return 0x1E0027;
      return FRecordable() ? 0x1E0026 : 0x1E0028;
    case 1: return TunerToggleGetImage();
    case 2: {
      if (!FSatellite() || FCompletedRecording()) return 0;
      int32_t kind = AudioChoiceKind();
      return kind == 2 ? 0x1E0020 : kind == 1 ? 0x1E001F : 0x1E001E;
    }
    case 3: {
      int32_t state = LocksState();
      // A lock state of -1, for no recorder globals, gets the same picture as state 0.
      return state == 1 ? 0x1E0021 : state == 2 ? 0x1E0022 : 0x1E0023;
    }
    case 4: return FNewMail() ? 0x1E0025 : 0x1E0024;
    default: return 0;
  }
}

// out may come back null: for an unknown row, for locks without a state, and for the tuner row
// without a video session. Callers have to allow for that.
void BannerControl::RowDescription(int32_t row, ref<ZelString>* out) {
  *out = nullptr;
  switch (row) {
    case 0:
      ZelString::Create(out, Pool(), Utf8Or(pDescriptionM.get()));
      if (pDescriptionM && pDescriptionM->Length() > 0 && fIconWellActiveM) {
        // The first note is for a showing being recorded live, the second for one that could be.
        // The note is left out while the icon well is inactive, when SELECT would do nothing.
        RmId note = FShowingRecorded() && SessionType() == kBannerSessionLive ? 0x2027F : FRecordable() ? 0x20280 : 0;
        if (note) {
          // The guide's description ends in a space and the note's words
          // start with one: join them by exactly one.
          std::string text = Utf8Or(pDescriptionM.get());
          ref<ZelString> part = RmGetString(note);
          std::string add = Utf8Or(part.get());
          while (!text.empty() && text.back() == ' ') text.pop_back();
          // For a note of blanks or none at all the search gives npos, which the minimum brings
          // down to the size: all is erased and nothing is added. A note " Press" loses one
          // character, and "end. " before it becomes "end. Press".
          add.erase(0, std::min(add.size(), add.find_first_not_of(' ')));
          if (!add.empty()) text += " " + add;
          ZelString::Create(out, Pool(), text.c_str());
        }
      }
      break;
    case 1: TunerToggleGetDescriptionText(out); break;
    case 2: {
      ZelString::Create(out, Pool(), "");
      if (!FSatellite()) break;
      int32_t kind = AudioChoiceKind();
      Append(out->get(), kind == 2 ? 0x20275 : kind == 1 ? 0x20274 : 0x20276);
      if (kind) Append(out->get(), 0x20277);
      break;
    }
    case 3: {
      int32_t state = LocksState();
      // State -1 has no words to go with it, so out stays null.
      if (state < 0 || state > 2) break;
      ZelString::Create(out, Pool(), "");
      Append(out->get(), state == 0 ? 0x20279 : state == 1 ? 0x20278 : 0x2027A);
      Append(out->get(), 0x2027B);
      break;
    }
    case 4:
      ZelString::Create(out, Pool(), "");
      if (FNewMail()) {
        Append(out->get(), 0x2027C);
        Append(out->get(), 0x2027E);
      } else {
        Append(out->get(), 0x2027D);
      }
      break;
    default: break;
  }
}

void BannerControl::RebuildIconWell() {
  // Packs the rows that have a picture, keeping row and picture at the same index of the two
  // arrays. On a unit without a satellite tuner the places 0, 1, 2 hold the rows 0, 3, 4.
  nIconCountM = 0;
  for (int32_t row = 0; row < kIconRows && nIconCountM < kIconRows; row++) {
    if (RmId image = RowImage(row)) {
      aIconRowsM[nIconCountM] = row;
      aIconImagesM[nIconCountM] = image;
      nIconCountM++;
    }
  }
  if (nIconCountM == 0) nSelectedM = 0;
  // The selection is a place, not a row: 4 becomes 2 when three icons are left, and if a row above
  // it disappears the same place names the next row.
  if (nSelectedM > nIconCountM - 1 && nIconCountM > 0) nSelectedM = nIconCountM - 1;
}

void BannerControl::ResetIconWell() {
  RebuildIconWell();
  // Place 0 is row 0, which has a picture in any state, so a newly shown banner opens with the
  // program's description.
  nSelectedM = 0;
}

// --- drawing --------------------------------------------------------------

void BannerControl::SetupPalette() {
  OsdRegion* osd = GetOsdRegion();
  if (!osd) return;
  // Colour 0 has no opacity at all; filling with it, as Draw does with kFullClear, lets the
  // picture through. Colour 5 is about half opaque.
  osd->SetColor(0, OsdColor(0, 0, 0, 0));
  osd->SetColor(5, OsdColor(16, 16, 16, 127));
  osd->SetColorRamp(0, OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255));
}

void BannerControl::FormatTimeLine(ref<ZelString>* out) {
  *out = nullptr;
  if (SessionType() == kBannerSessionPlayback) {
    UiTime length;
    // A recording's length, padding included, comes before the showing's. If the end lies before
    // the start the length stays zero instead of being subtracted the wrong way round.
    if (nRecordingDurationM)
      length.SetDaysSeconds(0, static_cast<uint32_t>(nRecordingDurationM));
    else if (!UiTime::Less(endTimeM, startTimeM))
      length = UiTime::Subtract(endTimeM, startTimeM);
    FormatDuration(out, length, Pool(), false, false, false);
    return;
  }
  // Day 0 is a cleared time: there is no showing, so out stays null and the line is empty.
  if (startTimeM.GetDay() == 0) return;
  UiTime start = startTimeM, end = endTimeM;
  start.ToLocal();
  end.ToLocal();
  ref<ZelString> from, to;
  bool hours24 = UiTwentyFourHourClock();
  FormatTimeOfDay(&from, start, Pool(), hours24, false, 0, false, false);
  FormatTimeOfDay(&to, end, Pool(), hours24, false, 0, false, false);
  ZelString::Format(out, Pool(), "%s - %s", Utf8Or(from.get()), Utf8Or(to.get()));
}

void BannerControl::DrawText(TextControl* control) {
  if (control) control->Draw();
}

void BannerControl::DrawTexts(int32_t x, int32_t y) {
  VxOsdRegion* region = GetDrawRegion();
  Rect title = kTitleRect, time = kTimeRect;
  title.Offset(x, y);
  time.Offset(x, y);
  if (nModeM != kBannerChannelBox) {
    // The icon moves the left edges of title and time and not the right ones, so a wide icon
    // narrows both. When the frame already holds the icon, its shift was kept with it and the icon
    // is not drawn again.
    const int32_t shift = fThumbsInFrameM ? nThumbsShiftM : DrawThumbs(x, y);
    title.left += shift;
    time.left += shift;
  }
  pTitleCtrlM->SetRect(title);
  pTimeCtrlM->SetRect(time);
  Rect r = kClockRect;
  r.Offset(x, y);
  pClockCtrlM->SetRect(r);
  r = kCallSignRect;
  r.Offset(x, y);
  pCallSignCtrlM->SetRect(r);
  r = kChannelRect;
  r.Offset(x, y);
  pChannelCtrlM->SetRect(r);
  r = kRatingRect;
  r.Offset(x, y);
  pRatingCtrlM->SetRect(r);

  ref<ZelString> timeLine;
  FormatTimeLine(&timeLine);
  pTimeCtrlM->SetText(timeLine.get());
  pRatingCtrlM->SetText(pRatingLineM.get());
  // During an entry the digits are drawn without the call sign, which belongs to the channel still
  // tuned.
  if (pChannelCtrlM->IsInEntryMode()) {
    pChannelCtrlM->Draw();
  } else {
    pCallSignCtrlM->SetText(pCallSignM.get());
    pCallSignCtrlM->Draw();
    pChannelCtrlM->Draw();
  }
  if (nModeM != kBannerChannelBox) {
    pTitleCtrlM->SetText(pTitleM.get());
    pTitleCtrlM->SetFontSize(kTitleSize);
    // A title too wide at the normal size is set smaller and six pixels lower. The normal size is
    // set first at each draw, or one long title would leave the following ones small.
    if (pTitleCtrlM->MeasureText() > pTitleCtrlM->GetWidth()) {
      pTitleCtrlM->SetFontSize(kTitleSmallSize);
      Rect lower = pTitleCtrlM->GetRect();
      lower.top += 6;
      pTitleCtrlM->SetRect(lower);
    }
    pTitleCtrlM->SetText(pTitleM.get());  // measured again in its new size
    pTitleCtrlM->Draw();
    pTimeCtrlM->Draw();
    pRatingCtrlM->Draw();
  }
  if (pLogoM) UiDrawImage(region, pLogoM.get(), x + 498, y + 13, 0);
  // The time taken at the start of Draw, not a new reading: FullLook formats the same value, so
  // the look and the clock on the screen agree even across a minute.
  UiTime now = lastDrawM;
  now.ToLocal();
  ref<ZelString> clock;
  FormatTimeOfDay(&clock, now, Pool(), UiTwentyFourHourClock(), false, 0, false, false);
  pClockCtrlM->SetText(clock.get());
  pClockCtrlM->Draw();
}

// Returns how far title and time have to move: an icon 50 wide gives 12, one of 38 gives 0, and so
// does a missing icon. A rating that is neither FKind2 nor FKind3 is drawn as level 0.
int32_t BannerControl::DrawThumbs(int32_t x, int32_t y) {
  int32_t level = thumbsM.FKind2() || thumbsM.FKind3() ? thumbsM.GetLevel() : 0;
  ref<ImageCacheItem> thumbs = GetThumbsIconImage(level, kThumbsIconSet, !FSatellite());
  if (!thumbs) return 0;
  Rect drawn = UiDrawImage(GetDrawRegion(), thumbs.get(), x + 55, y + 4, 1);
  return drawn.Width() - 38;
}

void BannerControl::DrawDescription(int32_t x, int32_t y) {
  ZelRtAssert(pDescriptionCtrlM && pHintCtrlM, "BannerControl::Draw");
  SetupPalette();
  ref<ZelString> text;
  // With no valid selection the program's description is shown, as for row 0.
  int32_t row = nSelectedM >= 0 && nSelectedM < nIconCountM ? aIconRowsM[nSelectedM] : 0;
  RowDescription(row, &text);
  int32_t first = nSelectedM == 0;
  // The first place holds running text and is wrapped; the others hold texts laid out in columns.
  pDescriptionCtrlM->SetWordWrap(first);
  pDescriptionCtrlM->SetColumnMode(!first);
  pDescriptionCtrlM->SetText(text.get());
  pDescriptionCtrlM->Draw();
  int32_t defaultSet = FDigitalTuners() ? 4 : 2;
  // The description has room for 160 / 20 = 8 lines. A text 140 high fills 7 and leaves the last
  // one to the hint; at 160 there is no hint. The height is read after the description has been
  // drawn with its new text.
  if (SessionType() == kBannerSessionLive && first &&
      pDescriptionCtrlM->GetTextHeight() / 20 < kDescriptionRect.Height() / 20 &&
      nGuideChannelSetM != defaultSet) {
    ref<ZelString> hint;
    GuideSetHint(Pool(), nGuideChannelSetM, &hint);
    pHintCtrlM->SetText(hint.get());
    pHintCtrlM->Draw();
  }
  if (!fWellInFrameM) DrawIconWell(x, y);
}

void BannerControl::DrawIconWell(int32_t x, int32_t y) {
  VxOsdRegion* region = GetDrawRegion();
  // The highlight stands at the selected icon: place 2 puts top at the banner's top plus 142.
  int32_t top = y + kIconY + kIconStep * nSelectedM;
  if (fIconWellActiveM) {
    UiDrawResourceImage(region, 0x1E002B, x + 592, top - 4, 0);
    // An arrow is drawn only where there is another icon in that direction. The icons themselves
    // come last, over the highlight.
    if (nSelectedM > 0) UiDrawResourceImage(region, 0x1E002A, x + 642, top - 15, 0);
    if (nSelectedM < nIconCountM - 1) UiDrawResourceImage(region, 0x1E0029, x + 642, top + 25, 0);
  }
  for (int32_t i = 0; i < nIconCountM; i++)
    UiDrawResourceImage(region, aIconImagesM[i], x + kIconX, y + kIconY + kIconStep * i, 0);
}

void BannerControl::MoveTo(const Rect& rect) {
  // If the new rectangle contains the old one and the banner is opaque, the next draw covers all
  // the old pixels and nothing has to be restored behind it. From one line to full goes this way;
  // the way back leaves pixels uncovered and is left to the base class.
  if (OsdDrawShortcuts() && GetShown() && GetDrawRegion() && !GetTransparent() && rect.ContainsRect(GetRect())) {
    SetDirty(1);
    SetRect(rect);
    return;
  }
  BaseWidget::MoveTo(rect);
}

// Builds a byte string of what a full draw depends on; two equal ones mean the same pixels.
// Anything new that Draw comes to read must be added here, or a kept copy would go on showing the
// old state.
std::string BannerControl::FullLook(OsdRegion* osd) {
  std::string look;
  auto number = [&look](uint64_t v) { look.append(reinterpret_cast<const char*>(&v), sizeof v); };
  auto text = [&](const ZelString* s) {
    const char* utf8 = Utf8Or(s);
    size_t n = strlen(utf8);
    // The length goes before the bytes, so that neighbouring texts cannot run together: "ab" with
    // "c" differs from "a" with "bc".
    number(n);
    look.append(utf8, n);
  };
  auto pointer = [&](const void* p) { number(reinterpret_cast<uintptr_t>(p)); };
  const Rect r = GetRect();
  for (int32_t v : {r.left, r.top, r.right, r.bottom, nModeM}) number(static_cast<uint32_t>(v));
  number(GetBackgroundColor());
  pointer(osd);
  number(static_cast<uint32_t>(osd->GetFormat()));
  Rect clip;
  osd->GetClipRect(&clip);
  for (int32_t v : {clip.left, clip.top, clip.right, clip.bottom}) number(static_cast<uint32_t>(v));
  // Taken before the draw sets its colours: a draw that changes none
  // leaves the count as it was.
  ref<OsdColorMap> colours = osd->GetColorMap();
  pointer(colours.get());
  number(colours ? colours->GetChangeCount() : 0);
  // Which picture each resource names.
  pointer(GetResourceManagerState().get());
  number(static_cast<uint32_t>(FSatellite()));
  number(static_cast<uint32_t>(thumbsM.FKind2() || thumbsM.FKind3() ? thumbsM.GetLevel() : 0));
  text(pTitleM.get());
  ref<ZelString> line;
  FormatTimeLine(&line);
  text(line.get());
  text(pRatingLineM.get());
  text(pCallSignM.get());
  pointer(pChannelCtrlM.get());
  text(pChannelCtrlM->GetText());
  number(static_cast<uint32_t>(pChannelCtrlM->GetFontSize()));
  UiTime now = lastDrawM;
  now.ToLocal();
  FormatTimeOfDay(&line, now, Pool(), UiTwentyFourHourClock(), false, 0, false, false);
  text(line.get());
  // The logo is drawn from the item as it holds it now.
  pointer(pLogoM.get());
  if (pLogoM) {
    pointer(pLogoM->GetData());
    pointer(pLogoM->GetDecoded().get());
    number(pLogoM->IsStamped());
    // The same item can be filled again from a changed file, so its pointer alone would not tell
    // the two pictures apart.
    const FsFileStamp& stamp = pLogoM->GetStamp();
    for (uint32_t v : {stamp.sizeM, stamp.dateM, stamp.generationM, stamp.tranCountM}) number(v);
  }
  int32_t row = nSelectedM >= 0 && nSelectedM < nIconCountM ? aIconRowsM[nSelectedM] : 0;
  RowDescription(row, &line);
  text(line.get());
  for (int32_t v : {nSelectedM, nIconCountM, fIconWellActiveM, SessionType(), nGuideChannelSetM, FDigitalTuners()})
    number(static_cast<uint32_t>(v));
  // Drawn or not by the description's height, itself the text's.
  GuideSetHint(Pool(), nGuideChannelSetM, &line);
  text(line.get());
  // The count was added above, so lists of different lengths cannot be mistaken for each other.
  for (int32_t i = 0; i < nIconCountM; i++) number(aIconImagesM[i]);
  return look;
}

bool BannerControl::DrawKept(OsdRegion* osd, const std::string& look) {
  // The files behind the pictures are looked at last, after the cheap tests. The look covers the
  // banner's state, the uses cover pictures changed on disk.
  if (!pKeptM || !pKeptM->pixels || pKeptM->look != look || !ImageUsesHold(Pool(), pKeptM->uses)) return false;
  const Rect r = GetRect();
  pKeptM->pixels->CopyTo(osd, r.left, r.top, 0, 0, r.Width(), r.Height(), false, false, 0);
  osd->AddDirtyRect(r);
  // A full banner is on the screen now, just as after a real draw, so the next smaller one must
  // wipe the area below it.
  fClearFullAreaM = 1;
  nKeptDrawsM++;
  // The colours as the draw leaves them (the same: the look holds the
  // colour map's change count), sent with the pixels.
  SetupPalette();
  osd->SetColor(kTextShadow, OsdColor(16, 16, 16, 255));
  return true;
}

// Works from cheap to costly: the kept copy of the whole banner, then the kept frame with the
// texts drawn over it, then everything. What was drawn is saved on the way, the frame before the
// texts and the whole at the end.
void BannerControl::Draw() {
  VxOsdRegion* region = GetDrawRegion();
  if (!region) return;
  // Its texts are over the picture: the check of what a person sees wants
  // each on the banner's own background.
  osddraws::WidgetScope scope(this, "BannerControl");
  // Set before the looks are built, since FullLook and DrawTexts both take the clock from it.
  lastDrawM = Now();
  const int32_t x = GetRect().left, y = GetRect().top;
  OsdRegion* osd = GetOsdRegion();
  const bool fillOnce = OsdDrawShortcuts() && osd && !GetTransparent();
  // The full banner fills all of its rectangle and draws nothing outside
  // it: a copy of its pixels kept after a draw stands for the next draw of
  // the same look (a digit entry changes at every key, and is drawn; where
  // the region has holes, what shows through them is not the banner's).
  // The copies are of the whole rectangle: a clip that cuts it would
  // shift what they hold.
  Rect clip;
  if (osd) osd->GetClipRect(&clip);
  const bool keep = nModeM == kBannerFull && fillOnce && !pChannelCtrlM->IsInEntryMode() && !osd->HasExclusions() &&
                    (!pLogoM || pLogoM->IsStamped()) && clip.ContainsRect(GetRect());
  std::string look;
  if (keep) {
    look = FullLook(osd);
    if (DrawKept(osd, look)) return;
    // Drawn anew, most often over the same pictures: their files are
    // looked at in one transaction, whose stamps the pictures' own looks
    // in this update then find read.
    if (pKeptM && pKeptM->look != look) ImageUsesHold(Pool(), pKeptM->uses);
  }
  ImageUses uses;
  std::optional<ImageUseRecorder> recorder;
  // Notes the pictures used from here on. It has to be closed before uses is moved into the kept
  // copy at the end.
  if (keep) recorder.emplace(&uses);
  // Its fills and the pictures under its texts come from the kept frame
  // while that stands: a new program changes only what is drawn over them.
  std::string frameLook;
  // Both flags come before FrameLook, which writes the well into the look only when the frame
  // holds it; DrawTexts and DrawDescription use them to avoid drawing those parts again.
  fWellInFrameM = keep && WellBesideTheTexts();
  fThumbsInFrameM = keep;
  if (keep) frameLook = FrameLook(osd);
  const bool framed = keep && DrawFrame(osd, frameLook, &uses);
  if (framed) {
    fClearFullAreaM = 1;
  } else if (nModeM == kBannerFull && fillOnce) {
    // Each pixel filled once: the panel, and the background around it.
    const Rect all = GetRect();
    Rect panel = kFullFill;
    panel.ClampInto(all);
    auto fill = [&](const Rect& piece) {
      // A strip without area is skipped. At its usual place the banner spans 0, 32 to 660, 280 and
      // the panel 98, 102 to 584, 272, which leaves strips above, left, right and below.
      if (piece.Area() > 0) osd->FillRect(piece, GetBackgroundColor());
    };
    fill(Rect(all.left, all.top, all.right, panel.top));
    fill(Rect(all.left, panel.top, panel.left, panel.bottom));
    fill(Rect(panel.right, panel.top, all.right, panel.bottom));
    fill(Rect(all.left, panel.bottom, all.right, all.bottom));
    osd->FillRect(kFullFill, kFullFillColor);
  } else {
    Invalidate();
  }
  if (!framed) {
    if (nModeM == kBannerFull) {
      // The panel was filled above when each pixel is filled once; here it goes over the
      // background that Invalidate left.
      if (osd && !fillOnce) osd->FillRect(kFullFill, kFullFillColor);
    } else if (fClearFullAreaM) {
      if (osd) osd->FillRect(kFullClear, 0);
      // Once is enough: the flag returns with the next full banner.
      fClearFullAreaM = 0;
    }
    if (nModeM == kBannerChannelBox)
      UiDrawResourceImage(region, 0x1E0017, x + 483, y, 1);
    else
      pBackgroundM->DrawHighlightBar(2, 0, 1, 0, 0);
    if (nModeM == kBannerFull) {
      fClearFullAreaM = 1;
      UiDrawResourceImage(region, 0x1E0018, x + 615, y + 32, 0);
      pUpperRuleM->DrawHighlightBar(2, 0, 0, 0, 0);
      pLowerRuleM->DrawHighlightBar(2, 0, 0, 0, 0);
      UiDrawResourceImage(region, 0x1E0013, x + 84, y + 68, 0);
      UiDrawResourceImage(region, 0x1E0014, x + 572, y + 68, 0);
    }
    if (fWellInFrameM) DrawIconWell(x, y);
    if (fThumbsInFrameM) nThumbsShiftM = DrawThumbs(x, y);
    // The frame as drawn, for the next program's texts; a picture that
    // could not be read leaves it to be drawn again.
    if (keep && uses.complete) {
      if (!pFrameM) pFrameM = std::make_unique<KeptBanner>();
      // Cleared before the copy is made, so that pixels only partly renewed or not saved at all
      // cannot match a look.
      pFrameM->look.clear();
      if (SavePixels(osd, &pFrameM->pixels)) {
        pFrameM->look = frameLook;
        // Copied, not moved: the whole banner's copy needs the same list, with the pictures drawn
        // after this added.
        pFrameM->uses = uses;
        pFrameM->thumbsShift = nThumbsShiftM;
      }
    }
  }
  SetupPalette();
  DrawTexts(x, y);
  if (nModeM == kBannerFull) DrawDescription(x, y);
  SetupPalette();
  if (osd) osd->SetColor(kTextShadow, OsdColor(16, 16, 16, 255));
  if (!keep) return;
  recorder.reset();
  if (!uses.complete) return;  // a picture that could not be read: drawn again next time
  if (!pKeptM) pKeptM = std::make_unique<KeptBanner>();
  KeptBanner& kept = *pKeptM;
  // A look is kept when it is drawn the second time: one shown once (a
  // program surfed past) costs no copy, and the copy kept stands for the
  // look before it meanwhile.
  if (kept.drawnOnce != look) {
    kept.drawnOnce = std::move(look);
    return;
  }
  kept.drawnOnce.clear();
  // As with the frame, the look is cleared before saving and set only once the pixels are there.
  kept.look.clear();
  if (!SavePixels(osd, &kept.pixels)) return;
  kept.look = std::move(look);
  kept.uses = std::move(uses);
}

bool BannerControl::SavePixels(OsdRegion* osd, ref<OsdRegion>* kept) {
  const Rect r = GetRect();
  // The region is used again while format and size are the same; otherwise it is dropped and a new
  // one requested. False leaves the reference null, which DrawKept and DrawFrame test for.
  if (!*kept || (*kept)->GetFormat() != osd->GetFormat() || (*kept)->GetRect().Width() != r.Width() ||
      (*kept)->GetRect().Height() != r.Height()) {
    *kept = nullptr;
    // Without the room the banner is drawn each time.
    if (ref<Osd> device = Osd::Current())
      device->CreateMemoryRegionIfRoom(kept, GetOsdManager().get(), r.Width(), r.Height(), osd->GetFormat());
    if (!*kept) return false;
  }
  osd->CopyTo(kept->get(), 0, 0, r.left, r.top, r.Width(), r.Height(), false, false, 0);
  return true;
}

// The counterpart of FullLook for what lies under the texts. Title, times, call sign and clock are
// left out on purpose of the key, so a new program with the same thumbs and icons finds the frame
// still valid.
std::string BannerControl::FrameLook(OsdRegion* osd) {
  std::string look;
  auto number = [&look](uint64_t v) { look.append(reinterpret_cast<const char*>(&v), sizeof v); };
  const Rect r = GetRect();
  for (int32_t v : {r.left, r.top, r.right, r.bottom, nModeM}) number(static_cast<uint32_t>(v));
  number(GetBackgroundColor());
  number(reinterpret_cast<uintptr_t>(osd));
  number(static_cast<uint32_t>(osd->GetFormat()));
  number(static_cast<uint32_t>(osd->GetLineWidth()));
  Rect clip;
  osd->GetClipRect(&clip);
  for (int32_t v : {clip.left, clip.top, clip.right, clip.bottom}) number(static_cast<uint32_t>(v));
  // Which picture each resource names; the bars draw the pictures they
  // took when made, and their files are in the frame's uses.
  number(reinterpret_cast<uintptr_t>(GetResourceManagerState().get()));
  // The thumbs icon's picture (the kept draws' look holds the same).
  number(static_cast<uint32_t>(FSatellite()));
  number(static_cast<uint32_t>(thumbsM.FKind2() || thumbsM.FKind3() ? thumbsM.GetLevel() : 0));
  number(fWellInFrameM);
  // Outside the frame the well is drawn with the description, and a moved selection need not
  // discard the frame.
  if (fWellInFrameM) {
    for (int32_t v : {nSelectedM, nIconCountM, fIconWellActiveM}) number(static_cast<uint32_t>(v));
    for (int32_t i = 0; i < nIconCountM; i++) number(aIconImagesM[i]);
  }
  return look;
}

// The well's pictures lie right of the description and the hint (which end
// at 582 and clip their texts) and below the channel box's lines (which end
// at 103): at its place in the full banner only the logo, drawn after the
// title, could reach it.
bool BannerControl::WellBesideTheTexts() {
  // The description and the hint have absolute places, so the comparison holds only for the
  // banner's usual rectangle. There the well starts at 592 and 108, beyond the description's right
  // edge at 582 and the box's lowest line at 103.
  if (!(GetRect() == kFullRect)) return false;
  const int32_t x = GetRect().left, y = GetRect().top;
  const int32_t wellLeft = x + 592, wellTop = y + kIconY - 4;
  if (wellLeft < kDescriptionRect.right || wellLeft < kHintRect.right) return false;
  for (const Rect& r : {kClockRect, kCallSignRect, kChannelRect})
    if (wellTop < y + r.bottom) return false;
  if (!pLogoM) return true;
  Rect logo = UiDrawImage(GetDrawRegion(), pLogoM.get(), x + 498, y + 13, 0, 1);
  // The logo starts at 498 and 45: it is clear of the well if it is at most 94 wide or at most 63
  // high.
  return logo.right <= wellLeft || logo.bottom <= wellTop;
}

bool BannerControl::DrawFrame(OsdRegion* osd, const std::string& look, ImageUses* uses) {
  if (!pFrameM || !pFrameM->pixels || pFrameM->look != look || !ImageUsesHold(Pool(), pFrameM->uses)) return false;
  const Rect r = GetRect();
  pFrameM->pixels->CopyTo(osd, r.left, r.top, 0, 0, r.Width(), r.Height(), false, false, 0);
  osd->AddDirtyRect(r);
  // Copying the frame reads no pictures, so the recorder sees none of them. Their files are added
  // by hand, or a copy of the whole banner kept from this draw would miss a change in them.
  uses->files.insert(uses->files.end(), pFrameM->uses.files.begin(), pFrameM->uses.files.end());
  // DrawTexts needs the shift of the icon that is in these pixels, which was measured when the
  // frame was drawn.
  nThumbsShiftM = pFrameM->thumbsShift;
  nFramedDrawsM++;
  return true;
}

void BannerControl::DumpState(ZelDumper* dumper) {
  dumper->DumpField("title", "%s", GetTitleUtf8());
  dumper->DumpField("callSign", "%s", GetCallSignUtf8());
  dumper->DumpTime("startTimeM", startTimeM.ToZelTime());
  dumper->DumpTime("endTimeM", endTimeM.ToZelTime());
  dumper->DumpField("recordingDurationM", "%d", nRecordingDurationM);
  // Whether a person sees it: the banner keeps its texts after it timed out.
  dumper->DumpField("shown", "%s", GetWantShown() ? "true" : "false");
}

// --- seams ----------------------------------------------------------------

int32_t BannerControl::FHasVideoSession() { return pVideoSessionM ? 1 : 0; }

int32_t BannerControl::SessionType() { return pVideoSessionM ? pVideoSessionM->GetSessionType() : 0; }

int32_t BannerControl::FSatellite() { return HasSatelliteTuner(); }

int32_t BannerControl::FDigitalTuners() { return HasSatelliteTuner(); }

// The leading colons reach the global function; without them the member would call itself.
int32_t BannerControl::FSetupCompleteBit2() { return ::FSetupCompleteBit2(1); }

int32_t BannerControl::BannerTimeoutSetting() {
  int32_t value = 0;
  // A setting that cannot be read gives 0, which SetTimer takes as having none.
  return GetBannerTimeout(&value) == kZelOk ? value : 0;
}

// No guide channel-set setting yet: the unit's default set.
int32_t BannerControl::ReadGuideChannelSetting() { return FDigitalTuners() ? 4 : 2; }

int32_t BannerControl::FRemoteHasDelimiter() {
  ref<ZelCore> device = GetIrDevice();
  auto* ir = dynamic_cast<IrDevice*>(device.get());
  // Without an infrared device to ask, the remote is assumed to have the key, and CATCHUP is not
  // required during an entry.
  return ir ? ir->HasKey(TVKEY_DELIMITER) : 1;
}

void BannerControl::PlaySound(int32_t effect) { PlaySoundEffect(effect); }

void BannerControl::Bonk() { ::Bonk(); }

UiTime BannerControl::Now() {
  UiTime t;
  t.Now();
  return t;
}

int32_t BannerControl::FShowingRecorded() { return pVideoSessionM && pVideoSessionM->FIsRecording() ? 1 : 0; }

int32_t BannerControl::FCompletedRecording() {
  // Neither live nor a recording still being made: such a showing has ended, so recording it and
  // choosing its audio are not offered.
  return pVideoSessionM && !pVideoSessionM->FIsLive() && !pVideoSessionM->FPlayingRecordingInProgress() ? 1 : 0;
}

ref<DbChannelListItem> BannerControl::TunedChannel() {
  return pVideoSessionM ? pVideoSessionM->GetTunedChannel() : nullptr;
}

int32_t BannerControl::FInputRecordable() { return pVideoSessionM ? pVideoSessionM->FInputRecordable() : 0; }

int32_t BannerControl::CountInputs() {
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  if (!guts) return 0;
  // The lock is held until the count has been read; it is released as the function returns.
  TvVideoLocker hold(guts);
  return guts->GetInputCount();
}

void BannerControl::OtherInputInfo(ref<DbShowing>* showing, int32_t* flag) {
  *showing = nullptr;
  *flag = 0;
  if (!pVideoSessionM) return;
  ref<ZelCore> other;
  pVideoSessionM->GetOtherInputInfo(&other, flag);
  *showing = dynamic_cast<DbShowing*>(other.get());
}

int32_t BannerControl::AudioChoiceKind() { return 0; }

int32_t BannerControl::LocksState() {
  // The lock state lives with the recorder's globals; a process without
  // them has no locks to show.
  ref<PVRGlobals> globals;
  PVRGlobals::Instance(&globals);
  return globals ? GetLocksState() : -1;
}

int32_t BannerControl::FNewMail() {
  // The card is asked only when there are no new messages of the other kind, and a unit without a
  // card has no mail from it.
  if (HasNewMessages()) return 1;
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return cam && cam->HasNewEmail() ? 1 : 0;
}

UiTime BannerControl::PictureTime() {
  UiTime t;
  if (pVideoSessionM)
    t.FromZelTime(pVideoSessionM->GetShowingTime());
  else
    t = Now();
  return t;
}

ref<DbWhatsOnNowQuery> BannerControl::CreateBannerQuery(const UiTime& time, DbChannelListItem* channel) {
  return DbWhatsOnNowQueryImpl::CreateAllChannels(Pool(), GetContextManager(), 3, 1, 0, 10, 0x10004,
                                                  time.ToZelTime(), channel);
}

ZelStatus BannerControl::ReadQueryItem(DbWhatsOnNowRecord* out) {
  // The same status as for an item that is not there, so callers need not test for a query first.
  if (!pBannerQueryM) return errDbNotFound;
  return DbRetryJob(Pool(), [&]() { return pBannerQueryM->GetItemObjects(0, out); });
}

int32_t BannerControl::FQueryActiveReady() { return pBannerQueryM && pBannerQueryM->FActiveSettled() ? 1 : 0; }

int32_t BannerControl::FQueryHasItem() { return pBannerQueryM && pBannerQueryM->FHeld(0) ? 1 : 0; }

int32_t BannerControl::FSameChannel(DbChannelListItem* a, DbChannelListItem* b) {
  // Two missing channels are the same; one missing and one present are not.
  return a && b ? a->FEqual(b) : a == b;
}

void BannerControl::DescribeShowing(DbShowing* showing, DbProgram* program, uint32_t flags,
                                    DbChannelListItem* channel, ref<ZelString>* title, ref<ZelString>* description,
                                    ref<ZelString>* rating) {
  ZelMempool* pool = Pool();
  int32_t kind = static_cast<int32_t>(flags);
  if (program) {
    GetProgramTitleText(title, pool, program, showing, kind, channel);
    GetFullProgramDescription(description, pool, program, showing, true, true, true, FSatellite() != 0, kind,
                              channel);
    GetRatingText(rating, pool, program, showing, true, false, false);
    return;
  }
  // Without a program only the title is set. Description and rating stay as the caller passed
  // them, so callers hand in empty references.
  if (DbRetryJob(pool, [&]() { return GetNoProgramTitleText(title, pool, channel, showing); }) != kZelOk)
    *title = nullptr;
}

ref<DbProgram> BannerControl::ReadProgram(DbShowing* showing) {
  ref<DbProgram> program;
  // A failed read and a missing program both come back as null. The showing itself must not be
  // null.
  if (DbRetryJob(Pool(), [&]() { return showing->GetProgramObject(&program); }) != kZelOk) return nullptr;
  return program;
}

void BannerControl::RecordingTitle(DbRecording* recording, ref<ZelString>* out) {
  RecordingTitleToString(out, Pool(), recording, true, false);
}

int32_t BannerControl::RecordingLength(DbShowing* showing, DbRecording* recording) {
  // In seconds, as FormatTimeLine reads it: a showing of 1800 with paddings of 60 and 120 gives
  // 1980.
  return showing->GetDuration() + recording->GetStartPadding() + recording->GetEndPadding();
}

void BannerControl::ShowingTimes(DbShowing* showing, UiTime* start, UiTime* end) {
  ZelTime s, e;
  showing->GetStartTime(&s);
  showing->GetEndTime(&e);
  start->FromZelTime(s);
  end->FromZelTime(e);
}

void BannerControl::StationCallSign(DbShowing* showing, ref<ZelString>* out) {
  GetStationCallSign(out, Pool(), showing->GetStation());
}

DbThumbsRating BannerControl::ProgramThumbs(DbProgram* program) {
  DbThumbsRating rating;
  // After an error the rating is reset, whatever the call had put into it.
  if (GetThumbsForProgram(program->GetObjectRef(), ProfileName(), &rating) != kZelOk) rating = DbThumbsRating();
  return rating;
}

ref<DbSeries> BannerControl::ReadSeries(DbShowing* showing) {
  ref<DbProgram> program = ReadProgram(showing);
  // A program with either of the two flags set is treated as having no series, and a thumbs key on
  // it then bonks.
  if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return nullptr;
  ref<DbSeries> series;
  if (DbRetryJob(Pool(), [&]() { return program->GetSeriesObject(&series); }) != kZelOk) return nullptr;
  return series;
}

ZelStatus BannerControl::ReadSeriesThumbs(DbSeries* series, DbThumbsRating* out) {
  return GetThumbsForSeries(series->GetObjectRef(), ProfileName(), out);
}

void BannerControl::WriteThumbs(DbSeries* series, DbShowing* showing, const DbThumbsRating& rating) {
  // Read once, so that both ratings go to the same viewer. The showing's is written only if the
  // series' was stored, and one message covers either failure.
  std::string viewer = ProfileName();
  ZelStatus s = SetThumbsForSeries(series->GetObjectRef(), viewer, rating);
  if (s == kZelOk && showing) s = SetThumbsForShowing(showing->GetObjectRef(), viewer, rating);
  if (s != kZelOk) ZelLog(0, 4, "BannerControl", "WARNING: BannerControl: error %s storing thumbs", ZelErrorName(s));
}

int32_t BannerControl::ShowingOffset(DbShowing* showing, int32_t* known) {
  *known = 0;
  // Only live television's picture time is the banner's to read.
  if (!showing || SessionType() != kBannerSessionLive) return 0;
  UiTime picture = PictureTime();
  // A picture time of 0 seconds means there is none yet; the clock takes its place.
  if (picture.GetSeconds() == 0) picture = Now();
  UiTime start, end;
  ShowingTimes(showing, &start, &end);
  *known = 1;
  // Widened before subtracting, so that a picture ten seconds before the start gives -10 and does
  // not wrap. known separates a true offset of 0 from having none.
  return static_cast<int32_t>(static_cast<int64_t>(picture.GetSeconds()) - start.GetSeconds());
}

void BannerControl::PostKeyUsage(int32_t key, int32_t level) {
  int32_t known = 0;
  const int32_t offset = ShowingOffset(pShowingM.get(), &known);
  PostUsageEvent(MakeKeyUsageEvent(key, offset, known, kThumbsKeyUsage, level));
}

void BannerControl::PostViewing(DbShowing* showing, DbProgram* program) {
  // Live television tells only a showing it knows the program of.
  if (!showing || !program) return;
  int32_t known = 0;
  const int32_t offset = ShowingOffset(showing, &known);
  // The first argument is set for anything but live television, where the offset is also unknown
  // and stays 0.
  PostUsageEvent(MakeViewingEvent(SessionType() != kBannerSessionLive, 0, offset, showing,
                                  TvDbUtil::GetPackedProgramId(program)));
}

namespace {

// A logo number: the logo table's index in the low half, the logo set in
// the high half; null when it names none.
ref<ImageCacheItem> LogoOf(int32_t number) {
  if (number <= 0) return nullptr;
  ref<ResourceManagerState> resources = GetResourceManagerState();
  // The number 0x20005 asks for logo 5 in set 2.
  ref<LogoImage> logo = resources ? resources->GetLogo(number & 0xFFFF) : nullptr;
  return logo ? logo->Get(number >> 16, 1) : nullptr;
}

}  // namespace

// The lineup's logo of the channel, else on a satellite unit the one its
// guide channel names.
ref<ImageCacheItem> BannerControl::FindLogo(DbChannelListItem* channel, DbShowing* showing) {
  if (RmGetInteger(kLogoSwitch) != 1) return nullptr;
  ref<DbChannelListItem> entry = channel;
  // Without a channel, the showing's station leads to one; if that finds nothing either, there is
  // no logo.
  if (!entry && showing) GetChannelForStation(Pool(), showing->GetStation(), &entry);
  if (!entry) return nullptr;
  ref<ImageCacheItem> logo = LogoOf(entry->logoIndexM);
  if (!logo && FSatellite()) logo = LogoOf(SatelliteLogoIndex(entry.get()));
  return logo;
}

int32_t BannerControl::SatelliteLogoIndex(DbChannelListItem* channel) {
  return TvDbUtil::GetSatelliteLogoIndex(Pool(), channel);
}

void BannerControl::RunAudioChoice() {
  DialogManager* dialogs = GetDialogManager();
  if (!FSatellite() || !dialogs) return;
  ref<ZelString> title = RmGetString(0x2023E);
  ref<ZelString> text = RmGetString(0x2023F);
  dialogs->ShowOKDialog(title.get(), text.get(), 1, 0);
}

void BannerControl::HandTask(int32_t task) {
  // Without a callback the task is dropped. The argument is handed back as it was given.
  if (pCallbackM) pCallbackM(task, nCallbackArgM);
}

void BannerControl::UpdateWidgetsNow() {
  // Lets the manager update the widgets immediately; a banner that has no manager has nowhere to
  // be drawn and is skipped.
  if (GetManager()) GetManager()->UpdateWidgets();
}
