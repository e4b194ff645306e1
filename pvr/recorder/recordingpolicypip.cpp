// The recording policy's pay-per-view questions: whether a showing is
// pay-per-view, when its recording expires, and the PIP tag that names its
// event to the access card.
#include "pvr/recorder/recordingpolicy.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"

namespace {

// The event's or channel's PIP indicators.
constexpr int32_t kPipNone = 0;
constexpr int32_t kPipImplicit = 1;
constexpr int32_t kPipExplicit = 2;
constexpr int32_t kPipByChannel = 3;

constexpr ZelStatus kPipNotPayPerView = 0x150001;
constexpr ZelStatus kPipNoEvent = 0x150002;
constexpr ZelStatus kPipNoIndicator = 0x150003;
constexpr ZelStatus kPipNoMessageNumber = 0x150004;
constexpr ZelStatus kPipNoChannel = 0x150005;
constexpr ZelStatus kPipByFrequency = 0x150006;

// Bit 31 marks a tag and the channel's low ten bits go to bits 16 to 25: channel 500 (0x1F4) gives
// 0x81F40000. Higher channel bits are dropped. Bits 26 to 30 stay clear, so a tag is negative as
// an int32_t but cannot equal the -1 that means none.
int32_t TagOfChannel(uint32_t pipChannel) {
  return static_cast<int32_t>(0x80000000u | ((pipChannel << 16) & 0x3FF0000u));
}

// Bit 31 plus the low 16 bits of the number: 300 (0x12C) gives 0x8000012C.
int32_t TagOfMessage(int32_t number) {
  return static_cast<int32_t>(0x80000000u | (static_cast<uint32_t>(number) & 0xFFFFu));
}

}  // namespace

uint32_t GetPipChannelNumber(const DbApgChannel* guide, uint32_t number) {
  return (guide->HasPipChannelNumber() ? static_cast<uint32_t>(guide->GetPipChannelNumber()) : number) & 0xFFFF;
}

ZelStatus GetStationPipGuideChannel(const DbObjId& station, ref<DbApgChannel>* guide, uint32_t* number) {
  *guide = nullptr;
  ref<DbChannelList> list;
  ZelStatus s = DbGetChannelList(&list);
  // A retryable status must reach the caller's job unchanged so that the job can run again; other
  // list failures end as kPipNoChannel when no list came back.
  if (DbJobFRetryable(s)) return s;
  if (!list) return kPipNoChannel;
  ref<DbChannelListItem> item;
  if (list->GetChannelForStation(station, false, 0, nullptr, &item) != kZelOk || !item) return kPipNoChannel;
  ref<DbChannel> channel;
  if (ZelStatus e = item->FetchChannel(&channel)) return e;
  if (!channel->HasApgChannel()) return kPipNoChannel;
  if (ZelStatus e = channel->GetApgChannelObject(guide)) return e;
  if (!*guide) return kPipNoChannel;
  // Written only on success, so callers preset their number.
  if (number) *number = item->GetNumber();
  return kZelOk;
}

// The event's indicator decides first, and only kPipByChannel hands the decision to the station's
// guide channel. The tag is reset before the first check, so each early return leaves -1.
ZelStatus GetPipMessageTagNoRetry(const DbShowing* showing, int32_t* tag, bool checkOnly) {
  *tag = -1;
  if (!showing) return errDbNotFound;
  if (!showing->HasApgScheduleEvent()) return kPipNoEvent;
  ref<DbApgScheduleEvent> event;
  if (ZelStatus s = showing->GetApgScheduleEventObject(&event)) return s;
  if (!event) return kPipNoEvent;
  if (!event->HasEventPipIndicator()) return kPipNoIndicator;
  switch (event->GetEventPipIndicator()) {
    case kPipNone:
      return kPipNotPayPerView;
    case kPipImplicit: {
      // Answered before the channel list is touched, so the yes/no question needs no guide channel
      // for the station here.
      if (checkOnly) return kZelOk;
      ref<DbApgChannel> guide;
      uint32_t number = 0;
      if (ZelStatus s = GetStationPipGuideChannel(showing->GetStation(), &guide, &number)) return s;
      ZelTime start;
      showing->GetStartTime(&start);
      ZelCalendar utc{};
      ZelSecondsToCalendar(static_cast<uint32_t>(start.Value() / ZelTime::kNsPerSec), &utc);
      // The start in UTC fills the low 16 bits: day in bits 11 to 15, hour in 6 to 10, minute in 0
      // to 5. An mday of 14 at 20:30 gives 0x7800 | 0x500 | 0x1E = 0x7D1E, and with channel 500
      // the tag is 0x81F47D1E.
      const uint32_t day = static_cast<uint32_t>(utc.mday + 1);
      *tag = static_cast<int32_t>(static_cast<uint32_t>(TagOfChannel(GetPipChannelNumber(guide.get(), number))) |
                                  ((day << 11) & 0xF800u) | ((static_cast<uint32_t>(utc.hour) << 6) & 0x7C0u) |
                                  (static_cast<uint32_t>(utc.min) & 0x3Fu));
      return kZelOk;
    }
    case kPipExplicit:
      if (checkOnly) return kZelOk;
      if (!event->HasPipMessageNumber()) return kPipNoMessageNumber;
      *tag = TagOfMessage(event->GetPipMessageNumber());
      return kZelOk;
    // Here checkOnly still needs the guide channel, because the channel's own indicator holds the
    // answer.
    case kPipByChannel: {
      ref<DbApgChannel> guide;
      uint32_t number = 0;
      if (ZelStatus s = GetStationPipGuideChannel(showing->GetStation(), &guide, &number)) return s;
      if (!guide->HasChannelPipIndicator()) return kPipNoIndicator;
      switch (guide->GetChannelPipIndicator()) {
        case kPipNone:
          return kPipNotPayPerView;
        case kPipImplicit:
          // Unlike an implicit event, an implicit channel puts no start time in the tag, so its
          // showings share one tag.
          if (!checkOnly) *tag = TagOfChannel(GetPipChannelNumber(guide.get(), number));
          return kZelOk;
        case kPipExplicit:
          if (checkOnly) return kZelOk;
          if (!guide->HasPipMessageNumber()) return kPipNoMessageNumber;
          *tag = TagOfMessage(guide->GetPipMessageNumber());
          return kZelOk;
        // The event already deferred to the channel, so a channel that defers again ends the
        // search with a code.
        case kPipByChannel:
          return kPipByFrequency;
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
  // Each attempt starts by resetting the tag to -1 and sets it only just before kZelOk, so an
  // attempt that fails inside the function leaves -1 for the caller.
  DbRetryJob(pool, [&]() -> ZelStatus { return GetPipMessageTagNoRetry(showing, &tag, false); });
  return tag;
}

ZelStatus IsPayPerViewShowing(const DbShowing* showing, int32_t* flag) {
  *flag = 0;
  if (!showing) return errDbNotFound;
  if (UnitDigitalTunerCount() <= 0) {
    ref<DbStation> station;
    if (ZelStatus s = showing->GetStationObject(&station)) return s;
    *flag = station && station->GetPayPerView() != 0;
    return kZelOk;
  }
  int32_t tag = -1;
  const ZelStatus s = GetPipMessageTagNoRetry(showing, &tag, true);
  // Only retryable statuses leave as errors; the flag is still 0 then, and the caller's job
  // decides about another run.
  if (DbJobFRetryable(s)) return s;
  // Missing guide data, or any other answer: not pay-per-view.
  *flag = s == kZelOk;
  return kZelOk;
}

int32_t CheckPayPerViewShowing(ZelMempool* pool, const DbShowing* showing) {
  int32_t flag = 0;
  // The flag counts only when the whole job succeeded.
  if (DbRetryJob(pool, [&]() -> ZelStatus { return IsPayPerViewShowing(showing, &flag); }) != kZelOk) return 0;
  return flag;
}

ZelStatus TvKeluRecordingPolicy::GetExpirationTime(const DbShowing* showing, ZelTime* out) {
  ZelTime start;
  // A null showing skips this read and then leaves through the errDbNotFound of
  // IsPayPerViewShowing.
  if (showing) showing->GetStartTime(&start);
  *out = ZelTime(start.Value() + GetDefaultKeepTime().Value());
  // Asked after the ordinary expiry is stored, since this question can return early and the caller
  // still gets a time.
  int32_t ppv = 0;
  if (ZelStatus s = IsPayPerViewShowing(showing, &ppv)) return s;
  if (ppv) *out = TvDbUtil::MaxTime();
  return kZelOk;
}
