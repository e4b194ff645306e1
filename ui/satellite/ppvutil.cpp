// Pay-per-view: the card's answers, their texts and the packed dates.
#include "ui/satellite/ppvutil.h"

#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/tvdbutil.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/showingtext.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/tvapgutil.h"
#include "video/satvideomanager.h"
#include "video/videomanager.h"
#include "ui/setup/resourceformat.h"

namespace {

constexpr RmId kRmErrorTitle = 0x110086;
constexpr RmId kRmTooEarlyTitle = 0x11008F;
constexpr RmId kRmTooEarlyText = 0x110090;
constexpr RmId kRmTooEarlyHours = 0x110091;  // "%d" hours and "%s" plural suffix
constexpr RmId kRmBoughtTitle = 0x110087;
constexpr RmId kRmLeadSeconds = 0x180034;
constexpr RmId kRmOtherError = 0x1B002A;
constexpr RmId kRmPurchased = 0x1B0028;
constexpr RmId kRmNoCost = 0x2012F;
// The card's text of a purchase answer: an 83-byte line, broken at 82.
constexpr uint32_t kServiceTextColumns = 82;

uint16_t Get16(const uint8_t* record, uint32_t at) {
  return static_cast<uint16_t>(record[at] << 8 | record[at + 1]);
}
void Put16(uint8_t* record, uint32_t at, uint16_t value) {
  record[at] = static_cast<uint8_t>(value >> 8);
  record[at + 1] = static_cast<uint8_t>(value);
}

// The exchange with the process's card: false without a card or an answer.
bool Exchange(int32_t input, CamMsg* request, CamMsg* response) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return cam && cam->SendAndWait(input, request, response);
}

// The event's or channel's PIP indicators.
constexpr int32_t kPipNone = 0;
constexpr int32_t kPipImplicit = 1;
constexpr int32_t kPipExplicit = 2;
constexpr int32_t kPipByChannel = 3;
constexpr ZelStatus kPpvNoEvent = 0x150002;
constexpr ZelStatus kPpvNoIndicator = 0x150003;
constexpr uint8_t kPipService = 8;

// The database codes a step hands back at once, so that its block repeats.
bool FTransient(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}

// The guide channel of the station's channel-list entry (0x150005 when
// there is none), with that entry's channel number.
ZelStatus StationGuideChannel(const DbObjId& station, ref<DbApgChannel>* guide, uint32_t* number) {
  ref<DbChannelList> list;
  ZelStatus s = DbGetChannelList(&list);
  if (FTransient(s)) return s;
  if (!list) return kPpvNoChannel;
  ref<DbChannelListItem> item;
  if (list->GetChannelForStation(station, false, 0, nullptr, &item) != kZelOk || !item) return kPpvNoChannel;
  ref<DbChannel> channel;
  if (ZelStatus e = item->FetchChannel(&channel)) return e;
  if (!channel->HasApgChannel()) return kPpvNoChannel;
  if (ZelStatus e = channel->GetApgChannelObject(guide)) return e;
  if (!*guide) return kPpvNoChannel;
  if (number) *number = item->GetNumber();
  return kZelOk;
}

uint32_t PipChannelOf(const DbApgChannel* guide, uint32_t number) {
  return (guide->HasPipChannelNumber() ? static_cast<uint32_t>(guide->GetPipChannelNumber()) : number) & 0xFFFF;
}

int32_t TagOfChannel(uint32_t pipChannel) {
  return static_cast<int32_t>(0x80000000u | ((pipChannel << 16) & 0x3FF0000u));
}

PipTuneawayExchange gTuneaway = nullptr;

// The satellite video manager's exchange on the proxy's input, under its lock.
int32_t VideoManagerTuneaway(TvVideoProxy* proxy, CamMsg* request, CamMsg* response) {
  ref<TvVideoManager> video = GetVideoManager();
  auto* satellite = dynamic_cast<TvVideoStelvixGuts*>(video.get());
  if (!satellite || !proxy) return 0;
  TvVideoLocker lock(satellite);
  return satellite->PerformPipTuneaway(proxy, request, response);
}

}  // namespace

void SetPipTuneawayExchange(PipTuneawayExchange exchange) { gTuneaway = exchange; }

ZelStatus GetPipMessageTagNoRetry(const DbShowing* showing, int32_t* tag, bool checkOnly) {
  *tag = -1;
  if (!showing) return errDbNotFound;
  if (!showing->HasApgScheduleEvent()) return kPpvNoEvent;
  ref<DbApgScheduleEvent> event;
  if (ZelStatus s = showing->GetApgScheduleEventObject(&event)) return s;
  if (!event) return kPpvNoEvent;
  if (!event->HasEventPipIndicator()) return kPpvNoIndicator;
  switch (event->GetEventPipIndicator()) {
    case kPipNone:
      return kPpvTooEarly;
    case kPipImplicit: {
      if (checkOnly) return kZelOk;
      ref<DbApgChannel> guide;
      uint32_t number = 0;
      if (ZelStatus s = StationGuideChannel(showing->GetStation(), &guide, &number)) return s;
      ZelTime start;
      showing->GetStartTime(&start);
      ZelCalendar utc{};
      ZelSecondsToCalendar(static_cast<uint32_t>(start.Value() / 1000000000LL), &utc);
      const uint32_t day = static_cast<uint32_t>(utc.mday + 1);
      *tag = static_cast<int32_t>(static_cast<uint32_t>(TagOfChannel(PipChannelOf(guide.get(), number))) |
                                  ((day << 11) & 0xF800u) | ((static_cast<uint32_t>(utc.hour) << 6) & 0x7C0u) |
                                  (static_cast<uint32_t>(utc.min) & 0x3Fu));
      return kZelOk;
    }
    case kPipExplicit:
      if (checkOnly) return kZelOk;
      if (!event->HasPipMessageNumber()) return kPpvNoPipTag;
      *tag = static_cast<int32_t>(0x80000000u | (static_cast<uint32_t>(event->GetPipMessageNumber()) & 0xFFFFu));
      return kZelOk;
    case kPipByChannel: {
      ref<DbApgChannel> guide;
      uint32_t number = 0;
      if (ZelStatus s = StationGuideChannel(showing->GetStation(), &guide, &number)) return s;
      if (!guide->HasChannelPipIndicator()) return kPpvNoIndicator;
      switch (guide->GetChannelPipIndicator()) {
        case kPipNone:
          return kPpvTooEarly;
        case kPipImplicit:
          if (!checkOnly) *tag = TagOfChannel(PipChannelOf(guide.get(), number));
          return kZelOk;
        case kPipExplicit:
          if (checkOnly) return kZelOk;
          if (!guide->HasPipMessageNumber()) return kPpvNoPipTag;
          *tag = static_cast<int32_t>(0x80000000u | (static_cast<uint32_t>(guide->GetPipMessageNumber()) & 0xFFFFu));
          return kZelOk;
        case kPipByChannel:
          return kPpvNoPipFrequency;
        default:
          return kZelOk;
      }
    }
    default:
      return kZelOk;
  }
}

int32_t GetPipMessageTag(ZelMempool* pool, const DbShowing* showing) {
  int32_t tag = -1;
  DbRetryJob(pool, [&]() -> ZelStatus { return GetPipMessageTagNoRetry(showing, &tag, false); });
  return tag;
}

ZelStatus PPVUtil::GetPipTuneData(ZelMempool* pool, const DbShowing* showing, TransponderParams* out) {
  if (!showing) return errDbNotFound;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbApgBoot> boot;
    if (ZelStatus s = DbApgBoot::FetchByPath("/ApgBoot", &boot)) return s;
    if (!boot->HasPipScid()) return kPpvNoPipScid;
    out->streamIdA = static_cast<uint16_t>(boot->GetPipScid());
    out->streamIdB = 0xFFFF;
    ref<DbApgChannel> guide;
    if (ZelStatus s = StationGuideChannel(showing->GetStation(), &guide, nullptr)) return s;
    if (!guide->HasPipFrequencyIndex()) return kPpvNoPipFrequency;
    int32_t network = 0;
    ZelStatus s = CheckApgChannel(pool, guide.get(), &network);
    if (FTransient(s)) return s;
    if (s != kZelOk) network = 0;
    int32_t polarization = 0;
    // The guide's network table, else the built-in one.
    if ((s = LookUpFrequencyInfo(pool, static_cast<uint32_t>(network), guide->GetPipFrequencyIndex(), out,
                                 &polarization, false)))
      return s;
    if ((s = LookUpSatConfigTuning(pool, static_cast<uint32_t>(network), polarization, out, false))) return s;
    out->reserved = kPipService;
    out->pipChannel = 0xFFFE;
    return kZelOk;
  });
}

ZelStatus PPVUtil::GetPurchaseInfo(ZelMempool* pool, DbShowing* showing, TvVideoProxy* proxy,
                                   ref<PurchaseActionResponse>* response, int32_t* purchased, int32_t* pipTag,
                                   ref<ZelString>* message) {
  *purchased = 0;
  TransponderParams tune;
  tune.frequency = 0;
  tune.streamIdA = tune.streamIdB = 0xFFFF;
  tune.port = tune.systemCode = tune.reserved = 0;
  tune.pipChannel = 0xFFFE;
  *response = new (pool) PurchaseActionResponse();
  *pipTag = GetPipMessageTag(pool, showing);
  if (*pipTag == -1) return kPpvNoPipTag;
  if (ZelStatus s = GetPipTuneData(pool, showing, &tune)) return s;

  ref<::GetPurchaseInfo> request = new (pool) ::GetPurchaseInfo();
  uint8_t image[kTransponderRecordBytes];
  tune.Encode(image);
  request->SetPurchase(image, static_cast<uint32_t>(*pipTag));
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  const bool paused = machine && machine->FBooting();
  if (paused) machine->Pause();
  const int32_t answered = (gTuneaway ? gTuneaway : VideoManagerTuneaway)(proxy, request.get(), response->get());
  if (paused) machine->Continue();
  if (!answered) {
    *response = nullptr;
    return kPpvPipExchangeFailed;
  }
  PurchaseActionResponse* answer = response->get();
  if (CanPurchase(answer, purchased)) {
    uint8_t record[kPpvRecordBytes];
    answer->GetText(record);
    ref<DbProgram> program;
    ref<ZelString> title;
    DbRetryJob(pool, [&]() -> ZelStatus {
      program = nullptr;
      return showing->GetProgramObject(&program);
    });
    // The display title, with the episode's: at most 41 characters.
    if (program) ShowingTitleToString(&title, pool, program.get(), true, false, false);
    memset(record + kPpvTitle, 0, kPpvTextBytes);
    if (title) strncpy(reinterpret_cast<char*>(record + kPpvTitle), title->Utf8(), kPpvTextBytes - 1);
    ZelTime start;
    showing->GetStartTime(&start);
    UiTime when;
    when.FromZelTime(start);
    SetRecordStart(when, record);
    Put16(record, kPpvChannel, static_cast<uint16_t>(TvDbUtil::GetChannelNumber(pool, showing)));
    memcpy(answer->GetBuffer() + 13, record, kPpvRecordBytes);
    return kZelOk;
  }
  const ZelStatus error = PurchaseStatusToError(answer);
  if (error == kPpvCardText) {
    char text[kPurchaseInfoTextBytes + 1];
    answer->GetMessageText(text, sizeof text);
    *message = new (pool) ZelString(text);
  }
  return error;
}

ZelTime PpvGmtFromCalendar(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
  if (year > 2030) year = 2030;
  ZelCalendar calendar{};
  calendar.sec = 0;
  calendar.min = minute;
  calendar.hour = hour;
  calendar.mday = day - 1;
  calendar.mon = month;
  calendar.year = year - 1900;
  uint32_t seconds = 0;
  // The calendar fields are GMT: the record's date is never read in the zone.
  if (!ZelCalendarToSeconds(&calendar, &seconds)) return ZelTime(0);
  return ZelTime(static_cast<int64_t>(seconds) * 1000000000LL);
}

UiTime PPVUtil::GetRecordStartAt(const UiTime& now, uint16_t monthDay, uint16_t hourMinute) {
  int32_t month = 0, weekday = 0, day = 0, year = 0;
  UiTime::Breakdown(now, &month, &weekday, &day, &year);
  const int32_t nowMonth = month;
  if (monthDay != 0xFFFF) {
    month = monthDay / 100 - 1;
    day = monthDay % 100;
  }
  if (nowMonth == 0 && month == 11) {
    year--;
  } else if (month < nowMonth - 1) {
    year++;
  }
  int32_t hour = static_cast<int32_t>(now.GetHour());
  int32_t minute = static_cast<int32_t>(now.GetMinute());
  if (hourMinute != 0xFFFF) {
    hour = (hourMinute / 100) % 100;
    minute = hourMinute % 100;
    if (hourMinute / 10000 == 1 && hour <= 11) hour += 12;
  }
  UiTime start;
  start.FromZelTime(PpvGmtFromCalendar(year, month, day, hour, minute));
  return start;
}

UiTime PPVUtil::GetRecordStart(uint16_t monthDay, uint16_t hourMinute) {
  UiTime now;
  now.Now();
  return GetRecordStartAt(now, monthDay, hourMinute);
}

void PPVUtil::SetRecordStart(const UiTime& start, uint8_t record[kPpvRecordBytes]) {
  int32_t month = 0, weekday = 0, day = 0, year = 0;
  UiTime::Breakdown(start, &month, &weekday, &day, &year);
  Put16(record, kPpvStartMonthDay, static_cast<uint16_t>((month + 1) * 100 + day));
  Put16(record, kPpvStartHourMinute, static_cast<uint16_t>(start.GetHour() * 100 + start.GetMinute()));
}

int32_t PPVUtil::DurationToSeconds(uint16_t hoursMinutes) {
  if (hoursMinutes == 0xFFFF) return 0;
  return (hoursMinutes / 100) * 3600 + (hoursMinutes % 100) * 60;
}

void PPVUtil::FormatCost(ref<ZelString>* out, ZelMempool* pool, int32_t cents) {
  if (cents < 0) {
    *out = RmGetString(kRmNoCost);
    return;
  }
  ZelString::Format(out, pool, "$%d.%02d", cents / 100, cents % 100);
}

bool PPVUtil::CanPurchase(const PurchaseActionResponse* response, int32_t* purchased) {
  if (response->GetCamStatus() != 0 || response->GetProgramStatus() != 0) return false;
  const uint8_t ca = response->GetCaStatus();
  if (ca & 0x20) {
    *purchased = 1;
    return true;
  }
  if (ca & 0x10) {
    *purchased = 1;
    return false;
  }
  return (ca & 0x86) == 0x80;
}

ZelStatus PPVUtil::PurchaseStatusToError(const PurchaseActionResponse* response) {
  char text[kPurchaseResponseTextBytes + 1];
  if (response->GetMessageText(text, sizeof text) > 0) return kPpvCardText;
  const uint8_t ca = response->GetCaStatus();
  if ((ca & 0x30) == 0x10) return kPpvCaStatusBought;
  switch (response->GetCamStatus()) {
    case 1: return kPpvCardStatus1;
    case 2: return kPpvCardStatus2;
    case 4: return kPpvTooEarly;
    case 5: return kPpvCardStatus5;
    default: break;
  }
  static const struct {
    uint8_t bit;
    ZelStatus code;
  } kProgramBits[] = {{0x01, kPpvProgram01}, {0x08, kPpvProgram08}, {0x04, kPpvProgram04}, {0x02, kPpvProgram02},
                      {0x10, kPpvProgram10}, {0x80, kPpvProgram80}, {0x20, kPpvProgram20}, {0x40, kPpvProgram40}};
  const uint8_t program = response->GetProgramStatus();
  for (const auto& b : kProgramBits)
    if (program & b.bit) return b.code;
  return ca == 0 ? kPpvCaStatus0 : 0;
}

ZelStatus PPVUtil::CancelStatusToError(uint8_t status) {
  switch (status) {
    case 1: return kPpvCardStatus1;
    case 2: return kPpvCardStatus2;
    case 4: return kPpvTooEarly;
    case 5: return kPpvCardStatus5;
    default: return kPpvNoCard;
  }
}

ZelStatus PPVUtil::CancelPurchase(ZelMempool* pool, uint32_t cookie, uint8_t slot, int16_t id) {
  ref<CancelPurchaseFromMenu> request = new (pool) CancelPurchaseFromMenu(slot, static_cast<uint16_t>(id));
  request->SetCookie(cookie);
  ref<CancelPurchaseResponse> response = new (pool) CancelPurchaseResponse();
  if (!Exchange(0, request.get(), response.get())) return kPpvNoCard;
  const uint8_t status = response->GetStatus();
  return status == 0 ? 0 : CancelStatusToError(status);
}

ZelStatus PurchasePPV(ZelMempool* pool, PayPerView* message, uint32_t pipTag, ref<ZelString>* messageOut) {
  if (!message) return kPpvNoCard;
  uint8_t record[kPpvRecordBytes];
  memset(record, 0, sizeof record);
  message->GetText(record);
  UiTime start = PPVUtil::GetRecordStart(Get16(record, kPpvStartMonthDay), Get16(record, kPpvStartHourMinute));
  int32_t month = 0, weekday = 0, day = 0, year = 0;
  UiTime::Breakdown(start, &month, &weekday, &day, &year);

  ref<PurchaseAction> request = new (pool) PurchaseAction();
  request->SetCookie(message->GetCookie());
  request->SetAction(1);
  request->SetOptions(static_cast<uint8_t>(month), static_cast<uint8_t>(day), static_cast<uint16_t>(year));
  request->SetPpvRecord(record);
  request->SetOfferValue(pipTag);
  ref<PurchaseActionResponse> response = new (pool) PurchaseActionResponse();
  const int32_t input = (message->GetCommandWord() & kCamInputFlag) ? 1 : 0;
  if (!Exchange(input, request.get(), response.get())) return kPpvNoCard;

  char text[kPurchaseResponseTextBytes + 1];
  // A long card text is cut to the line the screens show, never left stale.
  const uint32_t length = response->GetMessageText(text, sizeof text);
  if (length > 0) {
    char shown[kServiceTextColumns + 1];
    memset(shown, 0, sizeof shown);
    const int32_t bounded = length < sizeof shown ? static_cast<int32_t>(length) : static_cast<int32_t>(sizeof shown);
    FormatServiceText(text, bounded, shown, static_cast<int32_t>(sizeof shown), kServiceTextColumns, -1, 1, 0);
    *messageOut = new (pool) ZelString(shown);
  }
  if (response->GetCamStatus() == 0) {
    if (length == 0) *messageOut = RmGetString(kRmPurchased);
    return 0;
  }
  return PPVUtil::PurchaseStatusToError(response.get());
}

void PPVUtil::GetErrorTexts(ZelMempool* pool, ZelStatus code, ref<ZelString>* title, ref<ZelString>* message,
                            const UiTime* start) {
  *title = RmGetString(kRmErrorTitle);
  static const struct {
    ZelStatus code;
    RmId text;
  } kTexts[] = {
      {0x140001, 0x110095}, {0x15000A, 0x1B0026}, {0x15000B, 0x1B001A}, {0x15000C, 0x1B001D},
      {0x15000D, 0x1B001E}, {0x15000E, 0x1B0027}, {0x15000F, 0x1B0020}, {0x150010, 0x1B0033},
      {0x150011, 0x1B0031}, {0x150013, 0x1B0015}, {0x150015, 0x1B0024}, {0x150017, 0x1B0020},
      {0x160001, 0x1B0012}, {0x160003, 0x1B001F}, {0x160004, 0x1B0017}, {0x160005, 0x1B0021},
  };
  if (code == kPpvCardText) return;  // the card's own text stays
  if (code == kPpvTooEarly) {
    *title = RmGetString(kRmTooEarlyTitle);
    ref<ZelString> text = RmGetString(kRmTooEarlyText);
    const int32_t lead = RmGetInteger(kRmLeadSeconds);
    UiTime now;
    now.NowLocal();
    if (start && static_cast<int64_t>(start->seconds) > static_cast<int64_t>(now.seconds) + lead) {
      const int32_t hours = lead / 3600;
      ref<ZelString> when;
      RmFormatChecked(&when, pool, kRmTooEarlyHours, "ds", hours, hours == 1 ? "" : "s");
      ZelString::Format(message, pool, "%s %s", text ? text->Utf8() : "", when ? when->Utf8() : "");
    } else {
      *message = new (pool) ZelString(text ? text->Utf8() : "");
    }
    return;
  }
  if (code == kPpvCaStatusBought) *title = RmGetString(kRmBoughtTitle);
  for (const auto& t : kTexts) {
    if (t.code == code) {
      *message = RmGetString(t.text);
      return;
    }
  }
  *message = RmGetString(kRmOtherError);
}

void PPVUtil::GetPurchaseStatusTexts(ZelMempool*, uint8_t caStatus, const UiTime& start, ref<ZelString>* status,
                                     ref<ZelString>* detail, int32_t* flag) {
  *flag = 0;
  *status = nullptr;
  *detail = nullptr;
  if (caStatus & 0x01) {
    *status = RmGetString(0x20138);
    *detail = RmGetString(0x2013D);
  } else if (caStatus & 0x02) {
    *status = RmGetString(0x20139);
    *detail = RmGetString(0x2013E);
  } else if (caStatus & 0x20) {
    *flag = 1;
    UiTime now;
    now.Now();
    const bool before = UiTime::Less(now, start);
    *status = RmGetString(before ? 0x2013B : 0x2013C);
    *detail = RmGetString(before ? 0x20140 : 0x20141);
  }
}
