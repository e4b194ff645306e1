// Pay-per-view: the card's answers, their texts and the packed dates.
#include "ui/satellite/ppvutil.h"

#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelarray.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/showingtext.h"
#include "ui/recordings/satelliteservices.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/tvapgutil.h"
#include "ui/setup/resourceformat.h"
#include "video/satvideomanager.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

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

// Record numbers are big-endian: bytes 0x04, 0xD3 read as 0x04D3, which is 1235. The caller must
// keep both at and at + 1 inside the record.
uint16_t Get16(const uint8_t* record, uint32_t at) {
  return static_cast<uint16_t>(record[at] << 8 | record[at + 1]);
}
// The inverse of Get16, high byte first; the same bound on at + 1 applies.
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

constexpr uint8_t kPipService = 8;

constexpr RmId kRmDefaultTitle = 0x20124;
constexpr RmId kRmDefaultDescription = 0x20125;
// MakeEventShowing stores this as the MPAA rating when neither the guide showing nor the channel's
// default program has a rating.
constexpr int32_t kNoRating = 8;
// An offer's title and description: a 43-byte line, broken at 42.
constexpr int32_t kOfferTextBytes = 43;
// Types 0 and 3 both build a new showing from the record and differ in where the description comes
// from; types 1 and 2 look the showing up in the schedule. GetShowingForOffer leaves the showing
// null for another value without reporting an error.
enum OfferType : uint8_t { kOfferEvent = 0, kOfferCurrent = 1, kOfferNext = 2, kOfferEventGuideText = 3 };

ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

// Now, or the next half-hour boundary (minute 30 below it, else the next
// full hour); keepSeconds: the seconds of now stay.
ZelTime NextHalfHour(const ZelTime& now, bool keepSeconds) {
  // Whole seconds since the epoch, so a fraction of a second is dropped. At 10:47:20 the sum is 13
  // * 60 - 20 = 760 seconds, giving 11:00:00, or 780 and 11:00:20 with keepSeconds. At exactly
  // 10:30:00 it moves on to 11:00:00, so the result is later than now even on a boundary.
  const int64_t seconds = now.Value() / 1000000000LL;
  const int64_t minute = (seconds / 60) % 60;
  const int64_t add = (minute < 30 ? 30 - minute : 60 - minute) * 60 - (keepSeconds ? 0 : seconds % 60);
  return ZelTime((seconds + add) * 1000000000LL);
}

ref<ZelString> OfferText(ZelMempool* pool, const uint8_t* field, bool keepBreaks) {
  // The field may be filled to its last byte without a NUL; the extra byte gives strlen below a
  // sure end.
  char raw[kPpvTextBytes + 1];
  memcpy(raw, field, kPpvTextBytes);
  raw[kPpvTextBytes] = 0;
  char shown[kOfferTextBytes];
  // FormatServiceText returns without touching its destination when the source length is 0, so an
  // empty field depends on this clearing to become an empty string.
  memset(shown, 0, sizeof shown);
  // With the line limit at -1 the formatter adds no breaks of its own at the wrap column; the text
  // is cut at 42 characters by the buffer size, and the breaks left are those of the source when
  // keepBreaks is set.
  FormatServiceText(raw, static_cast<int32_t>(strlen(raw)), shown, kOfferTextBytes, kOfferTextBytes - 1, -1,
                    keepBreaks ? 1 : 0, 0);
  return new (pool) ZelString(shown);
}

ref<ZelString> OfferTitle(ZelMempool* pool, const uint8_t* record) {
  const char* title = reinterpret_cast<const char*>(record + kPpvTitle);
  // An empty field and the single character "0" both count as no title. A real title is cleaned
  // without its line breaks, so it stays on one line.
  if (!record || title[0] == 0 || strcmp(title, "0") == 0) return RmGetString(kRmDefaultTitle);
  return OfferText(pool, record + kPpvTitle, false);
}

// The item's station; a detached "PPV" one when the item has none.
ZelStatus ChannelStation(ZelMempool* pool, DbChannelListItem* item, ref<DbStation>* out) {
  if (!item) return errDbCorruptObject;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ZelStatus s = item->FetchStation(out);
    // A channel without a station must still be able to carry an offer, so this one error is
    // replaced by a detached station that uses "PPV" for both of its names. Other errors go back
    // to the caller.
    if (s == errDbNotFound) {
      ref<ZelString> name = new (pool) ZelString("PPV");
      DbStation::NewDetached(out, pool, name.get(), name.get());
      return kZelOk;
    }
    return s;
  });
}

// The display title of the showing's program into the record's title.
void FillRecordTitle(ZelMempool* pool, DbShowing* showing, uint8_t* record) {
  ref<DbProgram> program;
  DbRetryJob(pool, [&]() -> ZelStatus {
    // Resetting the output at the start of the body keeps a repeated attempt from leaving the
    // object of an earlier one. The other jobs here clear their results for the same reason.
    program = nullptr;
    return showing->GetProgramObject(&program);
  });
  // Without a program the title the card sent stays in the record.
  if (!program) return;
  ref<ZelString> title;
  ShowingTitleToString(&title, pool, program.get(), true, false, false);
  // The field is cleared first and the copy stops one byte short, so it stays NUL-terminated and
  // keeps no tail of a longer old title. If no display title comes back, the field is left blank.
  memset(record + kPpvTitle, 0, kPpvTextBytes);
  if (title) strncpy(reinterpret_cast<char*>(record + kPpvTitle), title->Utf8(), kPpvTextBytes - 1);
}

// The channel item a record's PIP channel names; 0xFFFF: the one watched.
ZelStatus FindChannelForRecord(ZelMempool* pool, uint16_t pip, DbChannelListItem* watching,
                               ref<DbChannelListItem>* out) {
  *out = nullptr;
  // The watched channel may itself be null, and this still answers kZelOk; the caller has to test
  // the item as well as the status.
  if (pip == 0xFFFF) {
    *out = watching;
    return kZelOk;
  }
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    ref<DbChannelList> list;
    ZelStatus s = DbGetChannelList(&list);
    if (!list) return s;
    // FindChannelByPipNumber can succeed without writing a station, so the null id set here is
    // what marks "no match" for the idFile test below.
    DbObjId station = DbNullObjId;
    s = PPVUtil::FindChannelByPipNumber(pip, list.get(), &station);
    // This status can come from a failed channel or guide read inside the search. The list's best
    // channel for the number is then used, with numbers that have bit 15 set looked up as 0x7FFF.
    if (s == errDbNotFound) {
      *out = list->GetBestChannelForNumber((pip & 0x8000) ? 0x7FFF : pip, -1);
      return kZelOk;
    }
    if (s != kZelOk) return s;
    // With no station found the item stays null and the status is still kZelOk; GetShowingForOffer
    // turns that into kPpvNoCard.
    if (station.idFile != 0) list->GetChannelForStation(station, false, 0, nullptr, out);
    return kZelOk;
  });
}

// A detached showing of program on the item's station from start.
ZelStatus Placeholder(ZelMempool* pool, DbChannelListItem* item, const ZelTime& start, int32_t duration,
                      DbProgram* program, ref<DbShowing>* out) {
  // A showing stores its start as a day number since the epoch and the seconds within that day.
  // For example 946731600 seconds becomes day 10957 and second 46800, which is 13:00 GMT.
  const int64_t seconds = start.Value() / 1000000000LL;
  DbShowing::NewDetached(out, pool, static_cast<int32_t>(seconds / 86400), duration,
                         static_cast<int32_t>(seconds % 86400));
  ref<DbStation> station;
  // On this error out already holds a showing that has no station. FindCurrentShowing clears it,
  // FindNextShowing keeps it in a local and MakeEventShowing passes it on with the error.
  if (ZelStatus s = ChannelStation(pool, item, &station)) return s;
  (*out)->SetStation(station.get());
  if (program) (*out)->SetProgram(program);
  return kZelOk;
}

// A saved program with the default title (series cleared); rating, when
// not negative, as its MPAA rating.
ZelStatus DefaultProgram(ZelMempool* pool, int32_t mpaa, ref<DbProgram>* out) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    // Creating and saving the program belong to one transaction. The status so far is handed to
    // EndTransaction, and its answer is the result of the job, so a failure to close the
    // transaction is reported too.
    DbJob::BeginTransaction(0);
    ref<ZelString> title = RmGetString(kRmDefaultTitle);
    ZelStatus s = DbProgram::New(title.get(), out);
    if (s == kZelOk) {
      (*out)->ClearSeries();
      // A negative rating means none is known, and the program is then saved without one.
      if (mpaa >= 0) (*out)->SetMpaaRating(mpaa);
      s = DbJobSaveObject(out->get());
    }
    return DbJob::EndTransaction(s);
  });
}

// The first showing of the item's station on the air from now to the next
// half hour; none and create: a placeholder of a new default program,
// starting now, no length. Any error leaves out null.
ZelStatus FindCurrentShowing(ZelMempool* pool, DbChannelListItem* item, bool create, ref<DbShowing>* out) {
  *out = nullptr;
  if (!item) return kPpvNoChannel;
  const ZelTime now = Now();
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    ZelCoreArray found(pool, kOwnerDatabase);
    // The range ends at the coming half-hour boundary, with the seconds dropped: asked at 10:47:20
    // it runs to 11:00:00.
    if (ZelStatus e = DbGetShowingsInRange(item->GetStationRef(), now, NextHalfHour(now, false), &found, 1)) return e;
    if (found.Count() > 0) *out = static_cast<DbShowing*>(found.Get(0).get());
    return kZelOk;
  });
  // An error, a found showing or a caller that does not want a placeholder ends here. The last
  // case answers kZelOk with a null showing, so the status alone does not say that something is on
  // the air.
  if (s != kZelOk || *out || !create) return s;
  ref<DbProgram> program;
  if ((s = DefaultProgram(pool, -1, &program)) == kZelOk) s = Placeholder(pool, item, now, 0, program.get(), out);
  if (s != kZelOk) *out = nullptr;
  return s;
}

// Answers the station's next scheduled showing. When the schedule has none, it makes a zero-length
// placeholder with a newly saved default program, starting when the showing on the air ends. The
// rating is used just for that placeholder; a scheduled showing keeps its own.
ZelStatus FindNextShowing(ZelMempool* pool, DbChannelListItem* item, int32_t rating, ref<DbShowing>* out) {
  *out = nullptr;
  if (!item) return kPpvNoChannel;
  const ZelTime now = Now();
  ref<DbShowing> next, onAir;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    next = nullptr;
    return DbFindNextShowing(item->GetStationRef().idFile, now, &next);
  });
  if (s == kZelOk && next) {
    *out = next;
    return kZelOk;
  }
  // Having no next showing is the expected reason to build a placeholder, so errDbNotFound goes on
  // while other errors stop here.
  if (s != kZelOk && s != errDbNotFound) return s;
  // The status is ignored on purpose of the fallback: without a showing on the air, onAir stays
  // null and the start remains the half-hour boundary chosen below.
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbStationDay> day;
    int32_t index = 0;
    onAir = nullptr;
    return DbFindShowingAtTime(item->GetStationRef(), now, &day, &index, &onAir);
  });
  // The seconds of now are kept here, so at 10:47:20 the fallback start is 11:00:20. The end of
  // the showing on the air replaces it when there is one.
  ZelTime start = NextHalfHour(now, true);
  if (onAir) onAir->GetEndTime(&start);
  ref<DbProgram> program;
  if ((s = DefaultProgram(pool, rating, &program))) return s;
  ref<DbShowing> made;
  if ((s = Placeholder(pool, item, start, 0, program.get(), &made))) return s;
  *out = made;
  return kZelOk;
}

// The offer's description: the record's own (fromRecord), else the watched
// channel's guide text, else the offer channel's current program's, else
// the default text.
ref<ZelString> OfferDescription(ZelMempool* pool, const uint8_t* record, DbChannelListItem* watching,
                                DbChannelListItem* item, bool fromRecord) {
  ref<ZelString> text;
  // The record's first description byte guards both of the first two sources. An empty description
  // therefore skips the watched channel's guide text as well and goes straight to the offer
  // channel's current program.
  if (record[kPpvDescription] != 0) {
    if (fromRecord) {
      text = OfferText(pool, record + kPpvDescription, true);
    } else if (watching) {
      DbRetryJob(pool, [&]() -> ZelStatus {
        text = nullptr;
        // The guide's text of what the watched channel shows now.
        ref<DbStationDay> day;
        int32_t index = 0;
        ref<DbShowing> onAir;
        ref<DbProgram> program;
        ref<DbApgProgram> apg;
        // The chain runs from showing to program to guide program, and a failed or empty step
        // drops through to the channel's own description. Lookup errors in this job are answered
        // with kZelOk, because a missing text is no reason to refuse the offer.
        if (DbFindShowingAtTime(watching->GetStationRef(), Now(), &day, &index, &onAir) == kZelOk && onAir &&
            onAir->GetProgramObject(&program) == kZelOk && program && program->HasApgProgram() &&
            program->GetApgProgramObject(&apg) == kZelOk && apg && apg->GetCwpDescriptionCount() > 0) {
          ref<ZelString> raw;
          apg->GetCwpDescription(0, &raw);
          TvApgUtil::ApgTextToString(&text, pool, raw.get());
          if (text && text->Utf8Length() > 0) return kZelOk;
        }
        // Else the watched channel's own.
        ref<DbChannel> channel;
        ref<DbApgChannel> guide;
        if (watching->FetchChannel(&channel) != kZelOk || !channel->HasApgChannel()) return kZelOk;
        if (channel->GetApgChannelObject(&guide) != kZelOk || !guide || !guide->HasCwpDescription()) return kZelOk;
        ref<ZelString> raw;
        guide->GetCwpDescription(&raw);
        TvApgUtil::ApgTextToString(&text, pool, raw.get());
        return kZelOk;
      });
    }
  }
  // An empty text counts as none, for instance when cleaning dropped all its characters.
  if (!text || text->Utf8Length() == 0) {
    ref<DbShowing> current;
    // create is false, so looking for a description does not save a default program as a side
    // effect.
    FindCurrentShowing(pool, item, false, &current);
    ref<DbProgram> program;
    if (current)
      DbRetryJob(pool, [&]() -> ZelStatus {
        program = nullptr;
        return current->GetProgramObject(&program);
      });
    // A program with either of the two flags set is passed over even if it has a description, and
    // the default text is used instead.
    if (program && !program->FBitsFlag0() && !program->FBitsFlag1() && program->HasDescription()) {
      ref<ZelString> raw;
      program->GetDescription(&raw);
      TvApgUtil::ApgTextToString(&text, pool, raw.get());
    }
  }
  if (!text || text->Utf8Length() == 0) text = RmGetString(kRmDefaultDescription);
  return text;
}

// A placeholder for an event offer: its own title, description, start and
// length; the rating from the guide, else the channel's default program,
// else 8; a new saved program.
ZelStatus MakeEventShowing(ZelMempool* pool, uint8_t* record, DbChannelListItem* watching, DbChannelListItem* item,
                           bool fromRecord, uint16_t duration, ref<DbShowing>* out) {
  ref<ZelString> title = OfferTitle(pool, record);
  ref<ZelString> description = OfferDescription(pool, record, watching, item, fromRecord);
  const UiTime start = PPVUtil::GetRecordStart(Get16(record, kPpvStartMonthDay), Get16(record, kPpvStartHourMinute));
  // The resolved start is written back at once, which replaces 0xFFFF markers with real values.
  // GetShowingForOffer therefore finds a date in the record and does not overwrite it from the
  // showing.
  PPVUtil::SetRecordStart(start, record);
  const int32_t seconds = PPVUtil::DurationToSeconds(duration);
  // -1 means no rating found yet. tv remembers which scale a found rating belongs to, since TV and
  // MPAA ratings go to different setters on the new program.
  int32_t rating = -1;
  bool tv = false;
  DbRetryJob(pool, [&]() -> ZelStatus {
    rating = -1;
    ref<DbStationDay> day;
    int32_t index = 0;
    ref<DbShowing> guide;
    ref<DbProgram> program;
    // A failed guide lookup is not an error for the offer; the rating stays -1 and the channel's
    // default program is tried next.
    if (DbFindShowingAtTime(item->GetStationRef(), start.ToZelTime(), &day, &index, &guide) != kZelOk || !guide)
      return kZelOk;
    // The showing's own TV rating comes first, then the program's TV rating, then its MPAA rating.
    if (guide->HasTvRating()) {
      rating = guide->GetTvRating(), tv = true;
    } else if (guide->GetProgramObject(&program) == kZelOk && program) {
      if (program->HasTvRating())
        rating = program->GetTvRating(), tv = true;
      else if (program->HasMpaaRating())
        rating = program->GetMpaaRating();
    }
    return kZelOk;
  });
  if (rating < 0) {
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbChannel> channel;
      // A channel that cannot be read fails the whole offer, unlike missing guide data or a
      // missing default program below, which just leave the rating unknown.
      if (item->FetchChannel(&channel) != kZelOk || !channel) return kPpvNoChannel;
      ref<DbApgChannel> guide;
      if (!channel->HasApgChannel() || channel->GetApgChannelObject(&guide) != kZelOk || !guide ||
          !guide->HasDefaultProgram())
        return kZelOk;
      ref<DbProgram> program;
      if (DbProgram::Fetch(guide->GetDefaultProgram(), &program) != kZelOk || !program) return kZelOk;
      if (program->HasTvRating())
        rating = program->GetTvRating(), tv = true;
      else if (program->HasMpaaRating())
        rating = program->GetMpaaRating();
      return kZelOk;
    });
    if (s != kZelOk) return s;
  }
  ref<DbShowing> made;
  // No program is passed, because the one for this offer is created further down. On failure the
  // unfinished showing is still handed out, so callers must go by the status and not by a non-null
  // out.
  if (ZelStatus s = Placeholder(pool, item, start.ToZelTime(), seconds, nullptr, &made)) {
    *out = made;
    return s;
  }
  made->SetReason(5);
  ref<DbProgram> program;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbJob::BeginTransaction(0);
    ZelStatus e = DbProgram::New(title.get(), &program);
    if (e == kZelOk) {
      // The found rating is stored on its own scale. With none found, tv is false and the MPAA
      // rating becomes kNoRating.
      if (tv)
        program->SetTvRating(rating);
      else
        program->SetMpaaRating(rating < 0 ? kNoRating : rating);
      program->SetDescription(description.get());
      e = DbJobSaveObject(program.get());
    }
    return DbJob::EndTransaction(e);
  });
  // The program is attached once its transaction has succeeded. If saving fails, the showing is
  // returned without a program, together with the error.
  if (s == kZelOk) made->SetProgram(program.get());
  *out = made;
  return s;
}

// Null selects VideoManagerTuneaway; GetPurchaseInfo makes that choice at the time of the call.
PipTuneawayExchange gTuneaway = nullptr;

// The satellite video manager's exchange on the proxy's input, under its lock.
int32_t VideoManagerTuneaway(TvVideoProxy* proxy, CamMsg* request, CamMsg* response) {
  ref<TvVideoManager> video = GetVideoManager();
  // A missing manager or one of another kind gives null here, and the 0 returned becomes
  // kPpvPipExchangeFailed. The video reference is declared before the lock, so the manager is
  // still held when the lock is released.
  auto* satellite = dynamic_cast<TvVideoStelvixGuts*>(video.get());
  if (!satellite || !proxy) return 0;
  TvVideoLocker lock(satellite);
  return satellite->PerformPipTuneaway(proxy, request, response);
}

}  // namespace

// Replaces the exchange for the whole process; passing null goes back to the video manager's.
void SetPipTuneawayExchange(PipTuneawayExchange exchange) { gTuneaway = exchange; }

// Resolves a PIP number to a station. The list must first know a channel for the number, or the
// answer is kPpvNoChannel with no search made. That channel is tested first, then the guide's
// items. With no match at all the result is kZelOk and station is untouched, so the caller must
// set it to a null id beforehand.
ZelStatus PPVUtil::FindChannelByPipNumber(uint32_t number, DbChannelList* list, DbObjId* station) {
  // Numbers with bit 15 set share one list entry: 0x8123 is looked up as 0x7FFF. The full number
  // is still what the guide channels are compared with.
  const uint32_t lookup = (number & 0x8000) ? 0x7FFF : number;
  ref<DbChannelListItem> item;
  if (list->GetChannelByNumber(lookup, -1, &item) != kZelOk || !item) return kPpvNoChannel;
  // The channel's own satellite-guide channel, when it carries that number.
  auto pipMatches = [number](const DbChannelListItem* entry, ZelStatus* error, DbObjId* found) {
    ref<DbChannel> channel;
    // False has two meanings, told apart by error: kZelOk says this entry does not match and the
    // search goes on, anything else ends it.
    if ((*error = entry->FetchChannel(&channel)) != kZelOk || !channel->HasApgChannel()) return false;
    ref<DbApgChannel> apg;
    if ((*error = channel->GetApgChannelObject(&apg)) != kZelOk || !apg || !apg->HasPipChannelNumber()) return false;
    if (static_cast<uint16_t>(apg->GetPipChannelNumber()) != static_cast<uint16_t>(number)) return false;
    *found = channel->GetStation();
    return true;
  };
  ZelStatus error = kZelOk;
  if (pipMatches(item.get(), &error, station)) return kZelOk;
  if (error != kZelOk) return error;
  for (ref<DbChannelList::Iterator> it = list->GetInGuideItems(); it->FValid(); it->Next()) {
    DbChannelListItem* entry = it->GetItem();
    DbObjId found = DbNullObjId;
    if (pipMatches(entry, &error, &found)) {
      *station = found;
      return kZelOk;
    }
    if (error != kZelOk) return error;
    // A weaker match on the channel's own number, compared in 16 bits. The loop goes on after it,
    // because a later entry whose guide channel carries the PIP number still wins; among several
    // weak matches the last one stays.
    if (static_cast<int16_t>(entry->GetNumber()) == static_cast<int16_t>(number)) *station = entry->GetStationRef();
  }
  return kZelOk;
}

// Turns the card's offer into a showing and brings the offer's record into line with it. The
// record is copied out, its channel resolved, the showing found or made by offer type, and the
// changed record put back. PurchasePPV later sends that record to the card, so this has to run
// before it.
ZelStatus PPVUtil::GetShowingForOffer(ZelMempool* pool, DbChannelListItem* watching, HandlePurchaseOffer* offer,
                                      ref<DbShowing>* out) {
  *out = nullptr;
  if (!offer) return kPpvNoCard;
  uint8_t record[kPpvRecordBytes];
  offer->GetText(record);
  const uint8_t type = offer->GetOfferType();
  const uint16_t duration = offer->GetDuration();
  ref<DbChannelListItem> item;
  if (FindChannelForRecord(pool, Get16(record, kPpvChannel), watching, &item) != kZelOk) return kPpvNoChannel;
  if (!item) return kPpvNoCard;
  // The PIP number gives way to the number of the channel found, so the lookup must already have
  // read this field.
  Put16(record, kPpvChannel, static_cast<uint16_t>(item->GetNumber()));
  ZelStatus s = kZelOk;
  switch (type) {
    case kOfferEvent:
    case kOfferEventGuideText:
      s = MakeEventShowing(pool, record, watching, item.get(), type == kOfferEvent, duration, out);
      break;
    case kOfferCurrent:
      s = FindCurrentShowing(pool, item.get(), true, out);
      if (*out) FillRecordTitle(pool, out->get(), record);
      break;
    case kOfferNext:
      // The cast matters: a stored 0xFFFF becomes -1, which DefaultProgram takes as no rating.
      // Without it the value would be 65535 and be set as a rating.
      s = FindNextShowing(pool, item.get(), static_cast<int16_t>(Get16(record, kPpvRating)), out);
      if (*out) FillRecordTitle(pool, out->get(), record);
      break;
    default:
      break;
  }
  // The date is filled from the showing when the card gave none. Event offers have had theirs
  // resolved in MakeEventShowing, so this serves the offers for the current and the next showing.
  if (*out && Get16(record, kPpvStartMonthDay) == 0xFFFF) {
    ZelTime start;
    (*out)->GetStartTime(&start);
    UiTime when;
    when.FromZelTime(start);
    SetRecordStart(when, record);
  }
  // The record goes back even when s is an error, with the new channel number in it. The earlier
  // returns leave the offer as it came.
  offer->PutRecord(record);
  return s;
}

// Fills the tuning data for the station's PIP service from the boot object and the guide channel.
// The fields are written as they are found, so after an error out may be partly filled and must
// not be used.
ZelStatus PPVUtil::GetPipTuneData(ZelMempool* pool, const DbShowing* showing, TransponderParams* out) {
  if (!showing) return errDbNotFound;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbApgBoot> boot;
    if (ZelStatus s = DbApgBoot::FetchByPath("/ApgBoot", &boot)) return s;
    if (!boot->HasPipScid()) return kPpvNoPipScid;
    out->streamIdA = static_cast<uint16_t>(boot->GetPipScid());
    out->streamIdB = 0xFFFF;
    ref<DbApgChannel> guide;
    if (ZelStatus s = GetStationPipGuideChannel(showing->GetStation(), &guide, nullptr)) return s;
    if (!guide->HasPipFrequencyIndex()) return kPpvNoPipFrequency;
    int32_t network = 0;
    ZelStatus s = CheckApgChannel(pool, guide.get(), &network);
    // A retryable error has to leave the job so that it can be run again. Any other failure to
    // find the network is tolerated by using network 0.
    if (DbJobFRetryable(s)) return s;
    if (s != kZelOk) network = 0;
    int32_t polarization = 0;
    // The guide's network table, else the built-in one.
    if ((s = LookUpFrequencyInfo(pool, static_cast<uint32_t>(network), guide->GetPipFrequencyIndex(), out,
                                 &polarization, false)))
      return s;
    // The polarization comes from the frequency lookup above, so this must follow it.
    if ((s = LookUpSatConfigTuning(pool, static_cast<uint32_t>(network), polarization, out, false))) return s;
    out->reserved = kPipService;
    out->pipChannel = 0xFFFE;
    return kZelOk;
  });
}

// Asks the card, through a tune to the showing's PIP service, whether the showing can be bought.
// The response is an empty object if the tag or tuning data is missing, null if the exchange
// fails, and the card's answer otherwise. message is set just for kPpvCardText.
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

  // The leading colons are needed: inside this member the plain name means the member itself, not
  // the card message class.
  ref<::GetPurchaseInfo> request = new (pool) ::GetPurchaseInfo();
  uint8_t image[kTransponderRecordBytes];
  tune.Encode(image);
  request->SetPurchase(image, static_cast<uint32_t>(*pipTag));
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  // The guide's state machine is paused while it is booting. Remembering that in paused pairs
  // Continue with the Pause made here, and Continue runs before the answer is tested so a failed
  // exchange resumes it as well.
  const bool paused = machine && machine->FBooting();
  if (paused) machine->Pause();
  const int32_t answered = (gTuneaway ? gTuneaway : VideoManagerTuneaway)(proxy, request.get(), response->get());
  if (paused) machine->Continue();
  if (!answered) {
    *response = nullptr;
    return kPpvPipExchangeFailed;
  }
  PurchaseActionResponse* answer = response->get();
  // For a showing that can be bought, the answer's record gets the showing's title, start and
  // channel. The answer is passed on as the purchase message, and PurchasePPV reads its record
  // from such a message.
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
    answer->PutRecord(record);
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

// Compares the proxy's input with the showing and does not ask the card about a purchase. Channel
// number and showing object must both match and the input must be ready; a nonzero noAssume gives
// 0 at once.
int32_t PPVUtil::IsTunedToPurchasedShowing(DbShowing* showing, TvVideoProxy* proxy, int32_t noAssume) {
  if (!showing || !proxy || noAssume) return 0;
  ref<DbShowing> source = proxy->GetInputSource();
  ref<DbChannelListItem> tuned = proxy->GetTunedChannel();
  if (!source || !tuned) return 0;
  const int32_t number = TvDbUtil::GetChannelNumber(showing->Pool(), showing);
  // The sign test comes first, as a negative number cast to unsigned would turn into a huge
  // channel number.
  if (number < 0 || static_cast<uint32_t>(number) != tuned->GetNumber()) return 0;
  if (source->GetObjectRef() != showing->GetObjectRef()) return 0;
  return proxy->IsInputReady() ? 1 : 0;
}

namespace {

// The recording screens' question: the purchase menu object is the proxy
// whose input the card is asked on.
ZelStatus RecordingsPurchaseInfo(ZelMempool* pool, DbShowing* showing, ZelCore* purchaseMenu,
                                 ref<PayPerView>* message, int32_t* status, int32_t* service, int32_t* extra) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return kPpvNoCard;
  ref<PurchaseActionResponse> response;
  ref<ZelString> text;
  // A menu object that is not a proxy becomes null here; the default exchange refuses a null
  // proxy, which ends as kPpvPipExchangeFailed.
  const ZelStatus s = PPVUtil::GetPurchaseInfo(pool, showing, dynamic_cast<TvVideoProxy*>(purchaseMenu), &response,
                                               status, service, &text);
  *message = response.get();
  *extra = 0;
  return s;
}

bool RecordingsAssumePurchased(TvVideoWatchProxy* proxy, DbShowing* showing, int32_t fNoAssumePurchase) {
  return PPVUtil::IsTunedToPurchasedShowing(showing, proxy, fNoAssumePurchase) != 0;
}

}  // namespace

void InstallPpvHooks() { SetPpvPurchaseHooks(&RecordingsPurchaseInfo, &RecordingsAssumePurchased); }

// month counts from 0 and day from 1. The calendar struct wants the day from 0 and the year from
// 1900, so 13:30 on December 11, 2026 arrives as month 11 and is stored as mon 11, mday 10, year
// 126. Years after 2030 are taken as 2030, and a date that cannot be converted gives time 0.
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
  // Seconds are widened before the multiplication, since the nanosecond count does not fit in 32
  // bits.
  return ZelTime(static_cast<int64_t>(seconds) * 1000000000LL);
}

// Decodes a record's packed start against a given clock. The month-day field is month * 100 + day,
// and 0xFFFF in either field takes the value from the clock. The year is inferred, because the
// record has none.
UiTime PPVUtil::GetRecordStartAt(const UiTime& now, uint16_t monthDay, uint16_t hourMinute) {
  int32_t month = 0, weekday = 0, day = 0, year = 0;
  UiTime::Breakdown(now, &month, &weekday, &day, &year);
  const int32_t nowMonth = month;
  if (monthDay != 0xFFFF) {
    month = monthDay / 100 - 1;
    day = monthDay % 100;
  }
  // In January a December date belongs to last year: on January 3, 2026, 1231 gives 2025.
  // Otherwise a date more than one month back belongs to next year: on December 30, 2026, 102
  // gives January 2, 2027. In June, a May date stays in this year while an April date moves to the
  // next.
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
    // A leading 1 in a five-digit value marks the afternoon: 10130 gives hour 1, minute 30 and
    // then 13:30. The test on 11 leaves 11230 at 12:30, and a plain 1330 is already 13:30.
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

// Breakdown counts months from 0, hence the + 1: December 11 at 13:30 is stored as 1211 and 1330.
// The hour is written in 24-hour form without the afternoon digit, which GetRecordStartAt also
// reads.
void PPVUtil::SetRecordStart(const UiTime& start, uint8_t record[kPpvRecordBytes]) {
  int32_t month = 0, weekday = 0, day = 0, year = 0;
  UiTime::Breakdown(start, &month, &weekday, &day, &year);
  Put16(record, kPpvStartMonthDay, static_cast<uint16_t>((month + 1) * 100 + day));
  Put16(record, kPpvStartHourMinute, static_cast<uint16_t>(start.GetHour() * 100 + start.GetMinute()));
}

// Packed as hours * 100 + minutes, so 130 is 5400 seconds; 0xFFFF means no duration and gives 0.
// There is no afternoon digit here: 10130 is 101 hours and 30 minutes.
int32_t PPVUtil::DurationToSeconds(uint16_t hoursMinutes) {
  if (hoursMinutes == 0xFFFF) return 0;
  return (hoursMinutes / 100) * 3600 + (hoursMinutes % 100) * 60;
}

// A negative amount means no cost is known, while 0 is shown as "$0.00". The two-digit cents keep
// 5 from reading as fifty: it becomes "$0.05", and 399 becomes "$3.99".
void PPVUtil::FormatCost(ref<ZelString>* out, ZelMempool* pool, int32_t cents) {
  if (cents < 0) {
    *out = RmGetString(kRmNoCost);
    return;
  }
  ZelString::Format(out, pool, "$%d.%02d", cents / 100, cents % 100);
}

// Both the card status and the program status must be 0 before the CA bits count. purchased is set
// to 1 but not cleared here, so the caller has to zero it first.
bool PPVUtil::CanPurchase(const PurchaseActionResponse* response, int32_t* purchased) {
  if (response->GetCamStatus() != 0 || response->GetProgramStatus() != 0) return false;
  const uint8_t ca = response->GetCaStatus();
  // Bit 0x20 is tested before 0x10, so 0x30 answers true. With 0x10 alone the showing counts as
  // purchased but the answer is false, and PurchaseStatusToError reports kPpvCaStatusBought.
  if (ca & 0x20) {
    *purchased = 1;
    return true;
  }
  if (ca & 0x10) {
    *purchased = 1;
    return false;
  }
  // Bit 0x80 must be set with 0x02 and 0x04 both clear: 0x80 and 0x81 pass, 0x82 and 0x84 do not.
  return (ca & 0x86) == 0x80;
}

// The first reason found wins, in this order: a text from the card, the purchased bit, the card
// status, the program bits, and last a CA status of 0. A text therefore hides the status codes
// sent along with it.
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
  // The table's order is the priority, and it is not numeric: a program status of 0x0C reports
  // kPpvProgram08, not kPpvProgram04. Reordering the rows changes which message the viewer gets.
  // Card statuses without a case above also end up here.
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

// Shares its codes with PurchaseStatusToError, so GetErrorTexts can word both; a status without a
// case becomes kPpvNoCard.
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
  // The id's bits are kept by the cast, so -1 travels as 0xFFFF.
  ref<CancelPurchaseFromMenu> request = new (pool) CancelPurchaseFromMenu(slot, static_cast<uint16_t>(id));
  request->SetCookie(cookie);
  ref<CancelPurchaseResponse> response = new (pool) CancelPurchaseResponse();
  if (!Exchange(0, request.get(), response.get())) return kPpvNoCard;
  const uint8_t status = response->GetStatus();
  return status == 0 ? 0 : CancelStatusToError(status);
}

// Buys what message describes, whether that is the card's offer or the answer to a purchase
// question. The request repeats the message's cookie and record, and its date is worked out from
// the record's packed start. messageOut gets the card's text or the standard confirmation, and is
// left alone when a purchase fails without a text.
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
  // The month goes out as Breakdown gives it, counted from 0.
  request->SetOptions(static_cast<uint8_t>(month), static_cast<uint8_t>(day), static_cast<uint16_t>(year));
  request->SetPpvRecord(record);
  request->SetOfferValue(pipTag);
  ref<PurchaseActionResponse> response = new (pool) PurchaseActionResponse();
  // The request goes to the input named by the message's own command word, so that the answer
  // returns to where the message came from.
  const int32_t input = (message->GetCommandWord() & kCamInputFlag) ? 1 : 0;
  if (!Exchange(input, request.get(), response.get())) return kPpvNoCard;

  char text[kPurchaseResponseTextBytes + 1];
  // A long card text is cut to the line the screens show, never left stale.
  const uint32_t length = response->GetMessageText(text, sizeof text);
  if (length > 0) {
    char shown[kServiceTextColumns + 1];
    memset(shown, 0, sizeof shown);
    // At most 83 source characters are handed over: a text of 200 is passed as 83 and comes out
    // with no more than 82 plus the NUL.
    const int32_t bounded = length < sizeof shown ? static_cast<int32_t>(length) : static_cast<int32_t>(sizeof shown);
    FormatServiceText(text, bounded, shown, static_cast<int32_t>(sizeof shown), kServiceTextColumns, -1, 1, 0);
    *messageOut = new (pool) ZelString(shown);
  }
  // The card status alone decides success. A text that comes with status 0 is kept in place of the
  // standard confirmation; with another status the result is kPpvCardText and messageOut already
  // holds the text to show.
  if (response->GetCamStatus() == 0) {
    if (length == 0) *messageOut = RmGetString(kRmPurchased);
    return 0;
  }
  return PPVUtil::PurchaseStatusToError(response.get());
}

ZelStatus PurchasePpvFromOffer(ZelMempool* pool, DbChannelListItem* tuned, HandlePurchaseOffer* offer,
                               ref<DbShowing>* out) {
  *out = nullptr;
  if (!offer) return kPpvNoCard;
  ref<DbShowing> showing;
  // This must come before the purchase, because it rewrites the offer's record that PurchasePPV
  // then reads and sends.
  ZelStatus s = PPVUtil::GetShowingForOffer(pool, tuned, offer, &showing);
  if (s != kZelOk) return s;
  // An offer type that is not handled gives kZelOk without a showing, which is caught here before
  // anything is bought.
  if (!showing) return errDbNotFound;
  // No tag (-1) goes to the card as it is: the offer's own record names
  // what it offered.
  const int32_t tag = GetPipMessageTag(pool, showing.get());
  ref<ZelString> message;
  s = PurchasePPV(pool, offer, static_cast<uint32_t>(tag), &message);
  if (s != kZelOk) return s;
  *out = showing;
  return kZelOk;
}

// Chooses a title and a message for an error code. For kPpvCardText the message is not touched, so
// the caller must already have put the card's text there. start may be null and matters just for
// kPpvTooEarly.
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
    // The hours are added when the start lies further ahead than the lead time; start is compared
    // with NowLocal, so it must be on that clock. The 64-bit sum cannot wrap near the end of the
    // 32-bit range. A lead of 7200 gives "2" with the suffix "s", 3600 gives "1" without one, and
    // a part of an hour is dropped.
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
  // This code changes the title and then goes on to the table for its message like the others; a
  // code with no row gets the general text.
  if (code == kPpvCaStatusBought) *title = RmGetString(kRmBoughtTitle);
  for (const auto& t : kTexts) {
    if (t.code == code) {
      *message = RmGetString(t.text);
      return;
    }
  }
  *message = RmGetString(kRmOtherError);
}

// The first matching bit decides, in the order 0x01, 0x02, 0x20, and flag becomes 1 just for 0x20.
// With none of them set both texts stay null, which the caller must expect.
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
    // The comparison is strict, so a showing that starts exactly now already gets the texts for
    // one that has begun.
    const bool before = UiTime::Less(now, start);
    *status = RmGetString(before ? 0x2013B : 0x2013C);
    *detail = RmGetString(before ? 0x20140 : 0x20141);
  }
}
