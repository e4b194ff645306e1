// The guide's banner: what the selection is on, drawn into the guide's own
// region in its three background colours.
#include "ui/watch/guidebanner.h"

#include <cstdio>
#include <initializer_list>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "graphics/imagecache.h"
#include "graphics/osdregion.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"

namespace {

// Lets the constants below be given as position and size, while the plain Rect constructor takes
// left, top, right and bottom. kRatingRect, 380 to 596 by 28 to 52, is thus 216 wide and 24 high.
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

// The title and time rectangles are 5 pixels right of their design place.
const Rect kTitleRect = XYWH(5 + 5, 0, 345, 32);
// The title strip without the 5 pixel move, which ClearControls paints. The control itself starts
// from kTitleRect and is moved by PlaceTitleAndTime.
const Rect kTitlePlainRect = XYWH(5, 0, 345, 32);
const Rect kTimeRect = XYWH(5 + 5, 26, 370, 24);
const Rect kRatingRect(380, 28, 596, 52);
const Rect kDescriptionRect(10, 55, 588, 135);
const Rect kChannelRect(354, 0, 430, 24);
const Rect kCallSignRect(434, 0, 522, 24);
const Rect kClockRect(522, 0, 600, 24);
const Rect kThumbsAreaRect = XYWH(5, 5, 95, 42);
const Rect kLeftCornerRect = XYWH(0, 0, 16, 8);
const Rect kMiddleCornerRect = XYWH(345, 0, 10, 8);

constexpr int32_t kThumbsX = 5;
constexpr int32_t kThumbsY = 0;
// Taken off the drawn icon's width to get the title's shift, so an icon 30 pixels wide moves the
// title by 26.
constexpr int32_t kThumbsOverlap = 4;
constexpr int32_t kClockShadowOffset = 2;
constexpr uint32_t kClockShadowColour = 13;

// Keeps a null pointer out of the "%s" formats and the getters' results, as an unset text reads as
// empty.
const char* Utf8Or(const ZelString* s) { return s ? s->Utf8() : ""; }

// Word wrap and the ellipsis exclude each other here: a wordBreak of 1 wraps the text over several
// rows, and 0 keeps one row per line.
ref<TextControl> MakeText(ZelMempool* pool, VxOsdRegion* region, const Rect& rect, int32_t size, int32_t hAlign,
                          int32_t wordBreak) {
  ref<TextControl> text = new (pool) TextControl(rect, region, nullptr, kTextFontFranklin, size);
  text->SetAlignment(hAlign, kTextVAlignTop);
  text->SetWordWrap(wordBreak);
  // One row per line, cut with "..." where it does not fit.
  text->SetEllipsis(wordBreak ? 0 : 1);
  return text;
}

}  // namespace

// The seven text controls are made once and live as long as the banner; Draw only changes their
// texts, places and the title's font. The colours stay 0 until SetAreaColors and SetHeaderColor
// are called.
GuideBanner::GuideBanner(const Rect& rect, VxOsdRegion* region)
    : BaseControl(rect, region),
      nChannelM(kGuideBannerNoChannel),
      nTitleColorM(0),
      nDescriptionColorM(0),
      nHeaderColorM(0) {
  ZelRtAssert(region != nullptr, "GuideBanner");
  thumbsM.Clear();
  ZelMempool* pool = Pool();
  pTitleCtrlM = MakeText(pool, region, kTitleRect, kTitleSize, kTextAlignLeft, 0);
  pRatingCtrlM = MakeText(pool, region, kRatingRect, 18, kTextAlignLeft, 0);
  pDescriptionCtrlM = MakeText(pool, region, kDescriptionRect, 18, kTextAlignLeft, 1);
  pTimeCtrlM = MakeText(pool, region, kTimeRect, 20, kTextAlignLeft, 0);
  pChannelCtrlM = MakeText(pool, region, kChannelRect, 18, kTextAlignRight, 0);
  pCallSignCtrlM = MakeText(pool, region, kCallSignRect, 18, kTextAlignCenter, 0);
  pClockCtrlM = MakeText(pool, region, kClockRect, 18, kTextAlignRight, 0);
  pClockCtrlM->SetShadow(kClockShadowOffset, kClockShadowColour);
}

// Defined here because the header only forward-declares TextControl and ZelString, and the ref
// members are released where their full types are included.
GuideBanner::~GuideBanner() = default;

// --- contents ---------------------------------------------------------------

void GuideBanner::ShowingTitle(DbShowing* showing, DbProgram* program, uint32_t flags, DbChannelListItem* channel,
                               ref<ZelString>* out) {
  ZelMempool* pool = Pool();
  *out = nullptr;
  // With a program the title is read outside any job of this method, and a failure is not reported
  // to the caller.
  if (program) {
    GetProgramTitleText(out, pool, program, showing, static_cast<int32_t>(flags), channel);
    return;
  }
  // The job may run its lambda more than once, so the text is dropped after a failure rather than
  // trusting what an attempt left in it.
  if (DbRetryJob(pool, [&]() { return GetNoProgramTitleText(out, pool, channel, showing); }) != kZelOk)
    *out = nullptr;
}

void GuideBanner::SetShowing(DbShowing* showing, DbProgram* program, uint32_t showingFlags,
                             DbChannelListItem* channel) {
  // Rating line and description are emptied with every new showing, so SetRatingLine and
  // SetDescription must be called after SetShowing. The thumbs are left as they were.
  ShowingTitle(showing, program, showingFlags, channel, &pTitleM);
  pRatingLineM = nullptr;
  pDescriptionM = nullptr;
  if (showing) {
    ZelTime start, end;
    showing->GetStartTime(&start);
    showing->GetEndTime(&end);
    // Stored in local time, so FormatTimeLine can print them without converting again.
    startTimeM.FromZelTime(start);
    endTimeM.FromZelTime(end);
    startTimeM.ToLocal();
    endTimeM.ToLocal();
    return;
  }
  // Replaces the title just read. When the guide is already set up, that title stays and the
  // description remains empty.
  if (FNoGuideYet()) {
    pTitleM = RmGetString(kNoGuideTitle);
    pDescriptionM = RmGetString(kNoGuideDescription);
  }
  startTimeM.Clear();
  endTimeM.Clear();
}

void GuideBanner::SetNoShowing(DbChannelListItem* channel) {
  // Asked once and kept, so that title and description come from the same answer.
  bool noGuide = FNoGuideYet();
  if (noGuide)
    pTitleM = RmGetString(kNoGuideTitle);
  else
    ShowingTitle(nullptr, nullptr, 0, channel, &pTitleM);
  pRatingLineM = nullptr;
  pDescriptionM = RmGetString(noGuide ? kNoGuideDescription : kNoInfoDescription);
  thumbsM.Clear();
  startTimeM.Clear();
  endTimeM.Clear();
}

// The satellite channel text is not kept in this lineup: every channel
// shows the plain no-guide description.
void GuideBanner::SetChannelInfo(DbChannelListItem* channel, int32_t hiddenMode) {
  (void)hiddenMode;
  // The title is the call sign, or the channel number when the call sign is missing or empty. A
  // null channel leaves the title null.
  pTitleM = nullptr;
  if (channel) {
    const char* name = channel->GetCallsign();
    if (name && *name) {
      ZelString::Create(&pTitleM, Pool(), name);
    } else {
      char number[16];
      DbFormatChannelNumber(channel->GetNumber(), number, sizeof number);
      ZelString::Create(&pTitleM, Pool(), number);
    }
  }
  pRatingLineM = nullptr;
  pDescriptionM = RmGetString(kNoChannelGuide);
  thumbsM.Clear();
  startTimeM.Clear();
  endTimeM.Clear();
}

// The channel number, the call sign and the colours survive; SetChannel is what replaces the first
// two.
void GuideBanner::Clear() {
  pTitleM = pRatingLineM = pDescriptionM = nullptr;
  thumbsM.Clear();
  startTimeM.Clear();
  endTimeM.Clear();
}

void GuideBanner::SetChannel(int32_t number, ZelString* callSign) {
  nChannelM = number;
  pCallSignM = callSign;
}

void GuideBanner::SetRatingLine(ZelString* text) { pRatingLineM = text; }

void GuideBanner::SetDescription(ZelString* text) { pDescriptionM = text; }

void GuideBanner::SetTitle(ZelString* text) { pTitleM = text; }

const char* GuideBanner::GetTitleUtf8() const { return Utf8Or(pTitleM.get()); }
const char* GuideBanner::GetRatingLineUtf8() const { return Utf8Or(pRatingLineM.get()); }
const char* GuideBanner::GetCallSignUtf8() const { return Utf8Or(pCallSignM.get()); }
const char* GuideBanner::GetDescriptionUtf8() const { return Utf8Or(pDescriptionM.get()); }

// --- drawing ----------------------------------------------------------------

void GuideBanner::FormatTimeLine(ref<ZelString>* out) {
  *out = nullptr;
  // A day of 0 marks a cleared start time. The line then stays null, and Draw hands the time
  // control no text.
  if (startTimeM.GetDay() == 0) return;
  ZelMempool* pool = Pool();
  bool hours24 = UiTwentyFourHourClock();
  ref<ZelString> weekday, date, from, to;
  GetWeekdayName(&weekday, startTimeM, pool, true);
  FormatDate(&date, startTimeM, pool, true, false);
  FormatTimeOfDay(&from, startTimeM, pool, hours24, false, 0, false, false);
  FormatTimeOfDay(&to, endTimeM, pool, hours24, false, 0, false, false);
  // The line reads weekday, date, start, a dash and end. Only the start's day is named, even when
  // the showing ends after midnight.
  ZelString::Format(out, pool, "%s %s %s - %s", Utf8Or(weekday.get()), Utf8Or(date.get()), Utf8Or(from.get()),
                    Utf8Or(to.get()));
}

// Starts from the constant rectangles each time, so shifts do not add up from draw to draw and the
// drop Draw gives a long title is undone. Only the left edge moves: a shift of 26 takes the title
// from 10 to 36 and its width from 345 to 319.
void GuideBanner::PlaceTitleAndTime(int32_t shift) {
  Rect title = kTitleRect, time = kTimeRect;
  title.left += shift;
  time.left += shift;
  pTitleCtrlM->SetRect(title);
  pTimeCtrlM->SetRect(time);
}

// Paints no background of its own, so ClearControls has to run before it when old texts must go.
void GuideBanner::Draw() {
  ZelRtAssert(regionM.get() != nullptr, "Draw");
  VxOsdRegion* region = regionM.get();
  ZelMempool* pool = Pool();
  lastDrawM = Now();
  UiTime localNow = lastDrawM;
  localNow.ToLocal();
  OsdRegion* osd = GetOsdRegion();
  osd->SetCurrentRamp(0);

  // A rating of any other kind counts as level 0, which is still looked up and may have an icon.
  int32_t level = thumbsM.FKind2() || thumbsM.FKind3() ? thumbsM.GetLevel() : 0;
  ref<ImageCacheItem> thumbs = GetThumbsIconImage(level, kThumbsIconSet, !FSatellite());
  int32_t shift = 0;
  if (thumbs) shift = UiDrawImage(region, thumbs.get(), kThumbsX, kThumbsY, 1).Width() - kThumbsOverlap;
  // Has to come before the title is measured, because the shift decides the width it must fit.
  PlaceTitleAndTime(shift);

  pTitleCtrlM->SetText(pTitleM.get());
  pRatingCtrlM->SetText(pRatingLineM.get());
  ref<ZelString> timeLine;
  FormatTimeLine(&timeLine);
  pTimeCtrlM->SetText(timeLine.get());

  pChannelCtrlM->SetTextCStr(nChannelM == kGuideBannerNoChannel ? "" : ChannelNumberToString(nChannelM));
  pChannelCtrlM->Draw();
  pCallSignCtrlM->SetText(pCallSignM.get());
  pCallSignCtrlM->Draw();

  // The last draw may have left the small size, so the title is measured in the large one first.
  // If it is too wide it goes from 26 to 16 and its top moves down by 8.
  pTitleCtrlM->SetFontSize(kTitleSize);
  if (pTitleCtrlM->MeasureText() > pTitleCtrlM->GetWidth()) {
    pTitleCtrlM->SetFontSize(kTitleSmallSize);
    Rect lower = pTitleCtrlM->GetRect();
    lower.top += kTitleDrop;
    pTitleCtrlM->SetRect(lower);
  }
  pTitleCtrlM->SetText(pTitleM.get());  // measured again in its new size
  pTitleCtrlM->Draw();

  ref<ZelString> clock;
  FormatTimeOfDay(&clock, localNow, pool, UiTwentyFourHourClock(), false, 0, false, false);
  pClockCtrlM->SetText(clock.get());
  pClockCtrlM->Draw();
  pDescriptionCtrlM->SetText(pDescriptionM.get());
  pDescriptionCtrlM->Draw();
  pTimeCtrlM->Draw();
  pRatingCtrlM->Draw();
}

// Uses the places the controls have now, so after a draw the time strip starts where the thumbs
// icon pushed it. It paints over the texts and therefore belongs before Draw.
void GuideBanner::ClearControls() {
  ZelRtAssert(regionM.get() != nullptr, "ClearControls");
  OsdRegion* osd = GetOsdRegion();
  osd->FillRect(kThumbsAreaRect, nTitleColorM);
  osd->FillRect(kTitlePlainRect, nTitleColorM);
  osd->FillRect(pRatingCtrlM->GetRect(), nTitleColorM);
  osd->FillRect(pTimeCtrlM->GetRect(), nTitleColorM);
  osd->FillRect(pDescriptionCtrlM->GetRect(), nDescriptionColorM);
  for (TextControl* header : {pChannelCtrlM.get(), pCallSignCtrlM.get(), pClockCtrlM.get()})
    osd->FillRect(header->GetRect(), nHeaderColorM);
  // The corners come after the title strip because they lie partly on it: the middle one covers
  // 345 to 355, and the strip reaches 350.
  osd->FillRect(kLeftCornerRect, nHeaderColorM);
  osd->FillRect(kMiddleCornerRect, nHeaderColorM);
}

// A negative number packs two parts, the first in the low 16 bits and the second in the 15 bits
// above: 0x80020007 gives "7-2". The no-channel value -1 is negative too, so it has to be tested
// first.
void GuideBanner::FormatChannelForDump(int32_t number, char* out, uint32_t size) {
  if (number == kGuideBannerNoChannel)
    snprintf(out, size, "???");
  else if (number < 0)
    snprintf(out, size, "%d-%d", number & 0xFFFF, (number >> 16) & 0x7FFF);
  else
    snprintf(out, size, "%d", number);
}

void GuideBanner::DumpState(ZelDumper* dumper) {
  dumper->DumpField("title", "%s", GetTitleUtf8());
  dumper->DumpTime("startTimeLocal", startTimeM.ToZelTime());
  dumper->DumpTime("endTimeLocal", endTimeM.ToZelTime());
  char channel[24];
  FormatChannelForDump(nChannelM, channel, sizeof channel);
  dumper->DumpField("channel", "%s", channel);
}

// --- seams ------------------------------------------------------------------

int32_t GuideBanner::FSatellite() { return HasSatelliteTuner(); }

// The leading colons reach the global function; without them the name would find this member,
// which takes no argument.
int32_t GuideBanner::FSetupCompleteBit2() { return ::FSetupCompleteBit2(1); }

UiTime GuideBanner::Now() {
  UiTime t;
  t.Now();
  return t;
}
